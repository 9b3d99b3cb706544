#pragma once

#include "dsp/VoiceFxParameters.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/vocalfx/FxPage.h"
#include "ui/vocalfx/FxWidgets.h"
#include "ui/vocalfx/PageParts.h"

#include <cmath>
#include <memory>

namespace rvl
{
/** A page whose effect lives in one packed word with its own enable flag (bit 63): its
    controls stay usable while the stage is off, and showing it never changes the word.
    [message thread] */
template <typename State>
class ExtraPage : public FxPage
{
public:
    struct WordCodec
    {
        std::size_t enginePosition; // index in the published block
        std::size_t documentPosition; // index in a VoiceFxParameters block
        State (*decode) (std::uint64_t);
        std::uint64_t (*encode) (const State&);
    };

    ExtraPage (AudioEngine& e, VelquistLookAndFeel& laf, const FxPageDescriptor& d, WordCodec c, int numKnobs)
        : FxPage (e, laf, d)
        , codec (c)
    {
        for (int i = 0; i < numKnobs; ++i)
            addAndMakeVisible (*cells.emplace_back (std::make_unique<fxui::KnobCell>()));
    }

    std::uint64_t getWord() { return controls().published.words[codec.enginePosition].load (std::memory_order_acquire); }
    State getState() { return codec.decode (getWord()); }

    /** One plain store of the word, then one version increment. */
    void publishState (const State& s)
    {
        auto& published = controls().published;
        published.words[codec.enginePosition].store (codec.encode (s), std::memory_order_release);
        published.version.fetch_add (1);
    }

    bool isStageEnabled() override { return getState().enabled; }
    void setStageEnabled (bool on) override
    {
        auto s = getState();
        s.enabled = on;
        publishState (s);
    }
    bool isEffectEnabled() override { return true; }
    void seedEffect() override { }
    std::vector<std::uint64_t> getWords() override { return { getWord() }; }

    void setWords (const std::vector<std::uint64_t>& words) override
    {
        if (words.size() != 1)
            return;
        VoiceFxParameters block;
        readPublishedVoiceFx (controls().published, block);
        block.words[codec.documentPosition] = words[0];
        publishVoiceFx (controls().published, block);
    }

    void setAdvanced (bool on) override
    {
        advanced = on;
        resized();
    }

    void refreshColours() override
    {
        const auto& palette = lookAndFeel.getPalette();
        for (auto& cell : cells)
            fxui::styleValueLabel (*cell, palette);
        repaint();
    }

    void setTapActive (bool on) override
    {
        if (on && ! tapActive)
        {
            processor().tapPowerBefore.store (0.0f);
            processor().tapPowerAfter.store (0.0f);
        }
        tapActive = on;
    }

    double getLoudnessChangeDb() override
    {
        const float before = processor().tapPowerBefore.load(), after = processor().tapPowerAfter.load();
        return before > 0.0f && after > 0.0f ? 10.0 * std::log10 ((double)after / (double)before) : 0.0;
    }

    juce::String getStatusText() override
    {
        const bool vi = vietnameseUi().load();
        if (! isStageEnabled())
            return vi ? juce::String::fromUTF8 ("Đang tắt") : juce::String ("Off");
        if (processor().tapPowerBefore.load() <= 0.0f)
            return vi ? juce::String::fromUTF8 ("Hát để đo độ to") : juce::String ("Sing to measure");
        return (vi ? juce::String::fromUTF8 ("Độ to ") : juce::String ("Loudness ")) + fxui::formatSignedDb (getLoudnessChangeDb());
    }

    /** The effects are on, this stage is on and nothing is in the temporary bypass. */
    bool isStageLive()
    {
        return readSettings().effectsOn && isStageEnabled() && processor().bypassMask.load() == 0;
    }

    fxui::KnobCell& cell (int i) { return *cells[(size_t)i]; }
    int numCells() const { return (int)cells.size(); }
    bool isTapActive() const { return tapActive; }

protected:
    /** Knobs in one row at the bottom (the first simpleCount in Simple mode), the buttons
        in rows above them and the plot in what is left at the top. */
    void layoutKnobsAndButtons (juce::Component& plot, const std::vector<juce::Button*>& buttons, int simpleCount)
    {
        auto area = getLocalBounds();
        const int shown = advanced ? numCells() : std::min (simpleCount, numCells());
        for (int i = 0; i < numCells(); ++i)
            cells[(size_t)i]->setVisible (i < shown);
        const int rowHeight = std::min (advanced || getWidth() < 560 ? 136 : 123, area.getHeight());
        auto row = area.removeFromBottom (rowHeight);
        if (shown > 0)
        {
            const int share = row.getWidth() / shown;
            for (int i = 0; i < shown; ++i)
            {
                const int w = std::min (share - 2, 170);
                cells[(size_t)i]->setBounds (row.getX() + i * share + (share - w) / 2, row.getY(), std::max (w, 0), row.getHeight());
            }
        }
        area.removeFromBottom (std::min (4, area.getHeight()));
        const int used = fxui::layoutButtonRows (area, buttons);
        area.removeFromBottom (std::min (used, area.getHeight()));
        plot.setBounds (area);
    }

    WordCodec codec;
    std::vector<std::unique_ptr<fxui::KnobCell>> cells;
    bool tapActive = false;
};
} // namespace rvl
