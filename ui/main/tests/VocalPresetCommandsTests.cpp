/*
 * Drives the vocal preset commands of the main window the way a user does, through menu items,
 * dialogs, the chooser and the mode switch, then checks messages, labels, session state and files
 * on disk. The first test needs no window; the others share a fixture that opens a fresh one with
 * a new vocal preset project. Commands go to the preset library, which may open a prompt that the
 * test must answer. Preset and mode switches finish later on the message loop, so a test waits for
 * the pending operation to end before it reads the session.
 */
#include "diagnostics/RackPreview.h"
#include "engine/AudioEngine.h"
#include "engine/VocalSwitchCoordinator.h"
#include "storage/UnifiedVocalPreset.h"
#include "storage/VocalPresetStore.h"
#include "ui/main/EmbeddedRack.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/PresetNameDialog.h"
#include "ui/main/ProjectCommands.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/VocalPresetLibrary.h"
#include "ui/main/VoicePage.h"
#include "ui/main/tests/MainWindowTestSupport.h"
#include "ui/rack/VstRackPanel.h"
#include "ui/vocalfx/VoiceEffectsView.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
VocalPresetListEntry entry (const char* id, const char* name, int origin, bool vst3)
{
    VocalPresetListEntry e;
    e.id = id;
    e.name = name;
    e.origin = origin;
    e.revision = 1;
    e.isVst3 = vst3;
    return e;
}

TEST (VocalPresetChooserText, duplicateNamesCarrySixIdCharactersAndTheWorkingPresetShowsItsLiveMode)
{
    // Two names occur twice and one occurs once, so the list covers entries that need id
    // characters and one that does not.
    const std::vector<VocalPresetListEntry> listing {
        entry ("10000000-0000-4000-8000-000000000002", "Normal", UnifiedVocalPreset::originFactory, false),
        entry ("abcdef12-0000-4000-8000-000000000001", "Normal", UnifiedVocalPreset::originUser, false),
        entry ("123456ab-0000-4000-8000-000000000001", "Ballad", UnifiedVocalPreset::originUser, true),
        entry ("fedcba98-0000-4000-8000-000000000001", "Late", UnifiedVocalPreset::originUser, false),
        entry ("99999999-0000-4000-8000-000000000001", "Late", UnifiedVocalPreset::originUser, true),
    };
    // The working preset has the id of the first "Late" entry but a VST3 payload, while that entry
    // is stored as built-in. The chooser text must follow the payload.
    UnifiedVocalPreset working;
    working.id = "fedcba98-0000-4000-8000-000000000001";
    working.payload = Vst3Payload {};

    const char* expected[] = {
        "Normal / 100000  [Built-in / Factory]",
        "Normal / abcdef  [Built-in / User]",
        "Ballad  [VST3 / User]",
        "Late / fedcba  [VST3 / User]", // the working preset's current mode, not the stored one
        "Late / 999999  [VST3 / User]",
    };
    // The function gets the whole listing and an index, since whether a name is a duplicate
    // depends on the other entries.
    for (size_t i = 0; i < listing.size(); ++i)
        EXPECT_EQ (describeVocalPresetEntry (listing, i, working), expected[i]) << i;
}

using test::shownMessage;

// Googletest builds a new fixture for each test, so window, engine and preset store state does not
// carry over in its members.
struct VocalPresetTest : ::testing::Test, test::MainWindowFixture
{
    // The order matters: the window must exist and settle before a project is made, and the
    // project must be applied before its session is read. A failed ASSERT here keeps the test body
    // from running.
    void SetUp() override
    {
        make();
        ASSERT_TRUE (settle());
        test::pumpFor (60);
        main->getProjectSession().newVocalPresetProject();
        ASSERT_TRUE (applied());
        // session() and the store are used through these pointers without further checks, so both
        // must be set before a test starts.
        ASSERT_NE (state().presetSession, nullptr);
        ASSERT_NE (state().presetStore, nullptr);
    }

    // Returns the live state, not a copy, so references taken from it show later changes, such as
    // a new listing.
    const MainProjectState& state() const { return main->getProjectSession().getProjectState(); }
    const VocalPresetSession& session() const { return *state().presetSession; }
    juce::ComboBox& chooser() { return test::childOf<juce::ComboBox> (*main, "vocalPreset"); }
    juce::Label& statusLabel() { return test::childOf<juce::Label> (*main, "presetStatus"); }

    // Pumps messages until no project waits to be applied. It gives false if that takes longer
    // than the limit, and true at once if nothing was pending.
    bool applied()
    {
        return test::pumpUntil ([this]
                                {
                                    return state().pendingProject == nullptr;
                                },
                                8000);
    }
    // True means that no operation is pending, not that a switch succeeded: it also holds when a
    // switch was refused or never started. Tests therefore check the session or the message
    // afterwards.
    bool switched()
    {
        return test::pumpUntil ([this]
                                {
                                    return ! main->getReturnsAndRack().isDocumentOperationPending();
                                },
                                8000);
    }

    /** Types a name into the open dialog and presses one of its buttons. */
    void answerPrompt (const juce::String& name, int result)
    {
        // The cast also gives null for a prompt of another kind, such as the delete question, so
        // those are answered directly in the tests. A failed ASSERT leaves this helper only; the
        // calling test goes on.
        auto* prompt = dynamic_cast<PresetNameDialog*> (main->getVocalPresetLibrary().getVocalPrompt());
        ASSERT_NE (prompt, nullptr);
        prompt->setPresetName (name);
        // Result 1 confirms the dialog and 0 cancels; the name must be set first, as the answer
        // reads it.
        main->getVocalPresetLibrary().answerVocalPrompt (result);
        // The prompt goes away on a later message, not inside the call. Waiting here matters
        // because a command given while a prompt is open is refused.
        EXPECT_TRUE (test::pumpUntil ([this]
                                      {
                                          return main->getVocalPresetLibrary().getVocalPrompt() == nullptr;
                                      },
                                      2000));
    }

    juce::File storeRoot() const { return settingsFile().getSiblingFile ("preset-data"); }
    // Describes each file and folder as path, size and modification time. Two equal lists mean
    // that nothing was added, removed, resized or given a new time between them.
    juce::StringArray filesUnder (const juce::File& folder) const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            names.add (f.getRelativePathFrom (root) + ":" + juce::String (f.getSize()) + ":"
                       + juce::String (f.getLastModificationTime().toMilliseconds()));
        // Directory order is not fixed, so the lists are sorted before they are compared.
        names.sort (false);
        return names;
    }
};

// Runs the commands in a chain, each on the result of the one before: the preset created here is
// later saved, renamed, duplicated and deleted. The steps cannot be reordered.
TEST_F (VocalPresetTest, createSaveRenameDuplicateAndDeleteShowTheirTextsAndNeverMarkTheProject)
{
    EXPECT_TRUE (chooser().getText().endsWith ("[Built-in / Factory]")) << chooser().getText();
    EXPECT_EQ (statusLabel().getText(), "Built-in / Saved");

    // Create: the dialog, then a live switch to the new preset.
    main->getVocalPresetLibrary().handleVocalPresetMenuItem (2);
    auto* prompt = dynamic_cast<PresetNameDialog*> (main->getVocalPresetLibrary().getVocalPrompt());
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getTitle(), "Create Vocal Preset");
    EXPECT_EQ (prompt->getMessage(), "Choose how this preset processes your voice.");
    EXPECT_TRUE (prompt->hasModeChoice());
    // A name of spaces counts as empty. The refusal closes the dialog as well, so the menu item is
    // chosen again for the next try.
    answerPrompt ("   ", 1);
    EXPECT_EQ (shownMessage (*main), "Preset name cannot be empty.");
    main->getVocalPresetLibrary().handleVocalPresetMenuItem (2);
    answerPrompt ("Late Show", 1);
    // Creating also switches to the new preset, and the session holds it only once that switch is
    // done.
    ASSERT_TRUE (switched());
    EXPECT_EQ (shownMessage (*main), "Vocal preset active: Late Show");
    EXPECT_EQ (session().working.name, "Late Show");
    EXPECT_EQ (session().working.origin, UnifiedVocalPreset::originUser);
    // Taken after the create, so the comparison at the end covers save, rename, duplicate and
    // delete: none of them may change what the project counts as saved.
    const auto savedFingerprint = state().savedFingerprint;

    // Save.
    main->getVocalPresetLibrary().handleVocalPresetMenuItem (3);
    EXPECT_EQ (shownMessage (*main), "Vocal preset saved. Project has not been saved.");

    // Rename.
    main->getVocalPresetLibrary().handleVocalPresetMenuItem (5);
    answerPrompt ("Late Night", 1);
    EXPECT_EQ (shownMessage (*main), "Vocal preset renamed; sound changes remain unsaved.");
    EXPECT_EQ (session().working.name, "Late Night");

    // Duplicate: both copies now show their id characters.
    main->getVocalPresetLibrary().handleVocalPresetMenuItem (6);
    ASSERT_NE (main->getVocalPresetLibrary().getVocalPrompt(), nullptr);
    EXPECT_EQ (dynamic_cast<PresetNameDialog&> (*main->getVocalPresetLibrary().getVocalPrompt()).getPresetName(), "Late Night copy");
    // The suggested "Late Night copy" is replaced by the existing name on purpose, to force two
    // presets with one name.
    answerPrompt ("Late Night", 1);
    EXPECT_EQ (shownMessage (*main), "Duplicate added to Vocal Preset Library. Current sound unchanged.");
    EXPECT_EQ (session().working.name, "Late Night") << "the working preset stays the active one";
    const auto shown = chooser().getText();
    // The id part is the first six characters of the working preset's id, the same form as in the
    // chooser test above.
    EXPECT_EQ (shown, "Late Night / " + session().working.id.substring (0, 6) + "  [Built-in / User]");

    // Delete: the session keeps the preset as a snapshot item.
    main->getVocalPresetLibrary().handleVocalPresetMenuItem (7);
    // This prompt is a plain question without a name field, so answerPrompt() would reject it. It
    // is answered and waited for by hand.
    auto* box = main->getVocalPresetLibrary().getVocalPrompt();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getTitle(), "Delete User Preset?");
    main->getVocalPresetLibrary().answerVocalPrompt (1);
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return main->getVocalPresetLibrary().getVocalPrompt() == nullptr;
                                  },
                                  2000));
    EXPECT_EQ (shownMessage (*main), "Library entry deleted. Current project snapshot kept; use Save As to save another preset.");
    EXPECT_EQ (chooser().getSelectedId(), 10000);
    // The id characters are gone although the duplicate of the same name stays in the library: the
    // snapshot is marked by its own label instead.
    EXPECT_EQ (chooser().getText(), "Late Night  [Built-in / Project snapshot]");

    EXPECT_EQ (state().savedFingerprint, savedFingerprint);
}

TEST_F (VocalPresetTest, anEditedPresetAsksFirstAndCancelKeepsItActive)
{
    // Edit the voice: the next tick notices it.
    engine->getVocalProcessor().controls.storeVocalSettingsKnob (2, 77);
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return session().isEdited();
                                  },
                                  3000));
    EXPECT_EQ (statusLabel().getText(), "Built-in / Edited");

    const auto before = session().working.id;
    const auto& listing = state().presetListing;
    // The test uses the third entry as its target, so the listing must have at least three.
    ASSERT_GE (listing.size(), 3u);
    main->getVocalPresetLibrary().selectVocalPreset (listing[2].id, 0);
    auto* prompt = main->getVocalPresetLibrary().getVocalPrompt();
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getTitle(), "Unsaved Vocal Preset");
    // Collects the visible buttons in child order, so the check covers their texts, their order
    // and that no other button is shown.
    juce::StringArray buttons;
    for (auto* child : prompt->getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->isVisible())
            buttons.add (b->getButtonText());
    EXPECT_EQ (buttons.joinIntoString ("|"), "Save As...|Discard Changes|Cancel") << "a factory preset is saved under a new name";
    main->getVocalPresetLibrary().handleVocalPresetMenuItem (3); // refused while the question is open
    // The same pointer means that the first question is still open and was not replaced by a new
    // one.
    EXPECT_EQ (main->getVocalPresetLibrary().getVocalPrompt(), prompt);
    // Result 0 is Cancel and 2, used below, is Discard Changes.
    main->getVocalPresetLibrary().answerVocalPrompt (0);
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return main->getVocalPresetLibrary().getVocalPrompt() == nullptr;
                                  },
                                  2000));
    EXPECT_EQ (session().working.id, before);
    // Cancel must not only keep the preset but also leave no switch under way that could replace
    // it later.
    EXPECT_FALSE (main->getReturnsAndRack().isDocumentOperationPending());

    // Discard switches.
    main->getVocalPresetLibrary().selectVocalPreset (listing[2].id, 0);
    // Cancelling did not drop the edit, so the same choice asks again.
    ASSERT_NE (main->getVocalPresetLibrary().getVocalPrompt(), nullptr);
    main->getVocalPresetLibrary().answerVocalPrompt (2);
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return main->getVocalPresetLibrary().getVocalPrompt() == nullptr;
                                  },
                                  2000));
    ASSERT_TRUE (switched());
    EXPECT_EQ (session().working.id, listing[2].id);
    EXPECT_EQ (shownMessage (*main), "Vocal preset active: " + listing[2].name);
}

// Both ways to start a switch must hit the same memory check, and a refusal must leave preset,
// mode and status text as they were.
TEST_F (VocalPresetTest, tooLittleMemoryRefusesAPresetAndAModeSwitchAndSaysSo)
{
    const auto& listing = state().presetListing;
    ASSERT_GE (listing.size(), 3u);
    const auto before = session().working.id;
    bool enoughMemory = false;
    // The probe captures the flag by reference, so changing the flag later changes its answer
    // without installing another probe.
    engine->getVocalSwitchCoordinator().setMemoryProbe ([&]
                                                        {
                                                            return enoughMemory;
                                                        });
    // Each case pairs a name for the failure output with the action to run, so one set of checks
    // serves both.
    const struct
    {
        const char* name;
        std::function<void()> start;
    } cases[] = {
        { "a preset", [&]
          {
              main->getVocalPresetLibrary().selectVocalPreset (listing[2].id, 0);
          } },
        { "a mode", [&]
          {
              main->getVocalPresetLibrary().setVocalProcessingMode (1);
          } },
    };
    for (const auto& c : cases)
    {
        c.start();
        // Checked before any messages are pumped: the refusal comes within the call, and no
        // operation is left pending.
        EXPECT_FALSE (main->getReturnsAndRack().isDocumentOperationPending()) << c.name;
        EXPECT_EQ (shownMessage (*main), "Vocal switch rejected: available memory below 1536 MiB/resource probe unavailable") << c.name;
        // Gives a switch that had started in spite of the refusal time to show itself before the
        // state is compared.
        test::pumpFor (100);
        EXPECT_EQ (session().working.id, before) << c.name;
        EXPECT_TRUE (session().working.payload.isBuiltIn()) << c.name;
        EXPECT_EQ (statusLabel().getText(), "Built-in / Saved") << c.name;
    }

    // The same selection now goes through, which shows that the memory probe alone held it back.
    enoughMemory = true;
    main->getVocalPresetLibrary().selectVocalPreset (listing[2].id, 0);
    ASSERT_TRUE (switched());
    EXPECT_EQ (session().working.id, listing[2].id);
}

TEST_F (VocalPresetTest, aCraftedPresetIdIsRefusedAndNothingOutsideTheStoreChanges)
{
    // A user preset is needed, because a factory preset is not saved in place but under a new
    // name.
    main->getVocalPresetLibrary().handleVocalPresetMenuItem (2);
    answerPrompt ("Mine", 1);
    ASSERT_TRUE (switched());
    ASSERT_EQ (session().working.origin, UnifiedVocalPreset::originUser);

    // Files where the crafted ids point, beside and above the user folder.
    const auto user = state().presetStore->getUserFolder();
    // These are the paths the ids "../x" and "../../x" would reach if they were joined to the user
    // folder with the file extension. Both files exist beforehand, so an overwrite would show in
    // their text.
    const auto outside = user.getChildFile ("../x.rvlvp");
    const auto further = user.getChildFile ("../../x.rvlvp");
    outside.replaceWithText ("keep");
    further.replaceWithText ("keep");
    // Taken after the two files are planted, so they are part of the comparison and must keep
    // their size and time too.
    const auto before = filesUnder (root);
    // The third id has the right shape but capital letters, and is refused like the paths.
    for (const char* id : { "../x", "../../x", "ABCDEF12-0000-4000-8000-000000000001", "" })
    {
        // session() gives a const view, so the cast is needed to put a bad id into the working
        // preset, which no command here would do.
        const_cast<VocalPresetSession&> (session()).working.id = id;
        // Called directly instead of through the menu, so that the result and its error text can
        // be checked.
        const auto saved = main->getVocalPresetLibrary().saveActiveVocalPreset();
        EXPECT_TRUE (saved.failed()) << id;
        EXPECT_EQ (saved.getErrorMessage(), "Vocal preset id is not a valid preset UUID; nothing was saved") << id;
    }
    EXPECT_EQ (filesUnder (root), before);
    EXPECT_EQ (outside.loadFileAsString(), "keep");
    EXPECT_EQ (further.loadFileAsString(), "keep");
    // Saving can also make a backup folder beside the user folder. Its absence shows that the id
    // is refused before that step.
    EXPECT_FALSE (user.getSiblingFile ("Before New FX").exists());
}

TEST_F (VocalPresetTest, aLiveModeSwitchShowsItsProgressAndEndsInTheOtherMode)
{
    // Mode 1 is VST3 and mode 0 is Built-in. The checks that follow run before any messages are
    // pumped, while the switch is still in progress.
    main->getVocalPresetLibrary().setVocalProcessingMode (1);
    EXPECT_TRUE (main->getReturnsAndRack().isDocumentOperationPending());
    EXPECT_TRUE (statusLabel().getText().startsWith ("Built-in / Saved  |  VST3: ")) << statusLabel().getText();
    // During a switch the actions button becomes the way to cancel it, and the mode button is
    // disabled so that no second switch can start from it.
    EXPECT_EQ (test::childOf<juce::TextButton> (*main, "presetActions").getButtonText(), "Cancel switch");
    EXPECT_FALSE (test::childOf<juce::TextButton> (*main, "vst3").isEnabled());
    ASSERT_TRUE (switched());
    EXPECT_TRUE (session().working.payload.isVst3());
    EXPECT_TRUE (statusLabel().getText().startsWith ("VST3 / ")) << statusLabel().getText();
    EXPECT_TRUE (shownMessage (*main).startsWith ("Vocal preset active: ")) << shownMessage (*main);
    EXPECT_TRUE (test::childOf<juce::TextButton> (*main, "vst3").getToggleState());
    // The pointer is kept and read again after the switch back, so the rack must then be hidden,
    // not destroyed.
    auto* rack = main->getReturnsAndRack().getEmbeddedRack()->getRack();
    ASSERT_NE (rack, nullptr) << "a VST3 preset edits the Vocal chain in the rack";
    EXPECT_TRUE (rack->isVisible());
    EXPECT_EQ (rack->getTitle(), "Vocal VST3 inserts");
    EXPECT_TRUE (test::childOf<juce::TextButton> (*main, "builtIn").isVisible());
    // The picture is written to a folder under the current working directory, not to the test's
    // own folder, so it remains for a person to look at.
    auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("returns-shots");
    folder.createDirectory();
    EXPECT_TRUE (writeComponentSnapshotPng (*main, folder.getChildFile ("vocal-preset-vst3.png"), 1.0f));

    // Switching back must restore the Built-in controls without losing the VST3 chain, which moves
    // to the session's inactive payload.
    main->getVocalPresetLibrary().setVocalProcessingMode (0);
    ASSERT_TRUE (switched());
    EXPECT_FALSE (session().working.payload.isVst3());
    EXPECT_TRUE (session().inactivePayload.isVst3()) << "the VST3 chain is kept as the inactive bank";
    EXPECT_FALSE (rack->isVisible()) << "Built-in hides the rack again";
    EXPECT_TRUE (test::childOf<juce::TextButton> (*main, "vst3").isVisible());
}

// Covers the case where the Built-in controls were never made, because the project opened in VST3
// mode. Switching then has to create them, not just show them again.
TEST_F (VocalPresetTest, aProjectOpenedInVst3ShowsTheBuiltInControlsOnceSwitchedToBuiltIn)
{
    main->getVocalPresetLibrary().setVocalProcessingMode (1);
    ASSERT_TRUE (switched());
    const auto file = settingsFile().getSiblingFile ("vst3-voice.rvlp");
    ASSERT_TRUE (main->getProjectSession().saveProjectTo (file, false, false).wasOk());
    // Matches the saved fingerprint to the current state, so the project counts as unchanged when
    // another is opened.
    main->getProjectSession().getProjectState().savedFingerprint = main->getProjectSession().buildStateFingerprint();
    main->getProjectSession().openProjectFile (file);
    ASSERT_TRUE (applied());
    ASSERT_TRUE (session().working.payload.isVst3());
    // The starting point of the test: with no view built yet, the one found below must come from
    // the switch.
    EXPECT_EQ (main->getVoicePage().getVoiceEffectsView(), nullptr) << "a VST3 preset shows the rack";

    main->getVocalPresetLibrary().setVocalProcessingMode (0);
    ASSERT_TRUE (switched());
    ASSERT_FALSE (session().working.payload.isVst3());
    // Lets the window handle the messages left after the switch before the view is looked up.
    test::pumpFor (60);
    auto* view = main->getVoicePage().getVoiceEffectsView();
    ASSERT_NE (view, nullptr) << "the Built-in controls are built for the switched preset";
    EXPECT_TRUE (view->isVisible());
    EXPECT_FALSE (main->getReturnsAndRack().getEmbeddedRack()->getRack()->isVisible());
}
TEST_F (VocalPresetTest, savingAnOldBuiltInUserPresetKeepsOneCopyOfTheFileAsItWas)
{
    main->getVocalPresetLibrary().handleVocalPresetMenuItem (2);
    answerPrompt ("Old Voice", 1);
    ASSERT_TRUE (switched());
    juce::File file;
    // The store works out the path from the id and writes it to `file`; the result only tells
    // whether that worked.
    ASSERT_TRUE (state().presetStore->userPresetFile (session().working.id, file).wasOk());
    ASSERT_TRUE (file.existsAsFile());
    // Read before the save, since the save below rewrites this file and the copy has to be
    // compared with the earlier text.
    const auto original = file.loadFileAsString();
    // The copy keeps the file's own name, in a folder beside the user folder, so it does not
    // appear among the user presets there.
    const auto copy = state().presetStore->getUserFolder().getSiblingFile ("Before New FX").getChildFile (file.getFileName());

    main->getVocalPresetLibrary().handleVocalPresetMenuItem (3);
    EXPECT_EQ (shownMessage (*main), "Vocal preset saved. Project has not been saved.");
    ASSERT_TRUE (copy.existsAsFile()) << "its custom effects were never switched on";
    EXPECT_EQ (copy.loadFileAsString(), original);
    // The text must differ even though no sound was edited. Otherwise the copy and the file would
    // be alike and the check above would prove little.
    EXPECT_NE (file.loadFileAsString(), original) << "the save went ahead";

    // By now the file no longer holds the original text, so a second save that copied it again
    // would change the copy and fail here.
    main->getVocalPresetLibrary().handleVocalPresetMenuItem (3);
    EXPECT_EQ (copy.loadFileAsString(), original) << "an existing copy is never replaced";
}
} // namespace
} // namespace rvl
