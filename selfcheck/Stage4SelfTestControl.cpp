// The stage-4 phases of the main window's controller and the control socket.

#include "selfcheck/Stage4Suite.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/RemoteControl.h"

namespace rvl::stage4
{
// The main window and the control socket ----------------------------------------------------
void Stage4Suite::mainController()
{
    auto engine = makeSuiteEngine (true, file ("ui-project-vst"), true);
    // Declared before main, so the isolated folders are still held when the window goes, also on
    // an exception.
    selftest::IsolatedRoot user;
    user.create (folder, "stage4-user-");
    const UserDataLocations locations { user.getInstall(), user.getUserData(), user.getDocuments() };
    auto main = std::make_unique<MainComponent> (engine.get(), false, file ("isolated-ui-settings.xml"), false, locations);
    main->stopTimer();
    // Opening or clearing a project is not complete on return; the phase calls this before it
    // reads the result.
    const auto settle = [&main]
    {
        return selftest::settleMainComponent (*main).settled;
    };
    auto& engineMedia = engine->getMediaEngine();

    settle();
    main->getProjectSession().markStateSaved();
    const auto projectFile = file ("ui-project.rvlp");
    // The file exists before the document is opened from memory under its path, and the later save
    // goes to that path, where loadLegacyProjectFile() reads it back.
    const bool saved = saveLegacyProject (projectFile, reference, false).wasOk();
    PreparedProjectDocument document;
    document.document = reference;
    main->getProjectSession().openProjectDocument (std::move (document), projectFile, true, false);
    const bool settled = settle();
    log.record ("Main project controller applies validated project",
                saved && settled && main->getProjectSession().getProjectState().pendingProject == nullptr
                    && engineMedia.getLibrary().pads[0].id == reference.media.pads[0].id
                    && engine->getVocalProcessor().controls.vocalSettings.load() == reference.vocalSettings);
    const auto* controller = main->getController();
    log.record ("Project application keeps live audio stopped and mic muted", engine->isStopped() && isStatusHeld (engine->getStatus())
                                                                                  && engineMedia.getTransport() == 0 && controller != nullptr
                                                                                  && ! controller->getStatus().audioRequested);

    const auto fingerprint = main->getProjectSession().buildStateFingerprint();
    main->getProjectSession().openProjectFile (file ("future.rvlp"));
    log.record ("Main controller corrupt load preserves project state", main->getProjectSession().buildStateFingerprint() == fingerprint);

    // The baseline for the next check: had the state been dirty already, the edit would prove
    // nothing.
    main->getProjectSession().markStateSaved();
    // The gain is written straight into the engine's level word, past the window's controls, so
    // the dirty check must look at the engine's own state.
    storeGain (engineMedia.getLevel (MediaEngine::musicToPhones).getWord(), 0.31f);
    log.record ("Dirty indicator tracks mixer edit", main->getProjectSession().hasUnsavedChanges());

    main->getProjectSession().saveProject (false, {});
    ProjectDocument reread;
    const bool reloaded = loadLegacyProjectFile (projectFile, reread).wasOk();
    // levels[5] is where the file holds the musicToPhones gain set above. The tolerance is
    // 0.00001: 0.310005 would pass, 0.3101 would not.
    log.record ("Main Save persists authoritative state and clears dirty",
                ! main->getProjectSession().hasUnsavedChanges() && reloaded && std::abs (reread.levels[5].gain - 0.31f) < 1.0e-5f);

    auto& masterWord = engine->getStreamMixer().getLevelControl (StreamMixer::masterLevel).getWord();
    // The starting state is kept instead of assumed: the command must flip it and the button must
    // bring it back, which shows that both act on the same word.
    const bool masterMuted = isGainMuted (masterWord.load());
    main->getRemoteControl().performControlAction ("master.toggle", {});
    log.record ("Local command uses authoritative master state", isGainMuted (masterWord.load()) != masterMuted);
    auto* masterButton = dynamic_cast<juce::Button*> (main->findControl ("streamMasterMute"));
    if (masterButton != nullptr && masterButton->onClick)
        masterButton->onClick();
    log.record ("Main mute button and command share state", masterButton != nullptr && isGainMuted (masterWord.load()) == masterMuted);

    // The engine is stopped, so toggling the microphone must leave the hold in the status word.
    main->getRemoteControl().performControlAction ("mic.toggle", {});
    log.record ("Command cannot unmute stopped microphone", isStatusHeld (engine->getStatus()));

    main->getProjectSession().markStateSaved();
    main->getProjectSession().newLegacyProject();
    const bool newSettled = settle();
    log.record ("New Project clears media and VST safely", newSettled && engineMedia.getLibrary().playlist.empty()
                                                               && engine->getVstHost().getChainNodes (voiceChain).empty()
                                                               && isStatusHeld (engine->getStatus()) && engine->isStopped());
    main.reset();
    engine.reset();
}

void Stage4Suite::controlPipe()
{
    // A fresh UUID in the name keeps two runs from claiming the same control socket.
    const auto name = "Ravelinthorpe-Stage4-test-" + juce::Uuid().toString();
    const auto socketFolder = file ("control-socket");
    serverA = std::make_unique<ControlPipeServer> (name);
    serverA->setSocketFolder (socketFolder);
    log.record ("Optional control disabled by default", ! serverA->isOpen());
    // setEnabled() returns an error text, empty on success. The folder is set before, so that the
    // socket is created there.
    const auto enabled = serverA->setEnabled (true);
    log.record ("Private test control pipe enables", enabled.isEmpty(), enabled);

    // Same name and folder as serverA, so both want one socket. The second must fail with a text
    // and leave the first open.
    serverB = std::make_unique<ControlPipeServer> (name);
    serverB->setSocketFolder (socketFolder);
    const auto conflict = serverB->setEnabled (true);
    log.record ("Control ownership conflict fails safely", conflict.isNotEmpty() && ! serverB->isOpen() && serverA->isOpen(), conflict);

    int handled = 0;
    juce::String target;
    const auto handler = [&handled, &target] (const juce::String& command, const juce::String& t)
    {
        if (command != "pad.trigger")
            return;
        ++handled;
        target = t;
    };
    const auto status = juce::JSON::parse (R"({"version": 1, "micMuted": true})");
    serverA->poll (handler, status);

    platform::LocalSocketClient client;
    const bool connected = client.connect (serverA->getSocketFile());
    log.record ("Private control client connects", connected);
    if (connected)
    {
        // poll() does the server's work in place, so it is called after each client step; the
        // state is expected to be waiting as soon as this one returns.
        serverA->poll (handler, status);
        const int available = client.bytesAvailable();
        juce::String text;
        int got = 0;
        if (available > 0)
        {
            // The block is zeroed and one byte longer than the read, so the text always ends in a
            // null. At most 4095 bytes are read: with 5000 waiting the JSON would be cut and the
            // check would fail.
            juce::HeapBlock<char> bytes ((size_t)std::min (available, 4095) + 1, true);
            got = client.read (bytes.get(), std::min (available, 4095));
            if (got > 0)
                text = juce::String::fromUTF8 (bytes.get(), got);
        }
        const auto parsed = juce::JSON::parse (text);
        log.record ("Authoritative control state feedback",
                    available > 0 && got > 0 && parsed["micMuted"].isBool() && (bool)parsed["micMuted"], text.trimEnd());

        client.send (juce::String (R"({"version":1,"command":"pad.trigger","target":"stable-pad-id"})") + "\n");
        serverA->poll (handler, status);
        log.record ("Control command retains stable pad ID", handled == 1 && target == "stable-pad-id");

        const juce::String refused = R"({"version":9,"command":"pad.trigger"})";
        client.send (refused + "\n");
        serverA->poll (handler, status);
        // handled still counts the command accepted before, so 1 means that the refused one never
        // reached the handler; running it would give 2.
        log.record ("Control protocol version rejected", handled == 1 && refused.getNumBytesAsUTF8() == 37);
        client.close();
    }
    serverA->setEnabled (false);
    log.record ("Optional control disables cleanly", ! serverA->isOpen() && ! serverA->getSocketFile().exists());
}
} // namespace rvl::stage4
