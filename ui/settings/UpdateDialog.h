#pragma once

#include "ui/settings/UpdateService.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace rvl::update
{
/** Once a day: due when automatic checks are on and at least 86,400,000 ms have passed since
    the last check, or the last check lies in the future (a clock set back). */
bool isAutomaticCheckDue (const CheckState& state, std::int64_t nowMs) noexcept;

/** Whether a finished check is shown to the user: only a newer release, and in an automatic
    check only one the user has not skipped. */
bool shouldShowUpdate (const Result& result, bool manual, const juce::String& skippedVersion);

/** The status-line text while Live. */
juce::String updateStatusLineText (const juce::String& version);

/** The "Update available" box's title, message and three buttons in one language. */
struct UpdateDialogTexts
{
    juce::String title, message, download, skip, later;
};
UpdateDialogTexts updateDialogTexts (const juce::String& version, bool vietnamese);

/** What a button of the box does: 1 Download opens the release, 2 Skip remembers the version
    in the state file, 0 Later (or a dismissal) nothing. [message thread] */
void completeUpdateDialog (int buttonResult, Service& service, const Result& release);

/** Opens the update box asynchronously, modal over owner; its completion runs
    completeUpdateDialog unless owner is gone by then. [message thread] */
void showUpdateDialog (juce::Component& owner, Service& service, const Result& release, bool vietnamese);

/** Opens the trusted installer link, else the trusted release page, in the user's browser;
    nothing when neither is trusted. The program never downloads anything itself.
    Answers the link it opened, or an empty text. */
juce::String openReleaseDownload (const juce::String& version, const juce::String& pageUrl, const juce::String& installerUrl);

/** Replaces how a link is opened (the browser by default); an empty function restores it. */
void setReleaseLinkLauncher (std::function<void (const juce::String&)> launcher);
} // namespace rvl::update
