// The inline-voice phases of the shared returns: window, vendor return, wet project, PCM, reuse.

#include "selfcheck/InlineVoiceSuite.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/VoicePage.h"

namespace rvl::inlinevoice
{
// Tests a shared Return from its controls down to the samples. One window and engine, held in
// shared, run through most phases: the first adds the Return, loads the fixture effect into chain
// 2 and saves a project; the next edits that file and restores it; the PCM phase renders through
// the restored chain; the last removes the Return and reuses its slot. The phases must therefore
// run in this order, and the button pointers found in the first are used again later. The vendor
// phase works in a separate window and leaves that state alone.
MusicApplication InlineVoiceSuite::syntheticApplication()
{
    MusicApplication a;
    // Fixed values give the same identity on every call, so the engine's source and the slot shown
    // in the window refer to one application.
    a.processId = 101;
    a.creationTime = 12;
    a.executablePath = selftest::fixtureExecutablePath ("c:\\fixture.exe");
    a.displayName = "Player";
    return a;
}

// Checks the strip's header, the area above y = 94: controls must have a size, stay inside the
// strip and that area, and not overlap, and the four standard ones must all be found.
bool InlineVoiceSuite::hasStandardReturnHeader (juce::Component& strip)
{
    int flags = 0;
    std::vector<juce::Rectangle<int>> seen;
    for (auto* child : strip.getChildren())
    {
        const auto title = child->getTitle();
        // Tested before visibility, so a hidden confirm control fails the header as well.
        if (title.containsIgnoreCase ("confirm"))
            return false;
        if (! child->isVisible() || child->getY() >= 94)
            continue;
        const auto b = child->getBounds();
        if (b.getWidth() <= 0 || b.getHeight() <= 0 || ! strip.getLocalBounds().contains (b) || b.getBottom() > 94)
            return false;
        // Compared with the visible header children seen so far, so each pair is tested once.
        for (const auto& earlier : seen)
            if (earlier.intersects (b))
                return false;
        seen.push_back (b);
        // One bit for each standard title; other titles add 0 but still had to pass the bounds and
        // overlap tests. All four give 1 + 2 + 4 + 8 = 15, while a strip without Remove gives 7.
        flags |= title == "Return on/off" ? 1 : title == "Return Mix"   ? 2
                                            : title == "Open Return FX" ? 4
                                            : title == "Remove Return"  ? 8
                                                                        : 0;
    }
    return flags == 15;
}

// Looks in strip 0 of the shared window and gives null when no text button has the title. Callers
// test the result before clicking.
juce::Button* InlineVoiceSuite::stripButton (const juce::String& title) const
{
    for (auto* child : shared.returns().getStrip (0).getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getTitle() == title)
            return b;
    return nullptr;
}

// Null when the window has no embedded rack, so callers can treat a missing rack and a hidden one
// alike.
VstRackPanel* InlineVoiceSuite::sharedRack() const
{
    return sharedMain().getReturnsAndRack().getEmbeddedRack() != nullptr ? sharedMain().getReturnsAndRack().getEmbeddedRack()->getRack() : nullptr;
}

bool InlineVoiceSuite::setReturnParameter (const juce::String& name, float value)
{
    bool found = false;
    // Runs on the first effect of chain 2. JUCE parameter values are normalised, so value is a
    // position from 0 to 1 and not the gain or count the effect derives from it.
    const auto called = sharedEngine().getVstHost().callWithEffect (2, 0, [&] (juce::AudioPluginInstance& instance)
                                                                    {
                                                                        for (auto* parameter : instance.getParameters())
                                                                            if (parameter->getName (64) == name)
                                                                            {
                                                                                parameter->setValueNotifyingHost (value);
                                                                                found = true;
                                                                            }
                                                                    });
    run.pump (30);
    // Pumping and then servicing deferred work lets the host take up what the parameter change set
    // off, such as a new latency, before the caller renders.
    sharedEngine().getVstHost().serviceDeferredWork();
    // The call can succeed without any parameter having this name, so found is needed as well.
    return called.wasOk() && found;
}

// Builds the shared window, adds a Return and loads its effect, then tests saving, reopening and
// the inline rack. It leaves behind the project file and the two button pointers that later phases
// use.
void InlineVoiceSuite::sharedReturnsInTheWindow()
{
    shared = Window::make (folder, "shared-host", "shared-layout-settings.xml");
    shared.settle (300, 3.0, run.getPolicy().pump);
    sharedMain().setSize (1280, 800);
    // A copy from before the Return is added, so the check below can show that adding one does not
    // resize the window.
    const auto bounds = sharedMain().getBounds();
    auto& host2 = sharedEngine().getVstHost();

    log.record ("A fresh project starts with zero Shared Returns", returnCount() == 0);
    log.require ("Zero Returns hides the inline Send controls", ! shared.returns().getRow (0).isVisible());
    click (sharedMain().getControls().addReturn);
    sharedMain().getReturnsAndRack().refreshReturnStrips();
    log.require ("New Return uses the existing shared topology", returnCount() == 1);
    log.record ("Add Return preserves Main bounds and starts off without sends",
                sharedMain().getBounds() == bounds && isAllocated() && ! isOn() && lane0().vocalSend.load().level == 0.0f);
    log.record ("Empty Return shows standard controls without Confirm Wet", hasStandardReturnHeader (shared.returns().getStrip (0)));

    const auto added = host2.addEffect (2, *types.getFirst(), {});
    log.require ("Return host loads the actual local VST3",
                 added.wasOk() && ! host2.getChainNodes (2).empty() && host2.getChainNodes (2).front()->instance != nullptr);
    log.require ("Return VST fixture parameter set", setReturnParameter ("Gain", 0.25f));
    // The engine and the window's slots are set separately, so both are given the same application
    // before the controls refresh.
    const bool selected = sharedEngine().setApplicationSource (0, syntheticApplication(), nullptr);
    shared.apps().setSlotsForTest ({ syntheticApplication(), {}, {}, {} });
    shared.apps().refreshAppMusicControls();
    log.require ("Select synthetic app for production PCM routing", selected);

    auto& l = lane0();
    // The app send is muted after its level is set, so the check can tell a stored level from an
    // audible one: muted, yet still 0.5.
    l.vocalSend.setLevel (0.4f);
    l.appSend[0].setLevel (0.5f);
    l.streamLevel.setLevel (0.75f);
    l.headphonesLevel.setLevel (0.25f);
    l.appSend[0].setMuted (true);
    sharedMain().getReturnsAndRack().refreshReturnStrips();
    log.record ("Hidden legacy app send retains level and mute independently",
                l.appSend[0].load().muted && l.appSend[0].load().level == 0.5f && l.vocalSend.load().level == 0.4f
                    && sharedMain().getControls().legacySendsLabel.isVisible());

    // 0.25 and 0.125, like 0.5 for the app send, are exact in binary floating point, which is why
    // the values read back from the file can be compared with ==.
    l.padsSend.setLevel (0.25f);
    l.musicSend.setLevel (0.125f);
    const auto sharedReturn = folder.getChildFile ("shared-return.rvlp");
    log.require ("Save As writes the Return chain and gains", sharedMain().getProjectSession().saveProjectTo (sharedReturn, false, false).wasOk());
    const auto dualMode = folder.getChildFile ("dual-mode.rvlp");
    const auto dualText = dualMode.loadFileAsString();
    // The refused save is judged twice: the call must report failure, and the text on disk must be
    // the same as before it.
    log.record ("Adding Returns cannot replace a v3/v6 project",
                sharedMain().getProjectSession().saveProjectTo (dualMode, true, false).failed() && dualMode.loadFileAsString() == dualText);

    ExclusiveProjectDocument document;
    const bool read = loadExclusiveProjectFile (sharedReturn, document).wasOk();
    // Points into document, so document must stay alive and unchanged for as long as settings is
    // read below.
    const auto* settings = read && document.sharedReturns.size() == 1 ? &document.sharedReturns.front() : nullptr;
    // The muted app send must come back as one send with gain 0.5 and on false, so muting does not
    // drop the send or its level from the project.
    log.require ("Exclusive project round-trip preserves Return and executable send",
                 settings != nullptr && settings->name == "Return A" && settings->sends.size() == 1 && settings->sends.front().gain == 0.5f
                     && ! settings->sends.front().on && settings->headphones == 0.25f && settings->sounds == 0.25f && settings->bgm == 0.125f);
    PreparedProjectDocument prepared { document };
    log.record ("Opening saved Off Return restores real VST3 state without turning it On",
                sharedEngine().restoreProject (prepared).wasOk() && ! isOn() && host2.getChainNodes (2).size() == 1
                    && host2.getChainNodes (2).front()->instance != nullptr);
    log.record ("Older Return project reads at 100% Mix", settings->mix == 1.0f && l.returnLevel.load().level == 1.0f);

    const auto sharedText = sharedReturn.loadFileAsString();
    // A Mix below full has to be stored, and saving over the existing file is expected to fail for
    // it. A new path takes it and reads back 0.5.
    l.returnLevel.setLevel (0.5f);
    log.record ("Save requires a fresh path to upgrade Return Mix and keeps original bytes",
                sharedMain().getProjectSession().saveProjectTo (sharedReturn, true, false).failed() && sharedReturn.loadFileAsString() == sharedText);
    const auto mixFile = folder.getChildFile ("shared-return-mix.rvlp");
    ExclusiveProjectDocument mixDocument;
    log.record ("Save As and reload preserves 50% Mix", sharedMain().getProjectSession().saveProjectTo (mixFile, false, false).wasOk()
                                                            && loadExclusiveProjectFile (mixFile, mixDocument).wasOk()
                                                            && mixDocument.sharedReturns.size() == 1 && mixDocument.sharedReturns.front().mix == 0.5f);
    // Back to full Mix, so the rest of this phase does not run with the halved Return.
    l.returnLevel.setLevel (1.0f);

    sharedMain().setSize (1280, 800);
    sharedMain().getReturnsAndRack().refreshReturnStrips();
    sharedMain().getReturnsAndRack().openReturnFx (0);
    auto* r = sharedRack();
    // Return 0 is backed by host chain 2, so the rack must show that chain while the vocal mode
    // stays Built-in.
    log.require ("Return FX selects the common inline rack in Built-in mode",
                 r != nullptr && r->isVisible() && r->getShownChain() == 2 && sharedEngine().getVocalProcessingMode().mode == builtInMode);
    log.record ("Populated Return rack retains the Built-in frame", hasIntactVoiceFrame (sharedMain()));
    log.record ("Loaded Return header has separate On/Off, Mix, FX and Remove controls without Confirm Wet",
                hasStandardReturnHeader (shared.returns().getStrip (0)));
    // Kept in members because the PCM and removal phases click these same buttons.
    onOff = stripButton ("Return on/off");
    removeButton = stripButton ("Remove Return");
    log.require ("On/Off and Remove remain available", onOff != nullptr && removeButton != nullptr);

    click (*removeButton);
    run.pump (30);
    log.require ("Remove opens a confirmation before changing topology", isModalShowing() && isAllocated() && returnCount() == 1);
    // Result 0 cancels and result 1, used in later phases, confirms. The callback arrives through
    // the message loop, so the state is read after the pump.
    if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
        modal->exitModalState (0);
    run.pump (30);
    log.record ("Cancel Remove keeps Return, rack owner and effect",
                isAllocated() && returnCount() == 1 && r->getShownChain() == 2 && host2.getChainNodes (2).size() == 1);
    log.record ("Return expansion keeps the mic Mute inside its own strip", hasSingleStripMicButton (sharedMain(), true));

    sharedMain().setDarkTheme (true);
    log.record ("Render actual Return FX tab", snapshot (sharedMain(), "inline-return-1280-dark"));
    log.record ("Render actual compact Return", snapshot (shared.returns().getStrip (0), "compact-return-mix"));

    // Remembered so that, after going to the Vocal tab and back, equal addresses show the plugin
    // was kept loaded and not created again.
    auto* instance = host2.getChainNodes (2).front()->instance.get();
    auto* embedded = sharedMain().getReturnsAndRack().getEmbeddedRack();
    click (embedded->getVocalTab());
    auto* view = sharedMain().getVoicePage().getVoiceEffectsView();
    log.record ("Vocal tab returns to the six controls in Built-in mode", ! r->isVisible() && view != nullptr && view->isVisible()
                                                                              && sharedEngine().getVocalProcessingMode().mode == builtInMode);
    for (const bool dark : { true, false })
    {
        sharedMain().setDarkTheme (dark);
        log.record ("Screenshot: one Return with Built-in Vocal selected",
                    snapshot (sharedMain(), dark ? "builtin-one-return-dark" : "builtin-one-return-light"));
    }
    click (embedded->getReturnTab (0));
    log.record ("Return tab keeps the original plugin instance", sharedRack() == r && r->isVisible() && r->getShownChain() == 2
                                                                     && host2.getChainNodes (2).front()->instance.get() == instance);
}

// Repeats the add, show and remove path with an installed plugin. The window is local to this
// method, so its engine and plugin go away when the method ends.
void InlineVoiceSuite::vendorReturn()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> vendor;
    // Reads the plugin types straight from the given file. An empty list fails the requirement
    // before getFirst() is dereferenced.
    format.findAllTypesForFile (vendor, returnPluginPath);
    log.require ("ValhallaVintageVerb metadata found", ! vendor.isEmpty());
    auto third = Window::make (folder, "valhalla-visual-host", "valhalla-visual-settings.xml");
    third.settle (300, 3.0, run.getPolicy().pump);
    auto& main3 = *third.main;
    main3.setSize (1280, 800);
    main3.getReturnsAndRack().addSharedFxReturn();
    auto& host3 = third.engine->getVstHost();
    const auto added = host3.addEffect (2, *vendor.getFirst(), {});
    log.require ("Return A loads real ValhallaVintageVerb",
                 added.wasOk() && host3.getChainNodes (2).size() == 1 && host3.getChainNodes (2).front()->instance != nullptr);
    main3.getReturnsAndRack().refreshReturnStrips();
    main3.getReturnsAndRack().openReturnFx (0);
    for (const bool dark : { true, false })
    {
        main3.setDarkTheme (dark);
        log.record ("Screenshot: Return A with installed ValhallaVintageVerb", snapshot (main3, dark ? "return-valhalla-dark" : "return-valhalla-light"));
    }
    auto& strip = third.returns().getStrip (0);
    juce::Button* remove = nullptr;
    // stripButton searches the shared window, so the Remove button of this window has to be found
    // here.
    for (auto* child : strip.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getTitle() == "Remove Return")
            remove = b;
    log.require ("Vendor Return shows standard controls without Confirm Wet", hasStandardReturnHeader (strip) && remove != nullptr);
    click (*remove);
    run.pump (30);
    log.require ("Remove Return opens confirmation", isModalShowing());
    if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
        modal->exitModalState (1);
    run.pump (30);
    main3.getReturnsAndRack().refreshReturnStrips();
    auto* embedded = main3.getReturnsAndRack().getEmbeddedRack();
    auto* rack3 = embedded != nullptr ? embedded->getRack() : nullptr;
    auto* view = main3.getVoicePage().getVoiceEffectsView();
    // With the sole Return gone, no strip or tab may remain visible and the Built-in view must be
    // back. A missing rack and a hidden rack both count as closed.
    log.record ("Removing selected Return restores Built-in and removes its strip and tab",
                third.returns().getOrder().empty() && embedded != nullptr && ! embedded->getReturnTab (0).isVisible() && ! strip.isVisible()
                    && (rack3 == nullptr || ! rack3->isVisible()) && view != nullptr && view->isVisible()
                    && third.engine->getReturnLane (0).present.load() == 0 && isStatusHeld (third.engine->getStatus()));
}

// Turns the project saved earlier into one with wet off and the Return on, then restores it into
// the shared engine. This is the state in which the PCM phase starts.
void InlineVoiceSuite::legacyWetProject()
{
    auto xml = juce::parseXML (folder.getChildFile ("shared-return.rvlp"));
    auto* returns = xml != nullptr ? xml->getChildByName ("SharedReturns") : nullptr;
    auto* element = returns != nullptr ? returns->getChildByName ("Return") : nullptr;
    log.require ("Saved Return retains compatible wet flag in XML", element != nullptr && element->getStringAttribute ("wet") == "1");
    // These two attributes are all that changes. The app send stays muted as it was saved, which
    // is why the PCM phase unmutes it before listening.
    element->setAttribute ("wet", 0);
    element->setAttribute ("enabled", 1);
    const auto legacy = folder.getChildFile ("legacy-wet-false.rvlp");
    // Line ends are first brought to a single newline and then expanded. Expanding directly would
    // turn an existing CR LF into CR CR LF.
    const auto text = xml->toString().replace ("\r\n", "\n").replace ("\n", "\r\n");
    log.require ("Write a disposable legacy wet=false project", legacy.replaceWithText (text, false, false, "\r\n"));
    ExclusiveProjectDocument document;
    bool restored = loadExclusiveProjectFile (legacy, document).wasOk();
    PreparedProjectDocument prepared { document };
    // The restore is skipped when loading failed, so a partly read document does not reach the
    // engine.
    restored = restored && sharedEngine().restoreProject (prepared).wasOk();
    // The text is compared after the restore to show that opening an old project does not rewrite
    // its file.
    log.require ("Read and restore legacy wet=false with Return still On",
                 restored && isAllocated() && isOn() && legacy.loadFileAsString() == text);
}

// Renders n blocks with a known input: the app source plays a constant 0.1 on the left and silence
// on the right. Signal on the right must therefore come from somewhere else.
void InlineVoiceSuite::renderBlocks (int n)
{
    auto& engine2 = sharedEngine();
    auto* source = engine2.getLaneSource (0);
    for (int b = 0; b < n; ++b)
    {
        if (source != nullptr)
        {
            auto& ring = source->getRing();
            // Tops the ring up to 2560 unread frames before a block, so the lane does not run dry.
            // The cap at the ring's size bounds the count when the writer has run far ahead of the
            // reader.
            while (juce::jmin<std::uint64_t> (ring.getWritten() - ring.getRead(), captureRingFrames) < 2560)
                if (! ring.push ({ 0.1f, 0.0f }))
                    break; // a full ring counts the drop itself
        }
        renderFixtureBlock (engine2, left.data(), right.data());
        // Drained once per block, so after the loop tap holds the last read and not a backlog from
        // earlier blocks.
        engine2.getStreamTap().read (tap.data(), 256);
    }
}

// Replaces the class bits and adds one change in a single atomic step, keeping the rest of the
// word. Even setting the same class again alters the word, so a reader can notice it.
void InlineVoiceSuite::setRouteClassOf (std::atomic<std::uint64_t>& word, int routeClass)
{
    auto old = word.load();
    // On failure compare_exchange_weak loads the current word into old, so the next attempt builds
    // on the latest value and loses no update made in between.
    while (! word.compare_exchange_weak (old, ((old + routeword::oneChange) & ~routeword::classMask) | ((std::uint64_t)routeClass & routeword::classMask)))
    {
    }
}

// Stops capture, renders a block so the engine sees the stop, sets class 3, which stands for an
// isolated route here, and starts capture again. Changing the class while capture runs is left to
// the direct source test.
void InlineVoiceSuite::isolateRoute()
{
    auto* source = sharedEngine().getLaneSource (0);
    if (source == nullptr)
        throw std::runtime_error ("The Return engine has no music lane");
    setCaptureLaneCapturing (sharedEngine(), 0, false);
    renderBlocks (1);
    setRouteClassOf (source->getRouteWord(), 3);
    setCaptureLaneCapturing (sharedEngine(), 0, true);
}

void InlineVoiceSuite::appendReturnPcmLine (const juce::String& label)
{
    auto& host2 = sharedEngine().getVstHost();
    auto& nodes = host2.getChainNodes (2);
    // An emptied chain adds no line, since the text below reads the first node.
    if (nodes.empty())
        return;
    auto* source = sharedEngine().getLaneSource (0);
    returnPcmLog.add (label + ": Stream " + juce::String (streamL(), 6) + ", " + juce::String (streamR(), 6) + " | Phones "
                      + juce::String (phonesL(), 6) + ", " + juce::String (phonesR(), 6) + " | latency "
                      + juce::String (host2.getChainWord (2)) + " | route "
                      + juce::String (source != nullptr ? routeword::routeClassOf (source->getRouteWord().load()) : -1) + " | blocked "
                      + juce::String (lane0().isRouteBlocked() ? 1 : 0) + " | bypass " + juce::String (nodes.front()->bypassed ? 1 : 0)
                      + " | project edit revision " + juce::String ((juce::int64)sharedMain().getProjectSession().getProjectEditCount()));
}

// The 24 blocks let level ramps and fades settle, so the checks that follow compare steady values.
// Tests that need a value in mid-ramp call renderBlocks with a small count instead.
void InlineVoiceSuite::renderAndLog (const juce::String& label)
{
    renderBlocks (24);
    appendReturnPcmLine (label);
}

// The louder channel of the last meter word, so a reading of 0 means that both channels were
// silent.
float InlineVoiceSuite::returnMeterPeak() const
{
    const auto reading = PeakMeter::unpackPair (lane0().getStreamMeter().getLastWord(), false);
    return juce::jmax (reading.left, reading.right);
}

// Compares rendered samples with worked-out values while one condition changes at a time: On/Off,
// bypass, faults, Mix, mutes, tail, latency, fade and route. Most steps undo their change, because
// the next one starts from the state left here.
void InlineVoiceSuite::returnPcm()
{
    auto& engine2 = sharedEngine();
    auto& host2 = engine2.getVstHost();
    auto& l = lane0();
    // The window's own audio controller is stopped, and waited for, before the fake device is
    // attached, so the two do not drive the engine together.
    if (auto* controller = sharedMain().getController())
    {
        controller->stop();
        run.pumpUntil ([controller]
                       {
                           return controller->isFinished();
                       },
                       2000.0);
    }
    log.require ("Shared Return PCM exercises the real callback", attachPresetUiDevice (engine2));
    auto& mixer = engine2.getStreamMixer();
    // With these three levels at 1.0, the expected samples depend on the send, the effect and the
    // Return's own levels alone.
    for (int level : { StreamMixer::streamMusicLevel, StreamMixer::phonesMusicLevel, StreamMixer::masterLevel })
        mixer.getLevelControl (level).setLevel (1.0f);
    engine2.setSyntheticToneLevel (0.08f);
    left.fill (0.0f);
    right.fill (0.0f);
    tap.fill ({});
    isolateRoute();
    l.appSend[0].setLevel (0.5f);
    l.appSend[0].setMuted (false);

    renderAndLog ("Legacy wet=false, On");
    // The input is left only, so the right channel of both buses must stay at zero. The synthetic
    // tone is set but does not reach the output until the safety hold is lifted further down.
    log.record ("Legacy wet=false starts producing independent wet Stream and Headphones without confirmation",
                ! l.isRouteBlocked() && wet() && nearlyEqual (streamR(), 0.0f) && nearlyEqual (phonesR(), 0.0f));

    click (*onOff);
    renderAndLog ("Dry");
    log.record ("Off Return leaves dry app PCM unchanged", ! isOn() && dry()
                                                               && returnMeterPeak() == 0.0f);
    click (*onOff);
    renderAndLog ("Wet");
    log.record ("Turning Return On automatically restores wet PCM without a modal", isOn() && wet() && ! isModalShowing());

    auto* r = sharedRack();
    if (r == nullptr)
        throw std::runtime_error ("The Return window has no embedded rack");
    // The project restore has replaced the chain since the rack was opened, so the rack is
    // refreshed before its first row is selected and its token read.
    r->refreshChain();
    r->selectRow (0, true);
    auto* bypass = r->findActionButton ("Bypass");
    log.require ("Return bypass controls target the restored Return instance",
                 r->getShownChain() == 2 && r->getEffectToken (0).valid && bypass != nullptr && bypass->isEnabled());
    const auto revision = sharedMain().getProjectSession().getProjectEditCount();
    click (*bypass);
    renderAndLog ("Bypassed");
    auto& node = *host2.getChainNodes (2).front();
    // Bypass must leave 0.1 on Stream. If the raw send passed through, it would read about 0.1 +
    // 0.1 x 0.5 x 0.75 = 0.1375.
    log.record ("Bypassing the last effect marks the project edited and never routes raw sends",
                sharedMain().getProjectSession().getProjectEditCount() == revision + 1 && node.bypassed && dry());
    click (*bypass);
    renderAndLog ("Re-enabled");
    // The revision is compared with the value from before the first click, so two clicks make +2.
    log.record ("Re-enabling the effect restores wet output without asking again",
                sharedMain().getProjectSession().getProjectEditCount() == revision + 2 && ! node.bypassed && wet() && ! isModalShowing());

    // The flag is set on the node directly, while the effect stays loaded and not bypassed, so the
    // dry result comes from the fault alone.
    node.faulted.store (true);
    renderBlocks (24);
    log.record ("Faulted active Return effect never routes raw sends", dry());
    node.faulted.store (false);
    // Moving the instance out leaves the node with a null one while kept holds the plugin alive.
    // Moving it back brings the same effect and its parameters into the chain again.
    auto kept = std::move (node.instance);
    renderBlocks (24);
    log.record ("Missing active Return effect never routes raw sends", dry());
    node.instance = std::move (kept);
    renderAndLog ("Healthy chain restored");
    log.record ("Restoring a healthy Return chain recovers both wet outputs", wet());

    for (const float mix : { 0.5f, 0.0f, 1.0f })
    {
        l.returnLevel.setLevel (mix);
        renderAndLog ("Mix " + juce::String (mix));
        // At full Mix the wet part on Stream is 0.1 x 0.5 send x 0.75 level x 0.5 from the chain =
        // 0.01875, and with level 0.25 the phones get 0.00625. Mix 0.5 therefore gives 0.109375
        // and 0.103125. The loop ends on 1.0, so later steps run at full Mix.
        log.record ("Return Mix scales only wet PCM in both buses",
                    nearlyEqual (streamL(), 0.1f + 0.01875f * mix) && nearlyEqual (phonesL(), 0.1f + 0.00625f * mix));
    }
    l.headphonesLevel.setLevel (1.0f);
    renderAndLog ("Headphones changed");
    // Raising the level from 0.25 to 1.0 takes the phones' wet part from 0.00625 to 0.025, while
    // Stream keeps its 0.01875. The level stays at 1.0 for the rest of the phase.
    log.record ("Changing Return Headphones leaves Stream wet gain unchanged", nearlyEqual (streamL(), 0.11875f) && nearlyEqual (phonesL(), 0.125f));

    engine2.setListenToStream (true);
    renderAndLog ("Listen");
    // Compared with == and not within a tolerance, because Listen must deliver the same Stream
    // samples and not a second mix that comes close.
    log.record ("Listen receives the final Return PCM", mixer.getListenToStream() && phonesL() == streamL());
    engine2.setListenToStream (false);

    l.appSend[0].setMuted (true);
    renderBlocks (24);
    log.record ("Source send Off stops its wet PCM, preserves dry and keeps saved gain",
                nearlyEqual (streamL(), 0.1f) && l.appSend[0].load().level == 0.5f);
    l.appSend[0].setMuted (false);

    auto& word = engine2.getStatusWord();
    // Clears the hold bit and leaves the others alone. The loop gives up if the stopped bit is
    // set, since a stopped engine must not have its hold lifted.
    for (auto current = word.load(); (current & statusStopped) == 0;)
        if (word.compare_exchange_weak (current, current & ~statusSafetyHold))
            break;
    bool rightSeen = false;
    // tap keeps just the latest read, so blocks are rendered one at a time and each is searched.
    // Anything on the right is the synthetic tone, as the app input has none there.
    for (int b = 0; b < 24; ++b)
    {
        renderBlocks (1);
        for (const auto& frame : tap)
            rightSeen = rightSeen || std::abs (frame.right) > 0.01f;
    }
    // The hold is set again before the app lane is muted. Silence on both channels then shows that
    // neither source still feeds the chain.
    word.fetch_or (statusSafetyHold);
    host2.serviceDeferredWork();
    engine2.getLaneControl (0).setMuted (true);
    renderBlocks (24);
    log.record ("Both sources reach the chain, and source mutes stop its excitation",
                rightSeen && nearlyEqual (streamL(), 0.0f) && nearlyEqual (streamR(), 0.0f));
    engine2.getLaneControl (0).setMuted (false);

    // Operation stays at 1.0 from here on, so later wet levels are compared with measured
    // baselines and not with 0.11875.
    log.record ("Tail fixture mode available", setReturnParameter ("Operation", 1.0f));
    renderBlocks (24);
    l.enabled.store (0);
    renderBlocks (4);
    // Four blocks after switching off, a sample is still above the dry 0.1, so the effect goes on
    // ringing instead of being cut. After 24 more blocks just the dry signal remains.
    log.record ("Turning Return Off leaves wet tail after the input ramp reaches zero", tap[204].left > 0.10001f);
    renderBlocks (24);
    log.record ("Off Return decays back to dry PCM", nearlyEqual (streamL(), 0.1f));
    l.enabled.store (1);

    log.record ("Reported latency parameter available", setReturnParameter ("Report 8 samples", 1.0f));
    renderBlocks (24);
    // The latency change reaches the host through the message loop and deferred work, so both are
    // run before rendering.
    run.pump (50);
    host2.serviceDeferredWork();
    renderAndLog ("Latency");
    // The chain now reports 8 samples, and its wet signal would arrive late against the dry one.
    // The result is dry output, with the route itself still not blocked.
    log.record ("Reported plugin latency prevents wet output without moving dry samples",
                host2.getChainWord (2) == 8 && ! l.isRouteBlocked() && dry());
    engine2.stopAudio();
    // The parameter is cleared before the device is attached again, so preparation already sees
    // zero latency. The && chain keeps that order.
    log.require ("Reprepare the fake device with zero reported latency for the fade test",
                 setReturnParameter ("Report 8 samples", 0.0f) && attachPresetUiDevice (engine2) && host2.getChainWord (2) == 0);

    // Capture is stopped and restarted with an isolated route again, since the audio was stopped
    // and the device attached anew.
    isolateRoute();
    renderAndLog ("Before project fade");
    // Measured baselines for the fade and route checks. The 0.1002 limit below makes sure there
    // was a wet part to fade in the first place.
    const float s0 = streamL(), h0 = phonesL();
    l.suspended.store (1);
    // A single block catches the ramp half way: the level must have dropped below the baseline but
    // still lie above the dry 0.1.
    renderBlocks (1);
    appendReturnPcmLine ("During project fade");
    log.record ("Project fade ramps down while rendering the existing tail",
                s0 > 0.1002f && streamL() > 0.1f && streamL() < s0 && h0 > 0.1002f && phonesL() > 0.1f && phonesL() < h0);
    renderAndLog ("Settled project fade");
    // Suspending for a project change must silence the wet part without touching On or the slot,
    // so that clearing the flag brings back the same levels.
    log.record ("Project fade settles to dry PCM without changing Return On or retiring it", dry() && isOn() && isAllocated() && ! isRetiring());
    l.suspended.store (0);
    renderAndLog ("After project fade");
    log.record ("Ending project fade restores eligible wet PCM", nearlyEqual (streamL(), s0) && nearlyEqual (phonesL(), h0));

    engine2.setListenToStream (true);
    log.require ("Listen is active before the route becomes unsafe", mixer.getListenToStream());
    auto* source = engine2.getLaneSource (0);
    setRouteClassOf (source->getRouteWord(), 2);
    renderAndLog ("Direct source");
    // Class 2 is a direct source. Listen is switched off and the phones fall to 0.0, dry signal
    // included, while Stream keeps its wet level.
    log.record ("Direct source still sends Stream wet, but its shared Return is blocked from headphones",
                ! mixer.getListenToStream() && l.isRouteBlocked() && nearlyEqual (phonesL(), 0.0f) && nearlyEqual (streamL(), s0));
    setRouteClassOf (source->getRouteWord(), 3);
    renderAndLog ("Isolated after direct");
    // With class 3 back, the dry signal returns to the phones at 0.1, but the Return stays blocked
    // there. The next phase begins with this blocked Return and expects a reused slot to start
    // without the block.
    log.record ("Restoring an isolated route alone does not clear unsafe Return history",
                l.isRouteBlocked() && nearlyEqual (phonesL(), 0.1f) && nearlyEqual (streamL(), s0));
}

// Takes the Return out while audio is running, puts a new one into the same slot, and checks that
// nothing of the old one carries over.
void InlineVoiceSuite::returnRemovalAndReuse()
{
    auto& l = lane0();
    click (*removeButton);
    run.pump (30);
    log.require ("Accepting Remove still requires the existing modal", isModalShowing() && isAllocated());
    if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
        modal->exitModalState (1);
    run.pump (30);
    // The removed Return fades out in rendered blocks, so these are needed before Stream can be
    // expected to read the plain 0.1.
    renderBlocks (24);
    auto* embedded = sharedMain().getReturnsAndRack().getEmbeddedRack();
    // Here the slot no longer counts as allocated but is still marked as retiring. Both are
    // checked, since the next Add must be able to take it over.
    log.record ("Confirmed removal clears selection, fades and releases its slot",
                ! isAllocated() && isRetiring() && nearlyEqual (streamL(), 0.1f) && returnCount() == 0
                    && ! embedded->getReturnTab (0).isVisible() && (sharedRack() == nullptr || ! sharedRack()->isVisible()));
    click (sharedMain().getControls().addReturn);
    sharedMain().getReturnsAndRack().refreshReturnStrips();
    log.require ("Retired slot can be reused with an empty chain and starts Off",
                 isAllocated() && ! isOn() && sharedEngine().getVstHost().getChainNodes (2).empty());
    // The send level is set again so that the empty chain has input. A dry result then means that
    // the chain stopped the signal, not that none arrived.
    l.appSend[0].setLevel (0.5f);
    // The strip is searched again because the old pointer was found for the Return that has since
    // been removed.
    onOff = stripButton ("Return on/off");
    if (onOff != nullptr)
        click (*onOff);
    renderBlocks (24);
    log.record ("Empty Return On keeps both buses dry despite receiving a safe send", isOn() && ! l.isRouteBlocked() && dry());

    // Audio is stopped before the older document replaces the Returns, so this topology change
    // does not depend on further blocks being rendered.
    sharedEngine().stopAudio();
    sharedMain().getReturnsAndRack().applySharedReturns (dualModeDocument);
    log.record ("Old project reverts to zero Returns without resizing Main",
                returnCount() == 0 && sharedMain().getWidth() == 1280 && sharedMain().getHeight() == 800);
}
} // namespace rvl::inlinevoice
