#include "platform/DesktopSettings.h"

#include <cstdlib>

namespace rvl::platform
{
namespace
{
juce::String environment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

bool namesLanguage (const juce::String& locale)
{
    return locale.isNotEmpty() && locale != "C" && locale != "POSIX" && ! locale.startsWith ("C.");
}

juce::String messageLocale()
{
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        const auto value = environment (name);
        if (value.isNotEmpty())
            return value; // the first one set decides, as in the C library
    }
    return {};
}
} // namespace

juce::StringArray preferredUiLanguages()
{
    juce::StringArray languages;
    const auto locale = messageLocale();
    // The C library ignores LANGUAGE while the locale is "C"; a desktop that sets it means it.
    for (const auto& entry : juce::StringArray::fromTokens (environment ("LANGUAGE"), ":", ""))
        if (namesLanguage (entry))
            languages.add (entry);
    if (languages.isEmpty() && namesLanguage (locale))
        languages.add (locale);
    return languages;
}

juce::String userLocaleLanguage()
{
    const auto locale = messageLocale();
    if (! namesLanguage (locale))
        return "en";
    const auto language = locale.upToFirstOccurrenceOf ("_", false, false)
                              .upToFirstOccurrenceOf (".", false, false)
                              .upToFirstOccurrenceOf ("@", false, false);
    return language.isNotEmpty() ? language : juce::String ("en");
}

bool clientAreaAnimationsEnabled()
{
    return true;
}
} // namespace rvl::platform
