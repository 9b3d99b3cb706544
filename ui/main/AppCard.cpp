// Captured applications (the window's section): one application card and its controls.

#include "ui/main/AppCard.h"

#include "dsp/GainWord.h"
#include "engine/AudioEngine.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiText.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/main/AppChooser.h"
#include "ui/main/ApplicationIcon.h"

#include <cmath>

// Implementation notes: update() runs at every status refresh, so a card reloads its icon
// only when its path changes, repaints only when what it draws changed, and never pushes a
// value into a slider the user is holding or typing into.

namespace rvl
{
namespace
{
/** Where a captured app plays, for the card's tooltip; the user reads why a route stays
    unverified in words of their own setup. */
juce::String describeAppRoute (const AppCardRoute& r)
{
    // The two settled route classes return a complete text here. Any other class falls through to
    // the doubts below, which explain why the route is not verified.
    if (r.routeClass == platform::routeDirectPlayback)
        return pickLanguage ("This app already plays on your headphones device, so you hear it directly. Its captured copy stays out of "
                             "your headphones; the Stream still gets it.",
                             "Ứng dụng này đã phát thẳng ra thiết bị tai nghe của bạn nên bạn nghe trực tiếp. Bản thu của nó không vào "
                             "tai nghe; Stream vẫn nhận được.");
    if (r.routeClass == platform::routeSeparateEndpoint)
        return pickLanguage ("This app plays on another device than your headphones, so its captured copy can be heard in your "
                             "headphones without an echo.",
                             "Ứng dụng này phát ra thiết bị khác với tai nghe của bạn, nên có thể nghe bản thu của nó trong tai nghe mà "
                             "không bị vọng.");
    struct Doubt
    {
        int doubt;
        const char *english, *vietnamese;
    };
    // Pairs each doubt code with its sentence in both languages. A new code needs a row here, or
    // the card goes on saying that the route is being checked.
    static constexpr Doubt doubts[] = {
        { platform::doubtJack, "With JACK the mixer cannot see where this app is heard, so it cannot tell whether you would hear it twice.",
          "Với JACK, bộ trộn không thấy ứng dụng này được nghe ở đâu, nên không biết bạn có nghe nó hai lần không." },
        { platform::doubtOutputUnknown,
          "Your headphones device does not play through the sound server, so the mixer cannot tell whether this app plays there too.",
          "Thiết bị tai nghe của bạn không phát qua máy chủ âm thanh, nên bộ trộn không biết ứng dụng này có phát ra đó không." },
        { platform::doubtOutputAmbiguous,
          "More than one sound device has the name of your headphones, so the mixer cannot tell which one this app plays on.",
          "Có hơn một thiết bị âm thanh mang tên tai nghe của bạn, nên bộ trộn không biết ứng dụng này phát ra thiết bị nào." },
        { platform::doubtOutputVirtual, "Your headphones device is a virtual cable, so the mixer cannot tell where it is heard.",
          "Thiết bị tai nghe của bạn là cáp ảo, nên bộ trộn không biết âm thanh được nghe ở đâu." },
        { platform::doubtApplicationUnclear,
          "This app plays muted, on a virtual cable or without a readable volume, so the mixer cannot tell whether you already hear it.",
          "Ứng dụng này đang tắt tiếng, phát ra cáp ảo hoặc không đọc được âm lượng, nên bộ trộn không biết bạn đã nghe nó chưa." },
    };
    // Stands when no row matches the code.
    auto why = pickLanguage ("Checking where this app plays.", "Đang kiểm tra ứng dụng này phát ra đâu.");
    for (const auto& d : doubts)
        if (d.doubt == r.routeDoubt)
            why = pickLanguage (d.english, d.vietnamese);
    // Every doubtful route ends with the same consequence: the reason first, then what it means
    // for headphones and Stream.
    return why + " " + pickLanguage ("Its copy stays out of your headphones; the Stream still gets it.", "Bản thu của nó không vào tai nghe; Stream vẫn nhận được.");
}
} // namespace

// Turns the route facts into the card's status line, tooltip and blocked flag, from its argument
// and the current language alone. The status text is English in either language, while the tooltip
// is already in the chosen one. The tooltip stays empty unless a capture with status 2 is running
// and the slot is not busy.
AppCardStatus describeAppCard (const AppCardRoute& r)
{
    AppCardStatus s;
    // The order is the priority: a busy slot hides everything else, then stopped audio, then the
    // route of a running capture. Any capture status other than 2 reads as connecting or offline,
    // depending on whether the app runs.
    if (r.busy)
        s.text = "Connecting...";
    else if (! r.audioRunning)
        s.text = r.runningApp ? "Levels ready" : "Offline";
    else if (r.captureStatus == 2)
    {
        if (r.routeClass == 2)
            s.text = "Direct playback";
        else if (r.routeClass == 3)
            s.text = r.held ? "Headphones paused" : (r.monitorable ? "Captured / Headphones" : "Stream only");
        else
            s.text = "Route unverified";
        s.tooltip = describeAppRoute (r);
    }
    else
        s.text = r.runningApp ? "Connecting..." : "Offline";

    // Any one of the three reasons is enough, but only while audio runs and the capture status is
    // 2. Worked case: class 3, not held, monitorable and no FX history gives "Captured /
    // Headphones" and no block; the same with FX history is blocked.
    s.headphonesBlocked = r.audioRunning && r.captureStatus == 2 && (r.held || ! r.monitorable || r.fxHistory);
    // Replaces whatever the branches above chose, "Connecting..." of a busy slot included, because
    // plugin history blocks the headphones even on a route that would allow them.
    if (s.headphonesBlocked && r.fxHistory)
        s.text = "Stream only / FX history";
    return s;
}

// FX history is tested first because describeAppCard() also reports it as blocked. With the tests
// swapped, the advice to stop and restart audio would not be shown for a blocked card.
juce::String appHeadphonesTooltip (bool blocked, bool fxHistory)
{
    if (fxHistory)
        return "Headphones blocked: Insert FX contains audio from a direct or unverified route. Stop and restart audio to clear "
               "plugin history after establishing a safe route. Stream is independent.";
    if (blocked)
        return "Saved Headphones level. This app's captured copy is blocked from headphones while its route is direct, paused "
               "or unverified. Double-click to reset. Home to reset.";
    return "Adjust this app in Ravelinthorpe headphones. Stream level is independent. Double-click to reset. Home to reset.";
}

namespace
{
// Shared set-up for the three faders of a card. The trim is a horizontal slider without a text
// box; the two mix faders are vertical with one. The title also serves as component id and first
// tooltip.
void configureAppFader (juce::Slider& s, const juce::String& title, bool trim)
{
    s.setComponentID (title);
    s.setTitle (title);
    s.setTooltip (title);
    // Set before the text box is made below, so that the box is built with the compact readout.
    style::set (s, style::compactReadout);
    style::set (s, style::compactFader);
    if (trim)
    {
        s.setSliderStyle (juce::Slider::LinearHorizontal);
        s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // With no text box, the value appears in a bubble while dragging or hovering; the hover
        // bubble goes after 2000 ms.
        s.setPopupDisplayEnabled (true, true, nullptr, 2000);
    }
    else
    {
        s.setSliderStyle (juce::Slider::LinearVertical);
        s.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 44, 22);
    }
    // Percent of full gain: buildCard() stores value / 100, so 100 is gain 1.0 and the faders
    // cannot boost.
    s.setRange (0.0, 100.0, 0.01);
    // Puts 25 at the middle of the travel, which gives a skew of 0.5: the position is the square
    // root of value / 100, so 50 stands at about 71 %. The skew is worked out from the range, so
    // the range has to be set first.
    s.setSkewFactorFromMidPoint (25.0);
    usePercentFaderText (s, trim, 1);
    s.setValue (100.0, juce::dontSendNotification);
    setFaderResetValue (s, 100.0);
    // Last, when the number format, range and value are all in place.
    s.updateText();
}

} // namespace

// Sets up what needs no engine. buildCard() adds the callbacks and the FX button, which is why fx
// is not among the children added here.
MusicCards::AppCard::AppCard()
    : palette (darkPalette())
{
    configureAppFader (trim, "Input trim for both mixes", true);
    configureAppFader (stream, "Stream", false);
    configureAppFader (headphones, "Headphones", false);
    mute.setButtonText (tr ("Mute"));
    mute.setComponentID ("appMute");
    mute.setClickingTogglesState (true);
    style::set (mute, style::compactText);
    streamMeter.setTitle ("App Stream sample peak");
    streamMeter.setTooltip ("This app after input trim, Insert FX, mute and its Stream fader. Before Stream Music.");
    headphonesMeter.setTitle ("App Headphones sample peak");
    headphonesMeter.setTooltip ("This app after Insert FX, route protection, mute and its Headphones fader. Before Total Phones.");
    for (juce::Component* child : std::initializer_list<juce::Component*> { &trim, &stream, &headphones, &mute, &streamMeter, &headphonesMeter })
        addAndMakeVisible (*child);
}

// The name without the executable's part. Relies on name ending with executableTail, which
// update() sets together: "Chat (player)" with the tail " (player)" loses 9 characters and leaves
// "Chat".
juce::String MusicCards::AppCard::nameLead() const
{
    return executableTail.isNotEmpty() ? name.dropLastCharacters (executableTail.length()) : name;
}

// The font must stay the one paint() uses for this part, because resized() places the FX button by
// this width.
float MusicCards::AppCard::nameLeadWidth() const
{
    return measureTextWidth (nameLead(), makeUiFont (11.5f, true));
}

// Measured in the tail's smaller regular font, again the same as in paint(). Zero without a tail.
float MusicCards::AppCard::tailWidth() const
{
    return executableTail.isNotEmpty() ? measureTextWidth (executableTail, makeUiFont (10.5f, false)) : 0.0f;
}

// Lays out the card from its size and its name, so update() also calls it when only the name
// changed. The jmax calls keep sizes from going negative on a very small card.
void MusicCards::AppCard::resized()
{
    ++layouts;
    const int w = getWidth(), h = getHeight();
    const int rowY = h - 30;
    // Starts 43 px from the right edge and is 37 wide, which leaves a 6 px margin.
    mute.setBounds (juce::jmax (0, w - 43), rowY, 37, 22);
    // The trim starts where its caption ends in either language, so a language change
    // needs no new layout.
    juce::String vietnamese;
    lookUpTranslation ("Input", vietnamese);
    const auto captionFont = makeUiFont (10.5f, false);
    // The wider of the two captions, rounded up, and at least 28 px.
    const int captionWidth = (int)std::ceil (juce::jmax (28.0f, measureTextWidth ("Input", captionFont), measureTextWidth (vietnamese, captionFont)));
    // Ends exactly where the mute button starts. With w = 200 and a 30 px caption it runs from 36
    // over 121 px to 157, and mute begins at 200 - 43 = 157.
    trim.setBounds (6 + captionWidth, rowY, juce::jmax (0, w - 49 - captionWidth), 22);

    // The executable's name after the application's own only where the row has room for both.
    const auto withTail = nameLeadWidth() + tailWidth();
    // 38 px are kept for the FX button at the right and 31 px for the icon side and the gap. At w
    // = 200 the limit is 131: a 100 px name with a 40 px tail is too wide, so the tail is left out
    // and the button moves up to x = 131.
    showsTail = executableTail.isNotEmpty() && withTail <= (float)(w - 38 - 31);
    const auto nameWidth = (int)std::ceil (showsTail ? withTail : nameLeadWidth());
    // Follows the name, which starts at 26, after a gap of 5 px. A long name stops it at w - 38,
    // and paint() then gives the name what is left before the button.
    fx.setBounds (juce::jmax (0, juce::jmin (nameWidth + 31, w - 38)), 2, 34, 20);

    // The headphones fader gets the remainder, so an odd pixel is not lost: w = 201 gives both =
    // 183, split into 91 and 92.
    const int both = juce::jmax (0, w - 18), left = both / 2;
    // From y = 62 to 4 px above the bottom row. With h = 300 that row is at 270 and the faders are
    // 204 high, ending at 266.
    const int sliderH = juce::jmax (0, rowY - 4 - 62);
    stream.setBounds (12, 62, left, sliderH);
    headphones.setBounds (12 + left, 62, both - left, sliderH);
    for (auto [slider, meter] : { std::pair<juce::Slider*, FaderMeterView*> { &stream, &streamMeter }, { &headphones, &headphonesMeter } })
    {
        // The meter takes its top and height from the track and not from the whole slider, which
        // also holds the text box. The layout is relative to the slider, hence the added offsets,
        // and it needs the slider bounds set just above.
        const auto track = getLookAndFeel().getSliderLayout (*slider).sliderBounds;
        meter->setBounds (slider->getX() + track.getCentreX() + 17, slider->getY() + track.getY(), 14, juce::jmax (0, track.getHeight()));
    }
}

// Places its texts from the children's bounds, so resized() must have run for the current name and
// size.
void MusicCards::AppCard::paint (juce::Graphics& g)
{
    const int w = getWidth();
    fillSectionCard (g, getLocalBounds(), palette);
    if (icon.isValid())
        g.drawImageAt (icon, 6, 4);
    else
    {
        // Without a valid icon, three bars on a rounded square stand in for it.
        g.setColour (palette.highlight);
        g.fillRoundedRectangle (6.0f, 4.0f, 16.0f, 16.0f, 4.0f);
        g.setColour (palette.accent);
        g.fillRect (10, 11, 2, 5);
        g.fillRect (13, 8, 2, 8);
        g.fillRect (16, 10, 2, 6);
    }
    // The application's own name in bold, the executable's after it in small regular text
    // where the row has room (the title keeps both). A name is drawn as it is in either language.
    auto nameArea = juce::Rectangle<int> (26, 3, juce::jmax (0, fx.getX() - 31), 18);
    // Takes the lead's measured width, rounded up plus 1 px, off the left of the area; what
    // remains is where the tail starts. If the area is narrower than the name, the lead gets all
    // of it.
    drawUiName (g, nameLead(), nameArea.removeFromLeft ((int)std::ceil (nameLeadWidth()) + 1), 11.5f, palette.text, true,
                juce::Justification::centredLeft);
    if (showsTail)
        drawUiName (g, executableTail, nameArea, 10.5f, palette.mutedText, false, juce::Justification::centredLeft);
    drawUiText (g, status, { 6, 22, juce::jmax (0, w - 12), 18 }, 11.5f, blocked ? palette.danger : palette.mutedText, false,
                juce::Justification::centredLeft);
    drawUiText (g, "Stream", { stream.getX(), stream.getY() - 18, stream.getWidth(), 18 }, 11.5f, palette.mutedText, true,
                juce::Justification::centred);
    drawUiText (g, "Phones", { headphones.getX(), headphones.getY() - 18, headphones.getWidth(), 18 }, 11.5f, palette.mutedText, true,
                juce::Justification::centred);
    // The room between the 6 px margin and the trim, which resized() made wide enough for the
    // caption in both languages.
    drawUiText (g, "Input", { 6, trim.getY(), trim.getX() - 6, trim.getHeight() }, 10.5f, palette.mutedText, false, juce::Justification::centredLeft);
}

// The engine and the look are held by reference and must outlive the cards. The icon loader is a
// replaceable function; update() copes with an empty one.
MusicCards::MusicCards (AudioEngine& e, VelquistLookAndFeel& laf, std::function<void()> levelChanged, std::function<void (int)> openFx)
    : iconLoader ([] (const juce::String& path)
                  {
                      return loadApplicationIcon (path);
                  })
    , engine (e)
    , lookAndFeel (laf)
    , onLevelChanged (std::move (levelChanged))
    , onOpenFx (std::move (openFx))
{
    setComponentID ("musicCards");
    viewport.setScrollBarsShown (false, false);
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::never);
    // False: the viewport must not delete content, which is a member here.
    viewport.setViewedComponent (&content, false);
    addAndMakeVisible (viewport);
    // All cards are made once and stay for the life of this component; update() only shows, hides
    // and refills them. The callbacks can therefore keep references into them.
    for (int i = 0; i < numCards; ++i)
        buildCard (i);
}

MusicCards::~MusicCards() = default;

void MusicCards::buildCard (int i)
{
    auto card = std::make_unique<AppCard>();
    card->setComponentID ("appCard" + juce::String (i));
    auto& control = engine.getLaneControl (i);
    // Connects a slider to its engine word. The captured references point into the card on the
    // heap and stay valid when the pointer moves into cards below; the engine's lane control must
    // stay in place too.
    auto bind = [this, &control] (juce::Slider& slider, MixLevelControl& level, std::optional<std::uint64_t>& followed)
    {
        slider.onValueChange = [this, &slider, &level, &followed]
        {
            // Forgets the last word seen, so the next update() compares slider and engine again
            // even if the stored word comes out the same.
            followed.reset();
            // 25 on the slider is stored as gain 0.25.
            storeGain (level.getWord(), (float)(slider.getValue() / 100.0));
            if (onLevelChanged)
                onLevelChanged();
        };
        juce::ignoreUnused (control);
    };
    bind (card->trim, control.trim, card->followedWords[0]);
    bind (card->stream, control.streamLevel, card->followedWords[1]);
    bind (card->headphones, control.headphonesLevel, card->followedWords[2]);
    card->mute.onClick = [this, &control]
    {
        // The mute flag is one bit inside the trim's gain word. The atomic xor flips that bit
        // alone and leaves the gain bits, even if another thread changes the word at the same
        // moment.
        auto& word = control.trim.getWord();
        word.fetch_xor (gainWordMuteBit);
        if (onLevelChanged)
            onLevelChanged();
    };
    card->fx.setButtonText ("FX");
    card->fx.setComponentID ("appFx");
    style::set (card->fx, style::compactText);
    card->fx.setTooltip ("Open this application's captured-audio VST3 Insert FX. Its own playback on the desktop is unchanged.");
    card->fx.setTitle ("Application Insert FX");
    // The lane index is copied into the callback, as the parameter is gone by the time of a click.
    card->fx.onClick = [this, i]
    {
        if (onOpenFx)
            onOpenFx (i);
    };
    card->addAndMakeVisible (card->fx);
    // Added hidden; update() shows the card once its slot holds an application.
    content.addChildComponent (*card);
    cards[(size_t)i] = std::move (card);
}

// Brings every card in line with the engine and the slots, once per tick. Each part compares with
// what the card last showed and does the costly work only on a difference. The arrays hold four
// entries, so numCards must not exceed that.
void MusicCards::update (const std::array<MusicApplication, 4>& slots, const std::array<std::uint8_t, 4>& busy,
                         const std::vector<MusicApplication>& running, const std::array<CaptureStatus, 4>& routes, bool enabled,
                         bool dark)
{
    const bool audioRunning = engine.isDeviceOpen() && ! engine.isStopped();
    // Read from the first route alone and applied to all the cards.
    const bool held = routes[0].holdState == routeword::holdMusicHeld;
    bool layoutChanged = false;
    for (int i = 0; i < numCards; ++i)
    {
        auto& card = *cards[(size_t)i];
        const auto& slot = slots[(size_t)i];
        const bool visible = ! slot.isEmpty();
        if (visible != shown[(size_t)i])
        {
            shown[(size_t)i] = visible;
            card.setVisible (visible);
            layoutChanged = true;
        }
        bool changed = false;
        const auto& named = namedInstance (slot, running);
        // Compared by its parts: the tick runs 30 times a second and the name is built text.
        if (slot.executablePath != card.path || named.streamName != card.namedStream || named.displayName != card.namedDisplay)
        {
            // Must be taken before card.path is overwritten on the next line. A change of name
            // alone then keeps the icon already loaded.
            const bool newPath = slot.executablePath != card.path;
            card.path = slot.executablePath;
            card.name = shownApplicationName (named);
            card.namedStream = named.streamName;
            card.namedDisplay = named.displayName;
            // Only an app with a stream name of its own has a tail; otherwise the display name is
            // not repeated behind the name.
            card.executableTail = named.streamName.isNotEmpty() ? " (" + named.displayName + ")" : juce::String();
            card.setTitle (card.name);
            if (newPath)
            {
                // An empty path or a missing loader gives an invalid image, for which paint()
                // draws the bars.
                card.icon = card.path.isEmpty() || ! iconLoader ? juce::Image() : iconLoader (card.path);
                ++card.iconLoads;
            }
            // Called directly because the card's bounds have not changed, so JUCE would not do it,
            // while the FX button and the tail depend on the new name.
            card.resized();
            changed = true;
        }
        if (dark != card.dark)
        {
            card.dark = dark;
            card.streamMeter.applyPalette (dark);
            card.headphonesMeter.applyPalette (dark);
            // The caller must have applied the new palette to the look before passing the new dark
            // flag. This is not read again until the flag flips.
            card.palette = lookAndFeel.getPalette();
            changed = true;
        }
        const bool slotBusy = busy[(size_t)i] != 0;
        // Disabling the card disables its faders and buttons with it.
        card.setEnabled (enabled && ! slotBusy);
        // Once a tick, not on each of the meters' frames: it reads words the audio and capture
        // threads write, a miss in the cache each time.
        capturing[(size_t)i] = engine.isLaneCapturing (i);

        const auto& route = routes[(size_t)i];
        // Everything the wording depends on goes into this struct, since the comparison below is
        // what decides whether the texts are renewed. A fact left out of it would not reach the
        // card.
        AppCardRoute r;
        r.busy = slotBusy;
        r.audioRunning = audioRunning;
        r.runningApp = std::any_of (running.begin(), running.end(), [&] (const MusicApplication& a)
                                    {
                                        return slot.isSameInstance (a);
                                    });
        r.captureStatus = route.statusCode;
        r.routeClass = route.routeClass;
        r.held = held;
        r.monitorable = route.usable;
        r.fxHistory = engine.isLaneBlocked (i);
        r.routeDoubt = route.routeDoubt;
        // Worded again only when the route or the language changed: the tick runs 30 times a
        // second and the words are long.
        const auto wording = std::pair { r, vietnameseUi().load() };
        if (card.described != wording)
        {
            card.described = wording;
            ++card.descriptions;
            const auto described = describeAppCard (r);
            card.setTooltip (described.tooltip);
            // Only the text and the blocked colour are painted on the card itself; a new tooltip
            // needs no repaint.
            if (described.text != card.status || described.headphonesBlocked != card.blocked)
            {
                card.status = described.text;
                card.blocked = described.headphonesBlocked;
                changed = true;
            }
            // Dimmed but not disabled here: the saved headphones level can still be adjusted while
            // the route is blocked.
            card.headphones.setAlpha (card.blocked ? 0.62f : 1.0f);
            card.headphones.setTooltip (appHeadphonesTooltip (card.blocked, r.fxHistory));
        }

        auto& control = engine.getLaneControl (i);
        // Moves a slider to the engine's value. An unchanged word ends it at once; otherwise gain
        // 0.5 becomes 50 and is set if the slider shows something else.
        auto show = [] (juce::Slider& slider, MixLevelControl& level, std::optional<std::uint64_t>& followed)
        {
            // The slider is asked only when its word moved or the user moved it: twelve value
            // lookups a tick otherwise. Asked first: setting an unchanged value still snaps it.
            const auto word = level.getWord().load();
            if (followed == word)
                return;
            const double value = (double)gainOf (word) * 100.0;
            if (slider.getValue() != value)
            {
                // Leaves without recording the word, so every later tick tries again until the
                // slider is free. The focus test includes the slider's children, such as a text
                // box being typed into.
                if (slider.isMouseButtonDown() || slider.hasKeyboardFocus (true))
                    return; // followed once the user lets go
                // Without a notification, or onValueChange would write the value back to the
                // engine and report a level change the user did not make.
                slider.setValue (value, juce::dontSendNotification);
            }
            followed = word;
        };
        show (card.trim, control.trim, card.followedWords[0]);
        show (card.stream, control.streamLevel, card.followedWords[1]);
        show (card.headphones, control.headphonesLevel, card.followedWords[2]);

        const bool muted = isGainMuted (control.trim.getWord().load());
        // The caption is renewed when the mute state or the language changes, and left alone on
        // other ticks.
        if (const auto worded = std::pair { muted, vietnameseUi().load() }; card.muteWorded != worded)
        {
            card.muteWorded = worded;
            card.mute.setButtonText (tr (muted ? "Muted" : "Mute"));
        }
        // A click flips the button itself: it follows the engine word on every tick.
        card.mute.setToggleState (muted, juce::dontSendNotification);
        if (muted != card.muted)
        {
            card.muted = muted;
            // The danger style is put on while muted and taken off otherwise, then the button is
            // redrawn for it.
            style::set (card.mute, style::danger, muted);
            card.mute.repaint();
        }
        if (changed)
            card.repaint();
    }

    int count = 0;
    for (auto s : shown)
        count += s ? 1 : 0;
    // The count alone is not enough: when one slot empties and another fills in the same tick, it
    // stays equal but the cards still have to move.
    if (count != visibleCount || layoutChanged)
    {
        visibleCount = count;
        placeCards();
        // For the "No apps" text, which this component paints itself when no card is shown.
        repaint();
    }
}

// Meant to run more often than update(), so it uses the capturing flags stored there and does not
// ask the engine for them. A busy slot does not count as live, even with audio running.
void MusicCards::updateMeters (bool audioRunning, bool stereo, const std::array<std::uint8_t, 4>& busy, double nowSeconds)
{
    for (int i = 0; i < numCards; ++i)
    {
        auto& card = *cards[(size_t)i];
        const bool live = audioRunning && busy[(size_t)i] == 0 && capturing[(size_t)i];
        auto& control = engine.getLaneControl (i);
        card.streamMeter.setLevels (control.getStreamMeter(), live, stereo, nowSeconds);
        card.headphonesMeter.setLevels (control.getHeadphonesMeter(), live, stereo, nowSeconds);
    }
}

void MusicCards::placeCards()
{
    const int count = juce::jmax (0, visibleCount);
    // At least as wide as the viewport, and wider when the visible cards need it.
    content.setSize (juce::jmax (viewport.getWidth(), cardStep * count), getHeight());
    int x = 0;
    for (auto& card : cards)
        if (card->isVisible())
        {
            card->setBounds (x, 0, cardWidth, getHeight());
            // setBounds() calls resized() only when the size changes; this lays the card out when
            // it merely moved or stayed where it was.
            card->resized();
            x += cardStep;
        }
}

void MusicCards::resized()
{
    // Before placeCards(), which reads the viewport's width.
    viewport.setBounds (getLocalBounds());
    placeCards();
}

// Draws only when there are no cards.
void MusicCards::paint (juce::Graphics& g)
{
    if (visibleCount > 0)
        return;
    const auto& p = lookAndFeel.getPalette();
    drawUiText (g, "No apps", getLocalBounds().reduced (4, 0), 12.0f, p.mutedText, false, juce::Justification::centred);
}
} // namespace rvl
