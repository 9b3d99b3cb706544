/*
 * Polls the recorder and the call feed, turns their status into short texts, button states and a
 * level bar, and passes clicks on to the owner's callbacks or straight to the feed. refresh() is
 * the centre: the timer and several click handlers run it, and it caches what paint() draws so
 * that an unchanged status costs no full repaint. The chosen cable is held as an id apart from the
 * combo box, so it survives a list that no longer contains it. Positions in resized() and paint()
 * are fixed and must be changed together.
 */
#include "ui/settings/SessionPanel.h"

#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiText.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/look/WindowVisibility.h"
#include "ui/settings/SettingsContext.h"

#include <cmath>

namespace rvl
{
namespace
{
/** A folder path that fits the width: leading folders give way to an ellipsis, so the end of
    the path, the part a person looks for, stays readable (the Open button's tooltip holds
    the whole path). */
juce::String fitPathToWidth (const juce::String& path, const juce::Font& font, float width)
{
    // Whole folders go first: "/a/bb/ccc" becomes "…/bb/ccc" and then "…/ccc". The search starts
    // at index 1 to pass over the slash that the remaining text begins with; starting at 0 would
    // find that same slash again and never advance.
    if (measureTextWidth (path, font) <= width)
        return path;
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    auto rest = path;
    for (int slash = rest.indexOfChar (1, '/'); slash > 0; slash = rest.indexOfChar (1, '/'))
    {
        rest = rest.substring (slash);
        if (measureTextWidth (ellipsis + rest, font) <= width)
            return ellipsis + rest;
    }
    // When even the last folder is too wide, single characters are cut from its front; in the
    // narrowest case the ellipsis alone is returned.
    while (rest.isNotEmpty() && measureTextWidth (ellipsis + rest, font) > width)
        rest = rest.substring (1);
    return ellipsis + rest;
}
} // namespace

// Empty unless recording. One dropped frame is enough to replace the free space with the warning.
juce::String sessionRecordingLine (const RecorderStatus& r)
{
    if (r.state != RecorderStatus::recording)
        return {};
    // The shift by 30 divides by 1024³ and rounds down, so 1.9 units show as 1; a negative byte
    // count is shown as 0.
    if (r.droppedFrames < 1)
        return juce::String ((juce::int64) (juce::jmax<std::int64_t> (0, r.freeBytes) >> 30)) + pickLanguage (" GB free", " GB trống");
    return pickLanguage ("Some audio was lost", "Có đoạn bị mất");
}

// Cases are tested in order: no cable, off, sending, and for the remaining states the feed's own
// message. The app-music warning comes last because it replaces whichever line was chosen.
juce::String sessionCallLine (bool anyCable, const CallFeedStatus& call, bool m, const juce::String& app)
{
    juce::String line;
    if (! anyCable)
        // On Linux the cable is a sound-server sink that the user adds.
        line = pickLanguage ("No virtual cable found. Ravelinthorpe does not install one; a null sink named \"CABLE Input\" "
                             "(pactl's module-null-sink) is a common choice.",
                             "Không thấy cáp ảo. Ravelinthorpe không tự tạo cáp ảo; có thể dùng một null sink tên \"CABLE Input\" "
                             "(module-null-sink của pactl).");
    else if (call.state == CallFeedStatus::off)
        line = pickLanguage ("Off. Nothing is sent.", "Đang tắt, không gửi gì.");
    else if (call.state == CallFeedStatus::sending)
    {
        line = pickLanguage ("Sending. In Discord choose the matching Output as your microphone.",
                             "Đang gửi. Trong Discord, chọn đầu ra tương ứng làm micro.");
        if (m)
            line += pickLanguage (" For music, turn off Discord's noise suppression, echo cancellation and automatic gain.",
                                  " Để hát với nhạc, tắt Khử tiếng ồn, Khử tiếng vang và Tự động điều chỉnh âm lượng trong Discord.");
        // Underruns and resyncs are added into one figure, so 2 and 1 read as 3 interruptions; at
        // zero nothing is appended.
        const auto interruptions = call.underruns + call.resyncs;
        if (interruptions > 0)
            line += pickLanguage (" Interruptions: ", " Số lần gián đoạn: ") + juce::String (interruptions);
    }
    else
        line = call.message;
    if (app.isNotEmpty() && m)
        line = app + pickLanguage (" is chosen as app music, so callers would hear themselves. Only your voice is sent until you remove it.", " đang được chọn làm nhạc ứng dụng, người gọi sẽ nghe lại chính họ. Chỉ gửi giọng cho tới khi bạn bỏ chọn.");
    return line;
}

SessionPanel::SessionPanel (StreamRecorder& r, CallFeed& c, VelquistLookAndFeel& lf)
    : recorder (r)
    , callFeed (c)
{
    setLookAndFeel (&lf);
    setTitle ("Recording and call microphone");
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    setWantsKeyboardFocus (true);

    // The array order is the keyboard order. Numbering starts at 1 because JUCE treats 0 as no
    // explicit order.
    juce::Component* children[] = { &record, &folder, &openFolder, &voiceMusic, &voiceOnly, &cables,
                                    &refreshButton, &call, &callLevel, &language, &close };
    int order = 1;
    for (auto* child : children)
    {
        addAndMakeVisible (child);
        child->setWantsKeyboardFocus (true);
        child->setExplicitFocusOrder (order++);
    }
    folder.setButtonText (tr ("Folder..."));
    openFolder.setButtonText (tr ("Open folder"));
    refreshButton.setButtonText (tr ("Refresh"));
    voiceMusic.setButtonText (tr ("Voice + music"));
    voiceOnly.setButtonText (tr ("Voice only"));
    close.setButtonText (juce::String::charToString ((juce::juce_wchar)0x00D7));
    close.setTitle ("Close");
    voiceMusic.setTooltip ("Callers hear what your viewers hear: voice, app music, music files, sounds and shared effects.");
    voiceOnly.setTooltip ("Callers hear your processed voice alone.");

    cables.setTitle ("Virtual cable for calls");
    cables.setTextWhenNothingSelected ("Choose a virtual cable");
    cables.setTextWhenNoChoicesAvailable ("No virtual cable found");

    callLevel.setSliderStyle (juce::Slider::LinearHorizontal);
    callLevel.setTextBoxStyle (juce::Slider::TextBoxRight, false, 58, 22);
    callLevel.setRange (-12.0, 12.0, 0.5);
    callLevel.setDoubleClickReturnValue (true, 0.0);
    callLevel.setTextValueSuffix (" dB");
    callLevel.setTitle ("Call level");
    // The feed holds a linear gain and the slider shows decibels: 0.5 becomes about -6 dB. Zero
    // has no logarithm, so it is given as -100, which the slider limits to its own range. No
    // notification is sent, so opening the panel does not write the level back.
    const auto gain = callFeed.getReader().getCallLevel();
    callLevel.setValue (gain > 0.0f ? 20.0 * std::log10 ((double)gain) : -100.0, juce::dontSendNotification);
    callLevel.onValueChange = [this]
    {
        setCallGain (callLevel.getValue());
    };

    language.setVisible (false);
    for (auto* b : { &record, &folder, &openFolder, &voiceMusic, &voiceOnly, &refreshButton, &call, &language, &close })
        style::set (*b, style::compactText);

    record.onClick = [this]
    {
        if (onToggleRecording)
            onToggleRecording();
        refresh();
    };
    folder.onClick = [this]
    {
        if (onChooseFolder)
            onChooseFolder();
    };
    openFolder.onClick = [this]
    {
        // Nothing is revealed unless the folder is set and exists on disk at the moment of the
        // click.
        const auto f = recordingFolder ? recordingFolder() : juce::File();
        if (f != juce::File() && f.isDirectory() && revealFolder)
            revealFolder (f);
    };
    voiceMusic.onClick = [this]
    {
        if (onSendMusicChanged)
            onSendMusicChanged (true);
        refresh();
    };
    voiceOnly.onClick = [this]
    {
        if (onSendMusicChanged)
            onSendMusicChanged (false);
        refresh();
    };
    cables.onChange = [this]
    {
        // Item ids are list index plus one, because 0 means no selection in a combo box; that case
        // becomes -1 here and is rejected.
        const auto i = cables.getSelectedId() - 1;
        if (i < 0 || i >= (int)cableList.size())
            return;
        selectedId = cableList[(size_t)i].id;
        if (onCallEndpointChanged)
            onCallEndpointChanged (selectedId);
        // A running feed is started again on the new cable at once; a stopped one only has the
        // choice remembered.
        if (isCallRunning())
            callFeed.start (cableList[(size_t)i]);
        refresh();
    };
    refreshButton.onClick = [this]
    {
        refreshCables();
    };
    call.onClick = [this]
    {
        if (isCallRunning())
            callFeed.stop();
        else
        {
            // The id stands in for both fields when the remembered cable is not in the current
            // list, so the feed can still try it. A list match replaces this with the full entry.
            CallFeed::Endpoint endpoint { selectedId, selectedId };
            for (const auto& e : cableList)
                if (e.id == selectedId)
                    endpoint = e;
            callFeed.start (endpoint);
        }
        refresh();
    };
    language.onClick = [this]
    {
        vietnameseUi() = ! vietnameseUi().load();
        refresh();
        // refresh() repaints only when a cached line changes, but paint() also picks fixed texts
        // by language, so a full repaint is asked for here.
        repaint();
    };
    close.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    setSize (412, minimumHeight);
    startTimerHz (10);
}

// The look-and-feel is only referenced, not owned, so it is detached before the component goes
// away.
SessionPanel::~SessionPanel()
{
    setLookAndFeel (nullptr);
}

void SessionPanel::hideWindowButtons()
{
    close.setVisible (false);
    language.setVisible (false);
}

// Opening and retrying count as running, so a click during a connection attempt stops it instead
// of starting another.
bool SessionPanel::isCallRunning() const
{
    const auto s = callFeed.getStatus().state;
    return s == CallFeedStatus::opening || s == CallFeedStatus::sending || s == CallFeedStatus::retrying;
}

// Turns decibels into linear gain: 0 dB gives 1.0 and +12 dB about 3.98, just under the limit of
// 4. Values of -100 or less mean silence, matching the constructor's conversion, and a result that
// overflows falls back to 1.0.
void SessionPanel::setCallGain (double v)
{
    auto gain = v > -100.0 ? std::pow (10.0, v / 20.0) : 0.0;
    if (! std::isfinite (gain))
        gain = 1.0;
    callFeed.getReader().setCallLevel ((float)juce::jlimit (0.0, 4.0, gain));
}

void SessionPanel::refreshCables()
{
    // The list and the combo items are rebuilt together, since the onChange handler uses the item
    // id to index cableList.
    cableList = listCables ? listCables() : std::vector<CallFeed::Endpoint> {};
    cables.clear (juce::dontSendNotification);
    for (size_t i = 0; i < cableList.size(); ++i)
        cables.addItem (cableList[i].name, (int)i + 1);
    // Reselecting is silent; a notification would run onChange and restart a running call. When no
    // id matches, the box shows no selection but selectedId is kept.
    for (size_t i = 0; i < cableList.size(); ++i)
        if (cableList[i].id == selectedId)
            cables.setSelectedId ((int)i + 1, juce::dontSendNotification);
    refresh();
}

void SessionPanel::timerCallback()
{
    // A hidden panel skips the polling work; the first tick after it is shown brings it up to
    // date.
    if (isShowing())
        refresh();
}

void SessionPanel::refresh()
{
    // Each status is read once, so the texts, buttons and bar of one refresh agree with each
    // other.
    const auto rec = recorder.getStatus();
    const auto feed = callFeed.getStatus();
    recording = rec.state == RecorderStatus::recording;

    const auto nowElapsed = formatElapsedTime (rec.elapsedSeconds);
    const auto nowRecording = sessionRecordingLine (rec);
    // The same line shows the file path while recording and the recorder's message otherwise.
    const auto nowFile = recording ? rec.file.getFullPathName() : rec.message;
    const auto folderFile = recordingFolder ? recordingFolder() : juce::File();
    const auto nowFolder = folderFile == juce::File() ? juce::String() : folderFile.getFullPathName();
    openFolder.setTooltip (nowFolder);
    const auto m = sendsMusic ? sendsMusic() : false;
    const auto app = callAppName ? callAppName() : juce::String();
    const auto nowCall = sessionCallLine (! cableList.empty(), feed, m, app);

    for (auto* b : { &voiceMusic, &voiceOnly })
    {
        // The comparison makes the two buttons opposites: with m true voiceMusic is on and
        // voiceOnly off, with m false the reverse. A button whose state and style already match is
        // left alone.
        const auto on = (b == &voiceMusic) == m;
        if (b->getToggleState() == on && style::has (*b, style::primary) == on)
            continue;
        style::set (*b, style::primary, on);
        b->setToggleState (on, juce::dontSendNotification);
        b->repaint();
    }
    record.setButtonText (recording ? tr ("Stop") : tr ("Record"));
    style::set (record, style::primary, recording);
    // The same three states as isCallRunning(), but taken from the status already read above.
    const auto running = feed.state == CallFeedStatus::opening || feed.state == CallFeedStatus::sending
                         || feed.state == CallFeedStatus::retrying;
    call.setButtonText (running ? tr ("Call: On") : tr ("Call: Off"));
    style::set (call, style::primary, running);
    // A running call can be stopped even with no cable selected; starting one needs an id.
    call.setEnabled (running || selectedId.isNotEmpty());
    folder.setEnabled (! recording);
    language.setButtonText (vietnameseUi().load() ? "EN" : "VI");
    language.setTitle ("Help language");

    // Maps -60 to 0 dB onto 0 to 1: a peak of 0.1 is -20 dB and fills two thirds of the bar.
    // Silence skips the logarithm, and peaks above 1.0 stay at full width.
    const auto level = feed.outputPeak > 0.0f ? juce::jmax (-60.0f, 20.0f * std::log10 (feed.outputPeak)) : -60.0f;
    const auto bar = juce::jlimit (0.0f, 1.0f, level / 60.0f + 1.0f);
    // Changes up to 0.004, about a quarter of a decibel, are ignored. callBar is then left as it
    // was, so a slow drift still adds up and gets drawn. Only the strip around the bar is
    // repainted, and it must cover the track drawn in paint().
    if (std::abs (bar - callBar) > 0.004f)
    {
        callBar = bar;
        if (isShowingOnScreen (*this))
            repaint (14, 346, getWidth() - 28, 10);
    }
    if (nowElapsed != elapsed || nowRecording != recordingLine || nowFile != fileLine || nowFolder != folderLine || nowCall != callLine)
    {
        elapsed = nowElapsed;
        recordingLine = nowRecording;
        fileLine = nowFile;
        folderLine = nowFolder;
        callLine = nowCall;
        repaint();
    }
}

// Left-hand controls have fixed places and right-hand ones follow the width. At the initial 412
// pixels the cable box ends at 298 and the Refresh button starts at 306; a narrower panel would
// make them overlap below 404.
void SessionPanel::resized()
{
    const auto w = getWidth();
    close.setBounds (w - 38, 8, 28, 26);
    language.setBounds (w - 88, 8, 44, 26);
    record.setBounds (14, 62, 104, 32);
    folder.setBounds (14, 138, 92, 26);
    openFolder.setBounds (112, 138, 104, 26);
    voiceMusic.setBounds (14, 234, 130, 28);
    voiceOnly.setBounds (150, 234, 110, 28);
    cables.setBounds (14, 270, 284, 30);
    refreshButton.setBounds (w - 106, 270, 92, 30);
    call.setBounds (14, 308, 104, 32);
    callLevel.setBounds (126, 310, juce::jmax (1, w - 140), 28);
}

void SessionPanel::paint (juce::Graphics& g)
{
    const auto& p = paletteOf (*this);
    const auto w = getWidth(), h = getHeight();
    const auto left = juce::Justification::centredLeft;
    const auto topLeft = juce::Justification::topLeft;
    // The card is inset by one pixel so the outline is not cut off at the component's edge.
    const auto card = juce::Rectangle<float> (1.0f, 1.0f, (float)w - 2.0f, (float)h - 2.0f);
    g.setColour (p.surface);
    g.fillRoundedRectangle (card, 18.0f);
    g.setColour (p.outline);
    g.drawRoundedRectangle (card, 18.0f, 1.0f);
    drawUiText (g, "Record Stream mix", { 14, 8, 240, 26 }, 14.5f, p.text, true, left);
    drawUiTextWrapped (g, pickLanguage ("Exactly what your viewers hear, 24-bit WAV.", "Đúng những gì người xem nghe, WAV 24-bit."),
                       { 14, 36, w - 28, 20 }, 11.5f, p.mutedText, topLeft);
    drawUiText (g, elapsed, { 128, 62, 120, 32 }, 19.0f, recording ? p.danger : p.text, true, left);
    drawUiText (g, recordingLine, { 252, 62, juce::jmax (1, w - 266), 32 }, 11.5f, p.mutedText, false, left);
    drawUiTextWrapped (g, fileLine, { 14, 98, w - 28, 36 }, 11.5f, p.mutedText, topLeft);
    // A path is shown as it is, never translated.
    const juce::Rectangle<int> folderArea { 224, 138, juce::jmax (1, w - 238), 26 };
    const auto folderFont = makeUiFont (11.5f, false);
    // Measured and drawn with the same font, otherwise the shortened path might not fit its area.
    const auto shownFolder = fitPathToWidth (folderLine, folderFont, (float)folderArea.getWidth());
    recordTextFit (shownFolder, measureTextWidth (shownFolder, folderFont), (float)folderArea.getWidth());
    g.setFont (folderFont);
    g.setColour (p.mutedText);
    g.drawText (shownFolder, folderArea, left, false);
    g.setColour (p.outline);
    g.fillRect (14, 178, w - 28, 1);
    drawUiText (g, "Call microphone (Beta)", { 14, 186, 260, 24 }, 14.5f, p.text, true, left);
    drawUiTextWrapped (g, pickLanguage ("Sing or talk on Discord through a virtual cable.", "Hát hoặc nói trên Discord qua cáp ảo."),
                       { 14, 210, w - 28, 20 }, 11.5f, p.mutedText, topLeft);
    const auto track = juce::Rectangle<float> (14.0f, 348.0f, (float)w - 28.0f, 6.0f);
    g.setColour (p.field);
    g.fillRoundedRectangle (track, 3.0f);
    // An empty bar is skipped; otherwise the accent part is the track's width times callBar, so
    // 0.5 fills half.
    if (callBar > 0.0f)
    {
        g.setColour (p.accent);
        g.fillRoundedRectangle (track.withWidth (track.getWidth() * callBar), 3.0f);
    }
    drawUiTextWrapped (g, callLine, { 14, 362, w - 28, 62 }, 11.5f, p.mutedText, topLeft);
}
} // namespace rvl
