// Project session room: the conversion of a legacy project.

#include "ui/main/ProjectSession.h"

#include "engine/AudioEngine.h"
#include "engine/VocalSwitchCoordinator.h"
#include "plugins/VstHostNode.h"
#include "storage/LegacyProjectConversion.h"
#include "ui/look/ChildWindows.h"
#include "ui/look/Translation.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/main/LegacyReviewDialog.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/ProjectCommands.h"

// The review of a saved legacy project and its conversion into a new vocal-preset file.
// The open project is never changed and an existing file is never replaced.

namespace rvl
{
namespace
{
// Turns the open, saved legacy project into a separate vocal-preset file in three stages: a review
// dialog, a file chooser and the write. reviewLegacyConversion prepares a conversion object from
// the project file, and the same object travels through the callbacks until
// convertReviewedLegacyProject writes the copy. Dialog and chooser stay open while the program
// runs on, so the conditions are checked once before the review and again just before the write.
// Failures of the preparation or the write end on the status line with the suffix below.
const juce::String unchangedSuffix (" Original project unchanged.");
} // namespace

// Needs a project that has a file on disk, since the conversion reads that file and not the live
// mixer. A running vocal preset session or a queued project rules it out, as does any voice mode
// other than legacyCombined.
bool ProjectSession::canConvertToVocalPresetProject() const
{
    return engine != nullptr && project.presetSession == nullptr && project.pendingProject == nullptr
           && project.currentProjectFile != juce::File()
           && engine->getVocalProcessingMode().mode == (std::int32_t)VocalMode::legacyCombined;
}

// A stopped engine alone is not enough: the status bit must agree, no vocal switch may be running,
// and the controller must be idle with no audio requested and no device open. With the engine
// stopped but the device still open, the answer is false.
bool ProjectSession::isReadyToConvert() const
{
    if (controller == nullptr || engine == nullptr)
        return false;
    const auto current = controller->getStatus();
    return engine->isStopped() && (engine->getStatus() & statusStopped) != 0 && ! engine->getVocalSwitchCoordinator().isBusy()
           && ! current.busy && ! current.audioRequested && ! current.runtime.deviceOpen;
}

// Starts from what the conversion object reports about its plug-ins and adds what only the live
// host knows. It uses engine without a check, so callers must first pass
// canConvertToVocalPresetProject. An empty list means nothing blocks.
juce::StringArray ProjectSession::collectConversionBlockers (LegacyProjectConversion& conversion)
{
    auto blockers = conversion.describePluginAvailability();
    auto& host = engine->getVstHost();
    auto check = [&] (const Vst3Payload& rows, int chain, const juce::String& label)
    {
        // Each saved row is compared with each live node of the chain, so two rows of the same
        // plug-in both match the same node. The repeated line is dropped by addIfNotAlreadyThere
        // further down.
        for (const auto& row : rows.rows)
            for (const auto& node : host.getChainNodes (chain))
            {
                // Keeps only nodes of this very plug-in whose file exists but which do not work.
                // An instance that has faulted therefore counts as unavailable, while a loaded
                // instance without a fault is skipped.
                if ((node->instance != nullptr && ! node->faulted.load()) || ! node->description.isDuplicateOf (row.description)
                    || ! juce::File (node->description.fileOrIdentifier).existsAsFile())
                    continue;
                auto line = label + juce::String::fromUTF8 (" \xe2\x80\x94 unavailable: ") + node->description.name
                            + juce::String::fromUTF8 (" \xe2\x80\x94 ") + node->description.fileOrIdentifier;
                if (node->statusText.isNotEmpty())
                    line << " (" << node->statusText << ")";
                blockers.addIfNotAlreadyThere (line);
            }
    };
    check (conversion.vocalChain, 0, "Vocal VST3");
    check (conversion.streamChain, 1, "Stream VST3");
    return blockers;
}

// Does nothing while another project dialog is open, because project.openDialog has room for one.
// A preparation that fails ends here, before any window appears.
void ProjectSession::reviewLegacyConversion()
{
    if (! canConvertToVocalPresetProject() || project.openDialog != nullptr)
        return;
    // Shared, because the modal callback and later the chooser callback use it after this method
    // has returned.
    auto conversion = std::make_shared<LegacyProjectConversion>();
    if (const auto prepared = prepareLegacyProjectConversion (project.currentProjectFile, *conversion); prepared.failed())
    {
        setStatusMessage (prepared.getErrorMessage() + unchangedSuffix);
        return;
    }
    // Both answers are only a picture for the dialog at the moment it opens;
    // convertReviewedLegacyProject asks again before it writes.
    const auto ready = isReadyToConvert();
    const auto blockers = collectConversionBlockers (*conversion);

    auto dialog = std::make_unique<LegacyReviewDialog> (*conversion, blockers, ready, services.window);
    dialog->setLookAndFeel (&services.lookAndFeel);
    // The raw pointer is needed because ownership moves to project.openDialog on the next line,
    // while the dialog still has to be shown.
    auto* shown = dialog.get();
    project.openDialog = std::move (dialog);
    presentChildWindow (*shown, &services.window, true);
    // The last argument is false, so JUCE does not delete the dialog when it closes:
    // project.openDialog owns it and the callback releases it. The weak reference covers a session
    // that is gone by then.
    shown->enterModalState (true, juce::ModalCallbackFunction::create ([safe = juce::WeakReference<ProjectSession> (this), conversion] (int result)
                                                                       {
                                                                           auto* self = safe.get();
                                                                           if (self == nullptr || self->project.openDialog == nullptr)
                                                                               return;
                                                                           auto* review = dynamic_cast<LegacyReviewDialog*> (self->project.openDialog.get());
                                                                           // The mode has to be read before the reset below
                                                                           // destroys the dialog. Without a review dialog it is
                                                                           // 0, which starts nothing.
                                                                           const auto mode = review != nullptr ? review->getChosenMode() : 0;
                                                                           self->project.openDialog.reset();
                                                                           if (result == 1 && (mode == 1 || mode == 2))
                                                                               self->chooseConvertedProjectFile (conversion, mode);
                                                                       }),
                            false);
}

void ProjectSession::chooseConvertedProjectFile (std::shared_ptr<LegacyProjectConversion> conversion, int mode)
{
    // The proposal lies beside the source: "Song.rvlp" gives "Song - Vocal Presets.rvlp", so the
    // default name differs from that of the original.
    const auto proposed = conversion->source.getSiblingFile (conversion->source.getFileNameWithoutExtension() + " - Vocal Presets.rvlp");
    launchProjectChooser ("Save converted project as a new .rvlp", proposed, true,
                          [this, conversion, mode] (const juce::File& chosen)
                          {
                              if (chosen == juce::File())
                                  return;
                              // The extension is settled before the write, so the file written,
                              // the path shown in the box and the file opened later are the same.
                              const auto target = withProjectExtension (chosen);
                              // Mode 2 makes the VST3 voice the active one in the copy; mode 1
                              // passes false.
                              const auto written = convertReviewedLegacyProject (*conversion, mode == 2, target);
                              if (written.failed())
                              {
                                  setStatusMessage (written.getErrorMessage() + unchangedSuffix);
                                  return;
                              }
                              setStatusMessage ("Converted copy saved. The original project is still open.");
                              // Built here rather than by showOkCancelBox, so that it opens as the mixer's own window.
                              std::unique_ptr<juce::AlertWindow> box (services.window.getLookAndFeel().createAlertWindow (
                                  tr ("Converted project saved"),
                                  target.getFullPathName() + "\n\n"
                                      + tr (juce::String::fromUTF8 ("Open the new project to use its selected mode. To keep its voice in your "
                                                                    "preset library, use Preset\xe2\x80\xa6 \xe2\x86\x92 Save Vocal Preset As\xe2\x80\xa6 "
                                                                    "after opening it.")),
                                  tr ("Open copy"), tr ("Stay in Legacy"), {}, juce::MessageBoxIconType::InfoIcon, 2, &services.window));
                              if (box == nullptr)
                                  return;
                              presentChildWindow (*box, &services.window, true);
                              // The final true lets JUCE delete the box once it is dismissed,
                              // which is why the unique_ptr gives it up right after. Keeping
                              // ownership would delete it at the end of this callback, while it is
                              // still showing.
                              box->enterModalState (true,
                                                    juce::ModalCallbackFunction::create (
                                                        [safe = juce::WeakReference<ProjectSession> (this), target] (int result)
                                                        {
                                                            if (safe != nullptr && result == 1)
                                                                safe->openProjectFile (target);
                                                        }),
                                                    true);
                              box.release();
                          });
}

// The last gate before the write. It checks in order that the reviewed file is still the open
// project, that audio is fully stopped and that no plug-in blocks. Only the first blocker goes
// into the message.
juce::Result ProjectSession::convertReviewedLegacyProject (LegacyProjectConversion& conversion, bool vst3Active,
                                                           const juce::File& target)
{
    if (! canConvertToVocalPresetProject() || project.currentProjectFile != conversion.source)
        return juce::Result::fail ("The reviewed Legacy project is no longer open.");
    if (! isReadyToConvert())
        return juce::Result::fail ("Stop audio with the microphone muted before converting.");
    if (const auto blockers = collectConversionBlockers (conversion); ! blockers.isEmpty())
        return juce::Result::fail ("Conversion blocked. " + blockers[0]);
    return conversion.saveConvertedCopy (target, vst3Active);
}
} // namespace rvl
