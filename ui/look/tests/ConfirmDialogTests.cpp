/*
 * Drives a modal confirm dialog on a real window by key, click and resize, then checks the fades
 * of uiprefs and the caption functions. The ShownWindow fixture owns the parent window and hands
 * the dialog a callback that appends its result code to `results`; a test acts on the dialog and
 * then pumps the message loop until a code arrives. The codes are 1 for the first button, 2 for
 * the second and 0 for cancel. A test that opens another dialog clears `results` first, or the old
 * code would end the next wait at once.
 */
#include "ui/look/ConfirmDialog.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiLabels.h"
#include "ui/look/UiPrefs.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/look/tests/UiTestSupport.h"

namespace rvl
{
namespace
{
// The test body runs on the message thread, so timers, posted clicks and window events get their
// turn only while this runs.
void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

/** Pumps until `done` holds or 5 s pass: a fade's timer may fire late on a loaded machine. */
template <typename Done>
bool pumpUntil (Done done)
{
    // The counter is in milliseconds, so 5000.0 is the five seconds.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 5000.0;
    while (! done() && juce::Time::getMillisecondCounterHiRes() < deadline)
        pump (5);
    // Asked once more after the loop, so a condition that came true during the last pump counts
    // even when the deadline has passed.
    return done();
}

/** A window on the test display that dialogs are shown over. */
class ShownWindow : public test::UiTest
{
protected:
    ShownWindow()
    {
        window.setLookAndFeel (&laf);
        window.setBounds (40, 40, 800, 500);
        window.addToDesktop (0);
        window.setVisible (true);
        window.toFront (true);
        // Gives the window's first events time to be handled before a test opens a dialog or asks
        // for the focus.
        pump (50);
    }
    ~ShownWindow() override
    {
        window.removeFromDesktop();
        window.setLookAndFeel (nullptr);
    }

    // The dialog deletes itself once it is dismissed, so the returned pointer must not be used
    // after its result has arrived.
    ConfirmDialog* show (const ConfirmRequest& request)
    {
        return showConfirmDialog (window, request, [this] (int r)
                                  {
                                      results.push_back (r);
                                  });
    }

    // Waits at most 50 rounds of 10 ms. On a timeout the list comes back empty, so the caller's
    // comparison fails instead of the test hanging; a callback that ran twice would show as two
    // entries.
    std::vector<int> waitForResult()
    {
        for (int i = 0; i < 50 && results.empty(); ++i)
            pump (10);
        return results;
    }

    // Declared before the window and so destroyed after it, because the window points at it.
    VelquistLookAndFeel laf;
    juce::Component window;
    std::vector<int> results;
};

// The texts are title, message, first button, second button and cancel. An empty second text gives
// a dialog with two buttons.
const ConfirmRequest closeRequest { "You are Live", "Closing stops your voice, the stream mix and any recording.",
                                    "Close anyway", "", "Stay" };
} // namespace

TEST_F (ShownWindow, returnRightAfterOpeningChoosesTheFirstButton)
{
    auto* dialog = show (closeRequest);
    // The dialog is a child laid over the whole window, so its bounds are compared in the window's
    // own coordinates.
    EXPECT_EQ (dialog->getBounds(), window.getLocalBounds());
    EXPECT_TRUE (style::has (dialog->firstButton(), style::primary));
    // The key is handed to the dialog directly, with no pump since it opened, so the case does not
    // wait for the X server to grant the focus.
    EXPECT_TRUE (dialog->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (waitForResult(), std::vector<int> { 1 });
    EXPECT_EQ (window.getNumChildComponents(), 0) << "the dialog is deleted once dismissed";
}

TEST_F (ShownWindow, returnClicksTheFocusedButtonAndEscapeAlwaysCancels)
{
    auto* dialog = show ({ "Save changes?", "Your project has changes that are not saved yet.", "Save", "Don't save", "Cancel" });
    dialog->cancelButton().grabKeyboardFocus();
    // Which button Return clicks depends on the focus, so the case means something only if the
    // server granted it.
    if (! dialog->cancelButton().hasKeyboardFocus (false))
        GTEST_SKIP() << "the X server gave the window no keyboard focus";
    dialog->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (waitForResult(), std::vector<int> { 0 });

    results.clear();
    dialog = show ({ "Save changes?", "", "Save", "Don't save", "Cancel" });
    dialog->secondButton().grabKeyboardFocus();
    // Escape must give 0, not the 2 that belongs to the button asked to take the focus.
    EXPECT_TRUE (dialog->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (waitForResult(), std::vector<int> { 0 });

    results.clear();
    dialog = show ({ "Save changes?", "", "Save", "Don't save", "Cancel" });
    // triggerClick posts the click, so its result comes only when the loop is pumped.
    dialog->secondButton().triggerClick();
    EXPECT_EQ (waitForResult(), std::vector<int> { 2 });
}

TEST_F (ShownWindow, twoButtonsSitFromTheRightWithTheFirstLeftmost)
{
    auto* dialog = show (closeRequest);
    EXPECT_FALSE (dialog->secondButton().isVisible());
    const auto card = dialog->cardBounds();
    const auto first = dialog->firstButton().getBounds(), cancel = dialog->cancelButton().getBounds();
    EXPECT_EQ (cancel.getRight(), card.getRight() - 24);
    EXPECT_EQ (cancel.getX() - first.getRight(), 10);
    // The top is 58 px above the card's bottom and the button 34 px high, which leaves 24 px below
    // it, the same as the margin at the right.
    EXPECT_EQ (first.getY(), card.getBottom() - 58);
    EXPECT_EQ (first.getHeight(), 34);
    EXPECT_EQ (cancel.getWidth(), 92) << "short texts get the minimum width";
    EXPECT_EQ (first.getWidth(),
               juce::jmax (92, (int)std::ceil (makeUiFont (11.5f, true).getStringWidthFloat ("Close anyway")) + 36));
    // Ends the dialog while the fixture is alive, since its callback writes through `this`.
    dialog->exitModalState (0);
    waitForResult();
}

TEST_F (ShownWindow, cardWidthGrowsWithTheMessageAndShrinksToANarrowWindow)
{
    // With no message the card has its base size, 420 by 140, in the middle of the 800 by 500
    // window.
    auto* empty = show ({ "Reset Stream Mix?", "", "Reset gains", "", "Cancel" });
    const auto plain = empty->cardBounds();
    EXPECT_EQ (plain.getWidth(), 420);
    EXPECT_EQ (plain.getHeight(), 140);
    EXPECT_EQ (plain.getCentre(), window.getLocalBounds().getCentre());
    empty->exitModalState (0);
    waitForResult();

    results.clear();
    juce::String longMessage;
    for (int i = 0; i < 12; ++i)
        longMessage << "This changes the mix currently sent to OBS. ";
    auto* dialog = show ({ "Reset Stream Mix?", longMessage, "Reset gains", "", "Cancel" });
    const auto card = dialog->cardBounds();
    EXPECT_EQ (card.getWidth(), 420);
    EXPECT_GT (card.getHeight(), 140 + 3 * 16) << "the wrapped message makes the card taller";

    window.setSize (440, 400); // narrower than 452: card = width - 32
    // Nothing is pumped after the resize: the overlay and its card have to follow within setSize
    // itself.
    EXPECT_EQ (dialog->getBounds(), window.getLocalBounds()) << "the overlay follows its parent";
    EXPECT_EQ (dialog->cardBounds().getWidth(), 408);
    EXPECT_EQ (dialog->cardBounds().getCentreX(), 220);
    // The buttons are laid out again with the card and keep their 24 px margin.
    EXPECT_EQ (dialog->cancelButton().getRight(), dialog->cardBounds().getRight() - 24);
    dialog->exitModalState (0);
    EXPECT_EQ (waitForResult(), std::vector<int> { 0 });
}

TEST_F (ShownWindow, textsAreTranslatedWhenTheInterfaceSpeaksVietnamese)
{
    // Set before the dialog is shown. The request stays English, so the translation has to happen
    // on the way to the shown texts.
    test::ScopedUiLanguage vietnamese (true);
    auto* dialog = show (closeRequest);
    EXPECT_EQ (dialog->getTitle(), juce::String::fromUTF8 ("Bạn đang Live"));
    EXPECT_EQ (dialog->firstButton().getButtonText(), juce::String::fromUTF8 ("Vẫn đóng"));
    EXPECT_EQ (dialog->cancelButton().getButtonText(), juce::String::fromUTF8 ("Ở lại"));
    dialog->exitModalState (0);
    waitForResult();
}

TEST_F (ShownWindow, fadeInRunsOnlyWithMotionOnAShownComponent)
{
    juce::Component panel;
    window.addAndMakeVisible (panel);
    panel.setBounds (10, 10, 100, 100);

    uiprefs::setMotionEnabled (false);
    // 0.3 is neither end of a fade, so an alpha of 1 afterwards must come from fadeIn.
    panel.setAlpha (0.3f);
    uiprefs::fadeIn (panel);
    EXPECT_EQ (panel.getAlpha(), 1.0f) << "motion off: shown at once";
    EXPECT_EQ (uiprefs::Fade::running(), 0);
    uiprefs::setMotionEnabled (true);

    // It has no parent and was not made visible, so it is not showing although motion is on again.
    juce::Component hidden;
    hidden.setAlpha (0.3f);
    uiprefs::fadeIn (hidden);
    EXPECT_EQ (hidden.getAlpha(), 1.0f) << "not showing: shown at once";

    uiprefs::fadeIn (panel);
    EXPECT_EQ (panel.getAlpha(), 0.0f);
    EXPECT_EQ (uiprefs::Fade::running(), 1);
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return panel.getAlpha() > 0.0f;
                            }))
        << "the fade's timer raises the alpha";
    EXPECT_TRUE (pumpUntil ([]
                            {
                                return uiprefs::Fade::running() == 0;
                            }));
    EXPECT_EQ (panel.getAlpha(), 1.0f);
    EXPECT_EQ (uiprefs::Fade::running(), 0) << "the fade deletes itself";

    auto doomed = std::make_unique<juce::Component>();
    window.addAndMakeVisible (*doomed);
    doomed->setBounds (0, 0, 10, 10);
    uiprefs::fadeIn (*doomed);
    // Deletes the component in the middle of its fade; the fade still running has to notice that
    // and end without touching it.
    doomed.reset();
    pumpUntil ([]
               {
                   return uiprefs::Fade::running() == 0;
               });
    EXPECT_EQ (uiprefs::Fade::running(), 0) << "a fade whose component went away stops";
}

TEST (UiLabels, captionsAndChannelTexts)
{
    EXPECT_EQ (uiLabel (0), "Microphone");
    EXPECT_EQ (uiLabel (10), "Voice you hear");
    EXPECT_EQ (uiLabel (21), "Stop all sounds");
    EXPECT_EQ (uiLabel (22), "");
    EXPECT_EQ (uiLabel (-1), "");

    // An odd number of channels, so the output pair that starts at index 2 has no second channel
    // and names just one. Indices count from 0 and the shown numbers from 1: input index 2 reads
    // "Input 3".
    const juce::StringArray names { "capture_1", "capture_2", "capture_3" };
    struct Case
    {
        bool output;
        int index;
        const char* text;
    };
    const Case cases[] = {
        { false, 0, "system - Input 1: capture_1" },
        { false, 2, "system - Input 3: capture_3" },
        { false, 3, "" },
        { false, -1, "" },
        { true, 0, "system - Output 1-2: capture_1 / capture_2" },
        { true, 2, "system - Output 3: capture_3" },
        { true, 3, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.output ? outputChannelLabel ("system", names, c.index) : inputChannelLabel ("system", names, c.index), c.text)
            << c.index;
}
} // namespace rvl
