#pragma once

#include "plugins/VstLibrary.h"
#include "plugins/tests/ScannerTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

namespace rvl::test
{
/** A synthetic VST3 effect description of a module at path. */
juce::PluginDescription makeDescription (const juce::String& name, const juce::String& path, int uniqueId,
                                         const juce::String& category = "Fx", int inputs = 2, int outputs = 2);

/** A "PLUGIN" element with the optional "classUid" and "status" a scan report carries. */
std::unique_ptr<juce::XmlElement> reportPlugin (const juce::PluginDescription& d, const juce::String& classUid = {},
                                                const juce::String& status = {});

/** Calls the library's tick every few milliseconds until its run ends; returns false (the
    failure added) when timeoutMs pass without a step of the run: no child started or ended
    and no module taken from the cache. */
bool runIndexingToEnd (VstLibrary& library, int timeoutMs = 180000);

/** A library on a cache file in a scratch folder whose children are the scanner host. Its
    listings may take two minutes in place of 5000 ms unless keepListingDeadline: the whole
    program as the child of a sanitizer build spends about 4 s of a loaded machine in its
    leak check at exit alone, and only the tests of that deadline mean to reach it. */
struct LibraryFixture
{
    juce::ScopedJuceInitialiser_GUI framework;
    ScratchFolder scratch;
    juce::File cache = scratch.child ("data/scan-cache.xml");
    bool keepListingDeadline = false;

    std::unique_ptr<VstLibrary> open (bool indexOnFirstRun = false) const;
};

/** A stand-in for the scanner executable, for answers the real child never gives. A
    listing of a folder whose path contains "hang" never ends; any other listing runs the
    real child. A validation writes reportTemplate as its report, with "@MODULE@" and
    "@REQUEST@" replaced by its target and request id, and exits with exitCode; with an
    empty template it runs the real child too. */
juce::File writeScriptedScanner (const juce::File& folder, const juce::String& reportTemplate, int exitCode);

/** The scripted scanner whose validations give at once the answer the real child gives for
    a bundle whose module does not load (makeBundleFolder's): Other Failure at the loader
    probe, exit 4. For tests of how many children a run starts, where starting the real
    child for each of dozens of validations only costs time. */
juce::File writeUnloadableModuleScanner (const juce::File& folder);

/** A 32-digit class UID made from a small number, for synthetic entries. */
juce::String fakeUid (int n);
} // namespace rvl::test
