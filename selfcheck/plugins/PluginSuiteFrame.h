#pragma once

#include "plugins/VstHost.h"
#include "selfcheck/SuiteFrame.h"

#include <juce_audio_processors/juce_audio_processors.h>

/*  The frame of the plug-in and preset suites: the suite frame in the form these suites
    share, and the helpers each of them uses (options, snapshots, native capture, child
    runs of the program itself, parameters by name). A suite takes makePluginSuitePolicy and
    changes only the fields in which its own form differs. */

namespace rvl::selftest
{
/** The shared form: "observed" only when not empty; the hand pump takes up to 100 messages
    a round and sleeps 1 ms, without the due timers; no progress file; no handler (an
    exception leaves the suite); the result document multi-line with CR LF and no line end
    after the last brace; a failed check gives 1 and a failed result write changes nothing;
    a second run into the suite's own folder removes the first run's files, all but a
    progress file, which grows below the first run's lines, and runs anew. */
SuitePolicy makePluginSuitePolicy (const juce::String& suiteSwitch, const juce::String& resultFile);

/** The text after the first token equal to name (exact and case-sensitive), whatever it
    is, also when it begins with "--", with one pair of enclosing double quotes removed;
    empty when the name is absent or the last token. */
juce::String optionValue (const juce::StringArray& args, const juce::String& name);

/** An option that is only a flag counts as given when a non-empty token follows it. */
bool optionGiven (const juce::StringArray& args, const juce::String& name);

/** optionValue as a file: a relative value is taken from the working folder; empty stays
    an empty file. */
juce::File optionFile (const juce::StringArray& args, const juce::String& name);

/** The refusal of a suite whose "--plugin" must name an existing module ("SWITCH needs
    ..."); empty when it does. */
juce::String refuseMissingPlugin (const juce::StringArray& args, const juce::String& suiteSwitch);

/** Photographs the component's whole local bounds at scale 1 into a PNG file written new
    (32 KiB buffer); true when the encoder reported success. [message thread] */
bool saveComponentPng (juce::Component& component, const juce::File& file);

/** Writes an image as a PNG file written new (32 KiB buffer); false for an invalid image,
    a file that cannot be opened or a failed encoding. */
bool writePng (const juce::Image& image, const juce::File& file);

/** The pixels of the client area of the component's native window as the X server holds
    them, including what native child windows (a plug-in's own editor) paint into it, as an
    RGB image. Null without a peer, for an empty client area, or when the server has no
    pixels to give (X11 keeps none of a covered or unmapped window: keep it unobscured).
    [message thread] */
juce::Image captureClientArea (juce::Component& component);

/** The suites' test of a capture: valid, and at least one pixel whose coordinates are both
    multiples of 8 differs from the pixel at (0, 0). */
bool showsPicture (const juce::Image& capture);

/** One run of the program's own executable as a child with the given arguments, its output
    not captured, waited for at most limitMs; a child still running then is killed with its
    whole process group and reaped. An address-checked build's child skips the leak
    checker's scan at its exit, which is not the program's time. [message thread] */
struct ChildRun
{
    bool started = false;
    bool finished = false; // ended by itself within the limit
    int exitCode = -1;
    double elapsedMs = 0.0;
};
ChildRun runProgramChild (const juce::StringArray& arguments, int limitMs);

/** The first parameter whose name (up to 128 characters) is exactly name; null when none. */
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name);

/** What one effect of a chain holds, copied under the chain mutex so no change runs
    meanwhile; the node stays the host's and may only be used while the chain is unchanged. */
struct EffectView
{
    VstHost::Node* node = nullptr;
    std::shared_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription description;
    juce::String classUid;
    juce::MemoryBlock state;
    bool bypassed = false;
};

/** The effects of a chain in row order, read under the chain mutex. [message thread] */
std::vector<EffectView> viewChain (VstHost& host, int chain);

/** Sets the named parameter of a chain's effect (setValueNotifyingHost); false when the
    effect has no instance or no such parameter. [message thread] */
bool setEffectParameter (VstHost& host, int chain, int index, const juce::String& name, float value);
} // namespace rvl::selftest
