#pragma once

#include "selfcheck/SelfTestHarness.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace rvl
{
class AudioEngine;
class CapturedAppsSection;
class MainComponent;
class ReturnsSection;
} // namespace rvl

namespace rvl::selftest
{
/** A suite's engine and main window content: the engine on no device type (no audio device,
    no capture threads, a synthetic microphone) with its plug-in settings in a child of the
    report folder, the content over it in the vocal-preset workflow with its settings file
    there and the isolated user-data locations, and its own 30 Hz timer stopped: the suite
    ticks it. The lookups throw std::runtime_error naming what is missing, so a window that
    lacks a part ends the suite's phases instead of crashing it. [message thread] */
struct SuiteWindow
{
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<MainComponent> main;

    SuiteWindow();
    SuiteWindow (SuiteWindow&&) noexcept;
    SuiteWindow& operator= (SuiteWindow&&) noexcept;
    ~SuiteWindow();

    /** vstFolder and settingsFile are names of children of reportFolder. */
    static SuiteWindow make (const juce::File& reportFolder, const juce::String& vstFolder, const juce::String& settingsFile);

    /** Destroys the content, then the engine. */
    void reset();

    ReturnsSection& returns() const;
    CapturedAppsSection& apps() const;

    /** The content's nested child with this component ID, of this type. */
    template <typename Type>
    Type& control (const juce::String& id) const
    {
        auto* c = dynamic_cast<Type*> (findControl (id));
        if (c == nullptr)
            throw std::runtime_error (("The main window has no control " + id).toStdString());
        return *c;
    }

    /** The one-row mixer (the content of the mixer's horizontal viewport), the page (the
        content of the window's vertical viewport) and the Microphone input gain fader. */
    juce::Component& mixerRow() const { return control<juce::Component> ("mixerCanvas"); }
    juce::Component& page() const { return control<juce::Component> ("setupCanvas"); }
    juce::Slider& micFader() const { return control<juce::Slider> ("Mic gain"); }

    /** The viewport a scrolled part of the window lies in. */
    static juce::Viewport& viewportOf (juce::Component& scrolled);

    /** A project waits to be applied or is being loaded effect by effect. */
    bool isRestoreInProgress() const;
    /** Any of the engine's four hold bits is set. */
    bool isMicrophoneHeld() const;

    /** Up to maxTicks ticks with pumps of pumpMs between them, until no restore runs, no
        document operation is pending, the configuration is idle (the window refuses Return
        and application edits while it is busy) and, when given, more() holds. */
    SettleOutcome settle (int maxTicks, double pumpMs, const PumpPolicy& pump, const std::function<bool()>& more = {});

private:
    juce::Component* findControl (const juce::String& id) const;
};
} // namespace rvl::selftest
