// Project session room: project commands, saving and the unsaved-changes fingerprint.

#include "ui/main/ProjectSession.h"

#include "engine/AudioEngine.h"
#include "engine/VocalSwitchCoordinator.h"
#include "platform/UserFolders.h"
#include "storage/BuiltInPayloadCompletion.h"
#include "storage/PayloadCodec.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectLegacyFile.h"
#include "storage/UserDataLocations.h"
#include "ui/look/ChooserFolders.h"
#include "ui/look/ConfirmDialog.h"
#include "ui/look/Translation.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/ProjectCommands.h"
#include "ui/main/SettingsSavePolicy.h"
#include "ui/rack/VstRackPanel.h"

// The document layer of the window: menu, new, open, save, close prompts, and the
// capture of the live mixer into a document with its unsaved-change fingerprint.

namespace rvl
{
namespace
{
const juce::String emptyChainText ("<RavelinthorpeVstChain version=\"1\"/>");
} // namespace

ProjectSession::ProjectSession (MainServices& s)
    : services (s)
    , engine (s.engine)
    , controller (s.controller)
    , project (s.project)
{
}

ProjectSession::~ProjectSession() = default;

void ProjectSession::tick()
{
    applyPendingProject();
    noticeCrashHeldEffect();
}

void ProjectSession::wireProjectButtons()
{
    auto& c = services.controls;
    c.open.onClick = [this]
    {
        showProjectMenu();
    };
    c.save.onClick = [this]
    {
        juce::PopupMenu menu;
        menu.addItem (1, tr ("Save Project"));
        menu.addItem (2, tr ("Save Project As..."));
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&services.controls.save),
                            [safe = juce::WeakReference<ProjectSession> (this)] (int id)
                            {
                                if (safe != nullptr && id > 0)
                                    safe->saveProject (id == 2, {});
                            });
    };
}

void ProjectSession::showProjectMenu()
{
    auto menu = buildProjectMenu (canConvertToVocalPresetProject(), project.recentProjects);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&services.controls.open),
                        [safe = juce::WeakReference<ProjectSession> (this)] (int id)
                        {
                            if (safe != nullptr)
                                safe->handleProjectMenuResult (id);
                        });
}

void ProjectSession::handleProjectMenuResult (int id)
{
    switch (id)
    {
        case projectMenu::newVocalPreset:
            newVocalPresetProject();
            return;
        case projectMenu::newLegacy:
            newLegacyProject();
            return;
        case projectMenu::open:
            chooseProjectToOpen();
            return;
        case projectMenu::convert:
            reviewLegacyConversion();
            return;
        case projectMenu::shortcuts:
            services.actions.showShortcutsWindow();
            return;
        default:
            break;
    }
    const auto index = id - projectMenu::firstRecent;
    if (index >= 0 && index < (int)project.recentProjects.size())
        openProjectFile (project.recentProjects[(size_t)index]);
}

void ProjectSession::launchProjectChooser (const juce::String& title, const juce::File& start, bool save,
                                           std::function<void (const juce::File&)> done)
{
    if (fileChoiceHook)
    {
        fileChoiceHook (title, start, save, std::move (done));
        return;
    }
    // A new chooser replaces the previous one together with its pending callback.
    project.fileChooser = makeFileChooser (title, start, "*.rvlp");
    const auto chooserFlags = (save ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode)
                              | juce::FileBrowserComponent::canSelectFiles;
    project.fileChooser->launchAsync (chooserFlags, [safe = juce::WeakReference<ProjectSession> (this),
                                                     done = std::move (done)] (const juce::FileChooser& chooser)
                                      {
                                          rememberChooserChoice (ChooserKind::projects, chooser.getResult(), false);
                                          if (safe != nullptr)
                                              done (chooser.getResult());
                                      });
}

void ProjectSession::newVocalPresetProject()
{
    if (controller == nullptr)
        return;
    PreparedProjectDocument document;
    document.document = makeNewVocalPresetDocument (controller->getRequestedConfiguration());
    openProjectDocument (std::move (document), {}, false, false);
}

void ProjectSession::newLegacyProject()
{
    if (controller == nullptr)
        return;
    PreparedProjectDocument document;
    document.document = makeNewProjectDocument (controller->getRequestedConfiguration());
    openProjectDocument (std::move (document), {}, false, false);
}

void ProjectSession::chooseProjectToOpen()
{
    launchProjectChooser ("Open Ravelinthorpe project", chooserStartFolder (ChooserKind::projects), false,
                          [this] (const juce::File& chosen)
                          {
                              if (chosen != juce::File())
                                  openProjectFile (chosen);
                          });
}

void ProjectSession::openProjectFile (const juce::File& file)
{
    PreparedProjectDocument document;
    if (const auto read = loadProjectFile (file, document); read.failed())
    {
        setStatusMessage (read.getErrorMessage() + ". Current project unchanged.");
        return;
    }
    openProjectDocument (std::move (document), file, false, false);
}

juce::File ProjectSession::getDocumentsFolder() const
{
    auto documents = services.locations.documentsDirectory;
    if (documents == juce::File())
        getKnownFolder (platform::KnownFolder::documents, "Documents", documents);
    return documents;
}

juce::File ProjectSession::getDefaultSaveFile() const
{
    return proposeSaveFile (project.currentProjectFile, project.recentProjects, getDocumentsFolder());
}

void ProjectSession::chooseSaveTarget (const juce::File& start, std::function<void()> onSaved)
{
    launchProjectChooser (tr ("Save Ravelinthorpe project"), start, true,
                          [this, onSaved] (const juce::File& chosen)
                          {
                              if (chosen != juce::File())
                                  confirmReplaceAndSave (withProjectExtension (chosen), onSaved);
                          });
}

void ProjectSession::saveProject (bool saveAs, std::function<void()> onSaved)
{
    if (controller == nullptr)
        return;
    if (project.pendingProject != nullptr)
    {
        setStatusMessage ("Wait for the project to finish opening.");
        return;
    }
    if (saveAs || project.currentProjectFile == juce::File())
    {
        // A chooser started in a folder that does not exist opens nowhere useful, so the
        // Documents folder of a new user is made first.
        const auto start = getDefaultSaveFile();
        const auto folder = start.getParentDirectory();
        if (folder == getDocumentsFolder() && ! folder.isDirectory())
        {
            if (const auto made = createProjectFolder (folder); made.failed())
            {
                ConfirmRequest request;
                request.title = pickLanguage ("Project folder unavailable", "Không dùng được thư mục dự án");
                request.message = made.getErrorMessage() + "\n" + pickLanguage ("Choose another place to save the project.", "Hãy chọn nơi khác để lưu dự án.");
                request.first = pickLanguage ("Choose another place", "Chọn nơi khác");
                request.cancel = "Cancel";
                showConfirmDialog (services.window, request,
                                   [safe = juce::WeakReference<ProjectSession> (this), start, onSaved] (int result)
                                   {
                                       if (safe != nullptr && result == 1)
                                           safe->chooseSaveTarget (nearestExistingFolder (start.getParentDirectory()).getChildFile (start.getFileName()),
                                                                   onSaved);
                                   });
                return;
            }
        }
        chooseSaveTarget (start, onSaved);
        return;
    }
    const auto saved = saveProjectTo (project.currentProjectFile, true, false);
    setStatusMessage (saved.wasOk() ? juce::String ("Project saved.") : saved.getErrorMessage());
    if (saved.wasOk() && onSaved)
        onSaved();
}

void ProjectSession::confirmReplaceAndSave (const juce::File& target, std::function<void()> onSaved)
{
    auto finish = [this, onSaved] (const juce::Result& saved)
    {
        setStatusMessage (saved.wasOk() ? juce::String ("Project saved.") : saved.getErrorMessage());
        if (saved.wasOk() && onSaved)
            onSaved();
    };
    if (! target.exists())
    {
        finish (saveProjectTo (target, false, true));
        return;
    }

    VoiceFxParameters livePreset;
    if (engine != nullptr)
        readPublishedVoiceFx (engine->getVocalProcessor().controls.published, livePreset);
    const auto note = chooseReplaceNote (livePreset);
    ConfirmRequest request;
    request.title = "Replace project?";
    request.message = tr ("Replace this project file?") + "\n" + target.getFullPathName() + (note.isEmpty() ? juce::String() : tr (note));
    request.first = "Replace";
    request.cancel = "Cancel";
    showConfirmDialog (services.window, request,
                       [safe = juce::WeakReference<ProjectSession> (this), target, finish] (int result)
                       {
                           if (safe != nullptr && result == 1)
                               finish (safe->saveProjectTo (target, true, true));
                       });
}

juce::Result ProjectSession::saveProjectTo (const juce::File& target, bool replaceAllowed, bool saveAsConfirmed)
{
    if (target == juce::File() || (! replaceAllowed && target.exists()))
        return juce::Result::fail ("Target exists; choose Save As and confirm replacement");
    if (const auto folder = target.getParentDirectory(); ! folder.isDirectory())
    {
        if (folder != getDocumentsFolder())
            return juce::Result::fail (pickLanguage ("The folder ", "Thư mục ") + folder.getFullPathName()
                                       + pickLanguage (" does not exist. The project was not saved.", " không tồn tại. Dự án chưa được lưu."));
        if (const auto made = createProjectFolder (folder); made.failed())
            return juce::Result::fail (made.getErrorMessage().replace ("\n", " "));
    }

    if (project.presetSession != nullptr)
    {
        if (replaceAllowed)
            keepCopyBeforeUpgrade (target);
        ExclusiveProjectDocument document;
        if (const auto captured = captureExclusiveProjectDocument (document); captured.failed())
            return captured;
        document.name = target.getFileNameWithoutExtension();
        if (const auto written = saveExclusiveProjectAs (target, document, replaceAllowed); written.failed())
            return written;
        finishSavedProject (target, document);
        return juce::Result::ok();
    }

    ProjectDocument document;
    if (const auto captured = captureProjectDocument (document); captured.failed())
        return captured;
    document.name = target.getFileNameWithoutExtension();
    if (const auto written = saveLegacyProject (target, document, saveAsConfirmed); written.failed())
        return written;
    finishSavedProject (target, document);
    return juce::Result::ok();
}

void ProjectSession::finishSavedProject (const juce::File& target, const ProjectDocument& written)
{
    project.currentDocument = written;
    project.lastProject = target.getFullPathName();
    project.currentProjectFile = target;
    projectName = target.getFileNameWithoutExtension();
    services.savePolicy.save (juce::Time::getMillisecondCounterHiRes(), true, nullptr); // at once, not after the quiet time
    project.savedFingerprint = buildStateFingerprint();
    rememberRecentProject (project.recentProjects, target);
    services.window.repaint();
}

void ProjectSession::keepCopyBeforeUpgrade (const juce::File& target)
{
    if (! target.existsAsFile())
        return;
    const auto copy = beforeUpgradeCopyFor (target);
    ExclusiveProjectDocument old;
    if (copy.exists() || loadExclusiveProjectFile (target, old).failed())
        return;

    // Only a file that still holds the older simple built-in form is worth a copy.
    auto active = old.preset.payload;
    bool older = completeBuiltInPayload (&active);
    if (old.inactivePayload.has_value())
    {
        auto inactive = *old.inactivePayload;
        older = completeBuiltInPayload (&inactive) || older;
    }
    if (older && target.copyFileTo (copy))
        setStatusMessage ("Kept a copy of the old project: " + copy.getFileName());
}

void ProjectSession::requestQuitAgain()
{
    if (onQuitRequested)
        onQuitRequested();
    else if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void ProjectSession::closeWithoutAsking()
{
    project.closeConfirmed = true;
    liveModeFlag() = false;
    // A question an earlier close asked goes with the window: nobody answers it now, and the
    // modal manager deletes a dialog only once it is answered.
    for (int i = services.window.getNumChildComponents(); --i >= 0;)
        if (auto* dialog = dynamic_cast<ConfirmDialog*> (services.window.getChildComponent (i)))
            delete dialog;
}

bool ProjectSession::requestClose()
{
    if (liveModeFlag().load())
    {
        ConfirmRequest request { "You are Live", "Closing stops your voice, the stream mix and any recording.", "Close anyway", {}, "Stay" };
        showConfirmDialog (services.window, request,
                           [safe = juce::WeakReference<ProjectSession> (this)] (int result)
                           {
                               if (safe == nullptr || result != 1)
                                   return;
                               liveModeFlag() = false;
                               safe->services.controls.live.setButtonText (tr ("Live: Off"));
                               safe->requestQuitAgain();
                           });
        return false;
    }
    if (project.closeConfirmed || ! hasUnsavedChanges())
        return true;

    ConfirmRequest request { "Save changes?",
                             "Your project has changes that are not saved yet. If you close without saving, they are lost.",
                             "Save", "Don't save", "Cancel" };
    showConfirmDialog (services.window, request,
                       [safe = juce::WeakReference<ProjectSession> (this)] (int result)
                       {
                           if (safe == nullptr)
                               return;
                           auto closeNow = [safe]
                           {
                               if (safe == nullptr)
                                   return;
                               safe->project.closeConfirmed = true;
                               safe->requestQuitAgain();
                           };
                           if (result == 1)
                               safe->saveProject (false, closeNow);
                           else if (result == 2)
                               closeNow();
                       });
    return false;
}

// Capture -----------------------------------------------------------------------------

std::array<MixLevelControl*, 8> ProjectSession::getMixerLevelSlots() const
{
    auto& mixer = engine->getStreamMixer();
    auto& media = engine->getMediaEngine();
    return { &mixer.getLevelControl (0), &mixer.getLevelControl (1), &mixer.getLevelControl (2), &mixer.getLevelControl (3),
             &media.getLevel (0), &media.getLevel (1), &media.getLevel (2), &media.getLevel (3) };
}

void ProjectSession::captureProjectMusicApps (ProjectDocument& document)
{
    auto* capturedApps = services.actions.getCapturedApps();
    if (capturedApps != nullptr)
    {
        document.musicApps = capturedApps->getState().apps;
        return;
    }
    // Without the section the document's applications stay; the levels are the lanes'.
    for (int i = 0; i < ProjectDocument::numMusicApps; ++i)
    {
        auto& app = document.musicApps[(size_t)i];
        auto& lane = engine->getLaneControl (i);
        const auto trim = lane.trim.load();
        app.input = trim.level;
        app.mute = trim.muted;
        app.stream = lane.streamLevel.load().level;
        app.headphones = lane.headphonesLevel.load().level;
    }
}

juce::Result ProjectSession::captureProjectChains (ProjectDocument& document)
{
    auto& host = engine->getVstHost();
    if (project.presetSession != nullptr)
    {
        document.vocalChainXml = emptyChainText; // a vocal-preset project keeps it in the preset
    }
    else if (const auto vocal = host.exportChainXml (0, document.vocalChainXml); vocal.failed())
    {
        return vocal;
    }
    if (const auto stream = host.exportChainXml (1, document.streamChainXml); stream.failed())
        return stream;
    if (const auto bank = host.captureAppInsertBank (document.appInsertOwners); bank.failed())
        return bank;
    return services.actions.captureSharedReturns (document);
}

juce::Result ProjectSession::captureProjectDocument (ProjectDocument& document)
{
    auto* capturedApps = services.actions.getCapturedApps();
    if (capturedApps != nullptr)
        for (int slot = 0; slot < CapturedAppsSection::numSlots; ++slot)
            if (capturedApps->isBusy (slot))
                return juce::Result::fail ("Wait for the music app selection to finish");
    if (engine == nullptr || controller == nullptr || project.pendingProject != nullptr
        || engine->getVocalSwitchCoordinator().isBusy())
        return juce::Result::fail ("Project operation is busy");

    document = project.currentDocument;
    auto& vocalControls = engine->getVocalProcessor().controls;
    document.vocalSettings = vocalControls.vocalSettings.load();
    document.vocalDetailSettings = vocalControls.vocalDetailSettings.load();
    readPublishedVoiceFx (vocalControls.published, document.voiceFx);
    document.micGainDb = engine->getMicrophone().getInputGainDb();

    const auto voice = engine->getMicrophone().getLevelControl().load();
    document.levels[0] = { voice.level, voice.muted };
    const auto slots = getMixerLevelSlots();
    for (size_t i = 0; i < slots.size(); ++i)
    {
        const auto level = slots[i]->load();
        document.levels[i + 1] = { level.level, level.muted };
    }
    document.levels[9] = { 0.0f, false };

    document.media = engine->getMediaEngine().getLibrary();
    document.shortcuts = services.actions.getShortcuts();
    document.device = controller->getRequestedConfiguration();
    captureProjectMusicApps (document);
    return captureProjectChains (document);
}

juce::Result ProjectSession::captureExclusiveProjectDocument (ExclusiveProjectDocument& document)
{
    auto* session = project.presetSession.get();
    if (session == nullptr)
        return juce::Result::fail ("No exclusive session");
    // The Vocal chain kept from before the start goes into the project as the inactive bank.
    if (project.inactiveCapturePending)
        if (const auto kept = services.actions.captureInactiveVocalBank(); kept.failed())
            return kept;
    if (const auto captured = captureProjectDocument (document); captured.failed())
        return captured;

    document.exclusive = 1;
    VocalProcessingPayload payload;
    if (const auto active = engine->captureActiveVocalPayload (payload); active.failed())
        return active;
    if (payload.isVst3() != session->working.payload.isVst3())
        return juce::Result::fail ("Active preset/engine mismatch; project not saved");
    const auto given = payload.isVst3() ? session->setPluginChain (payload.vst3()) : session->setPayload (payload);
    if (given.failed())
        return given;

    document.preset = session->working;
    document.edited = session->isEdited();
    document.inactivePayload = session->inactivePayload;
    document.streamOffsetMs = juce::roundToInt (engine->getStreamAlignment().getOffsetMs());
    document.streamAuto = engine->getStreamAlignment().isAuto();
    return validateProcessingPayload (session->inactivePayload);
}

// Fingerprint -------------------------------------------------------------------------

FingerprintSnapshot ProjectSession::takeStateSnapshot() const
{
    FingerprintSnapshot s;
    auto& vocalControls = engine->getVocalProcessor().controls;
    s.vocalSettings = vocalControls.vocalSettings.load();
    s.vocalDetailSettings = vocalControls.vocalDetailSettings.load();
    s.chainGeneration = engine->getVstHost().getGeneration();
    s.mediaRevision = engine->getMediaEngine().getLibraryRevision();
    auto* capturedApps = services.actions.getCapturedApps();
    s.editCount = projectEditCount + (capturedApps != nullptr ? capturedApps->getEditCount() : 0);
    VoiceFxParameters words;
    readPublishedVoiceFx (vocalControls.published, words);
    s.voiceWords = words.words;
    s.micGainDb = engine->getMicrophone().getInputGainDb();
    const auto voice = engine->getMicrophone().getLevelControl().load();
    s.levels[0] = { voice.level, voice.muted };
    const auto slots = getMixerLevelSlots();
    for (size_t i = 0; i < slots.size(); ++i)
    {
        const auto level = slots[i]->load();
        s.levels[i + 1] = { level.level, level.muted };
    }
    if (const auto* session = project.presetSession.get())
    {
        s.hasPreset = true;
        s.presetEdited = session->isEdited();
        s.presetRevision = session->working.revision;
        s.presetId = session->working.id;
    }
    if (controller != nullptr)
    {
        s.hasDevice = true;
        s.device = controller->getRequestedConfiguration();
    }
    return s;
}

juce::String ProjectSession::buildStateFingerprint() const
{
    if (engine == nullptr || services.closing)
        return {};
    return project.fingerprintCache.textFor (takeStateSnapshot());
}

void ProjectSession::settleStartupFingerprint()
{
    // The start-up request fills in the devices it found; that is no edit of the user's.
    auto& startup = project.startupSnapshot;
    if (! startup.has_value() || services.status.busy || project.pendingProject != nullptr)
        return;
    if (isStartupState (takeStateSnapshot()))
        project.savedFingerprint = buildStateFingerprint();
    startup.reset();
}

void ProjectSession::markStateSaved() { project.savedFingerprint = buildStateFingerprint(); }

bool ProjectSession::isStartupState (const FingerprintSnapshot& now) const
{
    auto before = *project.startupSnapshot;
    before.device = now.device;
    return now.sameAs (before);
}

bool ProjectSession::hasUnsavedChanges() const
{
    if (engine == nullptr || services.closing)
        return false;
    // Until the start-up request settles, the devices it fills in are no edit of the user's:
    // a close or a quit signal on a slow start must not ask to save an untouched project.
    const auto now = takeStateSnapshot();
    if (project.startupSnapshot.has_value() && isStartupState (now))
        return false;
    // The cache keeps its text while the state stays the same, so the label's question on
    // every tick compares no text unless one of the two moved.
    const auto& text = project.fingerprintCache.textFor (now);
    if (text.getCharPointer() != answeredFingerprint.getCharPointer()
        || project.savedFingerprint.getCharPointer() != answeredSavedFingerprint.getCharPointer())
    {
        answeredFingerprint = text;
        answeredSavedFingerprint = project.savedFingerprint;
        answeredUnsaved = text != project.savedFingerprint;
    }
    return answeredUnsaved;
}

juce::String ProjectSession::getSessionLabel() const
{
    if (services.designPreview)
        return "Singing / preview";
    if (engine != nullptr && engine->isSyntheticMicrophone())
        return "Synthetic test / no mic";
    const LabelShown now { projectName, hasUnsavedChanges(), vietnameseUi().load() };
    if (now != labelShownFor)
    {
        labelShownFor = now;
        shownLabel = (projectName == "Untitled" ? tr (projectName) : projectName) + (now.unsaved ? " *" : "");
    }
    return shownLabel;
}
} // namespace rvl
