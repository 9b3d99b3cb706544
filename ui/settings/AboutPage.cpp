/*
 * Shows the installed version and the state of the update check, and lets the user steer the
 * shared update service. Handlers that change the service call refresh, which a 500 ms timer also
 * runs; it derives button states, status line and release notes from the service. Status line and
 * notes are first compared with what is shown, so an unchanged result causes no new layout.
 * Without a service the page only says that updates are not available.
 */
#include "ui/settings/AboutPage.h"

#include "ui/look/MixerFader.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiText.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/settings/UpdateDialog.h"

namespace rvl
{
AboutPage::AboutPage (SettingsContext& c)
    : SettingsForm (c.lookAndFeel)
    , context (c)
{
    // Fetched once and kept as a plain pointer, so the service has to outlive the page. It stays
    // null when the context has no getter, which is why each handler tests it.
    if (context.getUpdateService)
        service = context.getUpdateService();
    for (auto* b : { &automatic, &checkNow, &download, &skip })
        b->setWantsKeyboardFocus (true);

    automatic.onClick = [this]
    {
        if (service != nullptr)
        {
            // The shared state is flipped and written to its file at once; refresh then takes the
            // button's text from that state.
            service->state.automatic = ! service->state.automatic;
            update::writeCheckState (service->state, service->stateFile);
        }
        refresh();
    };
    checkNow.onClick = [this]
    {
        if (service != nullptr)
            service->checkNow (true, {});
        // Shows the new status without waiting up to 500 ms for the next tick.
        refresh();
    };
    download.onClick = [this]
    {
        if (service != nullptr)
            update::openReleaseDownload (service->result.version, service->result.pageUrl, service->result.installerUrl);
    };
    skip.onClick = [this]
    {
        if (service != nullptr)
        {
            // Stores the offered version, not a flag. A later version with another number no
            // longer matches, so refresh offers Skip again.
            service->state.skipped = service->result.version;
            update::writeCheckState (service->state, service->stateFile);
        }
        refresh();
    };

    addRow (
        automatic, []
        {
            return pickLanguage ("Check for updates", "Tự kiểm tra bản mới");
        },
        []
        {
            return pickLanguage ("Once a day when the app opens. Only asks the Ravelinthorpe website for the newest version number.",
                                 "Mỗi ngày một lần khi mở ứng dụng. Chỉ hỏi trang Ravelinthorpe số phiên bản mới nhất.");
        },
        120);
    addAndMakeVisible (checkNow);
    // Hidden until refresh finds status 3, a newer version.
    addChildComponent (download);
    addChildComponent (skip);
    notes.setMultiLine (true, true);
    notes.setReadOnly (true);
    notes.setScrollbarsShown (true);
    notes.setFont (makeUiFont (11.5f, false));
    notes.setTitle ("Release notes");
    addChildComponent (notes);
    refresh();
    startTimer (500);
}

// Reads result.status as 1 for checking, 2 for up to date, 3 for a newer version and 4 for a
// failure; other values fall back to the time of the last check.
void AboutPage::refresh()
{
    if (service == nullptr)
    {
        statusText = pickLanguage ("Not available here.", "Không dùng được ở đây.");
        repaint();
        return;
    }
    const auto& state = service->state;
    const auto& result = service->result;
    setPrimaryToggle (automatic, state.automatic, state.automatic ? pickLanguage ("On", "Bật") : pickLanguage ("Off", "Tắt"));
    checkNow.setButtonText (pickLanguage ("Check now", "Kiểm tra ngay"));
    checkNow.setEnabled (result.status != 1);
    download.setVisible (result.status == 3);
    download.setButtonText (pickLanguage ("Download ", "Tải bản ") + result.version);
    // A skipped version loses its Skip button but keeps Download, so it can still be fetched by
    // hand.
    skip.setVisible (result.status == 3 && result.version != state.skipped);
    skip.setButtonText (pickLanguage ("Skip this version", "Bỏ qua bản này"));

    bool nowError = false;
    juce::String text;
    switch (result.status)
    {
        case 1:
            text = pickLanguage ("Checking...", "Đang kiểm tra...");
            break;
        case 2:
            text = pickLanguage ("You have the newest version.", "Bạn đang dùng bản mới nhất.");
            break;
        case 3:
            text = vietnameseUi().load()
                       ? juce::String::fromUTF8 ("Đã có Ravelinthorpe ") + result.version
                             + juce::String::fromUTF8 (". Đóng ứng dụng trước khi chạy bộ cài; cài đặt và preset được giữ nguyên.")
                       : "Ravelinthorpe " + result.version
                             + " is available. Close the app before running the installer; your settings and presets are kept.";
            break;
        case 4:
            nowError = true;
            // The opening words of the message select the text, so they have to stay in step with
            // what the update check writes.
            text = result.message.startsWith ("No release")
                       ? pickLanguage ("No release has been published yet.", "Chưa có bản phát hành nào.")
                       : pickLanguage ("Could not check: ", "Không kiểm tra được: ") + result.message;
            break;
        default:
            // juce::Time takes milliseconds since 1970. Anything below 1 counts as never checked
            // and leaves the line empty.
            if (state.lastCheck >= 1)
                text = pickLanguage ("Last checked ", "Lần kiểm tra trước: ")
                       + juce::Time (state.lastCheck).formatted ("%d/%m/%Y %H:%M");
            break;
    }

    const auto shownNotes = result.status == 3 ? result.notes : juce::String();
    // Setting the text on each tick would disturb a reader's scroll position twice a second.
    if (notes.isVisible() != shownNotes.isNotEmpty() || notes.getText() != shownNotes)
    {
        notes.setText (shownNotes, false);
        notes.setVisible (shownNotes.isNotEmpty());
        // The height only grows here. The minimum is 490 plus the rows, which leaves 70 pixels
        // below the notes, as they end at 420 plus the rows.
        if (notes.isVisible())
            setSize (getWidth(), juce::jmax (getHeight(), 270 + rowHeight * getRowCount() + 220));
        // setSize lays out only when the size really changes and is not called when the notes
        // disappear, so the layout is run explicitly.
        resized();
        if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
            if (auto* view = viewport->getParentComponent())
                view->resized();
    }
    if (text != statusText || nowError != error)
    {
        statusText = text;
        error = nowError;
        repaint();
    }
}

void AboutPage::resized()
{
    layoutRows (formOffset);
    // Everything below the form moves with the number of rows. paint computes the same offset, so
    // the two have to change together.
    const auto r = rowHeight * getRowCount();
    checkNow.setBounds (8, r + 134, 150, 32);
    download.setBounds (166, r + 134, 190, 32);
    skip.setBounds (364, r + 134, 150, 32);
    notes.setBounds (8, r + 220, juce::jmax (1, getWidth() - 16), 200);
}

void AboutPage::paint (juce::Graphics& g)
{
    const auto& p = lookAndFeel != nullptr ? lookAndFeel->getPalette() : paletteOf (*this);
    const auto w = getWidth();
    const auto r = rowHeight * getRowCount();
    drawUiText (g, "Ravelinthorpe", { 8, 8, 300, 30 }, 19.0f, p.text, true, juce::Justification::centredLeft);
    drawUiText (g, pickLanguage ("Version ", "Phiên bản ") + update::installedVersion, { 8, 38, 300, 22 }, 12.5f, p.mutedText,
                false, juce::Justification::centredLeft);
    paintRows (g, formOffset);
    drawUiText (g, pickLanguage ("Updates", "Cập nhật"), { 8, r + 98, 300, 26 }, 14.5f, p.text, true, juce::Justification::centredLeft);
    drawUiTextWrapped (g, statusText, { 8, r + 174, juce::jmax (1, w - 16), 40 }, 11.5f, error ? p.danger : p.mutedText,
                       juce::Justification::topLeft);
}
} // namespace rvl
