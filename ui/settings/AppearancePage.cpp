/*
 * Builds the form for theme, language, motion and level meters and hands each choice to its owner.
 * The buttons hold no state of their own: a click inverts the value read from the owner, and
 * refresh then takes the texts from the same source. The context's callbacks may be empty; theme
 * and meters then ignore clicks and show as dark and stereo. A language change ends differently,
 * as it has the page rebuilt.
 */
#include "ui/settings/AppearancePage.h"

#include "ui/look/MixerFader.h"
#include "ui/look/Translation.h"
#include "ui/look/UiPrefs.h"

namespace rvl
{
AppearancePage::AppearancePage (SettingsContext& c)
    : SettingsForm (c.lookAndFeel)
    , context (c)
{
    for (juce::Component* control : { (juce::Component*)&theme, (juce::Component*)&language, (juce::Component*)&motion, (juce::Component*)&meters })
        control->setWantsKeyboardFocus (true);

    language.setTitle ("Language");
    language.addItem ("English", 1);
    language.addItem (juce::String::fromUTF8 ("Tiếng Việt"), 2);
    // Selected without notification, so that filling the box does not pass for a choice by the
    // user.
    language.setSelectedId (vietnameseUi().load() ? 2 : 1, juce::dontSendNotification);

    theme.onClick = [this]
    {
        // Both callbacks are needed: one reads the theme, the other sets its opposite.
        if (context.setDarkTheme && context.isDarkTheme)
            context.setDarkTheme (! context.isDarkTheme());
        refresh();
    };
    meters.onClick = [this]
    {
        if (context.setStereoMeters && context.isStereoMeters)
            context.setStereoMeters (! context.isStereoMeters());
        refresh();
    };
    motion.onClick = [this]
    {
        // Motion is toggled in the preferences directly, so it works without a settingsChanged
        // callback, which is told afterwards.
        uiprefs::setMotionEnabled (! uiprefs::motionEnabled());
        if (context.settingsChanged)
            context.settingsChanged();
        refresh();
    };
    language.onChange = [this]
    {
        // Ids 1 and 2 become 0 and 1. No selection gives 0 - 1 = -1, which the clamp turns into
        // English.
        const auto vietnamese = juce::jlimit (0, 1, language.getSelectedId() - 1) == 1;
        // Picking the current language again must not rebuild the page.
        if (vietnamese == vietnameseUi().load())
            return;
        // Set before the callback, so the rebuilt page already reads the new language.
        vietnameseUi() = vietnamese;
        // This rebuilds the page: nothing of it may be touched afterwards.
        if (context.languageChanged)
            context.languageChanged();
    };

    // Label and help are passed as functions, so pickLanguage runs when the form asks for the
    // text, not here.
    addRow (
        theme, []
        {
            return pickLanguage ("Theme", "Nền");
        },
        []
        {
            return pickLanguage ("Dark suits a dim room.", "Nền tối hợp phòng thiếu sáng.");
        },
        130);
    addRow (
        language, []
        {
            return pickLanguage ("Language", "Ngôn ngữ");
        },
        []
        {
            return pickLanguage ("Messages from the sound system and plugins stay in their own language.",
                                 "Thông báo từ hệ thống âm thanh và plugin giữ nguyên ngôn ngữ của chúng.");
        },
        240);
    addRow (
        motion, []
        {
            return pickLanguage ("Motion", "Chuyển động");
        },
        []
        {
            return pickLanguage ("Short fades when panels open. Always off when the desktop's animations are off.",
                                 "Hiện dần khi mở bảng. Luôn tắt nếu màn hình nền tắt hiệu ứng chuyển động.");
        },
        130);
    addRow (
        meters, []
        {
            return pickLanguage ("Level meters", "Meter");
        },
        []
        {
            return pickLanguage ("Two bars for left and right, or one bar for the louder side.",
                                 "Hai cột trái phải, hoặc một cột theo bên to hơn.");
        },
        130);
    refresh();
}

void AppearancePage::refresh()
{
    const auto dark = context.isDarkTheme ? context.isDarkTheme() : true;
    theme.setButtonText (dark ? pickLanguage ("Dark", "Tối") : pickLanguage ("Light", "Sáng"));
    setPrimaryToggle (motion, uiprefs::motionEnabled(), uiprefs::motionEnabled() ? pickLanguage ("On", "Bật") : pickLanguage ("Off", "Tắt"));
    const auto stereo = context.isStereoMeters ? context.isStereoMeters() : true;
    meters.setButtonText (stereo ? juce::String ("L / R") : pickLanguage ("One bar", "Một cột"));
    repaint();
}
} // namespace rvl
