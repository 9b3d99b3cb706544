#include "plugins/tests/LibraryTestSupport.h"

#include "plugins/ModuleFingerprint.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>

namespace rvl::test
{
juce::PluginDescription makeDescription (const juce::String& name, const juce::String& path, int uniqueId, const juce::String& category,
                                         int inputs, int outputs)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name;
    d.pluginFormatName = "VST3";
    d.category = category;
    d.manufacturerName = "Maker " + name;
    d.version = "1.0";
    d.fileOrIdentifier = path;
    d.uniqueId = uniqueId;
    d.deprecatedUid = uniqueId;
    d.numInputChannels = inputs;
    d.numOutputChannels = outputs;
    // For a made-up path such as /p/A.vst3 JUCE returns time zero here, so descriptions of missing
    // files still come out the same on each run.
    d.lastFileModTime = juce::File (path).getLastModificationTime();
    return d;
}

// An empty class id or status leaves the attribute out altogether, so a test can produce a report
// that lacks it.
std::unique_ptr<juce::XmlElement> reportPlugin (const juce::PluginDescription& d, const juce::String& classUid, const juce::String& status)
{
    auto xml = d.createXml();
    if (classUid.isNotEmpty())
        xml->setAttribute ("classUid", classUid);
    if (status.isNotEmpty())
        xml->setAttribute ("status", status);
    return xml;
}

bool runIndexingToEnd (VstLibrary& library, int timeoutMs)
{
    // The time runs from the run's last step (a child started or ended, a module taken from
    // the cache), not from its start: on a loaded machine each of dozens of children may take
    // seconds, and only a step that never ends is a hang.
    const auto steps = [&library]
    {
        // Compared for any difference, not for growth, so a counter that starts again also counts
        // as a step.
        return std::array<std::int64_t, 4> { library.getScanJournal().size(), library.getValidationLaunches(), library.getListingLaunches(),
                                             library.getCacheHits() };
    };
    auto lastSteps = steps();
    auto lastStep = juce::Time::getMillisecondCounterHiRes();
    // Ticks once before the loop because a run may only begin at the first tick; without it,
    // isIndexing() could be false and the function would return true too early. It also returns
    // true if no run starts at all.
    library.timerCallback();
    while (library.isIndexing())
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (const auto current = steps(); current != lastSteps)
        {
            lastSteps = current;
            lastStep = now;
        }
        else if (now - lastStep > timeoutMs)
        {
            ADD_FAILURE() << "indexing still running, no step for " << timeoutMs << " ms: " << library.getStatusText() << " / journal "
                          << juce::JSON::toString (juce::var (library.getScanJournal()), true);
            return false;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        library.timerCallback();
    }
    return true;
}

std::unique_ptr<VstLibrary> LibraryFixture::open (bool indexOnFirstRun) const
{
    auto library = std::make_unique<VstLibrary> (cache, indexOnFirstRun);
    library->setScannerExecutable (scannerHost());
    // No default folders, so a run looks only where the test tells it to and not at plugins
    // installed on the machine.
    library->setDefaultFolders ({});
    if (! keepListingDeadline)
        library->setListingAllowance (120000.0);
    return library;
}

juce::File writeScriptedScanner (const juce::File& folder, const juce::String& reportTemplate, int exitCode)
{
    folder.createDirectory();
    const auto templateFile = folder.getChildFile ("report-template.xml");
    templateFile.replaceWithText (reportTemplate);
    const auto script = folder.getChildFile ("scripted-scanner.sh");
    // argv: mode, target, "--vst3-result", report, "--scan-request", id
    const auto realChild = "exec '" + scannerHost().getFullPathName() + "' \"$@\"\n";
    // A listing goes to the real scanner unless its target path contains "hang", which sleeps for
    // 600 s to play a stuck child. exec keeps the shell's process id, so ending the child ends the
    // sleep or the scanner too.
    juce::String text ("#!/bin/sh\n"
                       "if [ \"$1\" = --vst3-list ]; then\n"
                       "  case \"$2\" in *hang*) exec sleep 600 ;; esac\n  ");
    text << realChild << "fi\n";
    // With an empty template validations go to the real scanner as well, and exitCode is not used.
    // Otherwise sed fills in module and request, with | as delimiter because paths contain
    // slashes, and the report is renamed into place so that a reader never sees half of it.
    if (reportTemplate.isEmpty())
        text << realChild;
    else
        text << "sed -e \"s|@MODULE@|$2|g\" -e \"s|@REQUEST@|$6|g\" '" << templateFile.getFullPathName()
             << "' > \"$4.part\" && mv \"$4.part\" \"$4\"\n"
             << "exit " << exitCode << "\n";
    // The line ending is given because JUCE's default CRLF would leave a carriage return in the #!
    // line and the script would not start.
    script.replaceWithText (text, false, false, "\n");
    script.setExecutePermission (true);
    return script;
}

// The report holds no PLUGIN and comes with exit code 4. Module and request stay placeholders
// until the script runs, so one script answers for any number of modules.
juce::File writeUnloadableModuleScanner (const juce::File& folder)
{
    return writeScriptedScanner (folder,
                                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KNOWNPLUGINS outcome=\"Other Failure\" "
                                 "failureStage=\"Loader evidence probe\" detail=\"No complete supported effect report after "
                                 "Loader evidence probe\" loaderCode=\"193\" scanVersion=\""
                                     + juce::String (scanVersion)
                                     + "\" requestId=\"@REQUEST@\" module=\"@MODULE@\" stage=\"Report completion\" "
                                       "elapsedMs=\"1.0\"></KNOWNPLUGINS>\n",
                                 4);
}

// Fixed at 32 upper-case hex digits: 26 gives thirty zeros and "1A". Equal length keeps byte
// counts independent of n.
juce::String fakeUid (int n)
{
    return juce::String::toHexString (n).paddedLeft ('0', 32).toUpperCase();
}
} // namespace rvl::test
