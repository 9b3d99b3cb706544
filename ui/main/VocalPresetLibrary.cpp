// Vocal preset library room: the chooser, the menu, the dialogs and the switches.

#include "ui/main/VocalPresetLibrary.h"
#include "ui/vocalfx/VoiceEffectsView.h"

#include "dsp/VocalControls.h"
#include "engine/AudioEngine.h"
#include "engine/VocalSwitchCoordinator.h"
#include "plugins/VstHostNode.h"
#include "storage/BuiltInPayloadCompletion.h"
#include "storage/PayloadCodec.h"
#include "storage/TextTests.h"
#include "storage/UserDataLocations.h"
#include "ui/look/ConfirmDialog.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/PresetNameDialog.h"

// The vocal preset library of a vocal-preset project: the chooser, the "Preset..." menu,
// the name dialog and the unsaved question, and the live switches they start. None of it
// saves or marks the project; only a completed switch counts as a project edit.

namespace rvl
{
namespace
{
// The chooser id of the row for a working preset that isn't in the listing. Listed rows use their
// index plus 1, so it stays apart from them as long as the listing has fewer than 10000 entries.
constexpr int snapshotItemId = 10000;

juce::String modeName (bool vst3) { return vst3 ? "VST3" : "Built-in"; }

/** Any Voice effect has an editor lease or a shown editor. */
bool isVocalEditorOpen (VstHost& host) { return host.isVocalEditorOpen(); }
} // namespace

VocalPresetLibrary::VocalPresetLibrary (MainServices& s)
    : services (s)
{
}

VocalPresetLibrary::~VocalPresetLibrary() = default;

// Session -----------------------------------------------------------------------------

void VocalPresetLibrary::createVocalPresetStore()
{
    auto& p = services.project;
    // A second call keeps the existing store together with its hook, so this may be called again
    // for a later session.
    if (p.presetStore != nullptr)
        return;
    // With a settings file override, or without a data root, the presets live in "preset-data"
    // beside the settings file. Otherwise they use the data root itself.
    const auto root = services.settingsFileOverride != juce::File() || services.locations.dataRoot == juce::File()
                          ? services.getSettingsFile().getSiblingFile ("preset-data")
                          : services.locations.dataRoot;
    p.presetStore = std::make_unique<VocalPresetStore> (root);
    // The hook changes the preset it is handed in place. It captures nothing, so it doesn't depend
    // on the lifetime of this room.
    p.presetStore->selectionHook = [] (UnifiedVocalPreset& preset)
    {
        completeBuiltInPayload (&preset.payload);
    };
}

void VocalPresetLibrary::releaseVocalPresetSession()
{
    auto& p = services.project;
    // The cancel needs the request id, which goes with presetSwitch, so it has to come before the
    // resets. An id of 0 means that no request is pending.
    if (p.presetSwitch != nullptr && p.presetSwitch->getPendingRequestId() != 0 && services.engine != nullptr)
        services.engine->getVocalSwitchCoordinator().cancelRequest (p.presetSwitch->getPendingRequestId());
    p.presetSwitch.reset();
    p.presetSession.reset();
    pendingSwitchName = {};
    // Clears the switch state of the ended session so that the next one doesn't inherit it. The
    // preset store isn't touched and can be used again.
    modeSwitchInProgress = previousModeWasVst3 = inactiveCaptureFailed = p.inactiveCapturePending = false;
    services.actions.closeVoiceEffects();
}

void VocalPresetLibrary::wireVocalPresetControls()
{
    auto& c = services.controls;
    c.presetChooser.setTooltip ("Vocal Preset selects the processing mode in a new Vocal Preset Project. Legacy Combined keeps "
                                "the original built-in preset behavior.");
    c.presetActions.onClick = [this]
    {
        showVocalPresetMenu();
    };
    c.builtIn.setTitle ("Use Built-in processing");
    // Mode 0 is Built-in and mode 1 is VST3, the same numbering the name dialog uses for a new
    // preset.
    c.builtIn.onClick = [this]
    {
        setVocalProcessingMode (0);
    };
    c.vst3.setTitle ("Use Vocal VST3 processing");
    c.vst3.onClick = [this]
    {
        setVocalProcessingMode (1);
    };
    c.presetStatus.setTitle ("Active vocal preset mode and switch status");
    c.presetStatus.setFont (makeUiFont (11.5f, false));
    c.presetStatus.setMinimumHorizontalScale (1.0f);
}

// Chooser -----------------------------------------------------------------------------

void VocalPresetLibrary::refreshVocalPresetList (bool rescan)
{
    auto& p = services.project;
    auto& chooser = services.controls.presetChooser;
    // The wish for a rescan is stored before the early return below. A refresh that finds the
    // popup open does nothing now, but the next one scans even if it is called with false.
    if (rescan)
        presetRescan = true;
    // Rebuilding the items under an open popup would change the list while the user is choosing
    // from it.
    if (chooser.isPopupActive())
        return;
    // The list is cleared and selected without notification throughout, so a refresh isn't taken
    // for a choice by the user.
    chooser.clear (juce::dontSendNotification);

    auto* session = p.presetSession.get();
    // Without a preset session the chooser offers the five fixed presets under ids 1 to 5. The
    // listing is dropped and a rescan noted, so a later session starts from a new scan.
    if (session == nullptr)
    {
        p.presetListing.clear();
        presetRescan = true;
        const char* names[] = { "Dry Voice", "Normal", "Ballad", "Karaoke", "Talk" };
        for (int i = 0; i < 5; ++i)
            chooser.addItem (names[i], i + 1);
        // The stored preset number counts from 0 and is limited to the five names: 2 selects id 3,
        // "Ballad", and 9 is held to 4 and selects id 5, "Talk".
        if (services.engine != nullptr)
            chooser.setSelectedId (juce::jlimit (0, 4, readHostSettingsWord (services.engine->getVocalProcessor().controls).voicePreset) + 1,
                                   juce::dontSendNotification);
        return;
    }

    juce::StringArray problems;
    if (presetRescan && p.presetStore != nullptr)
    {
        std::vector<VocalPresetListEntry> entries;
        // A failed scan keeps the earlier listing and leaves presetRescan set, so the next refresh
        // tries again.
        if (const auto scanned = p.presetStore->scanUserPresets (entries, problems, false); scanned.failed())
        {
            services.actions.setStatusMessage (scanned.getErrorMessage());
        }
        else
        {
            p.presetListing = std::move (entries);
            presetRescan = false;
        }
    }

    // 0 means that the working preset hasn't been found. JUCE reserves id 0 for no selection,
    // which is also why rows start at 1.
    int selected = 0;
    for (size_t i = 0; i < p.presetListing.size(); ++i)
    {
        const auto& entry = p.presetListing[i];
        chooser.addItem (describeVocalPresetEntry (p.presetListing, i, session->working), (int)i + 1);
        if (entry.id == session->working.id)
            selected = (int)i + 1;
    }
    // The working preset can be missing from the library, for example after its entry was deleted.
    // It then gets a row of its own, so the chooser still names what is in use.
    if (selected == 0)
    {
        chooser.addItem (session->working.name + "  [" + tr (modeName (session->working.payload.isVst3())) + " / " + tr ("Project snapshot") + "]",
                         snapshotItemId);
        selected = snapshotItemId;
    }
    chooser.setSelectedId (selected, juce::dontSendNotification);
    // Problems are gathered only when this call scanned. The status line has room for one message,
    // so just the first is shown.
    if (! problems.isEmpty())
        services.actions.setStatusMessage ("Some preset files could not be read; kept unchanged. " + problems[0]);
}

juce::String describeVocalPresetEntry (const std::vector<VocalPresetListEntry>& listing, size_t index,
                                       const UnifiedVocalPreset& working)
{
    const auto& entry = listing[index];
    // The count includes the entry itself, so 2 or more means that the name is shared.
    int sameName = 0;
    for (const auto& other : listing)
        sameName += other.name == entry.name ? 1 : 0;
    // A factory preset's name is ours and reads in the interface's language; a user's stays.
    auto text = entry.origin == UnifiedVocalPreset::originUser ? entry.name : tr (entry.name);
    // The start of the id tells namesakes apart. Two user presets called "Warm", one with an id
    // starting with 3fa85f, would show that one as "Warm / 3fa85f  [Built-in / User]".
    if (sameName >= 2)
        text << " / " << entry.id.substring (0, 6);
    // For the working preset the mode comes from the session, because it may have changed since
    // the listing was scanned.
    const bool vst3 = entry.id == working.id ? working.payload.isVst3() : entry.isVst3;
    text << "  [" << tr (modeName (vst3)) << " / " << tr (entry.origin == UnifiedVocalPreset::originUser ? "User" : "Factory") << "]";
    return text;
}

// The common gate for the menu, the dialogs and the switches. It is true only when no project
// change, requested switch, busy coordinator, name dialog or question is in the way, so just one
// of these runs at a time.
bool VocalPresetLibrary::isVocalPresetIdle() const
{
    const bool pending = services.project.presetSwitch != nullptr && services.project.presetSwitch->getPendingRequestId() != 0;
    return ! services.projectPending && ! pending && (services.engine == nullptr || ! services.engine->getVocalSwitchCoordinator().isBusy())
           && services.project.vocalPrompt == nullptr && services.project.vocalQuestion == nullptr;
}

void VocalPresetLibrary::showVocalPresetMenu()
{
    // The button has two roles. When idle it opens the menu; during a requested switch the same
    // click cancels that request. In any other busy state the click does nothing.
    if (isVocalPresetIdle())
    {
        auto menu = buildVocalPresetMenu();
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&services.controls.presetActions),
                            [safe = juce::WeakReference<VocalPresetLibrary> (this)] (int id)
                            {
                                // JUCE reports 0 when the menu is dismissed without a choice. The
                                // menu runs asynchronously, so the room may have gone in the
                                // meantime.
                                if (safe != nullptr && id > 0)
                                    safe->handleVocalPresetMenuItem (id);
                            });
        return;
    }
    if (auto* presetSwitch = services.project.presetSwitch.get(); presetSwitch != nullptr && presetSwitch->getPendingRequestId() != 0)
        services.engine->getVocalSwitchCoordinator().cancelRequest (presetSwitch->getPendingRequestId());
}

// The item ids are the case labels in handleVocalPresetMenuItem, so the two have to change
// together.
juce::PopupMenu VocalPresetLibrary::buildVocalPresetMenu() const
{
    juce::PopupMenu menu;
    const auto* session = services.project.presetSession.get();
    if (session == nullptr)
    {
        menu.addItem (1, tr ("New Vocal Preset Project..."));
        return menu;
    }
    // Rename and delete act on a stored library entry. A factory preset, or a user preset still at
    // revision 0, leaves both items greyed out.
    const bool renamable = session->working.origin == UnifiedVocalPreset::originUser && session->working.revision > 0;
    menu.addItem (2, tr ("Create New Vocal Preset..."));
    menu.addItem (3, tr ("Save Vocal Preset"));
    menu.addItem (4, tr ("Save Vocal Preset As..."));
    menu.addItem (5, tr ("Rename..."), renamable);
    menu.addItem (6, tr ("Duplicate..."));
    menu.addItem (7, tr ("Delete User Preset..."), renamable);
    menu.addSeparator();
    menu.addItem (8, tr ("Refresh Vocal Preset Library"));
    return menu;
}

// Dialogs -----------------------------------------------------------------------------

void VocalPresetLibrary::showVocalPresetNameDialog (const juce::String& title, const juce::String& initialName, bool withMode,
                                                    std::function<void (const juce::String&, int)> onDone)
{
    // Refuses silently when something else is under way; onDone is then never called.
    if (! isVocalPresetIdle())
        return;
    auto dialog = std::make_unique<PresetNameDialog> (title,
                                                      withMode ? "Choose how this preset processes your voice."
                                                               : "This saves a vocal preset, separately from your project.",
                                                      initialName, withMode);
    // The raw pointer lets the callback tell whether the slot still holds this same dialog.
    auto* window = dialog.get();
    services.project.vocalPrompt = std::move (dialog);
    services.window.addAndMakeVisible (*window);
    window->setBounds (services.window.getLocalBounds());
    // The last argument, false, keeps JUCE from deleting the dialog when it is dismissed, because
    // vocalPrompt owns it.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safe = juce::WeakReference<VocalPresetLibrary> (this), window, onDone = std::move (onDone)] (int result)
                                                                        {
                                                                            auto* self = safe.get();
                                                                            // Compares addresses before the window is touched:
                                                                            // if the slot was emptied or refilled, this dialog
                                                                            // may already be destroyed.
                                                                            if (self == nullptr || self->services.project.vocalPrompt.get() != window)
                                                                                return;
                                                                            // Name and mode are read here because the reset
                                                                            // below destroys the window. The trim makes a name
                                                                            // of spaces only count as empty.
                                                                            const auto name = window->getPresetName().trim();
                                                                            const auto mode = window->getModeIndex();
                                                                            // The slot is emptied before onDone runs. The create
                                                                            // command goes on to selectVocalPreset, which would
                                                                            // refuse while a prompt is still held.
                                                                            self->services.project.vocalPrompt.reset();
                                                                            if (result != 1)
                                                                                return;
                                                                            if (name.isEmpty())
                                                                            {
                                                                                self->services.actions.setStatusMessage ("Preset name cannot be empty.");
                                                                                return;
                                                                            }
                                                                            onDone (name, mode);
                                                                        }),
                             false);
}

void VocalPresetLibrary::askVocalQuestion (const ConfirmRequest& request, std::function<void (int)> onAnswer)
{
    // The slot counts as taken until the answer has run.
    services.project.vocalQuestion = showConfirmDialog (services.window, request,
                                                        [safe = juce::WeakReference<VocalPresetLibrary> (this),
                                                         onAnswer = std::move (onAnswer)] (int result)
                                                        {
                                                            auto* self = safe.get();
                                                            // onAnswer runs only while this room exists, so
                                                            // answers passed in here may use their own weak
                                                            // reference without testing it.
                                                            if (self == nullptr)
                                                                return;
                                                            // Cleared just before onAnswer, since an answer may
                                                            // call selectVocalPreset, which does nothing while a
                                                            // question is held.
                                                            self->services.project.vocalQuestion = nullptr;
                                                            onAnswer (result);
                                                        });
}

void VocalPresetLibrary::answerVocalPrompt (int result)
{
    // Ends whichever dialog is open with the given result, so its normal callback runs as if a
    // button had been pressed. Without an open dialog nothing happens.
    if (auto* prompt = getVocalPrompt())
        prompt->exitModalState (result);
}

juce::Component* VocalPresetLibrary::getVocalPrompt() const noexcept
{
    // The name dialog is owned by its slot, while the question is only watched, so that second
    // pointer can be null once its dialog is gone.
    if (services.project.vocalPrompt != nullptr)
        return services.project.vocalPrompt.get();
    return services.project.vocalQuestion.getComponent();
}

// Commands ----------------------------------------------------------------------------

void VocalPresetLibrary::handleVocalPresetMenuItem (int id)
{
    // Tested again because a switch or a project change may have begun while the menu was open.
    if (! isVocalPresetIdle())
        return;
    auto* session = services.project.presetSession.get();
    // New project comes before the session test, because buildVocalPresetMenu offers it precisely
    // when there is no session.
    if (id == 1)
    {
        services.actions.newVocalPresetProject();
        return;
    }
    if (session == nullptr || services.project.presetStore == nullptr)
        return;
    auto& store = *services.project.presetStore;
    // The dialogs answer later, so each handler below takes a copy of this weak reference and
    // looks up the session or store again instead of keeping pointers to them.
    const auto weak = juce::WeakReference<VocalPresetLibrary> (this);

    switch (id)
    {
        case 2:
            showVocalPresetNameDialog ("Create Vocal Preset", "New Vocal Preset", true,
                                       [weak] (const juce::String& name, int mode)
                                       {
                                           auto* self = weak.get();
                                           if (self == nullptr || self->services.project.presetStore == nullptr)
                                               return;
                                           UnifiedVocalPreset draft;
                                           draft.origin = UnifiedVocalPreset::originUser;
                                           draft.name = name;
                                           // Mode 1 gives the draft an empty VST3 payload; with
                                           // any other mode it keeps the payload it was
                                           // constructed with.
                                           if (mode == 1)
                                               draft.payload = Vst3Payload {};
                                           UnifiedVocalPreset stored;
                                           if (const auto created = self->services.project.presetStore->createPreset (draft, stored);
                                               created.failed())
                                           {
                                               self->services.actions.setStatusMessage (created.getErrorMessage());
                                               return;
                                           }
                                           // The rescan comes before the selection, because
                                           // selectVocalPreset looks up the name for its status in
                                           // the listing.
                                           self->refreshVocalPresetList (true);
                                           // Decision 0 means that unsaved changes to the current
                                           // preset still bring up the question, although the new
                                           // preset is already stored.
                                           self->selectVocalPreset (stored.id, 0);
                                       });
            return;
        case 3:
            // Only a user preset can be saved in place; for any other origin Save becomes Save As.
            if (session->working.origin == UnifiedVocalPreset::originUser)
            {
                const auto saved = saveActiveVocalPreset();
                services.actions.setStatusMessage (saved.wasOk() ? juce::String ("Vocal preset saved. Project has not been saved.")
                                                                 : saved.getErrorMessage());
            }
            else
            {
                saveVocalPresetAs ({});
            }
            return;
        case 4:
            saveVocalPresetAs ({});
            return;
        case 5:
            showVocalPresetNameDialog ("Rename Vocal Preset", session->working.name, false,
                                       [weak] (const juce::String& name, int)
                                       {
                                           auto* self = weak.get();
                                           if (self == nullptr || self->services.project.presetSession == nullptr)
                                               return;
                                           auto& s = *self->services.project.presetSession;
                                           UnifiedVocalPreset renamed;
                                           // Three places hold the name: the library, the session
                                           // and the engine's metadata. They are updated in this
                                           // order, each only if the one before succeeded, and the
                                           // first failure is the one reported.
                                           auto result = renameVocalPreset (*self->services.project.presetStore, s.working.id,
                                                                            s.working.revision, name, renamed);
                                           if (result.wasOk())
                                               result = s.applyRename (renamed);
                                           if (result.wasOk())
                                               result = self->services.engine->getVocalSwitchCoordinator().updateActivePresetMetadata (s.working);
                                           self->services.actions.setStatusMessage (result.wasOk()
                                                                                        ? juce::String ("Vocal preset renamed; sound changes remain unsaved.")
                                                                                        : result.getErrorMessage());
                                           // Rescans after a failure too, since the library entry
                                           // may have been renamed before a later step failed.
                                           self->refreshVocalPresetList (true);
                                       });
            return;
        case 6:
            // Captures first, so that the duplicate contains the sound as it is now, including
            // unsaved changes. If the capture fails, no name is asked for.
            if (const auto captured = captureActiveVocalPreset(); captured.failed())
            {
                services.actions.setStatusMessage (captured.getErrorMessage());
                return;
            }
            showVocalPresetNameDialog ("Duplicate Vocal Preset", session->working.name + " copy", false,
                                       [weak] (const juce::String& name, int)
                                       {
                                           auto* self = weak.get();
                                           if (self == nullptr || self->services.project.presetSession == nullptr)
                                               return;
                                           UnifiedVocalPreset stored;
                                           // The copy goes only into the library. The session
                                           // keeps its working preset, and the new entry isn't
                                           // selected.
                                           const auto duplicated = duplicateVocalPreset (
                                               *self->services.project.presetStore, self->services.project.presetSession->working, name, stored);
                                           self->services.actions.setStatusMessage (
                                               duplicated.wasOk() ? juce::String ("Duplicate added to Vocal Preset Library. Current sound unchanged.")
                                                                  : duplicated.getErrorMessage());
                                           self->refreshVocalPresetList (true);
                                       });
            return;
        case 7:
        {
            ConfirmRequest question { "Delete User Preset?",
                                      "Delete the library entry? Your current voice and project snapshot are kept.",
                                      "Delete",
                                      {},
                                      "Cancel" };
            // Only result 1, the Delete button, deletes. The session is tested again because it
            // may have ended while the question was open.
            askVocalQuestion (question, [weak] (int result)
                              {
                                  if (auto* self = weak.get(); self != nullptr && result == 1 && self->services.project.presetSession != nullptr)
                                      self->deleteWorkingVocalPreset();
                              });
            return;
        }
        case 8:
            refreshVocalPresetList (true);
            return;
        default:
            juce::ignoreUnused (store);
            return;
    }
}

void VocalPresetLibrary::deleteWorkingVocalPreset()
{
    auto* session = services.project.presetSession.get();
    if (session == nullptr || services.project.presetStore == nullptr)
        return;
    // The revision goes along with the id, so the request names the state of the entry this
    // session knows.
    const auto deleted = services.project.presetStore->deletePreset (session->working.id, session->working.revision);
    services.actions.setStatusMessage (deleted.wasOk()
                                           ? juce::String ("Library entry deleted. Current project snapshot kept; use Save As to save another preset.")
                                           : deleted.getErrorMessage());
    // The session's working preset stays. After a successful delete and rescan it is no longer in
    // the listing, so the chooser shows it as a project snapshot.
    refreshVocalPresetList (true);
}

// Copies what the engine is using now into the session's working preset. Save, Save As and
// Duplicate start with it, so they store the current sound and not the one last loaded.
juce::Result VocalPresetLibrary::captureActiveVocalPreset()
{
    auto* session = services.project.presetSession.get();
    const bool pending = services.project.presetSwitch != nullptr && services.project.presetSwitch->getPendingRequestId() != 0;
    // During a switch the engine's active payload may not belong to the session's working preset,
    // and a capture could store one preset's sound under another's id.
    if (session == nullptr || services.engine == nullptr || services.projectPending || pending || services.engine->getVocalSwitchCoordinator().isBusy())
        return juce::Result::fail ("Wait for the vocal switch before saving");
    VocalProcessingPayload payload;
    if (const auto captured = services.engine->captureActiveVocalPayload (payload); captured.failed())
        return captured;
    // A plugin chain enters the session through its own setter; a built-in payload is set whole.
    return payload.isVst3() ? session->setPluginChain (payload.vst3()) : session->setPayload (payload);
}

// Returns nothing, and a step that fails just ends it: a missing backup doesn't stop the save that
// follows.
void VocalPresetLibrary::backUpOldBuiltInPreset (const juce::File& target)
{
    UnifiedVocalPreset stored;
    // Only a file that exists, loads and holds built-in settings goes further. A first save has no
    // file yet and so nothing to copy.
    if (! target.existsAsFile() || services.project.presetStore->loadUserPreset (services.project.presetSession->working.id, stored).failed()
        || ! stored.payload.isBuiltIn())
        return;
    // The stored settings are loaded into scratch controls, so deriveDisabledCustomFx can judge
    // the file without touching the live voice.
    VocalControls scratch;
    storeHostSettingsWord (scratch, stored.payload.builtIn().settings);
    storeHostDetailsWord (scratch, stored.payload.builtIn().details);
    publishVoiceFx (scratch.published, stored.payload.builtIn().fx);
    if (! scratch.deriveDisabledCustomFx())
        return;
    // A copy of the file as it was before the new effects, made once and never replaced.
    const auto folder = services.project.presetStore->getUserFolder().getSiblingFile ("Before New FX");
    // The folder sits beside the user preset folder and not in it, which keeps the copies apart
    // from the presets themselves.
    if (! folder.createDirectory().wasOk())
        return;
    const auto copy = folder.getChildFile (target.getFileName());
    if (! copy.exists())
        target.copyFileTo (copy);
}

juce::Result VocalPresetLibrary::saveActiveVocalPreset()
{
    // The capture comes first, since everything after it works on the session's working preset.
    if (const auto captured = captureActiveVocalPreset(); captured.failed())
        return captured;
    auto& session = *services.project.presetSession;
    auto& store = *services.project.presetStore;

    // The id becomes a file name: only lower-case dashed UUID text may.
    const auto& id = session.working.id;
    // isValidUuidText alone doesn't settle the letter case, so the id is also compared with its
    // lower-case form: an id containing "3FA8" is refused, one with "3fa8" can pass.
    if (! isValidUuidText (id) || id != id.toLowerCase())
        return juce::Result::fail ("Vocal preset id is not a valid preset UUID; nothing was saved");
    juce::File target;
    if (const auto named = store.userPresetFile (id, target); named.failed())
        return named;
    // A second guard on the path itself: the file must lie directly in the user folder, whatever
    // name the store has built.
    if (target.getParentDirectory() != store.getUserFolder())
        return juce::Result::fail ("Vocal preset id is not a valid preset UUID; nothing was saved");
    // Has to run before session.save, while the file still holds its earlier contents.
    backUpOldBuiltInPreset (target);

    auto result = session.save (store);
    if (result.wasOk())
    {
        // The entry is stored by now, so the baseline and the list follow even if the engine
        // refuses the new metadata. The caller then gets that failure as the result.
        result = services.engine->getVocalSwitchCoordinator().updateActivePresetMetadata (session.working);
        rememberVocalBaseline();
        refreshVocalPresetList (true);
    }
    return result;
}

void VocalPresetLibrary::saveVocalPresetAs (std::function<void()> followUp)
{
    auto* session = services.project.presetSession.get();
    if (session == nullptr)
        return;
    // Captured before the dialog opens, so the new preset holds the sound as it was when Save As
    // was chosen.
    if (const auto captured = captureActiveVocalPreset(); captured.failed())
    {
        services.actions.setStatusMessage (captured.getErrorMessage());
        return;
    }
    showVocalPresetNameDialog ("Save Vocal Preset As", session->working.name, false,
                               [weak = juce::WeakReference<VocalPresetLibrary> (this), followUp] (const juce::String& name, int)
                               {
                                   auto* self = weak.get();
                                   if (self == nullptr || self->services.project.presetSession == nullptr)
                                       return;
                                   auto& s = *self->services.project.presetSession;
                                   // The session saves under the new name first; only then does
                                   // the engine receive the metadata of the resulting working
                                   // preset.
                                   auto result = s.saveAs (*self->services.project.presetStore, name);
                                   if (result.wasOk())
                                       result = self->services.engine->getVocalSwitchCoordinator().updateActivePresetMetadata (s.working);
                                   if (result.failed())
                                   {
                                       self->services.actions.setStatusMessage (result.getErrorMessage());
                                       return;
                                   }
                                   self->rememberVocalBaseline();
                                   self->refreshVocalPresetList (true);
                                   self->services.actions.setStatusMessage ("Vocal preset saved. Project has not been saved.");
                                   // Reached only after a complete save. A canceled dialog, an
                                   // empty name or a failure skips it, so a preset switch waiting
                                   // on this save doesn't happen.
                                   if (followUp)
                                       followUp();
                               });
}

// Switches to another library preset. The decision says what to do with unsaved changes: 0 asks if
// there are any, 1 saves first, 2 discards them and 3 gives up. The answer to the question calls
// this method again with 1 or 2, so all the tests at the top run a second time.
void VocalPresetLibrary::selectVocalPreset (const juce::String& presetId, int decision)
{
    auto* session = services.project.presetSession.get();
    if (session == nullptr || services.projectPending || ! isVocalPresetIdle())
        return;
    // Must come before isEdited is read below, so that recent changes to the voice count as
    // unsaved.
    syncVocalPresetEdits();
    if (isVocalEditorOpen (services.engine->getVstHost()))
    {
        services.actions.setStatusMessage ("Close the Vocal plugin editor before switching presets. Current voice is unchanged.");
        // The chooser may already show the row the user picked; the refresh sets it back to the
        // working preset. The other early exits below do the same.
        refreshVocalPresetList (false);
        return;
    }
    if (decision == 3)
    {
        refreshVocalPresetList (false);
        return;
    }
    const bool user = session->working.origin == UnifiedVocalPreset::originUser;
    const auto weak = juce::WeakReference<VocalPresetLibrary> (this);
    // A working preset at revision 0 counts as unsaved even without an edit.
    if (decision == 0 && (session->isEdited() || session->working.revision == 0))
    {
        // While the question is open, the chooser shows the preset that is still in use.
        refreshVocalPresetList (false);
        ConfirmRequest question { "Unsaved Vocal Preset",
                                  "Save your voice changes before selecting another preset? Audio continues while you decide.",
                                  user ? "Save" : "Save As...", "Discard Changes", "Cancel" };
        askVocalQuestion (question, [weak, presetId] (int result)
                          {
                              // Results 1 and 2 have the same meaning as decisions 1 and 2 and are
                              // passed straight on. Any other result leaves the preset as it is.
                              if (result == 1 || result == 2)
                                  weak->selectVocalPreset (presetId, result);
                              else
                                  weak->refreshVocalPresetList (true);
                          });
        return;
    }
    if (decision == 1)
    {
        if (! user)
        {
            // Save As waits for a name, so this call ends here. The follow-up resumes with
            // decision 2, because the changes are stored by then and needn't be asked about again.
            saveVocalPresetAs ([weak, presetId]
                               {
                                   if (weak != nullptr)
                                       weak->selectVocalPreset (presetId, 2);
                               });
            return;
        }
        // This save finishes at once, so a success simply falls through to the switch. After a
        // failure the switch is dropped, which keeps the unsaved changes in use.
        if (const auto saved = saveActiveVocalPreset(); saved.failed())
        {
            services.actions.setStatusMessage (saved.getErrorMessage() + ". Preset not switched.");
            refreshVocalPresetList (false);
            return;
        }
    }

    // The switch itself; any wanted save has happened already.
    juce::String targetName ("Selected preset");
    // The name is only for display. An id missing from the listing keeps the general text and can
    // still be requested.
    for (const auto& entry : services.project.presetListing)
        if (entry.id == presetId)
            targetName = entry.name;
    bool needsDecision = false;
    // Always passes 2: the question has been settled above, so the switch itself has nothing left
    // to ask.
    if (const auto requested = services.project.presetSwitch->selectPreset (presetId, 2, needsDecision); requested.failed())
    {
        services.actions.setStatusMessage (requested.getErrorMessage());
        refreshVocalPresetList (false);
        return;
    }
    // Set only once the request has been accepted, so a refused one leaves no pending name behind.
    pendingSwitchName = targetName;
    services.actions.closeVoiceEffects();
    refreshVocalPresetList (false);
    refreshVocalPresetControls();
}

void VocalPresetLibrary::chooseVocalPresetFromChooser()
{
    // Without a session the chooser holds the five fixed names, and their ids must not be read as
    // positions in the listing.
    if (services.engine == nullptr || services.project.presetSession == nullptr)
        return;
    // Undoes the plus 1 from refreshVocalPresetList: id 3 is entry 2. No selection gives -1, and
    // the snapshot row gives 9999, normally beyond the listing, so neither starts a switch.
    const auto index = services.controls.presetChooser.getSelectedId() - 1;
    if (index >= 0 && index < (int)services.project.presetListing.size())
        selectVocalPreset (services.project.presetListing[(size_t)index].id, 0);
}
} // namespace rvl
