/*
 * Decides when a check is due and whether its result is shown, then presents the update box and
 * acts on the button pressed. showUpdateDialog opens the box without blocking, and its callback
 * hands the button number to completeUpdateDialog, which either opens a link or records the
 * skipped version through the Service. Links pass isTrustedDownloadUrl before launch receives
 * them. The launcher is shared by the whole process and guarded by a mutex.
 */
#include "ui/settings/UpdateDialog.h"

#include "ui/look/ChildWindows.h"

#include <mutex>

namespace rvl::update
{
namespace
{
constexpr std::int64_t dayMs = 86400000;

std::mutex launcherLock;
std::function<void (const juce::String&)> launcher;

void launch (const juce::String& url)
{
    // The launcher is copied and called after the lock is released; a launcher that itself called
    // setReleaseLinkLauncher would otherwise block on a mutex its own thread holds.
    std::function<void (const juce::String&)> chosen;
    {
        const std::lock_guard<std::mutex> hold (launcherLock);
        chosen = launcher;
    }
    if (chosen)
        chosen (url);
    else
        juce::URL (url).launchInDefaultBrowser();
}
} // namespace

bool isAutomaticCheckDue (const CheckState& state, std::int64_t nowMs) noexcept
{
    // A last check of 0 is due at once. After 86,399,999 ms the check is not yet due; one
    // millisecond later it is.
    return state.automatic && (nowMs - state.lastCheck >= dayMs || nowMs < state.lastCheck);
}

bool shouldShowUpdate (const Result& result, bool manual, const juce::String& skippedVersion)
{
    // A manual check shows even a skipped version. The skip covers that one version only, so
    // skipping 1.2.0 does not silence 1.2.1.
    return result.status == 3 && (manual || result.version != skippedVersion);
}

juce::String updateStatusLineText (const juce::String& version)
{
    return "Ravelinthorpe " + version + " is available: Settings > About and updates.";
}

UpdateDialogTexts updateDialogTexts (const juce::String& version, bool vietnamese)
{
    // The accented literals are UTF-8 and must go through fromUTF8, since juce::String's plain
    // char constructor expects ASCII.
    if (vietnamese)
        return { juce::String::fromUTF8 ("Có bản cập nhật"),
                 juce::String::fromUTF8 ("Đã có Ravelinthorpe ") + version + juce::String::fromUTF8 (". Bạn đang dùng ") + installedVersion
                     + juce::String::fromUTF8 (".\nTải về sẽ mở bộ cài trong trình duyệt. Đóng Ravelinthorpe trước khi chạy; cài đặt và preset được giữ nguyên."),
                 juce::String::fromUTF8 ("Tải về"), juce::String::fromUTF8 ("Bỏ qua bản này"), juce::String::fromUTF8 ("Để sau") };
    return { "Update available",
             "Ravelinthorpe " + version + " is available. You have " + installedVersion
                 + ".\nDownload opens the installer in your browser. Close Ravelinthorpe before running it; settings and presets are kept.",
             "Download", "Skip this version", "Later" };
}

void completeUpdateDialog (int buttonResult, Service& service, const Result& release)
{
    if (buttonResult == 1)
        openReleaseDownload (release.version, release.pageUrl, release.installerUrl);
    else if (buttonResult == 2)
    {
        // Memory is updated before the file, so the skip holds for this run even if the write
        // fails.
        service.state.skipped = release.version;
        writeCheckState (service.state, service.stateFile);
    }
}

void showUpdateDialog (juce::Component& owner, Service& service, const Result& release, bool vietnamese)
{
    const auto texts = updateDialogTexts (release.version, vietnamese);
    const juce::Component::SafePointer<juce::Component> safeOwner (&owner);
    // The callback runs long after this function returns, when the caller's release may have
    // changed or gone, so it gets its own copy of the fields it needs.
    Result copy;
    copy.version = release.version;
    copy.pageUrl = release.pageUrl;
    copy.installerUrl = release.installerUrl;
    copy.notes = release.notes;
    // A raw pointer, guarded only by the check on safeOwner: the service has to live at least as
    // long as the owner component.
    auto* servicePointer = &service;
    // The box is built here, not by showAsync, so that it opens as the owner's own window.
    std::unique_ptr<juce::AlertWindow> box (owner.getLookAndFeel().createAlertWindow (texts.title, texts.message, texts.download, texts.skip, texts.later,
                                                                                      juce::MessageBoxIconType::InfoIcon, 3, &owner));
    if (box == nullptr)
        return;
    presentChildWindow (*box, &owner, true);
    // The look-and-feel numbers the buttons 1, 2, then 0 for the last one, as the box's results are.
    box->enterModalState (true, juce::ModalCallbackFunction::create ([safeOwner, servicePointer, copy] (int button)
                                                                     {
                                                                         if (safeOwner != nullptr)
                                                                             completeUpdateDialog (button, *servicePointer, copy);
                                                                     }),
                          true);
    // enterModalState was told to delete the box when it is dismissed, so the unique_ptr must give
    // it up here or it would be deleted twice.
    box.release();
}

juce::String openReleaseDownload (const juce::String&, const juce::String& pageUrl, const juce::String& installerUrl)
{
    // The page link is only a candidate at this point; the test below checks whichever link was
    // picked.
    const auto url = isTrustedDownloadUrl (installerUrl) ? installerUrl : pageUrl;
    if (! isTrustedDownloadUrl (url))
        return {};
    launch (url);
    return url;
}

void setReleaseLinkLauncher (std::function<void (const juce::String&)> replacement)
{
    const std::lock_guard<std::mutex> hold (launcherLock);
    launcher = std::move (replacement);
}
} // namespace rvl::update
