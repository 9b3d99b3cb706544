#pragma once

#include "ui/settings/SettingsContext.h"
#include "ui/settings/SettingsForm.h"

namespace rvl
{
/** Theme, interface language, motion and meter layout; the page owns none of them and
    changes them only through the context and the process-wide flags. [message thread] */
class AppearancePage : public SettingsForm
{
public:
    explicit AppearancePage (SettingsContext& context);

    void refresh();

    juce::TextButton theme, motion, meters;
    juce::ComboBox language;

private:
    SettingsContext& context;
};
} // namespace rvl
