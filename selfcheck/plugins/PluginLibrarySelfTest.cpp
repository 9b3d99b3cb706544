/*
 * Takes a plug-in library from a child-process scan to searching, favouriting, adding to a chain,
 * restarting, refreshing and failing, and records a named check after each step. LibrarySuite owns
 * one engine and one rack window; its stages share them, the library behind the rack and the two
 * effect chains, so each stage starts from what the earlier ones left and their order matters. The
 * journey also launches the program again with "--restart-cache", which takes the shorter
 * restartChild route on the same cache folder. The helpers in the library namespace feed
 * descriptions into a library and wait for its scans.
 */
#include "selfcheck/plugins/PluginLibrarySelfTest.h"

#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "plugins/VstChain.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/plugins/LibraryJourneys.h"
#include "selfcheck/plugins/PluginSuiteFrame.h"
#include "storage/AtomicFile.h"
#include "ui/look/Palette.h"
#include "ui/rack/PluginBrowser.h"
#include "ui/rack/VstRackPanel.h"

#include <array>
#include <cmath>
#include <typeinfo>

/*  Implementation notes
    The journey drives the real rack and browser through their buttons and keys, with a
    pump after each as a user's click would be followed by the message loop. The rack's
    library persists into "isolated-vst/scan-cache.xml" as it goes: the favourite and the
    recent use made here are what the restart checks, the child process and the refresh
    rely on. The engine is never started; its chains are driven by the probes alone. */

namespace rvl
{
namespace library
{
std::vector<VstLibrary::Entry> search (const VstLibrary& library, const juce::String& query, const juce::String& filter)
{
    return library.search (query, filter, false);
}

// Puts one description through the same XML import that takes a scan result, so a test entry needs
// no module of its own. An empty classUid leaves the attribute out, as for an entry whose full
// class ID is unknown.
void importDescription (VstLibrary& library, const juce::PluginDescription& description, const juce::String& classUid)
{
    juce::XmlElement root ("KNOWNPLUGINS");
    // Released because addChildElement takes ownership of a raw pointer; root deletes the element
    // when it goes out of scope.
    auto* plugin = description.createXml().release();
    if (classUid.isNotEmpty())
        plugin->setAttribute ("classUid", classUid);
    root.addChildElement (plugin);
    library.importKnownPluginList (root);
}

// True when the library has stopped indexing, including when it was idle at the call. False when
// the limit passed or enough() held first; the scan is then cancelled, so it does not run on into
// the caller's next step.
bool indexUntilDone (selftest::SuiteRun& run, VstLibrary& library, double limitMs, bool perModule, const std::function<bool()>& enough)
{
    auto start = juce::Time::getMillisecondCounterHiRes();
    auto modules = library.getModulesProcessed();
    // An empty enough is allowed and means waiting for the end or the limit alone.
    while (library.isIndexing() && ! (enough && enough()) && juce::Time::getMillisecondCounterHiRes() - start < limitMs)
    {
        // The pump delivers pending messages, and the direct timerCallback moves the scan on even
        // if no timer message came within those 10 ms.
        run.pump (10);
        library.timerCallback();
        // With perModule the limit applies to one module, not the whole scan: with 6000 ms, a
        // module that finishes after 5000 gives the next one a fresh 6000.
        if (perModule && library.getModulesProcessed() != modules)
        {
            modules = library.getModulesProcessed();
            start = juce::Time::getMillisecondCounterHiRes();
        }
    }
    // Asks the library again instead of relying on why the loop ended, so a scan that finishes in
    // the same pass as the limit still counts as done.
    if (! library.isIndexing())
        return true;
    library.cancelIndexing();
    return false;
}
} // namespace library

namespace
{
// Samples per channel, shared by prepareToPlay, the processChain calls and the two buffers. These
// have to agree, or the chain would run past the arrays.
constexpr int block = 256;

const selftest::SuitePolicy& libraryPolicy()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const selftest::SuitePolicy policy = []
    {
        auto p = selftest::makePluginSuitePolicy ("--plugin-library-selftest", "plugin-library-results.json");
        p.options = { { "--plugin", true }, { "--restart-cache", true } };
        p.progress = { selftest::ProgressPolicy::Form::jsonLine, "journey-progress.jsonl", false };
        return p;
    }();
    return policy;
}

/** The journey's desktop window around the rack, with the native title bar. */
class JourneyWindow final : public juce::DocumentWindow
{
public:
    JourneyWindow (const juce::String& title, AudioEngine& engine)
        : juce::DocumentWindow (title, darkPalette().window, juce::DocumentWindow::closeButton, true)
    {
        setUsingNativeTitleBar (true);
        // The window takes ownership through setContentOwned, so the rack pointer is valid only as
        // long as the window. The false there keeps the window from resizing to the rack;
        // centreWithSize gives both their size afterwards.
        rack = new VstRackPanel (engine, true, {}, VstRackPanel::Mode::fullWindow, nullptr, 0);
        setContentOwned (rack, false);
        centreWithSize (800, 700);
        setVisible (true);
        toFront (true);
    }

    // Hides instead of deleting, because the suite owns the window and still reaches the rack
    // through it.
    void closeButtonPressed() override { setVisible (false); }

    VstRackPanel* rack = nullptr; // owned as content
};

class LibrarySuite
{
public:
    // Keeps references into suiteRun, which therefore has to outlive the suite. Engine and window
    // stay null until buildEngineAndWindow.
    LibrarySuite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens)
        : run (suiteRun)
        , log (suiteRun.getLog())
        , folder (suiteRun.getReportFolder())
        , module (selftest::optionFile (tokens, "--plugin"))
        , restartCache (selftest::optionFile (tokens, "--restart-cache"))
    {
    }

    bool isRestartChild() const { return restartCache != juce::File(); }

    /** The journey; the exit code, with the result document written. */
    int journey();
    int restartChild();

private:
    int finish (bool withSearchTime);
    // triggerClick only posts the click; the button's handler runs inside the pump. Without it,
    // the check that follows would see the state before the click.
    void click (juce::Button& button, double pumpMs)
    {
        button.triggerClick();
        run.pump (pumpMs);
    }
    // Without a button of that name nothing is clicked or pumped, and the check after the call has
    // to notice.
    void clickAction (const juce::String& name, double pumpMs)
    {
        if (auto* button = rack().findActionButton (name))
            click (*button, pumpMs);
    }
    void typeSearch (const juce::String& text, double pumpMs = 40)
    {
        if (auto* b = browser())
        {
            b->getSearchBox().setText (text, true);
            run.pump (pumpMs);
        }
    }
    /** A key delivered to the browser, its own handler first, else the search box. */
    void pressKey (const juce::KeyPress& key, double pumpMs)
    {
        if (auto* b = browser(); b != nullptr && ! b->keyPressed (key))
            b->getSearchBox().keyPressed (key);
        run.pump (pumpMs);
    }
    bool browserVisible() { return rack().getBrowserWindow() != nullptr && rack().getBrowserWindow()->isVisible(); }
    // Looked up afresh through the rack at each use, and null while no browser window exists, so
    // callers test it.
    PluginBrowser* browser() { return rack().getBrowserWindow() != nullptr ? rack().getBrowserWindow()->getBrowser() : nullptr; }
    // Needs a live window: usable after buildEngineAndWindow and until tearDown or the end of
    // rackTextsAndEnd.
    VstRackPanel& rack() { return *window->rack; }
    VstLibrary& rackLibrary() { return rack().getLibrary(); }
    VstHost& host() { return engine->getVstHost(); }
    int effects (int chain) { return (int)selftest::viewChain (host(), chain).size(); }
    // False also when there is no browser or no such button, not just for a disabled one.
    bool addButtonEnabled()
    {
        auto* add = browser() != nullptr ? browser()->findButton ("Add to chain") : nullptr;
        return add != nullptr && add->isEnabled();
    }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** Both channels of a block at 0.1, four times through the engine host's chain; the last
        left sample. */
    float probe (int chain)
    {
        // The chain works in place, so the input is refilled for each block. The sample returned
        // is number 1024, about 21 ms in at 48 kHz, which leaves a ramp after a parameter change
        // time to settle before the tight comparisons.
        for (int b = 0; b < 4; ++b)
        {
            left.fill (0.1f);
            right.fill (0.1f);
            host().processChain (chain, left.data(), right.data(), block);
        }
        return left[block - 1];
    }

    bool buildEngineAndWindow (const juce::File& vstFolder, const juce::String& title);
    bool browserShown (bool& isBrowser);
    void searchAndFavourites();
    void restartInsideAndAsChild();
    void identityAndMetadata();
    void pictures();
    void installedThirdParty();
    void failuresAndSafety();
    void rackTextsAndEnd();
    void tearDown();

    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File folder, module, restartCache;
    std::unique_ptr<AudioEngine> engine;
    // Declared after engine and so destroyed before it, since the rack inside works on that
    // engine.
    std::unique_ptr<JourneyWindow> window;
    // Exists from just before the first "Add Effect" click until the focus check has been
    // recorded.
    std::unique_ptr<struct FocusHistory> focusHistory;
    // The fixture's entry as migrated, the model for the altered copies and the refresh check.
    // Stays default when the index does not hold exactly one entry.
    VstLibrary::Entry first;
    // Indexing runs counted once the cache is loaded; a later equal count shows that searching
    // started no scan.
    std::uint64_t runsAfterMigration = 0;
    double searchElapsedMs = 0.0;
    std::array<float, block> left {}, right {};
};

// The engine comes first because the rack is built on it. A cache to be loaded must already lie in
// vstFolder when this is called.
bool LibrarySuite::buildEngineAndWindow (const juce::File& vstFolder, const juce::String& title)
{
    vstFolder.createDirectory();
    engine = makeSuiteEngine (true, vstFolder, false);
    window = std::make_unique<JourneyWindow> (title, *engine);
    run.pump (30);
    return true;
}

// Two separate answers: isBrowser tells whether a browser exists, the return value whether its
// window is visible. A hidden browser gives true and false.
bool LibrarySuite::browserShown (bool& isBrowser)
{
    isBrowser = browser() != nullptr;
    return rack().getBrowserWindow() != nullptr && rack().getBrowserWindow()->isVisible();
}

// Takes the window and engine down before the result is handed over, so both are gone on each path
// that ends here.
int LibrarySuite::finish (bool withSearchTime)
{
    tearDown();
    auto* o = new juce::DynamicObject();
    o->setProperty ("passed", false);
    o->setProperty ("checks", log.getChecks());
    o->setProperty ("physicalAudio", false);
    o->setProperty ("OBSRun", false);
    o->setProperty ("inProcessPlayback", true);
    // Left out where the timed search was not reached, as in the restart process and after an
    // early end. Rounded to three decimals: 52.34567 becomes 52.346.
    if (withSearchTime)
        o->setProperty ("searchElapsedMs", std::round (searchElapsedMs * 1000.0) / 1000.0);
    return run.finish (juce::var (o));
}

// Browser and editor windows close before the rack goes, and the rack before the engine they all
// use. The null test lets it follow rackTextsAndEnd, which has already destroyed the window.
void LibrarySuite::tearDown()
{
    if (window != nullptr)
    {
        rack().hidePluginBrowser();
        rack().closeEditorWindows();
        window->setVisible (false);
        window.reset();
    }
    engine.reset();
}

int LibrarySuite::journey()
{
    const auto scan = file ("isolated-scan.xml");
    // The module is loaded in a child process with a 5000 ms limit, so a crash or hang in it fails
    // this check and does not take the journey down.
    const auto child = selftest::runProgramChild ({ "--vst3-scan", module.getFullPathName(), "--vst3-result", scan.getFullPathName() }, 5000);
    log.record ("Isolated fixture scan", child.started && child.finished && child.exitCode == 0);
    auto scanned = juce::parseXML (scan);
    // Without a scan result there is no cache to start from, so the journey ends before an engine
    // or window exists.
    if (scanned == nullptr)
        return 3;

    const auto vstFolder = file ("isolated-vst");
    vstFolder.createDirectory();
    for (auto* plugin : scanned->getChildIterator())
    {
        // Makes the scan look like an older cache without channel counts, which JUCE reads as 0.
        // The refresh check in identityAndMetadata later expects 2 inputs, which only a new scan
        // can supply.
        plugin->removeAttribute ("numInputs");
        plugin->removeAttribute ("numOutputs");
    }
    // Has to be on disk before the engine is built, as the rack's library is to find it at its
    // start.
    writeFileAtomically (vstFolder.getChildFile ("scan-cache.xml"), scanned->toString(), true);

    buildEngineAndWindow (vstFolder, "Library journey fixture");
    log.record ("Legacy cache migrates to persistent index", rackLibrary().getEntries().size() == 1
                                                                 && vstFolder.getChildFile ("scan-cache.xml").loadFileAsString().contains ("PluginLibrary"));
    const bool one = rackLibrary().getEntries().size() == 1;
    // A VST3 class ID has 16 bytes, so 32 hexadecimal digits; a shorter text would not be the full
    // ID.
    log.record ("Full VST3 class ID comes from scanner", one && rackLibrary().getEntries()[0].classUid.length() == 32);
    if (one)
        first = rackLibrary().getEntries()[0];
    runsAfterMigration = rackLibrary().getIndexingRunCount();

    // Created before the click so that the focus changes the click causes are recorded too.
    focusHistory = std::make_unique<FocusHistory>();
    clickAction ("Add Effect", 80);
    bool isBrowser = false;
    log.record ("Actual Add Effect button opens browser", browserShown (isBrowser));
    // searchAndFavourites uses the browser pointer without testing it, so the journey cannot go on
    // without one.
    if (! isBrowser)
    {
        finish (false);
        return 4;
    }
    searchAndFavourites();

    const juce::KeyPress enter (juce::KeyPress::returnKey);
    pressKey (enter, 50);
    // Judged by the chain itself: one slot that holds a live instance. An entry without an
    // instance would mean the plug-in failed to load.
    const auto voice = selftest::viewChain (host(), voiceChain);
    const bool added = voice.size() == 1 && voice[0].instance != nullptr;
    log.record ("Enter in actual search adds to Vocal", added && ! browserVisible());
    if (! added)
        return finish (false);

    // No audio device sets the format here, so the host gets its rate and block size by hand. The
    // voice hold must be off as well, because it silences the Vocal chain, as failuresAndSafety
    // checks.
    host().prepareToPlay (48000.0, block);
    host().setVoiceHold (false);
    // With Gain at 1.0 the fixture doubles its input: 0.1 in, 0.2 out. An effect that was listed
    // but not processing would leave 0.1 and fail. The Stream chain is still empty, so its 0.1
    // must come back unchanged.
    selftest::setEffectParameter (host(), voiceChain, 0, "Gain", 1.0f);
    const auto voiceOut = probe (voiceChain);
    log.record ("UI-added Vocal plugin actually processes audio", std::abs (voiceOut - 0.2f) <= 1.0e-5f, juce::String (voiceOut, 6));
    log.record ("Stream remains independent", std::abs (probe (streamChain) - 0.1f) <= 1.0e-5f);

    // The add that follows goes to the chain chosen here. One effect in each chain afterwards
    // shows that it did not land in Vocal a second time.
    click (rack().getStreamButton(), 80);
    clickAction ("Add Effect", 80);
    typeSearch ("Effect");
    if (auto* b = browser())
        if (auto* add = b->findButton ("Add to chain"))
            click (*add, 80);
    log.record ("Add button routes explicitly to Stream",
                effects (streamChain) == 1 && effects (voiceChain) == 1 && std::abs (probe (streamChain) - 0.1f) <= 1.0e-5f);

    rack().selectRow (0, false);
    clickAction ("Bypass", 80);
    const auto stream = selftest::viewChain (host(), streamChain);
    log.record ("Rack bypass action uses selected row", ! stream.empty() && stream[0].bypassed);
    rack().hidePluginBrowser();

    restartInsideAndAsChild();
    identityAndMetadata();
    pictures();
    installedThirdParty();
    failuresAndSafety();
    library::runFolderAndDuplicateJourneys (run, module, first);
    // Comes last because it destroys the window; the stages before it need the rack.
    rackTextsAndEnd();
    return finish (true);
}

// Gives the type, then the title or, when that is empty, the name in quotes. The type text is what
// typeid returns, which is mangled with GCC and Clang.
static juce::String componentName (const juce::Component* c)
{
    if (c == nullptr)
        return "none";
    const auto title = c->getTitle().isNotEmpty() ? c->getTitle() : c->getName();
    return juce::String (typeid (*c).name()) + (title.isNotEmpty() ? " \"" + title + "\"" : juce::String());
}

/** Who holds the focus: the focused component and the window the X server focuses. */
static juce::String describeFocus()
{
    auto text = "focused: " + componentName (juce::Component::getCurrentlyFocusedComponent());
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && peer->isFocused())
            text << "; the server's focus: " << componentName (&peer->getComponent());
    return text;
}

/** Each focus change from the browser's opening on, for a check that finds the focus elsewhere. */
struct FocusHistory final : juce::FocusChangeListener
{
    // Registration and removal are paired, so the desktop keeps no pointer to a destroyed
    // listener. The start time is set before this body runs, so it is ready for the first change.
    FocusHistory() { juce::Desktop::getInstance().addFocusChangeListener (this); }
    ~FocusHistory() override { juce::Desktop::getInstance().removeFocusChangeListener (this); }
    // Ignores the component passed in, since describeFocus reads both JUCE's focus and the
    // window's at that moment.
    void globalFocusChanged (juce::Component*) override
    {
        changes.add (juce::String (juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start)) + " ms " + describeFocus());
    }
    const double start = juce::Time::getMillisecondCounterHiRes();
    juce::StringArray changes;
};

// Needs an open browser. Ends with an empty search and the Favorites filter on the single fixture
// entry, which is what the journey's Enter then adds.
void LibrarySuite::searchAndFavourites()
{
    auto* b = browser();
    const auto searchFocused = [b]
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        // The focus may sit on a child inside the search box, which counts as well.
        return focused != nullptr && (focused == &b->getSearchBox() || b->getSearchBox().isParentOf (focused));
    };
    // The X server's focus event may come seconds after the click's pump on a loaded machine.
    const bool focused = run.pumpUntil (searchFocused, 10000.0);
    log.record ("Search receives native keyboard focus", focused,
                focused ? juce::String() : describeFocus() + " | " + focusHistory->changes.joinIntoString (" | "));
    focusHistory.reset();

    // The mixed case checks that matching ignores case.
    typeSearch ("ravelinTHORPE");
    log.record ("Name typing filters actual browser", b->getResults().size() == 1 && addButtonEnabled());
    typeSearch ("Velquist");
    log.record ("Manufacturer typing filters actual browser", b->getResults().size() == 1);
    // Takes the category from the index so that the search fits the fixture; "Fx" stands in when
    // there is no result or no category. The empty test comes first because it guards the access
    // to element 0.
    const auto category = b->getResults().empty() || b->getResults()[0].description.category.isEmpty() ? juce::String ("Fx")
                                                                                                       : b->getResults()[0].description.category;
    typeSearch (category);
    log.record ("Category text searches indexed metadata", b->getResults().size() == 1, category);
    typeSearch ("no-such-plugin");
    log.record ("No-match state is clear and Add disabled", b->getResults().empty() && ! addButtonEnabled()
                                                                && (b->getSelectedStatus().getText().contains ("No matching")
                                                                    || b->getIndexingStatus().getText().contains ("No matching")));
    typeSearch ({});
    // Covers the five searches above: the same run count as after the migration, no scan under way
    // and nothing in the Vocal chain.
    log.record ("Search never starts a scan or instantiates plugin",
                rackLibrary().getIndexingRunCount() == runsAfterMigration && ! rackLibrary().isIndexing() && effects (voiceChain) == 0);

    if (auto* favourite = b->findButton ("Favorite"))
        click (*favourite, 80);
    // Item 2 is the Favorites filter. The synchronous notification applies it within the call, so
    // the results can be read without a pump.
    b->getFilter().setSelectedId (2, juce::sendNotificationSync);
    log.record ("Favorites filter uses persistent identity", b->getResults().size() == 1 && b->getResults()[0].favorite);
}

void LibrarySuite::restartInsideAndAsChild()
{
    {
        // A second library on the rack's own cache file, so it knows only what has been saved. The
        // scope ends it before the child process opens the same folder.
        VstLibrary again (file ("isolated-vst/scan-cache.xml"), false);
        log.record ("Restarted library searches without rescanning",
                    library::search (again, "Velquist").size() == 1 && again.getIndexingRunCount() == 0);
        log.record ("Favorite and Recent survive restart",
                    library::search (again, {}, "Favorites").size() == 1 && library::search (again, {}, "Recently Used").size() == 1);
        // Cancelled with no pump in between, so the scan is stopped while under way. The count
        // taken during it must still hold after the cancel.
        again.scanChosenLocation (module);
        const bool started = again.isIndexing();
        const auto before = library::search (again, "Effect").size();
        again.cancelIndexing();
        log.record ("Cancelled scan retains searchable cached entries",
                    started && library::search (again, "Effect").size() == before && ! again.isIndexing());
    }

    // The child writes a result document of the same name, so it needs its own report folder to
    // leave this run's alone.
    const auto restart = file ("restart");
    restart.createDirectory();
    const auto child = selftest::runProgramChild ({ "--plugin-library-selftest", "--restart-cache", file ("isolated-vst").getFullPathName(),
                                                    "--report-dir", restart.getFullPathName() },
                                                  8000);
    const auto results = juce::JSON::parse (restart.getChildFile ("plugin-library-results.json"));
    // Needs both the exit code and the document. isBool comes first because a missing or broken
    // document parses to a void value.
    log.record ("Independent app process restarts, searches and adds without rescanning",
                child.finished && child.exitCode == 0 && results["passed"].isBool() && (bool)results["passed"],
                child.finished ? juce::String() : juce::String ("still running after 8000 ms"));
}

void LibrarySuite::identityAndMetadata()
{
    auto& lib = rackLibrary();
    // The same class under a path where no file exists. Nothing is created on disk, so the library
    // has to report it as missing.
    auto missing = first.description;
    missing.fileOrIdentifier = file ("missing.vst3").getFullPathName();
    library::importDescription (lib, missing, {});
    bool missingVisible = false;
    for (const auto& e : library::search (lib, "Effect"))
        missingVisible = missingVisible || (! e.available && e.status.contains ("Missing"));
    log.record ("Missing entry remains visible with reason", missingVisible);

    // Keeps the module path and changes the number and class ID. The total of 3 is the fixture,
    // the missing copy and this one; had it replaced the fixture, there would be 2.
    auto second = first.description;
    second.name = "Same module second class";
    second.uniqueId += 17;
    library::importDescription (lib, second, "0123456789ABCDEF0123456789ABCDEF");
    log.record ("Multiple classes in one module retain separate identities",
                library::search (lib, "Same module").size() == 1 && lib.getEntries().size() == 3);

    auto instrument = first.description;
    instrument.name = "Instrument fixture";
    instrument.uniqueId += 19;
    instrument.isInstrument = true;
    library::importDescription (lib, instrument, {});
    const auto instruments = library::search (lib, "Instrument");
    log.record ("Instrument cannot be added as compatible audio effect", ! instruments.empty() && ! instruments[0].available);

    // Started only so that the search below is timed with indexing under way. The time includes
    // typeSearch's 40 ms pump, leaving about 460 of the 500 ms for the search.
    lib.scanChosenLocation (module);
    clickAction ("Add Effect", 80);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    typeSearch ("Effect");
    searchElapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
    log.record ("Search stays usable while indexing", browser() != nullptr && ! browser()->getResults().empty() && searchElapsedMs < 500.0,
                juce::String (searchElapsedMs, 1) + " ms including40ms message pump");
    // Stopped before the stale version goes in, so the refresh seen below comes from the scan
    // started after it.
    lib.cancelIndexing();

    // Uses the fixture's own class ID, so it overwrites that entry instead of adding another.
    auto stale = first.description;
    stale.version = "simulated-old-version";
    library::importDescription (lib, stale, first.classUid);
    lib.scanChosenLocation (module);
    library::indexUntilDone (run, lib, 6000.0);
    // The missing copy bears the same name, so the entry is picked by its key. The new scan must
    // bring back the version and channel count yet keep the favourite and the recent use, which no
    // scan can supply.
    bool refreshed = false;
    for (const auto& e : library::search (lib, "Ravelinthorpe"))
        refreshed = refreshed
                    || (e.key == first.key && e.description.version == first.description.version && e.description.numInputChannels == 2
                        && e.favorite && e.recent > 0);
    log.record ("Refresh replaces simulated stale metadata via isolated child", refreshed);
}

// Works on the browser left open by identityAndMetadata. The rack keeps the light theme and the
// compact size afterwards.
void LibrarySuite::pictures()
{
    typeSearch ("Ravelinthorpe");
    for (const bool dark : { true, false })
    {
        rack().applyTheme (dark);
        rack().setSize (680, 540);
        // Refreshes the rack by hand so the picture shows current state.
        rack().timerCallback();
        run.pump (20);
        log.record ("Actual compact rack screenshot", selftest::saveComponentPng (rack(), file (dark ? "rack-after-dark.png" : "rack-after-light.png")));
    }
    log.record ("Actual Add Effect browser screenshot", browser() != nullptr && selftest::saveComponentPng (*browser(), file ("library-after.png")));
}

void LibrarySuite::installedThirdParty()
{
    // Only where a user installs VST3 plug-ins on this system; nothing is fetched or installed.
    juce::File installed;
    // The user's own folder is tried first, and the first match is taken.
    for (const auto& base : { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3"), juce::File ("/usr/lib/vst3"),
                              juce::File ("/usr/local/lib/vst3") })
        if (base.getChildFile ("ThisIsTheVoice.vst3").exists())
        {
            installed = base.getChildFile ("ThisIsTheVoice.vst3");
            break;
        }
    // Absence is recorded as a passed check with a note, so the run does not depend on what the
    // machine has installed.
    if (installed == juce::File())
    {
        log.record ("Installed third-party availability (NOT_TESTED if absent)", true, "This Is The Voice not installed; no download");
        return;
    }

    const auto report = file ("installed-plugin-scan.xml");
    const auto child = selftest::runProgramChild ({ "--vst3-scan", installed.getFullPathName(), "--vst3-result", report.getFullPathName() }, 5000);
    const auto scanned = juce::parseXML (report);
    log.record ("Installed This Is The Voice isolated discovery", child.finished && child.exitCode == 0 && scanned != nullptr);
    if (scanned != nullptr)
        rackLibrary().importKnownPluginList (*scanned);

    // The journey left the rack on Stream; the plug-in is to go to Vocal, where the count and the
    // probe look for it.
    click (rack().getVocalButton(), 80);
    clickAction ("Add Effect", 80);
    typeSearch ("This Is The Voice");
    log.record ("Installed real plugin searchable through Add Effect",
                browser() != nullptr && browser()->getResults().size() == 1 && addButtonEnabled());
    log.record ("Real installed plugin browser screenshot",
                browser() != nullptr && selftest::saveComponentPng (*browser(), file ("library-real-plugin.png")));
    // Vocal already holds the fixture, so success is one more than before, with the new effect
    // last.
    const auto before = effects (voiceChain);
    pressKey (juce::KeyPress (juce::KeyPress::returnKey), 40);
    const auto voice = selftest::viewChain (host(), voiceChain);
    const bool added = (int)voice.size() == before + 1 && voice.back().instance != nullptr;
    log.record ("Enter adds installed This Is The Voice from library", added);
    if (added)
    {
        host().setVoiceHold (false);
        // Its output level cannot be predicted, so only NaN and infinity are ruled out.
        log.record ("Installed plugin chain produces finite real output", std::isfinite (probe (voiceChain)));
    }
    // Enter closes the browser, and the Escape check in failuresAndSafety needs an open one.
    clickAction ("Add Effect", 80);
}

void LibrarySuite::failuresAndSafety()
{
    // A bundle whose module holds no VST3 class: its module file is empty.
    const auto empty = file ("EmptyModule.vst3");
    empty.getChildFile ("Contents/x86_64-linux").createDirectory();
    empty.getChildFile ("Contents/x86_64-linux/EmptyModule.so").create();
    auto& lib = rackLibrary();
    lib.scanChosenLocation (empty);
    library::indexUntilDone (run, lib, 6000.0);
    const auto failed = library::search (lib, "EmptyModule");
    log.record ("Undiscoverable existing module remains searchable with specific failure",
                failed.size() == 1 && ! failed[0].available && failed[0].status.contains ("Scan failed"),
                failed.size() == 1 ? failed[0].status : juce::String());

    pressKey (juce::KeyPress (juce::KeyPress::escapeKey), 20);
    log.record ("Escape dismisses browser without losing library", ! browserVisible() && ! library::search (lib, "Ravelinthorpe").empty());

    // An input of 0.2 must come out as exactly 0 by the end of a single block. There is no
    // tolerance, because the hold has to give silence, not a low level.
    host().setVoiceHold (true);
    left.fill (0.2f);
    right.fill (0.2f);
    host().processChain (voiceChain, left.data(), right.data(), block);
    log.record ("Vocal mute safety retained after browser adds",
                left[block - 1] == 0.0f && right[block - 1] == 0.0f && isStatusHeld (engine->getStatus()));
}

void LibrarySuite::rackTextsAndEnd()
{
    auto& controls = engine->getVocalProcessor().controls;
    // The settings are saved because a stage is switched on for the text check; they go back
    // before the window closes.
    const auto kept = controls.vocalSettings.load();
    controls.setStageEnabled (2, true);
    click (rack().getVocalButton(), 40);
    rack().timerCallback();
    // A missing label gives an empty text, so the contains test fails instead of a null pointer
    // being used.
    const auto text = [this] (const char* title)
    {
        auto* label = rack().findLabel (title);
        return label != nullptr ? label->getText() : juce::String();
    };
    // The Voice rack's " (shared)" line is the one of the returns it feeds.
    log.record ("Unified Vocal flow shows shared processing and honest stacking guidance",
                text ("Actual signal flow").contains ("Built-in processing") && text ("Return levels and state").contains ("shared")
                    && text ("Chain status and guidance").contains ("run together"));

    const auto voice = selftest::viewChain (host(), voiceChain);
    if (! voice.empty())
    {
        // Sets the fault flag directly, so the rack shows the state without a real crash. It is
        // cleared once the text has been read.
        voice[0].node->faulted.exchange (true);
        rack().timerCallback();
        log.record ("Faulted plugin state visible without forcing native crash", text ("Chain status and guidance").contains ("1 faulted"));
        voice[0].node->faulted.exchange (false);
    }
    controls.vocalSettings.store (kept);
    // Same order as in tearDown, and done before the device check so that the check covers the
    // rack's whole life, its closing included.
    rack().hidePluginBrowser();
    rack().closeEditorWindows();
    window->setVisible (false);
    window.reset();

    const bool noDevice = ! engine->isDeviceOpen() && engine->getDeviceManager().getCurrentAudioDevice() == nullptr
                          && ! (bool)engine->getStatusSnapshot()["activeDevicePresent"];
    log.record ("GUI fixture never opens physical audio or OBS", noDevice && isStatusHeld (engine->getStatus()));
}

// Runs on the parent journey's cache folder but with a new engine, whose Vocal chain starts empty;
// one live effect there must come from the saved index.
int LibrarySuite::restartChild()
{
    buildEngineAndWindow (restartCache, "Restart library journey");
    clickAction ("Add Effect", 80);
    bool isBrowser = false;
    browserShown (isBrowser);
    log.record ("Restart process opens Add Effect browser", isBrowser);
    if (isBrowser)
    {
        typeSearch ("Ravelinthorpe");
        const auto* shown = browser();
        log.record ("Restart process finds indexed effect without scan",
                    shown != nullptr && shown->getResults().size() == 1 && rackLibrary().getIndexingRunCount() == 0);
        pressKey (juce::KeyPress (juce::KeyPress::returnKey), 40);
        const auto voice = selftest::viewChain (host(), voiceChain);
        log.record ("Restart process adds from persisted index", voice.size() == 1 && voice[0].instance != nullptr);
    }
    return finish (false);
}
} // namespace

int runPluginLibrarySelfTest (const juce::StringArray& tokens)
{
    // The suite lives inside the callback, so its window and engine are gone before runSuite
    // returns.
    return selftest::runSuite (libraryPolicy(), tokens, [&] (selftest::SuiteRun& run)
                               {
                                   LibrarySuite suite (run, tokens);
                                   return suite.isRestartChild() ? suite.restartChild() : suite.journey();
                               });
}
} // namespace rvl
