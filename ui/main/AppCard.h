// Captured applications (the window's section): one application card and its controls.

#pragma once

#include "engine/CaptureSource.h"
#include "ui/look/FaderMeterView.h"
#include "ui/look/MixerFader.h"
#include "ui/look/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace rvl
{
class AudioEngine;
class CaptureLaneControl;
class VelquistLookAndFeel;

/** What a card's status line depends on. */
struct AppCardRoute
{
    bool busy = false;
    bool audioRunning = false;
    bool runningApp = false; // the slot's instance is among the running applications
    int captureStatus = 0;
    int routeClass = 0;
    bool held = false; // music monitoring paused by the user
    bool monitorable = false;
    bool fxHistory = false; // the lane's Insert FX holds audio of a direct or unverified route
    int routeDoubt = 0; // why the route monitor left the route unverified (platform::CaptureRouteDoubt)

    bool operator== (const AppCardRoute&) const = default;
};

/** The status line and whether the captured copy is kept out of the headphones. */
struct AppCardStatus
{
    juce::String text;
    bool headphonesBlocked = false;
    juce::String tooltip; // where the app plays and why, in the interface language; empty when nothing is captured

    bool operator== (const AppCardStatus&) const = default;
};

AppCardStatus describeAppCard (const AppCardRoute& route);

/** The Headphones fader's tooltip for a card's state. */
juce::String appHeadphonesTooltip (bool blocked, bool fxHistory);

/** The strip of four application cards, one per used slot, left to right in slot order.
    Each card has an input trim, Stream and Headphones faders with their meters, Mute, FX
    and a status line that says whether its captured copy may be heard. [message thread] */
class MusicCards : public juce::Component
{
public:
    class AppCard : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        AppCard();

        void resized() override;
        void paint (juce::Graphics&) override;
        juce::String nameLead() const;
        float nameLeadWidth() const;
        float tailWidth() const;

        MixerFader trim, stream, headphones;
        juce::TextButton mute, fx;
        FaderMeterView streamMeter, headphonesMeter;

        juce::String path, name, status;
        juce::String executableTail; // " (pacat)" at the end of name when the sound server names the application
        bool showsTail = false; // the row has room for executableTail
        juce::String namedStream, namedDisplay; // what name was made of, to compare without making it
        juce::Image icon;
        Palette palette;
        bool dark = true, blocked = false, muted = false;
        int layouts = 0, iconLoads = 0, descriptions = 0; // for the tests of what an unchanged update costs
        std::optional<std::pair<AppCardRoute, bool>> described; // the route and language the status was worded for
        std::optional<std::pair<bool, bool>> muteWorded; // the mute state and language its button was worded for
        // The engine words trim, Stream and Headphones show; cleared when the user moves one.
        std::array<std::optional<std::uint64_t>, 3> followedWords;
    };

    static constexpr int numCards = 4;
    static constexpr int cardStep = 130, cardWidth = 124;

    MusicCards (AudioEngine& engine, VelquistLookAndFeel& lookAndFeel, std::function<void()> onLevelChanged,
                std::function<void (int)> onOpenFx);
    ~MusicCards() override;

    /** Follows the slots and the lanes' route states (taken once a tick by the caller: each
        read takes the lane's status lock). */
    void update (const std::array<MusicApplication, 4>& slots, const std::array<std::uint8_t, 4>& busy,
                 const std::vector<MusicApplication>& running, const std::array<CaptureStatus, 4>& routes, bool enabled,
                 bool dark);
    void updateMeters (bool audioRunning, bool stereo, const std::array<std::uint8_t, 4>& busy, double nowSeconds);

    AppCard& getCard (int i) noexcept { return *cards[(size_t)(i & 3)]; }
    int getVisibleCount() const noexcept { return visibleCount; }

    void resized() override;
    void paint (juce::Graphics&) override;

    /** The icon loader; tests replace it. */
    std::function<juce::Image (const juce::String& path)> iconLoader;

private:
    void buildCard (int i);
    void placeCards();

    AudioEngine& engine;
    VelquistLookAndFeel& lookAndFeel;
    std::function<void()> onLevelChanged;
    std::function<void (int)> onOpenFx;
    juce::Viewport viewport;
    juce::Component content;
    std::array<std::unique_ptr<AppCard>, numCards> cards;
    int visibleCount = -1;
    std::array<bool, numCards> shown {};
    std::array<bool, numCards> capturing {}; // each lane's capture at the last update; the meters' frames read this

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MusicCards)
};
} // namespace rvl
