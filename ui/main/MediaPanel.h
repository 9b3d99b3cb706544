// Media panels room: one music or sound effects panel.

#pragma once

#include "media/MediaEngine.h"
#include "ui/look/FaderMeterView.h"
#include "ui/look/FrameTick.h"
#include "ui/look/MixerFader.h"
#include "ui/look/VelquistLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace rvl
{
/** A sound pad's button: a right click or Shift+F10 asks for its menu. */
class PadButton : public juce::TextButton
{
public:
    std::function<void()> onMenu;

    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
};

/** The main window's control surface for the media engine: the music panel (playlist,
    transport, options) or the sound panel (three pads, "Stop All Sounds"), each with a
    headphone and a Stream fader, mute buttons and meters. Edits go through a copy of the
    engine's library and MediaEngine::applyLibrary; a 100 ms tick follows the engine,
    whoever changed it. [message thread] */
class MediaPanel : public juce::Component
{
public:
    /** The compact mixer strip that carries the faders when the main window asks for it. */
    class MixStrip : public juce::Component
    {
    public:
        std::function<void()> onResized;
        std::function<void (juce::Graphics&)> onPaint;

        void resized() override
        {
            if (onResized)
                onResized();
        }
        void paint (juce::Graphics& g) override
        {
            if (onPaint)
                onPaint (g);
        }
    };

    MediaPanel (MediaEngine& engine, bool musicMode, bool dark);
    ~MediaPanel() override;

    /** Called after every user edit of the library, a level, a mute, an option or a track. */
    std::function<void()> onChange;

    /** Music: add tracks; sounds: assign pad padIndex, or with -1 the first free pad. */
    void chooseMediaFile (int padIndex);

    /** Stands in for the native file chooser (tests): the title, whether several files may be
        chosen, and the answer to give the chosen files to (none when cancelled). */
    using FileChoiceHook = std::function<void (const juce::String&, bool, std::function<void (const juce::Array<juce::File>&)>)>;
    FileChoiceHook fileChoiceHook;

    /** What a file chooser's result does: the chosen files added to the playlist, or the
        first one assigned to the pad (refused when the request was for the first free pad
        and none is free any more). */
    void useChosenFiles (const juce::Array<juce::File>& files, int padIndex, bool forFirstFreePad = false);

    /** Moves faders, meters and mute buttons into the strip on host, or back with null. */
    void attachCompactControls (juce::Component* host);
    /** Room the main window keeps at the bottom of the strip for its send row; lays the strip
        out again only when it changes. */
    void setStripFooter (int footer);
    int getStripFooter() const noexcept { return stripFooter; }

    /** Feeds both meter views from the engine's meter records through FaderMeterView::setLevels. */
    void updateMeters (bool stereo, double nowSeconds);

    /** The dark or light palette for the panel, its meters, its strip and its status line. */
    void applyTheme (bool dark);

    /** Sets every caption again in the current interface language. */
    void refreshTexts();

    /** The tick: follows the engine. Also called directly after an edit. */
    void timerCallback();
    void paint (juce::Graphics&) override;
    void resized() override;

    // Reached by the main window's layout and by tests.
    juce::ComboBox trackBox;
    juce::Label timeLabel, statusLabel;
    juce::TextButton previousButton { "<" }, playButton { "Play" }, stopButton { "Stop" }, nextButton { ">" },
        optionsButton { "..." }, stopAllButton { "Stop All Sounds" };
    std::array<PadButton, 3> padButtons;
    std::array<MixerFader, 2> faders;
    std::array<FaderMeterView, 2> meterViews;
    std::array<juce::TextButton, 2> muteButtons;
    MixStrip mixStrip;

    bool isCompact() const noexcept { return compact; }
    const juce::String& getMessage() const noexcept { return message; }
    juce::PopupMenu makeOptionsMenu() const;
    juce::PopupMenu makePadMenu (int pad) const;
    void handleOptionsResult (int result);
    void handlePadMenuResult (int pad, int result);
    void clickPad (int pad);
    void clickPlay();

private:
    struct PadLook
    {
        juce::String name, status;
        bool assigned = false, hasSample = false, running = false;
        bool operator== (const PadLook&) const = default;
    };

    MediaEngine::Level levelOf (int fader) const noexcept;
    void applyEdit (const MediaLibrary& edited);
    void refreshLibrary();
    void refreshMusic();
    void refreshPads();
    void refreshFaders();
    void openPadMenu (int pad);
    void openOptionsMenu();
    void openRenameDialog (int pad);
    void layoutStrip();
    void placeFadersHorizontally();
    void setLanguageTexts();

    MediaEngine* engine;
    const bool musicMode;
    VelquistLookAndFeel lookAndFeel;
    int stripFooter = 0;
    bool compact = false;
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::int64_t seenLibraryRevision = -1, seenCommitRevision = -1;
    /** What the music row was last worded from. */
    struct MusicShown
    {
        int transport = 0, tracks = 0;
        bool running = false, vietnamese = false;
        double position = 0.0, duration = 0.0;
        bool operator== (const MusicShown& o) const noexcept
        {
            return transport == o.transport && tracks == o.tracks && running == o.running && vietnamese == o.vietnamese
                   && position == o.position && duration == o.duration;
        }
    };
    std::optional<MusicShown> shownMusic;
    int shownTrackId = -1; // -1: to be selected again
    std::array<std::optional<PadLook>, 3> padLook;
    std::array<std::optional<bool>, 2> muteLook;
    MediaLibrary cachedLibrary;
    juce::String message;
    // On the window's display frames, so the panel adds no wake-ups of its own.
    FrameTimer tick { *this, [this]
                      {
                          timerCallback();
                      } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MediaPanel)
};
} // namespace rvl
