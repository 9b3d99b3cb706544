// Recording and call room: the record and call buttons' captions and the call application's name.

#include "ui/main/RecordingAndCallTexts.h"

#include "io/StreamRecorder.h"
#include "ui/look/Translation.h"

namespace rvl
{
// Turns executable paths, the call feed's state and the recording time into the short texts the
// bar shows. The functions keep nothing between calls, so equal input gives equal text and a
// caller can compare a new caption with the shown one before it repaints.
juce::String findCallApplicationName (const juce::StringArray& executablePaths)
{
    static const char* const callApplications[] = { "Discord", "Teams", "Zoom", "Skype", "Telegram", "Zalo", "Messenger",
                                                    "WhatsApp", "Slack", "TeamSpeak", "ts3client", "Webex", "Viber", "LINE" };
    for (const auto& path : executablePaths)
    {
        // Cuts at both separators: "C:\Apps\Zoom.exe" gives "Zoom.exe", then "Zoom" below. A path
        // without a separator stays whole.
        const auto fileName = path.fromLastOccurrenceOf ("\\", false, false).fromLastOccurrenceOf ("/", false, false);
        const auto name = fileName.containsChar ('.') ? fileName.upToLastOccurrenceOf (".", false, false) : fileName;
        if (name.isEmpty())
            continue;
        for (const auto* known : callApplications)
        {
            const juce::String k (known);
            // "ms-teams" matches "Teams", while "Online" must not match the four-letter "LINE".
            if (k.length() > 4 ? name.containsIgnoreCase (k) : name.equalsIgnoreCase (k))
                return name;
        }
    }
    return {};
}

juce::String callButtonCaption (int state)
{
    return state == 0 ? "Call: Off" : state == 2 ? "Call: On"
                                                 : "Call: ...";
}

juce::String recordButtonCaption (bool recording, double elapsedSeconds)
{
    // The time is joined on after tr, so the text to translate stays the constant "Stop".
    return recording ? tr ("Stop") + " " + formatElapsedTime (elapsedSeconds) : tr ("Record");
}
} // namespace rvl
