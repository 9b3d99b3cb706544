/*
 * Takes one VST3 module through a chain of dependent steps and logs a named check for each
 * expectation. The scanner child's XML report supplies a plugin description; that description
 * feeds a library cache, several hand-built cache cases and finally a host that runs audio with
 * the effect. A failed check does not stop the run; only a report without types or a failed load
 * cuts it short. Steps pass their results on through members and through files in the report
 * folder, so their order matters: the state file written before the bypass step is what the reload
 * step reads.
 */
#include "selfcheck/Stage5PluginCheck.h"

#include "plugins/ScannerDispatch.h"
#include "plugins/ScannerProcess.h"
#include "plugins/VstChain.h"
#include "plugins/VstHost.h"
#include "plugins/VstHostNode.h"
#include "plugins/VstLibrary.h"
#include "selfcheck/Stage5SelfTest.h"
#include "selfcheck/SuiteFrame.h"
#include "ui/rack/EditorWindow.h"

#include <cmath>
#include <optional>
#include <thread>

/*  Implementation notes
    Everything runs on the message thread; the module is first examined by a scanner child
    of this program, a process group of its own that is ended whole when it overruns. Only
    then is the module's code run in this process: the library reads what the child
    reported, and the host loads the effect and calls its processing directly, standing in
    for the audio thread. Nothing else of the program is built. */

namespace rvl
{
namespace
{
// Used both for prepareToPlay and for each processChain call, so the two must stay equal. At 48
// kHz one block lasts about 5.3 ms.
constexpr int frames = 256;
constexpr double scanLimitMs = 5000.0;

// An empty string means the argument is accepted. exists() is also true for a folder, so a module
// that is a bundle directory passes as well as a single file.
juce::String refuseMissingPlugin (const juce::StringArray& tokens)
{
    const auto path = selftest::absolutePathArgument (tokens, "--plugin");
    if (path.isNotEmpty() && juce::File (path).exists())
        return {};
    return "--plugin must name an existing VST3 module: " + (path.isEmpty() ? juce::String ("(none)") : path);
}

/** A module whose default leaves the tone as it was (the build's test effect) fails the
    audio check by design; a person who tried it should learn which module passes. */
juce::String explainUnchangedAudio (const juce::String& firstFailedCheck)
{
    // Compares with the exact text that processAudio records; if that check is renamed, this hint
    // no longer appears.
    if (firstFailedCheck != "Third-party processing changes audio")
        return {};
    return "the module left the test tone unchanged; name one whose default changes audio, such as the build's "
           "\"fixture-plugins/VST3/RvlGain.vst3\"";
}

const selftest::SuitePolicy& pluginCheckPolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--stage5-plugincheck";
        p.options = { { "--plugin", true } };
        p.resultFile = "compatibility-results.json";
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = 2;
        p.refuseArguments = refuseMissingPlugin;
        p.explainFailure = explainUnchangedAudio;
        return p;
    }();
    return policy;
}

/** The one entry a search for the name finds; none when it finds none or several. */
std::optional<VstLibrary::Entry> findOnlyEntry (const VstLibrary& library, const juce::String& name)
{
    auto found = library.search (name, "All", false);
    // Several matches count as none, because with two entries of one name the caller could judge
    // the wrong one.
    if (found.size() != 1)
        return std::nullopt;
    return std::move (found.front());
}

// Carries what one step leaves for the next: discover fills first and library, load fills host.
// The log is held by reference, so the object must not outlive the suite run.
class PluginCheck
{
public:
    PluginCheck (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens)
        : log (suiteRun.getLog())
        , folder (suiteRun.getReportFolder())
        , pluginPath (selftest::absolutePathArgument (tokens, "--plugin"))
    {
    }

    void runSteps();

private:
    bool discover();
    void offerInLibrary();
    bool writeCacheCase (const juce::String& name, const juce::String& status, bool available, bool instrument);
    bool load();
    void processAudio();
    void saveStateAndEditor();
    void bypass();
    void reload();

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    selftest::CheckLog& log;
    juce::File folder;
    juce::String pluginPath;
    juce::PluginDescription first;
    std::unique_ptr<VstLibrary> library;
    std::unique_ptr<VstHost> host;
};

// Reads the report however the child ended: a report written before an overrun still yields a
// description, while the discovery check records the overrun. Returns false only when no type
// could be read, since the later steps would have nothing to work on.
bool PluginCheck::discover()
{
    const auto report = file ("third-party-scan.xml");
    ScannerProcess child;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const bool launched = child.launch ({ scannerExecutableFor (juce::File::getSpecialLocation (juce::File::currentExecutableFile)).getFullPathName(),
                                          "--vst3-scan", pluginPath, "--vst3-result", report.getFullPathName() },
                                        true);
    // Polling every 5 ms lets a quick scan end the wait early. A failed launch skips the loop.
    while (launched && child.isRunning() && juce::Time::getMillisecondCounterHiRes() - start < scanLimitMs)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    // Asked once more after the loop, so a child that ended right at the limit still counts as
    // finished.
    const bool finished = launched && ! child.isRunning();
    if (! finished)
        child.terminate(); // the whole group, reaped
    log.record ("Third-party isolated discovery", finished && child.exitCode() == 0);

    juce::KnownPluginList list;
    std::unique_ptr<juce::XmlElement> parsed;
    // A missing or malformed report leaves parsed null and the list empty, so it shows up in the
    // metadata check below.
    if (report.existsAsFile())
        parsed = juce::parseXML (report);
    if (parsed != nullptr)
        list.recreateFromXml (*parsed);
    const auto types = list.getTypes();
    log.record ("Third-party effect metadata", ! types.isEmpty());
    if (types.isEmpty())
        return false;
    first = types.getReference (0);

    const auto cache = file ("indexed-layout-cache.xml");
    // parsed cannot be null here, because a null document leaves the list empty and has already
    // returned. The library gets the scanner's own document, so the check also covers whether that
    // output can be read as a cache unchanged.
    const bool written = parsed->writeTo (cache, {});
    library = std::make_unique<VstLibrary> (cache, false);
    const auto entry = findOnlyEntry (*library, first.name);
    log.record ("Fresh scanner reports a usable layout in the library", written && entry.has_value() && entry->supportedLayout && entry->available,
                juce::String (first.numInputChannels) + " in / " + juce::String (first.numOutputChannels) + " out");
    return true;
}

// Builds a cache with one entry around the module's description and opens a library on it. The
// case holds only if the name finds exactly one entry with an unsupported layout and the expected
// availability, in a library that neither indexes nor has a scanner.
bool PluginCheck::writeCacheCase (const juce::String& name, const juce::String& status, bool available, bool instrument)
{
    // A copy, so that first keeps the real channel counts for load.
    auto description = first;
    description.category = "Fx|Reverb";
    description.numInputChannels = 0;
    description.numOutputChannels = 0;
    // The case can only switch the flag on; a module that is itself an instrument stays one when
    // false is passed.
    description.isInstrument = description.isInstrument || instrument;

    juce::XmlElement root ("PluginLibrary");
    root.setAttribute ("version", 2);
    auto* entry = root.createNewChildElement ("Entry");
    entry->setAttribute ("status", status);
    // The parent element takes ownership of the released child.
    entry->addChildElement (description.createXml().release());
    const auto cache = file (name + ".xml");
    if (! root.writeTo (cache, {}))
        return false;

    const VstLibrary cached (cache, false);
    const auto found = findOnlyEntry (cached, first.name);
    return found.has_value() && ! found->supportedLayout && found->available == available && ! cached.isIndexing() && ! cached.hasScanner();
}

void PluginCheck::offerInLibrary()
{
    struct CacheCase
    {
        const char* name;
        const char* status;
        bool available;
        bool instrument;
        const char* check;
    };
    // The first and last rows share one status text and differ in the instrument flag, which turns
    // the expected availability from true to false. The middle rows vary the text instead.
    static const CacheCase cases[] {
        { "legacy-layout-cache", "Unsupported: mono/stereo audio effects only", true, false, "Legacy zero-channel cache can Add without a rescan" },
        { "unsupported-layout-cache", "Unsupported: no supported mono/stereo layout", false, false, "Definitive unsupported layout stays blocked" },
        { "failed-layout-cache", "Scan failed: scanner timed out", false, false, "A scan failure stays blocked" },
        { "instrument-layout-cache", "Unsupported: mono/stereo audio effects only", false, true, "A cached instrument stays blocked" },
    };
    for (const auto& c : cases)
        log.record (c.check, writeCacheCase (c.name, c.status, c.available, c.instrument));
}

bool PluginCheck::load()
{
    host = std::make_unique<VstHost> (file ("third-party-host").getFullPathName());
    host->prepareToPlay (48000.0, frames);
    host->setVoiceHold (false);
    const bool added = host->addEffect (voiceChain, first, {}).wasOk();
    const auto& nodes = host->getChainNodes (voiceChain);
    // The instance is tested as well as the result, because saveStateAndEditor calls front() on
    // the chain without asking again whether it is empty.
    const bool loaded = added && ! nodes.empty() && nodes.front()->instance != nullptr;
    log.record ("Third-party instance load", loaded, first.name + " / " + first.version + " / " + first.manufacturerName);
    return loaded;
}

// Sends 32 blocks, 8192 samples or about 0.17 s, through the effect and judges the totals. Both
// channels must be finite; energy and difference are taken from the left one.
void PluginCheck::processAudio()
{
    std::array<float, frames> left {}, right {}, input {};
    bool finite = true;
    double energy = 0.0, difference = 0.0;
    for (int block = 0; block < 32; ++block)
    {
        // block * frames + i keeps the sine continuous: block 1 starts at index 256, right after
        // index 255 of block 0.
        for (int i = 0; i < frames; ++i)
            left[(size_t)i] = right[(size_t)i] = std::sin ((float)(block * frames + i) * 0.0576f) * 0.1f;
        // processChain works in place, so the dry signal has to be copied before the call.
        input = left;
        host->processChain (voiceChain, left.data(), right.data(), frames);
        for (size_t i = 0; i < (size_t)frames; ++i)
        {
            finite = finite && std::isfinite (left[i]) && std::isfinite (right[i]);
            energy += (double)left[i] * (double)left[i];
            difference += std::abs ((double)left[i] - (double)input[i]);
        }
    }
    // For scale, the dry tone alone sums to about 41 (8192 times 0.1 squared, halved), so 0.01
    // rejects only near silence.
    log.record ("Third-party bounded audio finite and audible", finite && energy > 0.01);
    log.record ("Third-party processing changes audio", difference > 0.01, juce::String (difference, 6));
}

void PluginCheck::saveStateAndEditor()
{
    log.record ("Third-party state save", host->saveChainToFile (voiceChain, file ("third-party-state.xml")).wasOk());

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    if (auto instance = host->getChainNodes (voiceChain).front()->instance)
        editor = createPluginEditor (*instance);
    log.record ("Third-party native or generic editor lifecycle", editor != nullptr && editor->getWidth() > 0 && editor->getHeight() > 0);
    // An editor has to be gone before the processor it belongs to, and reload loads into this same
    // chain.
    editor.reset();
}

// With a constant input of 0.1, a settled dry path gives 0.1 at any sample. Only the last sample
// of the fourth block is judged, which leaves 1023 samples, about 21 ms, for a transition to die
// away.
void PluginCheck::bypass()
{
    host->setEffectBypassed (voiceChain, 0, true);
    std::array<float, frames> left {}, right {};
    for (int block = 0; block < 4; ++block)
    {
        left.fill (0.1f);
        right.fill (0.1f);
        host->processChain (voiceChain, left.data(), right.data(), frames);
    }
    log.record ("Third-party bypass settles dry", std::abs (left[frames - 1] - 0.1f) < 1.0e-5f);
}

void PluginCheck::reload()
{
    const bool loaded = host->loadChainFromFile (voiceChain, file ("third-party-state.xml"), false).wasOk();
    const auto& nodes = host->getChainNodes (voiceChain);
    log.record ("Third-party saved state reload", loaded && ! nodes.empty() && nodes.front()->instance != nullptr);
}

void PluginCheck::runSteps()
{
    if (discover())
    {
        offerInLibrary();
        if (load())
        {
            processAudio();
            saveStateAndEditor();
            bypass();
            reload();
        }
    }
    // Both pointers may be null after an early exit, which reset allows. Done here, the release
    // comes before the results are written, as the object itself lives until the lambda below
    // returns.
    host.reset();
    library.reset();
}
} // namespace

int runStage5PluginCheck (const juce::StringArray& tokens)
{
    return selftest::runSuite (pluginCheckPolicy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   PluginCheck check (run, tokens);
                                   check.runSteps();
                                   return finishStage5Results (run);
                               });
}
} // namespace rvl
