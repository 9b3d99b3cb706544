/*
 * Drives the project commands of a whole main component with real files in a test folder: new,
 * save, open, recent, convert and close. Opening a project only queues it, so a test pumps the
 * message loop until nothing is pending before it reads the restored state. Questions to the user
 * appear as child components and are answered through their buttons, while file choosers are
 * replaced by a hook that returns the file set beforehand. The fixture exists with and without a
 * private desktop, which has to be running before the main component is made. Language, live mode
 * and the folder variables live outside the fixture, so whatever changes them must put them back.
 */
#include "diagnostics/RackPreview.h"
#include "dsp/PublishedVoiceFx.h"
#include "dsp/VoiceFxCodecs.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectLegacyFile.h"
#include "ui/look/ConfirmDialog.h"
#include "ui/look/Translation.h"
#include "ui/look/UiPrefs.h"
#include "ui/main/LegacyReviewDialog.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/ProjectCommands.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/RemoteControl.h"
#include "ui/main/SettingsAndUpdate.h"
#include "ui/main/tests/MainWindowTestSupport.h"
#include "ui/main/tests/PrivateDesktop.h"

#include "ui/rack/VstRackPanel.h"
#include "ui/settings/SettingsView.h"
#include <cstring>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace rvl
{
namespace
{

/** The status line without the microphone's state word that leads every composed line. */
juce::String shownMessage (const rvl::MainComponent& m)
{
    // At most one state word is cut, the first that matches. The words are plain ASCII, so the
    // byte count from strlen equals the character count that substring expects. A line without a
    // state word is returned whole.
    auto text = m.getStatusText();
    for (const char* word : { "Mic active. ", "Mic muted by user. ", "Mic safety-held. " })
        if (text.startsWith (word))
            return text.substring ((int)std::strlen (word));
    return text;
}

// The status line expected between queuing a project and applying it; once the apply has run,
// another message replaces it.
constexpr const char* openingText = "Opening project. Audio stops; microphone stays muted.";

/** The user's folders pointed at the test's own: HOME and XDG_CONFIG_HOME as given (empty
    unsets), put back afterwards. */
struct UserFoldersAt
{
    // The member initialisers read the environment when the object is made, so the old values are
    // held before set() can change anything.
    juce::String home = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    juce::String config = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // Kept apart from the value because an unset variable and an empty one both read as an empty
    // string, and the destructor has to unset the first and restore the second.
    bool hadConfig = std::getenv ("XDG_CONFIG_HOME") != nullptr;

    // Leaving out newConfig removes XDG_CONFIG_HOME, which by the XDG convention makes the
    // configuration folder .config below HOME. Without that, a value from the machine running the
    // tests would still lead to the real user's settings.
    void set (const juce::File& newHome, const juce::File& newConfig = {})
    {
        setenv ("HOME", newHome.getFullPathName().toRawUTF8(), 1);
        if (newConfig == juce::File())
            unsetenv ("XDG_CONFIG_HOME");
        else
            setenv ("XDG_CONFIG_HOME", newConfig.getFullPathName().toRawUTF8(), 1);
    }
    // Objects of this type can be nested: the inner one puts back what it found, which is the
    // outer one's folders, and the outer one then restores the real ones.
    ~UserFoldersAt()
    {
        setenv ("HOME", home.toRawUTF8(), 1);
        if (hadConfig)
            setenv ("XDG_CONFIG_HOME", config.toRawUTF8(), 1);
        else
            unsetenv ("XDG_CONFIG_HOME");
    }
};

/** A private desktop with a window manager, started before the framework opens the display:
    the review dialog and the information box are desktop windows. */
template <bool withDesktop>
struct DesktopFirst
{
    // Tests without native windows have nothing to start; the constant answer lets SetUp ask the
    // same question in both variants.
    bool ready() { return true; }
};

template <>
struct DesktopFirst<true>
{
    test::PrivateDesktop desktop;
    // Relies on the member order: desktop is built first, and this initialiser then starts it.
    // With a tool missing the start is not tried at all, and SetUp turns that case into a skip.
    bool started = test::PrivateDesktop::isInstalled() && desktop.start();
    bool ready() { return started; }
};

/** The real main component over a fake device host, driven through its project commands;
    choosers answer with the file a test gives them. */
template <bool withDesktop>
struct ProjectWindowBase : ::testing::Test, DesktopFirst<withDesktop>, test::MainWindowFixture
{
    // Base classes are built from left to right and before these members, so the desktop has set
    // DISPLAY before MainWindowFixture is constructed, and root exists when folder is derived from
    // it. Destruction runs the other way, so the X server outlives the window fixture.
    UserFoldersAt userFolders;
    juce::File folder = root.getChildFile ("shows");
    juce::File nextChoice; // what the next chooser answers; empty = cancelled
    juce::File lastChooserStart;
    juce::String lastChooserTitle;
    // The quit hook only counts, so a test can see that closing was granted while the process goes
    // on.
    int quitRequests = 0;

    void SetUp() override
    {
        // Has to come before the check of ready(): without the tools the desktop never started,
        // and the test would be reported as failed instead of skipped.
        if (withDesktop && ! test::PrivateDesktop::isInstalled())
            GTEST_SKIP() << "Xvfb, openbox or xprop missing; scripts/install-deps installs them";
        ASSERT_TRUE (this->ready()) << "private desktop did not start";
        userFolders.set (root.getChildFile ("home")); // a save never makes the real user's Documents
        folder.createDirectory();
        make();
        // The hook calls done before it returns, so a save or conversion that asks for a file runs
        // on within the same call, and a test has to set nextChoice first. The title and start
        // folder are kept for later checks.
        main->getProjectSession().fileChoiceHook = [this] (const juce::String& title, const juce::File& start, bool, auto done)
        {
            lastChooserTitle = title;
            lastChooserStart = start;
            done (nextChoice);
        };
        main->getProjectSession().onQuitRequested = [this]
        {
            ++quitRequests;
        };
        ASSERT_TRUE (settle());
        test::pumpFor (100);
    }

    // A test that stops halfway would otherwise leave live mode on, and the next test's close
    // request would meet the live question.
    void TearDown() override { liveModeFlag() = false; }

    const MainProjectState& state() const { return main->getProjectSession().getProjectState(); }
    juce::File show (const juce::String& name) const { return folder.getChildFile (name + ".rvlp"); }

    // Index 3 in the stream mixer is levels[4] in a saved document, because the document puts the
    // voice at index 0 in front of the mixer levels.
    MixLevelControl& master() { return engine->getStreamMixer().getLevelControl (3); }

    /** Pumps the tick until the queued project has been applied or refused. */
    bool applied()
    {
        // True means only that nothing is pending any more, which holds after a refusal or a
        // failed apply as well. Tests read the status line or the current file to tell these
        // apart. False means eight seconds went by.
        return test::pumpUntil ([this]
                                {
                                    return state().pendingProject == nullptr;
                                },
                                8000);
    }

    // The confirmation is a direct child of the main component and not a desktop window, so these
    // tests need no window manager. Null means no question is open.
    ConfirmDialog* dialog() const
    {
        for (auto* child : main->getChildren())
            if (auto* d = dynamic_cast<ConfirmDialog*> (child))
                return d;
        return nullptr;
    }

    /** Answers the open confirmation: 1 first button, 2 second, 0 cancel. */
    void answer (int result)
    {
        // The ASSERT macros return from this helper only, so the calling test carries on after a
        // failure here.
        auto* d = dialog();
        ASSERT_NE (d, nullptr);
        auto& button = result == 1 ? d->firstButton() : result == 2 ? d->secondButton()
                                                                    : d->cancelButton();
        // triggerClick posts the click to the message queue; until the loop is pumped the dialog
        // is still open and the answer has had no effect.
        button.triggerClick();
        ASSERT_TRUE (test::pumpUntil ([this]
                                      {
                                          return dialog() == nullptr;
                                      },
                                      2000));
    }

    // The file is set before the save because the chooser hook answers inside the call. It stays
    // set afterwards, so a later chooser gets the same answer unless the test changes it.
    void saveAs (const juce::File& file)
    {
        nextChoice = file;
        main->getProjectSession().saveProject (true, {});
    }

    // The project name, followed by " *" while the live state differs from what was last saved or
    // opened.
    juce::String label() const { return main->getProjectSession().getSessionLabel(); }
};

using ProjectWindowTest = ProjectWindowBase<false>;
using LegacyReviewTest = ProjectWindowBase<true>;
} // namespace

TEST_F (ProjectWindowTest, aNewProjectAsksAboutUnsavedChangesAndComesBackWithTheDefaultLevels)
{
    EXPECT_EQ (label(), "Untitled");
    storeGain (engine->getMicrophone().getLevelControl().getWord(), 0.9f);
    master().setMuted (true);
    EXPECT_EQ (label(), "Untitled *");
    // The label is kept between ticks: another language reaches it at the next one.
    vietnameseUi() = true;
    // Both strings are taken while the language is switched and compared after it is back, so the
    // flag is on for this one line only. The label must equal the translated word plus the mark,
    // which shows that the kept label was rebuilt.
    const auto vietnamese = label(), worded = tr ("Untitled") + " *";
    vietnameseUi() = false;
    EXPECT_NE (worded, "Untitled *");
    EXPECT_EQ (vietnamese, worded);
    EXPECT_EQ (label(), "Untitled *");

    main->getProjectSession().newLegacyProject();
    ASSERT_NE (dialog(), nullptr);
    // While the question is open nothing is queued yet, so cancelling has nothing to undo and the
    // voice stays at 0.9.
    EXPECT_EQ (state().pendingProject, nullptr);
    answer (0); // Cancel: nothing happens
    EXPECT_EQ (state().pendingProject, nullptr);
    EXPECT_FLOAT_EQ (engine->getMicrophone().getLevelControl().load().level, 0.9f);

    main->getProjectSession().newLegacyProject();
    answer (2); // Don't save
    EXPECT_EQ (shownMessage (*main), openingText);
    // "Don't save" queues the new project, but its levels are not in place yet. The microphone is
    // already held at this point, before any of the mixer changes.
    EXPECT_NE (state().pendingProject, nullptr);
    EXPECT_TRUE (engine->getMicrophone().isHeld());
    ASSERT_TRUE (applied());
    EXPECT_TRUE (shownMessage (*main).startsWith ("Project restored. ")) << shownMessage (*main);

    // The first value is the voice and the rest are the mixer slots, so slot i is compared with
    // expected[i + 1]: slot 3, the master, must come back at 0.80.
    const float expected[9] = { 0.35f, 0.70f, 0.75f, 0.85f, 0.80f, 0.50f, 0.65f, 0.50f, 0.65f };
    const auto voice = engine->getMicrophone().getLevelControl().load();
    EXPECT_FLOAT_EQ (voice.level, expected[0]);
    EXPECT_FALSE (voice.muted);
    const auto slots = main->getProjectSession().getMixerLevelSlots();
    for (size_t i = 0; i < slots.size(); ++i)
    {
        EXPECT_FLOAT_EQ (slots[i]->load().level, expected[i + 1]) << i;
        EXPECT_FALSE (slots[i]->load().muted) << i;
    }
    EXPECT_EQ (label(), "Untitled");
    // A new project has no file, so its first plain save has to ask for one.
    EXPECT_EQ (state().currentProjectFile, juce::File());
}

/** Saves the untitled project of a user whose documents folder (below home, as
    user-dirs.dirs says when given) does not exist yet. */
void saveIntoANewDocumentsFolder (ProjectWindowTest& t, const char* userDirs, const juce::String& below)
{
    // This object sits inside the fixture's own one, so leaving the function brings back the
    // test's home folder and not the real user's.
    UserFoldersAt folders;
    const auto home = t.root.getChildFile ("new-user");
    // Stays an empty File when no user-dirs text is given; set() then unsets XDG_CONFIG_HOME, and
    // the plain "Documents" folder below the new home is expected.
    auto config = juce::File();
    if (userDirs != nullptr)
    {
        config = t.root.getChildFile ("config");
        ASSERT_TRUE (config.getChildFile ("user-dirs.dirs").create().wasOk());
        config.getChildFile ("user-dirs.dirs").replaceWithText (userDirs);
    }
    folders.set (home, config);
    const auto documents = home.getChildFile (below);
    // The home itself must be absent too, so that the save has to create each folder on the way
    // down.
    ASSERT_FALSE (home.exists());

    // The chooser answers with the very file it should propose, so one path serves as the expected
    // start and as the place where the project must appear.
    t.nextChoice = documents.getChildFile ("Untitled.rvlp");
    t.main->getProjectSession().saveProject (false, {});
    EXPECT_EQ (t.lastChooserStart.getFullPathName(), t.nextChoice.getFullPathName()) << "the chooser opens in the new folder";
    struct stat st
    {
    };
    // The system call is used because the permission bits are needed. Masking with 0777 drops the
    // file type, and 0700 leaves read, write and enter to the owner alone.
    ASSERT_EQ (::stat (documents.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_TRUE (S_ISDIR (st.st_mode));
    EXPECT_EQ (st.st_mode & 0777, 0700u) << "a new folder is the user's alone";
    EXPECT_EQ (shownMessage (*t.main), "Project saved.");
    EXPECT_TRUE (t.nextChoice.existsAsFile());
}

TEST_F (ProjectWindowTest, theFirstSaveOfANewUserMakesTheirDocumentsFolderAndSavesThere)
{
    saveIntoANewDocumentsFolder (*this, nullptr, "Documents");
}

// $HOME in the text stands for the test's new home, so the folder expected is
// new-user/Papers/Shows, two levels below a home that does not exist yet.
TEST_F (ProjectWindowTest, theFirstSaveMakesTheXdgDocumentsFolderTheUserChose)
{
    saveIntoANewDocumentsFolder (*this, "XDG_DOCUMENTS_DIR=\"$HOME/Papers/Shows\"\n", "Papers/Shows");
}

TEST_F (ProjectWindowTest, aDocumentsFolderThatCannotBeMadeIsNamedAndAnotherPlaceCanBeChosen)
{
    UserFoldersAt folders;
    // An ordinary file used as HOME makes creating "Documents" below it fail for any user, which
    // taking away permissions would not do when the tests run as root.
    const auto plain = root.getChildFile ("not-a-folder");
    ASSERT_TRUE (plain.replaceWithText ("a file where the home folder should be"));
    folders.set (plain);
    main->setSize (1280, 800);
    // Cleared so that an empty title further down proves that no chooser was opened by this save.
    lastChooserTitle = {};
    const auto shots = juce::File::getCurrentWorkingDirectory().getChildFile ("project-shots");
    ASSERT_TRUE (shots.createDirectory().wasOk());

    // What the dialog says, as a person reads it: the folder on its own line and why.
    main->getProjectSession().saveProject (false, {});
    EXPECT_TRUE (lastChooserTitle.isEmpty()) << "no chooser in a folder that is not there";
    auto* question = dialog();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->firstButton().getButtonText(), "Choose another place");
    const auto said = question->getMessage();
    EXPECT_TRUE (said.startsWith ("Ravelinthorpe could not create the folder for your projects:\n"
                                  + plain.getChildFile ("Documents").getFullPathName() + "\nA file stands where a folder is needed.\n"))
        << said;
    test::pumpFor (300);
    EXPECT_TRUE (writeComponentSnapshotPng (*main, shots.getChildFile ("save-folder-failure-en-dark.png"), 1.0f));
    answer (0);
    EXPECT_FALSE (plain.getChildFile ("Documents").exists());

    // The same question in Vietnamese and the light theme.
    vietnameseUi() = true;
    // Components keep the text they were given, so after the language flag changes they have to be
    // told to fetch it again.
    main->updateTexts();
    main->setDarkTheme (false);
    main->getProjectSession().saveProject (false, {});
    question = dialog();
    ASSERT_NE (question, nullptr);
    // The literal is broken after \xa3 because a hex escape takes in every hex digit that follows,
    // and the next letter is a "c". The last "c" is written as \x63 for the same reason.
    EXPECT_TRUE (question->getMessage().startsWith (juce::CharPointer_UTF8 ("Ravelinthorpe kh\xc3\xb4ng t\xe1\xba\xa1o \xc4\x91\xc6\xb0\xe1\xbb\xa3"
                                                                            "c th\xc6\xb0 m\xe1\xbb\xa5\x63")))
        << question->getMessage();
    test::pumpFor (300);
    EXPECT_TRUE (writeComponentSnapshotPng (*main, shots.getChildFile ("save-folder-failure-vi-light.png"), 1.0f));

    // Another place: the chooser starts in the nearest folder that exists.
    nextChoice = root.getChildFile ("Elsewhere.rvlp");
    // The answer opens the chooser and saves in one go, so the new place is set before the click.
    // Language and theme go back only afterwards, since the dialog is still in Vietnamese until
    // then.
    answer (1);
    vietnameseUi() = false;
    main->updateTexts();
    main->setDarkTheme (true);
    // "Documents" does not exist and "not-a-folder" is a file, so the nearest real folder is root.
    // The proposed name stays "Untitled" although the test then picks another file.
    EXPECT_EQ (lastChooserStart.getFullPathName(), root.getChildFile ("Untitled.rvlp").getFullPathName());
    EXPECT_EQ (shownMessage (*main), "Project saved.");
    EXPECT_TRUE (nextChoice.existsAsFile());

    // A file saved into a folder that is not there is refused by name.
    const auto gone = root.getChildFile ("gone/Show.rvlp");
    // Saving straight to a path does not create its folder: only the user's documents folder is
    // made on demand, so a mistyped or vanished folder is reported by its full path.
    EXPECT_EQ (main->getProjectSession().saveProjectTo (gone, false, true).getErrorMessage(),
               "The folder " + gone.getParentDirectory().getFullPathName() + " does not exist. The project was not saved.");
    EXPECT_FALSE (gone.exists());
}

TEST_F (ProjectWindowTest, saveClearsTheMarkAndTheFingerprintFollowsTheLiveStateNotACounter)
{
    master().setLevel (0.5f);
    saveAs (show ("Friday"));
    EXPECT_EQ (lastChooserTitle, "Save Ravelinthorpe project");
    EXPECT_EQ (lastChooserStart.getFileName(), "Untitled.rvlp");
    EXPECT_EQ (shownMessage (*main), "Project saved.");
    ASSERT_TRUE (show ("Friday").existsAsFile());
    EXPECT_EQ (label(), "Friday");
    EXPECT_EQ (state().recentProjects, std::vector<juce::File> { show ("Friday") });

    // The start-up session saves as a vocal-preset project.
    ExclusiveProjectDocument written;
    // Reading the file with the vocal-preset loader proves which form was written, because the
    // project started as such a session and not as a legacy one.
    ASSERT_TRUE (loadExclusiveProjectFile (show ("Friday"), written).wasOk());
    EXPECT_EQ (written.name, "Friday");
    EXPECT_FLOAT_EQ (written.levels[4].gain, 0.5f);

    // An edit turns the mark on, undoing it by hand turns it off again.
    master().setLevel (0.25f);
    EXPECT_EQ (label(), "Friday *");
    // Setting 0.5 again brings back the saved values, and the mark goes off. A mere count of edits
    // would stand at two here and keep it on.
    master().setLevel (0.5f);
    EXPECT_EQ (label(), "Friday");

    // Only the reverb of the voice effects changes.
    auto& published = engine->getVocalProcessor().controls.published;
    VoiceFxParameters words;
    readPublishedVoiceFx (published, words);
    const auto before = words;
    // The reverb is packed in two words, so both are read, decoded, changed and written back
    // together. The rest of the set is published as it was read, which makes the reverb the only
    // difference from the saved state.
    auto reverb = decodeReverbWords (words.group<2> (VoiceFxParameters::voiceReverb));
    reverb.decaySeconds = 3.0;
    const auto encoded = encodeReverbWords (reverb);
    words.words[VoiceFxParameters::voiceReverb] = encoded[0];
    words.words[VoiceFxParameters::voiceReverb + 1] = encoded[1];
    ASSERT_TRUE (publishVoiceFx (published, words));
    EXPECT_EQ (label(), "Friday *");
    // Publishing the copy taken beforehand restores every word exactly, and with it the saved
    // fingerprint.
    ASSERT_TRUE (publishVoiceFx (published, before));
    EXPECT_EQ (label(), "Friday");

    // The 1 ms timer option is not part of a project.
    auto request = main->getController()->getRequestedConfiguration();
    // The option goes through a real device request, so the label is read only after the device
    // has settled. It must carry no mark, because the option is left out of the fingerprint text.
    request.timer1ms = ! request.timer1ms;
    main->getController()->configure (request, AudioConfigurationController::keepRunState);
    ASSERT_TRUE (settle());
    EXPECT_EQ (label(), "Friday");

    // An edit no live value shows counts until the next save.
    main->getProjectSession().noteProjectEdit();
    // All live values still equal the saved ones here, so the mark can come only from the noted
    // edit. The following save takes the new state as its base and clears it.
    EXPECT_EQ (label(), "Friday *");
    main->getProjectSession().saveProject (false, {});
    EXPECT_EQ (shownMessage (*main), "Project saved.");
    EXPECT_EQ (label(), "Friday");
}

TEST_F (ProjectWindowTest, openingQueuesStopsAudioAndRestoresTheSavedMixer)
{
    master().setLevel (0.3f);
    auto table = main->getRemoteControl().getShortcuts();
    ASSERT_FALSE (table.empty());
    // The key is changed before saving, so the file holds a table that differs from the default
    // one. After the save one entry is removed, and only a full restore can make the tables equal
    // again.
    table[0].key = "ctrl + alt + F9";
    ASSERT_TRUE (main->getRemoteControl().applyShortcuts (table, false).wasOk());
    saveAs (show ("Talk"));
    master().setLevel (0.6f);
    auto other = table;
    other.pop_back();
    ASSERT_TRUE (main->getRemoteControl().applyShortcuts (other, false).wasOk());

    main->getProjectSession().openProjectFile (show ("Talk"));
    // The level and the shortcuts were changed after the save, so opening asks first; answer 2
    // drops those changes and queues the file.
    answer (2);
    EXPECT_EQ (shownMessage (*main), openingText);

    // While it is queued, Save and a second open are refused.
    main->getProjectSession().saveProject (false, {});
    EXPECT_EQ (shownMessage (*main), "Wait for the project to finish opening.");
    main->getProjectSession().openProjectFile (show ("Talk"));
    EXPECT_EQ (shownMessage (*main), "Finish the pending project, preset dialog or vocal switch first.");

    // A device choice is undone: the project brings its own devices.
    auto& microphone = test::childOf<juce::ComboBox> (*main, "microphone");
    const auto shownDevice = microphone.getText();
    const auto requested = main->getController()->getRequestedConfiguration().inputDeviceName;
    // An extra entry gives the box something else to select. The synchronous notification runs the
    // handler before the call returns, so the refusal and the old text can be checked at once, and
    // the controller must never see the new name.
    microphone.addItem ("Another microphone", 99);
    microphone.setSelectedId (99, juce::sendNotificationSync);
    EXPECT_EQ (shownMessage (*main), "Wait for the project to finish opening.");
    EXPECT_EQ (microphone.getText(), shownDevice);
    EXPECT_EQ (main->getController()->getRequestedConfiguration().inputDeviceName, requested);

    ASSERT_TRUE (applied());
    EXPECT_EQ (shownMessage (*main), "Project restored. " + engine->getMediaEngine().getStatusText());
    EXPECT_FLOAT_EQ (master().load().level, 0.3f);
    EXPECT_EQ (main->getRemoteControl().getShortcuts(), table); // the project's shortcuts come back whole
    EXPECT_EQ (label(), "Talk");
    EXPECT_EQ (state().currentProjectFile, show ("Talk"));

    // Save on an existing file without confirmation is refused and the file stays.
    const auto bytes = show ("Talk").loadFileAsString();
    // The live level now differs from the file, so an unwanted write would change the bytes, and
    // the confirmed one at the end is certain to change them.
    master().setLevel (0.9f);
    // The second argument says whether replacing was confirmed. With false an existing target is
    // refused, whereas the same call on an unused name saves.
    const auto refused = main->getProjectSession().saveProjectTo (show ("Talk"), false, true);
    EXPECT_EQ (refused.getErrorMessage(), "Target exists; choose Save As and confirm replacement");
    EXPECT_EQ (show ("Talk").loadFileAsString(), bytes);

    // Save As onto it asks first; only "Replace" writes.
    main->getProjectSession().confirmReplaceAndSave (show ("Talk"), {});
    ASSERT_NE (dialog(), nullptr);
    answer (0);
    EXPECT_EQ (show ("Talk").loadFileAsString(), bytes);
    main->getProjectSession().confirmReplaceAndSave (show ("Talk"), {});
    answer (1);
    EXPECT_EQ (shownMessage (*main), "Project saved.");
    EXPECT_NE (show ("Talk").loadFileAsString(), bytes);
}

TEST_F (LegacyReviewTest, anOpenSettingsPageIsBuiltAgainAfterAProjectIsApplied)
{
    saveAs (show ("Talk"));
    main->getSettingsAndUpdate().openSettingsWindow();
    auto* view = main->getSettingsAndUpdate().getSettingsView();
    ASSERT_NE (view, nullptr);
    view->showPage (3);
    ASSERT_NE (view->getPage(), nullptr);
    // A property set on the present page serves as a marker: it would survive a refresh of the
    // same component but is missing from a newly built one.
    view->getPage()->getProperties().set ("before", true);

    // The project was just saved and nothing has changed, so no question comes up and the file is
    // queued directly.
    main->getProjectSession().openProjectFile (show ("Talk"));
    ASSERT_TRUE (applied());
    // The view must be the same object with only its page replaced; otherwise the user would see
    // the settings window close or jump to another page.
    ASSERT_EQ (main->getSettingsAndUpdate().getSettingsView(), view);
    EXPECT_EQ (view->getCurrentIndex(), 3) << "the same page stays shown";
    ASSERT_NE (view->getPage(), nullptr);
    EXPECT_FALSE (view->getPage()->getProperties().contains ("before")) << "the page was built again";
    EXPECT_TRUE (test::pumpUntil ([]
                                  {
                                      return uiprefs::Fade::running() == 0;
                                  },
                                  2000))
        << "the new page's fade ends before the window goes";
}

TEST_F (ProjectWindowTest, recentProjectsKeepTheNewestFiveAndADeletedOneShowsTheReaderText)
{
    for (int i = 1; i <= 6; ++i)
        ASSERT_TRUE (main->getProjectSession().saveProjectTo (show ("show" + juce::String (i)), false, true).wasOk());
    std::vector<juce::File> expected { show ("show6"), show ("show5"), show ("show4"), show ("show3"), show ("show2") };
    EXPECT_EQ (state().recentProjects, expected);

    // The list is now 6, 5, 4, 3, 2, so an offset of 2 from the first recent number picks show4.
    // Opening it moves it to the front.
    main->getProjectSession().handleProjectMenuResult (projectMenu::firstRecent + 2); // show4
    ASSERT_TRUE (applied());
    EXPECT_EQ (state().currentProjectFile, show ("show4"));
    expected = { show ("show4"), show ("show6"), show ("show5"), show ("show3"), show ("show2") };
    EXPECT_EQ (state().recentProjects, expected);

    ASSERT_TRUE (show ("show5").deleteFile());
    // After that move the list is 4, 6, 5, 3, 2, and the same offset now means show5, whose file
    // is gone.
    main->getProjectSession().handleProjectMenuResult (projectMenu::firstRecent + 2);
    // The reader's own reason stands in front of this ending, and the length check makes sure that
    // it is not empty. The exact wording belongs to the reader and is not fixed here.
    EXPECT_TRUE (shownMessage (*main).endsWith (". Current project unchanged.")) << shownMessage (*main);
    EXPECT_GT (shownMessage (*main).length(), juce::String (". Current project unchanged.").length());
    EXPECT_EQ (state().pendingProject, nullptr);
    EXPECT_EQ (state().currentProjectFile, show ("show4"));
    // A file that cannot be read stays in the list, in its place; a failed open changes neither
    // the list nor the current project.
    EXPECT_EQ (state().recentProjects, expected);

    // Five entries allow offsets 0 to 4, so 7 has to be ignored instead of being used as an index.
    main->getProjectSession().handleProjectMenuResult (projectMenu::firstRecent + 7); // no such entry
    EXPECT_EQ (state().pendingProject, nullptr);
}

TEST_F (ProjectWindowTest, aVocalPresetProjectSavedOverItsOlderFormKeepsOneCopyOfTheOldFile)
{
    const auto file = show ("Stage");
    auto document = makeNewVocalPresetDocument (main->getController()->getRequestedConfiguration());
    document.name = "Stage";
    // Written directly to disk and not by the session, so the session first meets the file when it
    // opens it, and the bytes kept below are those that the copy must preserve.
    ASSERT_TRUE (saveExclusiveProjectAsNew (file, document).wasOk());
    const auto original = file.loadFileAsString();

    main->getProjectSession().openProjectFile (file);
    ASSERT_TRUE (applied());
    ASSERT_TRUE (shownMessage (*main).startsWith ("Project restored")) << shownMessage (*main);
    EXPECT_EQ (label(), "Stage");

    master().setLevel (0.4f);
    main->getProjectSession().saveProject (false, {});
    EXPECT_EQ (shownMessage (*main), "Project saved.");
    const auto copy = folder.getChildFile ("Stage (before New FX).rvlp");
    ASSERT_TRUE (copy.existsAsFile());
    EXPECT_EQ (copy.loadFileAsString(), original);

    ExclusiveProjectDocument saved;
    ASSERT_TRUE (loadExclusiveProjectFile (file, saved).wasOk());
    EXPECT_FLOAT_EQ (saved.levels[4].gain, 0.4f);
    EXPECT_EQ (saved.preset.id, document.preset.id);

    // The second save must leave the copy alone. If it were made again here, it would hold the
    // version with level 0.4 and the original file would be lost.
    master().setLevel (0.45f);
    main->getProjectSession().saveProject (false, {});
    EXPECT_EQ (shownMessage (*main), "Project saved.");
    EXPECT_EQ (copy.loadFileAsString(), original);
    EXPECT_FALSE (main->getProjectSession().canConvertToVocalPresetProject()); // only a legacy project converts
}

TEST_F (LegacyReviewTest, aLegacyProjectIsReviewedAndConvertedIntoANewFileThatIsNeverReplaced)
{
    ASSERT_TRUE (startLegacyProject()); // a start opens a vocal preset session
    // Both conditions are needed: the device may already be open while the request is still being
    // finished, and the controller may be idle before anything has opened.
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return devices->open.load() && ! main->getController()->getStatus().busy;
                                  },
                                  3000));
    EXPECT_FALSE (main->getProjectSession().canConvertToVocalPresetProject()); // untitled
    saveAs (show ("Evening"));
    ASSERT_TRUE (main->getProjectSession().canConvertToVocalPresetProject());

    // While audio runs the review is read-only.
    main->getProjectSession().reviewLegacyConversion();
    // The open dialog is kept under a general type, so the cast also checks that it is the review
    // and not some other dialog.
    auto* review = dynamic_cast<LegacyReviewDialog*> (state().openDialog.get());
    ASSERT_NE (review, nullptr);
    EXPECT_EQ (review->getShownMessage(), "Review only. Stop audio with the microphone muted before saving a copy.");
    EXPECT_EQ (review->getComboBoxComponent ("mode"), nullptr);
    EXPECT_EQ (review->getSaveAsButton(), nullptr);
    // Ending the modal state takes effect through the message loop, so the test waits until the
    // session has let go of the dialog; a second review or an open would otherwise be refused.
    review->exitModalState (0);
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return state().openDialog == nullptr;
                                  },
                                  2000));

    // The same device settings are requested again with the run stopped. The review can offer a
    // copy only after the device is closed and the controller idle.
    main->getController()->configure (main->getController()->getRequestedConfiguration(), AudioConfigurationController::stopAudioRun);
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return ! devices->open.load() && ! main->getController()->getStatus().busy;
                                  },
                                  3000));
    main->getProjectSession().reviewLegacyConversion();
    review = dynamic_cast<LegacyReviewDialog*> (state().openDialog.get());
    ASSERT_NE (review, nullptr);
    EXPECT_EQ (review->getShownMessage(), "Review the saved Legacy project before creating a new copy.");
    const auto text = review->getReviewText().getText();
    EXPECT_TRUE (text.startsWith (juce::String::fromUTF8 ("Evening  \xe2\x80\xa2  Legacy Combined v"))) << text;
    EXPECT_TRUE (text.contains ("Built-in bank: Normal (enabled)\n  Enabled stages: Low Cut, Gate, EQ, Compressor, De-Esser, Reverb, Delay\n"))
        << text;
    EXPECT_TRUE (text.contains ("Vocal VST3 bank\n  No inserts\n")) << text;
    EXPECT_TRUE (text.endsWith ("No missing or invalid plugin entries found. Vendor state is checked by the host when the copy is opened."));

    // While the review is open no project opens.
    main->getProjectSession().openProjectFile (show ("Evening"));
    EXPECT_EQ (shownMessage (*main), "Finish the pending project, preset dialog or vocal switch first.");

    auto* save = review->getSaveAsButton();
    ASSERT_NE (save, nullptr);
    // Nothing is chosen at first, so saving is blocked until the user picks which voice bank the
    // copy takes; selecting an entry enables the button at once.
    EXPECT_FALSE (save->isEnabled());
    auto* mode = review->getComboBoxComponent ("mode");
    mode->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_TRUE (save->isEnabled());

    const auto target = show ("Evening - Vocal Presets");
    // Set before the dialog ends, because result 1 leads on to the chooser. Ending the modal state
    // with 1 stands in for a click on Save As.
    nextChoice = target;
    review->exitModalState (1);
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return state().openDialog == nullptr;
                                  },
                                  2000));
    EXPECT_EQ (lastChooserTitle, "Save converted project as a new .rvlp");
    EXPECT_EQ (lastChooserStart, target);
    EXPECT_EQ (shownMessage (*main), "Converted copy saved. The original project is still open.");
    ExclusiveProjectDocument converted;
    ASSERT_TRUE (loadExclusiveProjectFile (target, converted).wasOk());
    EXPECT_TRUE (converted.preset.payload.isBuiltIn());
    // The copy is only written, not opened: the session still belongs to the source file.
    EXPECT_EQ (state().currentProjectFile, show ("Evening"));

    // The "Converted project saved" box: "Stay in Legacy".
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getNumButtons(), 2);
    EXPECT_TRUE (box->isVisible());
    box->exitModalState (0);
    test::pumpFor (50);

    // A second conversion onto the same file is refused by the writer itself.
    const auto bytes = target.loadFileAsString();
    // A fresh conversion is prepared from the unchanged source, so the refusal can come only from
    // the target that already exists.
    LegacyProjectConversion again;
    ASSERT_TRUE (prepareLegacyProjectConversion (show ("Evening"), again).wasOk());
    EXPECT_EQ (main->getProjectSession().convertReviewedLegacyProject (again, true, target).getErrorMessage(),
               "Choose an unused .rvlp destination. Conversion never replaces an existing file.");
    EXPECT_EQ (target.loadFileAsString(), bytes);

    // The saved source changed since the review.
    master().setLevel (0.2f);
    main->getProjectSession().saveProject (false, {});
    EXPECT_EQ (main->getProjectSession().convertReviewedLegacyProject (again, false, show ("other")).getErrorMessage(),
               "The source changed or is unreadable. Open the conversion review again.");
    EXPECT_FALSE (show ("other").exists());

    // Audio settling: a device request in progress.
    LegacyProjectConversion fresh;
    ASSERT_TRUE (prepareLegacyProjectConversion (show ("Evening"), fresh).wasOk());
    {
        // The fake host holds the next device request back, which keeps the controller busy for as
        // long as the check needs. The flag is set under the host's mutex, as its state is shared
        // with another thread.
        std::lock_guard<std::mutex> lock (devices->mutex);
        devices->holdApplies = true;
    }
    main->getController()->configure (main->getController()->getRequestedConfiguration(), AudioConfigurationController::stopAudioRun);
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return main->getController()->getStatus().busy;
                                  },
                                  2000));
    // The device is already closed, yet a request in progress is enough to refuse: what counts is
    // a settled stop, not just a closed device.
    EXPECT_EQ (main->getProjectSession().convertReviewedLegacyProject (fresh, false, show ("other")).getErrorMessage(),
               "Stop audio with the microphone muted before converting.");
    // The held request has to be let go before the next project is queued, since applying a
    // project needs the device to settle.
    releaseApplies();
    ASSERT_TRUE (settle());

    // The reviewed project is no longer open.
    main->getProjectSession().newLegacyProject();
    ASSERT_TRUE (applied());
    EXPECT_EQ (main->getProjectSession().convertReviewedLegacyProject (fresh, false, show ("other")).getErrorMessage(),
               "The reviewed Legacy project is no longer open.");
    EXPECT_FALSE (show ("other").exists());
}

TEST_F (ProjectWindowTest, closePromptsAskWhileLiveAndWhileChangesAreUnsaved)
{
    // True lets the window close at once. False means that a question is open and that the quit,
    // if granted, arrives later through onQuitRequested.
    EXPECT_TRUE (main->getProjectSession().requestClose()); // nothing to save

    liveModeFlag() = true;
    EXPECT_FALSE (main->getProjectSession().requestClose());
    answer (0); // Stay
    EXPECT_EQ (quitRequests, 0);
    EXPECT_TRUE (liveModeFlag().load());
    EXPECT_FALSE (main->getProjectSession().requestClose());
    // Closing anyway also switches live mode off, and since nothing is unsaved no second question
    // follows before the quit.
    answer (1); // Close anyway
    EXPECT_EQ (quitRequests, 1);
    EXPECT_FALSE (liveModeFlag().load());

    master().setLevel (0.1f);
    EXPECT_FALSE (main->getProjectSession().requestClose());
    answer (0); // Cancel
    EXPECT_EQ (quitRequests, 1);

    // "Save" on an untitled project asks for a file; cancelling it keeps running.
    nextChoice = juce::File();
    EXPECT_FALSE (main->getProjectSession().requestClose());
    answer (1);
    EXPECT_EQ (quitRequests, 1);
    EXPECT_EQ (label(), "Untitled *");

    nextChoice = show ("Closing");
    EXPECT_FALSE (main->getProjectSession().requestClose());
    answer (1);
    EXPECT_EQ (quitRequests, 2);
    EXPECT_TRUE (show ("Closing").existsAsFile());
    EXPECT_EQ (label(), "Closing");
    // With the project saved, another request passes without a question.
    EXPECT_TRUE (main->getProjectSession().requestClose());
}

TEST_F (ProjectWindowTest, dontSaveLetsEveryLaterCloseRequestPass)
{
    master().setLevel (0.2f);
    EXPECT_FALSE (main->getProjectSession().requestClose());
    answer (2);
    EXPECT_EQ (quitRequests, 1);
    EXPECT_FALSE (show ("Untitled").exists());
    master().setLevel (0.3f);
    EXPECT_TRUE (main->getProjectSession().requestClose()); // the quit was cancelled elsewhere; it never asks again
    EXPECT_EQ (dialog(), nullptr);
}

TEST_F (ProjectWindowTest, aFaultDuringTheApplyKeepsThePreviousProjectAndSaysWhy)
{
    saveAs (show ("Kept"));
    // One case throws a standard exception, whose text is added to the message; the other throws
    // an int, which has no text to show and must still be caught.
    const struct
    {
        bool standard;
        const char* text;
    } cases[] = {
        { true, "Project restore could not finish. Audio stopped/muted; reopen the project. disk gone" },
        { false, "Project restore could not finish. Audio stopped/muted; reopen the project." },
    };
    for (const auto& c : cases)
    {
        // The value is copied into the lambda because the session keeps the hook after this
        // statement. It throws at the start of the restore, before the new project is in place.
        main->getProjectSession().beforeProjectRestore = [standard = c.standard]
        {
            if (standard)
                throw std::runtime_error ("disk gone");
            throw 7;
        };
        main->getProjectSession().newLegacyProject();
        // The pending project is cleared even when the apply fails; otherwise every later open or
        // save would be refused as still waiting.
        ASSERT_TRUE (applied());
        EXPECT_EQ (shownMessage (*main), c.text);
        EXPECT_EQ (state().currentProjectFile, show ("Kept"));
        EXPECT_EQ (label(), "Kept");
        // Audio may be in an unknown state after the fault, so the microphone stays held, while
        // the window has to be usable again for the user to reopen the project.
        EXPECT_TRUE (engine->getMicrophone().isHeld());
        EXPECT_TRUE (main->isEnabled());
    }
}
} // namespace rvl

namespace rvl
{
namespace
{
void savePng (const juce::Image& image, const juce::String& name)
{
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("screenshots").getChildFile (name);
    file.getParentDirectory().createDirectory();
    // A JUCE file output stream continues at the end of an existing file, so a picture from an
    // earlier run has to go first or the new one would be written behind it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}
} // namespace

// Pictures of the two project prompts a user sees, for a person to look at.
TEST_F (LegacyReviewTest, screenshotsOfTheUnsavedChangesPromptAndTheLegacyReview)
{
    main->setSize (1280, 800);
    ASSERT_TRUE (startLegacyProject());
    master().setLevel (0.2f);
    saveAs (show ("Evening show"));
    // The file was saved with 0.2, so the move to 0.6 is what makes the close request ask.
    master().setLevel (0.6f);
    EXPECT_FALSE (main->getProjectSession().requestClose());
    ASSERT_NE (dialog(), nullptr);
    savePng (main->createComponentSnapshot (main->getLocalBounds()), "project-unsaved-changes.png");
    answer (0);

    // With audio running the review is read-only and has no mode box, and the selection below
    // would go through a null pointer.
    main->getController()->configure (main->getController()->getRequestedConfiguration(), AudioConfigurationController::stopAudioRun);
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return ! devices->open.load() && ! main->getController()->getStatus().busy;
                                  },
                                  3000));
    main->getProjectSession().reviewLegacyConversion();
    auto* review = dynamic_cast<LegacyReviewDialog*> (state().openDialog.get());
    ASSERT_NE (review, nullptr);
    review->getComboBoxComponent ("mode")->setSelectedId (2, juce::sendNotificationSync);
    test::pumpFor (100);
    savePng (review->createComponentSnapshot (review->getLocalBounds()), "project-legacy-review.png");
    // Result 0 closes the review without writing anything, so no chooser opens; the short pump
    // lets the dialog go before the fixture is taken down.
    review->exitModalState (0);
    test::pumpFor (50);
}
} // namespace rvl
