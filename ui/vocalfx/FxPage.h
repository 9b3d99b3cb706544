#pragma once

#include "dsp/VocalProcessor.h"
#include "ui/look/VelquistLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace rvl
{
class AudioEngine;

/** What the editor frame knows of a page: its title, the stage id the rail and the panel
    use, its bit in the simple stage mask and its bits in the temporary bypass mask. */
struct FxPageDescriptor
{
    const char* name;
    int stageId;
    int stageBit;
    std::uint32_t bypassBits;
    int ownWord = -1; // published position of the word whose bit 63 is the stage switch, else -1
};

namespace fxpages
{
inline constexpr FxPageDescriptor toneEq { "Tone / EQ", 2, 2, (1u << 0) | (1u << 2) };
inline constexpr FxPageDescriptor noise { "Noise", 1, 1, 1u << 1 };
inline constexpr FxPageDescriptor compressor { "Compressor", 3, 3, 1u << 3 };
inline constexpr FxPageDescriptor deEsser { "De-Esser", 4, 4, 1u << 4 };
inline constexpr FxPageDescriptor reverb { "Reverb", 5, 5, 1u << 5 };
inline constexpr FxPageDescriptor delay { "Delay", 6, 6, 1u << 6 };
inline constexpr FxPageDescriptor warmth { "Warmth", 7, 2, 1u << 7, (int)PublishedVoiceFx::warmthPosition };
inline constexpr FxPageDescriptor air { "Air", 8, 2, 1u << 8, (int)PublishedVoiceFx::airPosition };
} // namespace fxpages

/** One page of the effects editor. The frame talks to pages only through these
    operations; a page publishes its own words and tells the frame through the two
    callbacks. [message thread] */
class FxPage : public juce::Component
{
public:
    FxPage (AudioEngine& engine, VelquistLookAndFeel& lookAndFeel, const FxPageDescriptor& descriptor);
    ~FxPage() override = default;

    virtual bool isStageEnabled();
    virtual void setStageEnabled (bool on);
    virtual bool isEffectEnabled() = 0;
    /** Derives the effect from the simple controls, enables and publishes it. */
    virtual void seedEffect() = 0;
    virtual std::vector<std::uint64_t> getWords() = 0;
    /** A vector of the wrong length changes nothing. */
    virtual void setWords (const std::vector<std::uint64_t>& words) = 0;
    virtual void resetToDefaults() = 0;
    virtual void refreshControls (bool editable) = 0;
    virtual void refreshHelpTexts() { }
    virtual void refreshColours() { repaint(); }
    virtual void setAdvanced (bool on) { advanced = on; }
    /** The engine tap this page's display needs (0 none). */
    virtual int getTapMode() { return 0; }
    virtual void setTapActive (bool) { }
    /** The 30 Hz step while visible; true when the loudness figure or status text changed. */
    virtual bool tick() { return false; }
    /** Ends listen, learning and tap-tempo states. */
    virtual void leavePage() { }
    virtual int getListenKey() { return 0; }
    virtual double getLoudnessChangeDb() = 0;
    virtual juce::String getSummary() = 0;
    virtual juce::String getStatusText() = 0;

    const FxPageDescriptor& getDescriptor() const { return descriptor; }
    bool isAdvanced() const { return advanced; }

    /** Stores two plot marker values; true (and a repaint) when one moved by more than 0.1. */
    bool setMarker (float a, float b, bool force);

    std::function<void (const juce::String&)> onBeforeEdit;
    std::function<void()> onChanged;

protected:
    VocalProcessor& processor();
    VocalControls& controls() { return processor().controls; }
    VocalSettings readSettings() { return readHostSettingsWord (controls()); }
    /** The requested processing mode is Built-in. */
    bool isBuiltInMode();
    /** The gate of every page edit: the page (with its parents) enabled and Built-in mode. */
    bool canEdit();
    bool isAudioRunning();
    double engineSampleRate();
    void beforeEdit (const juce::String& label);
    void changed();

    AudioEngine& engine;
    VelquistLookAndFeel& lookAndFeel;
    const FxPageDescriptor descriptor;
    bool advanced = false;
    bool updating = false;

private:
    float markerA = 0.0f, markerB = 0.0f;
};

/** A page that is only a rail entry and a title until its controls are built: it shows
    nothing, keeps its stage bit and holds no effect words. */
class DescriptorPage : public FxPage
{
public:
    using FxPage::FxPage;

    /** A page with its own switch word reads that word's bit 63; switching is left to the page itself. */
    bool isStageEnabled() override;
    void setStageEnabled (bool on) override;
    bool isEffectEnabled() override { return false; }
    void seedEffect() override { }
    std::vector<std::uint64_t> getWords() override { return {}; }
    void setWords (const std::vector<std::uint64_t>&) override { }
    void resetToDefaults() override { }
    void refreshControls (bool) override { }
    double getLoudnessChangeDb() override { return 0.0; }
    juce::String getSummary() override { return {}; }
    juce::String getStatusText() override { return {}; }
};
} // namespace rvl
