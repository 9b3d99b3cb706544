// Which executable the program starts as the scanner child of its scans: the small scanner
// built beside it, which maps nothing of the window's, or, without it, the program itself,
// which still scans. The executables are the build's own, hard-linked into a scratch folder
// so that each case arranges what sits beside the program.
#include "plugins/ScannerDispatch.h"
#include "plugins/tests/FixturePlugins.h"
#include "plugins/tests/LibraryTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
const juce::File builtProgram { RVL_PROGRAM_EXECUTABLE };
const juce::File builtScanner { RVL_PROGRAM_SCANNER_EXECUTABLE };

// The window's libraries and the sound, audio-file and network clients: a scanner child
// needs none of them before it loads an effect.
const char* const windowLibraries[] = { "/libfreetype.so", "/libpng16.so", "/libjpeg.so", "/libfontconfig.so", "/libX11.so",
                                        "/libxcb.so", "/libGL", "/libasound.so", "/libjack.so", "/libpulse", "/libFLAC.so",
                                        "/libvorbis", "/libogg.so", "/libmpg123.so", "/libcurl.so" };

bool hardLink (const juce::File& existing, const juce::File& link)
{
    return ::link (existing.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

juce::String executableOf (int pid)
{
    char path[4096] = {};
    const auto length = ::readlink (("/proc/" + juce::String (pid) + "/exe").toRawUTF8(), path, sizeof (path) - 1);
    return length > 0 ? juce::String::fromUTF8 (path, (int)length) : juce::String();
}

juce::StringArray mappedLibraries (int pid)
{
    juce::StringArray libraries;
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/" + juce::String (pid) + "/maps").loadFileAsString()))
        if (line.contains (".so"))
            libraries.addIfNotAlreadyThere (line.fromFirstOccurrenceOf ("/", true, false));
    return libraries;
}

struct HeldChild
{
    int pid = 0;
    juce::String executable;
    juce::StringArray libraries;
};

// Starts a validation of module held at the "wait" fixture (after the child's set-up, before
// it loads any effect) and reads the child's process while it waits.
HeldChild holdValidation (rvl::VstLibrary& library, const juce::File& module)
{
    library.setScannerFixture ("wait");
    library.scanChosenLocation (module);
    HeldChild held;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (juce::Time::getMillisecondCounterHiRes() - start < 60000.0 && library.isIndexing())
    {
        library.timerCallback();
        if (library.hasScanner() && ! library.isListing())
        {
            const auto report = library.getReportFile();
            const auto pid = report.getSiblingFile (report.getFileName() + ".rootpid").loadFileAsString().getIntValue();
            if (pid > 0)
            {
                held = { pid, executableOf (pid), mappedLibraries (pid) };
                break;
            }
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    library.cancelIndexing();
    return held;
}
} // namespace

TEST (ProgramScannerExecutable, theProgramScansThroughTheSmallScannerBesideItAndFallsBackToItself)
{
    ASSERT_TRUE (builtScanner.existsAsFile());
    const struct
    {
        const char* name;
        int beside; // 0: nothing, 1: the small scanner, 2: a folder of its name, 3: it without execute permission
        const char* child;
    } cases[] = {
        { "the small scanner beside the program", 1, "Ravelinthorpe-scanner" },
        { "nothing beside the program", 0, "Ravelinthorpe" },
        { "a folder named like the scanner", 2, "Ravelinthorpe" },
        { "a scanner that may not be executed", 3, "Ravelinthorpe" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rvl::test::LibraryFixture t;
        const auto install = t.scratch.child ("install");
        ASSERT_TRUE (install.createDirectory());
        const auto program = install.getChildFile ("Ravelinthorpe");
        const auto scanner = install.getChildFile ("Ravelinthorpe-scanner");
        ASSERT_TRUE (hardLink (builtProgram, program));
        if (c.beside == 1)
            ASSERT_TRUE (hardLink (builtScanner, scanner));
        else if (c.beside == 2)
            ASSERT_TRUE (scanner.createDirectory());
        else if (c.beside == 3)
        {
            ASSERT_TRUE (builtScanner.copyFileTo (scanner));
            ASSERT_EQ (::chmod (scanner.getFullPathName().toRawUTF8(), 0644), 0);
        }

        const auto module = rvl::test::copyBundle (rvl::test::fixtureBundle ("RvlGain"), t.scratch.child ("plugins"), "Gain");
        {
            auto lib = t.open();
            lib->setScannerExecutable (rvl::scannerExecutableFor (program));
            const auto held = holdValidation (*lib, module);
            ASSERT_GT (held.pid, 0) << lib->getStatusText();
            EXPECT_EQ (held.executable, install.getChildFile (c.child).getFullPathName());
            EXPECT_TRUE (held.libraries.joinIntoString ("\n").contains ("/libc.so.6")) << "the maps were read";
            if (c.beside == 1)
            {
                for (const auto* library : windowLibraries)
                    EXPECT_FALSE (held.libraries.joinIntoString ("\n").contains (library)) << library << " in\n"
                                                                                           << held.libraries.joinIntoString ("\n");
            }
        }

        // Whichever it is, the scan runs to its end and indexes the effect.
        t.cache.getParentDirectory().deleteRecursively();
        auto lib = t.open();
        lib->setScannerExecutable (rvl::scannerExecutableFor (program));
        lib->scanChosenLocation (module);
        ASSERT_TRUE (rvl::test::runIndexingToEnd (*lib));
        ASSERT_EQ (lib->getEntries().size(), 1u) << lib->getStatusText() << "\n"
                                                 << juce::JSON::toString (juce::var (lib->getScanJournal()));
        EXPECT_EQ (lib->getScanRecords().at (module.getFullPathName()).outcome, "Success");
    }
}

TEST (ProgramScannerExecutable, theSmallScannerRefusesEverythingButTheScannerSwitchesAndTextThatIsNotUtf8)
{
    const struct
    {
        const char* name;
        juce::String script; // "$0" is the small scanner
        const char* error;
    } cases[] = {
        { "a mode of the program", "exec \"$0\" --routing-smoke", "runs only \"--vst3-scan\" and \"--vst3-list\"" },
        { "no argument", "exec \"$0\"", "runs only \"--vst3-scan\" and \"--vst3-list\"" },
        { "a target that is not UTF-8", "exec \"$0\" --vst3-scan \"$(printf '/x\\212.vst3')\" --vst3-result /nonexistent/r.xml",
          "Argument 2 of the command line is not UTF-8 text; Ravelinthorpe did not start." },
    };
    rvl::test::ScratchFolder scratch;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto error = scratch.child ("error.txt");
        rvl::ScannerProcess child;
        ASSERT_TRUE (child.launch ({ "/bin/sh", "-c", c.script + " 2>\"$1\"", builtScanner.getFullPathName(), error.getFullPathName() }));
        const auto start = juce::Time::getMillisecondCounterHiRes();
        while (child.isRunning() && juce::Time::getMillisecondCounterHiRes() - start < 30000.0)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        EXPECT_EQ (child.exitCode(), 2u);
        EXPECT_TRUE (error.loadFileAsString().contains (c.error)) << error.loadFileAsString();
    }
}
