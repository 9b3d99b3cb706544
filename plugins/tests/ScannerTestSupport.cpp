/*
 * Gives the scanner tests their surroundings: scratch folders, bundles in the
 * Contents/x86_64-linux layout, and child runs of the scanner host polled until they end or exceed
 * a time limit. Host and fixture paths are compiled in through macros, and an absolute path in the
 * environment replaces the host's.
 */
#include "plugins/tests/ScannerTestSupport.h"

#include "platform/CurrentProcess.h"
#include "tests/support/DisplayGuard.h"

#include <cstring>
#include <thread>

namespace rvl::test
{
juce::File scannerHost()
{
    // The program's own executable stands in when a test run names it.
    if (const auto program = juce::SystemStats::getEnvironmentVariable ("RVL_SCANNER_CHILD", {}); juce::File::isAbsolutePath (program))
        return juce::File (program);
    return juce::File (RVL_SCANNER_HOST);
}

juce::File scannerFixture (const juce::String& name)
{
    return juce::File (RVL_SCANNER_FIXTURE_DIR).getChildFile (name);
}

ScratchFolder::ScratchFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("rvl-library-test-" + juce::Uuid().toString()))
{
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    // The false keeps the deletion from following symbolic links: a link goes, its target stays.
    folder.deleteRecursively (false);
}

juce::File makeBundleFolder (const juce::File& folder, const juce::String& name)
{
    const auto bundle = folder.getChildFile (name + ".vst3");
    const auto arch = bundle.getChildFile ("Contents/x86_64-linux");
    arch.createDirectory();
    arch.getChildFile (name + ".so").create();
    return bundle;
}

juce::File copyBundle (const juce::File& bundle, const juce::File& folder, const juce::String& newName)
{
    const auto target = folder.getChildFile (newName + ".vst3");
    const auto arch = target.getChildFile ("Contents/x86_64-linux");
    arch.createDirectory();
    // The module is looked up by the bundle's own name, "RvlGain.vst3" giving "RvlGain.so", so a
    // source bundle whose .so is named differently is not copied.
    const auto source = bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
    source.copyFileTo (arch.getChildFile (newName + ".so"));
    return target;
}

juce::File copyGainAsAnotherEffect (const juce::File& folder, const juce::String& newName, const char* newCode)
{
    const auto target = copyBundle (juce::File (RVL_FIXTURE_PLUGIN_DIR).getChildFile ("RvlGain.vst3"), folder, newName);
    const auto so = target.getChildFile ("Contents/x86_64-linux").getChildFile (newName + ".so");
    juce::MemoryBlock bytes;
    so.loadFileAsData (bytes);
    auto* data = static_cast<char*> (bytes.getData());
    // Writing the bound as i + 8 keeps the compare inside the buffer and avoids the wrap that size
    // - 8 would have for a file under eight bytes. A match keeps "Rvlf" and replaces the next four
    // bytes: "Fg01" turns "RvlfFgai" into "RvlfFg01". The length stays the same, so nothing else
    // in the binary moves.
    for (size_t i = 0; i + 8 <= bytes.getSize(); ++i)
        if (std::memcmp (data + i, "RvlfFgai", 8) == 0)
            std::memcpy (data + i + 4, newCode, 4);
    so.replaceWithData (bytes.getData(), bytes.getSize());
    return target;
}

ChildRun runScanner (const juce::StringArray& arguments, int timeoutMs)
{
    juce::StringArray argv { scannerHost().getFullPathName() };
    argv.addArray (arguments);
    ScannerProcess process;
    ChildRun run;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    if (! process.launch (argv))
        return run;
    while (process.isRunning())
    {
        // Tested only while the child still runs, so one that has ended by the poll is not marked
        // as timed out, however long it took.
        if (juce::Time::getMillisecondCounterHiRes() - start > timeoutMs)
        {
            run.timedOut = true;
            process.terminate();
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    run.elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
    run.exitCode = process.exitCode();
    return run;
}

std::unique_ptr<juce::XmlElement> readXml (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    return juce::parseXML (file);
}

// saved is filled in the initialiser list, before the body overwrites the variable. The
// environment belongs to the whole process, so children launched meanwhile inherit the change.
NoDisplay::NoDisplay()
    : saved (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}))
{
    // An empty DISPLAY would make the framework open ":0.0", another test's server.
    platform::setEnvironmentVariable ("DISPLAY", noDisplay);
}

NoDisplay::~NoDisplay()
{
    platform::setEnvironmentVariable ("DISPLAY", saved.toRawUTF8());
}
} // namespace rvl::test
