// The send-layout phases of the send controls, the legacy application send and the project round trip.

#include "selfcheck/SendLayoutSuite.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/ReturnsAndRack.h"

namespace rvl::sendlayout
{
// Covers the voice, BGM and Sound rows and stops at the first visible one.
bool SendLayoutSuite::sendRowsAllHidden (const Window& w) const
{
    for (int r = 0; r < 3; ++r)
        if (row (w, r).isVisible())
            return false;
    return true;
}

// Calls the handler directly instead of triggerClick, so the Return has been requested before the
// refresh and the caller can read the new order straight away. The button must have a handler,
// because calling an empty std::function throws.
void SendLayoutSuite::clickAdd (Window& w)
{
    auto& add = addButton (w);
    add.onClick();
    w.main->getReturnsAndRack().refreshReturnStrips();
}

// Takes the route a user would: finds the button by its title, clicks it and confirms the dialog.
// A missing button or dialog is logged and then thrown, since the steps after it could not work.
void SendLayoutSuite::removeReturnThroughUi (Window& w, int slot)
{
    juce::Button* remove = nullptr;
    auto& strip = w.returns().getStrip (slot);
    for (auto* child : strip.getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && remove == nullptr && b->getTitle() == "Remove Return")
            remove = b;
    log.record ("Real Remove action exists", remove != nullptr);
    if (remove == nullptr)
        throw std::runtime_error ("Real Remove action exists");
    // triggerClick only posts the click, so the message loop has to run before the dialog can
    // exist.
    remove->triggerClick();
    run.pump (20);
    auto* confirmation = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    log.record ("Remove confirmation exists", confirmation != nullptr);
    if (confirmation == nullptr)
        throw std::runtime_error ("Remove confirmation exists");
    // Closes the dialog with result 1, the confirming answer. JUCE delivers modal results through
    // the message loop as well, hence the second pump before the strips are refreshed.
    confirmation->exitModalState (1);
    run.pump (30);
    w.main->getReturnsAndRack().refreshReturnStrips();
}

// Builds up four Returns, edits their sends through the real knobs, then removes and recreates one
// in the middle. The rule behind it is that a slot number stays with its Return: position in the
// order may change, the slot may not.
void SendLayoutSuite::sendControls()
{
    auto& engine = *ui.engine;
    selftest::requireCheck (log, "Zero Returns has no source Send knobs", sendRowsAllHidden (ui));

    for (int i = 1; i <= 4; ++i)
    {
        const int before = ui.micFader().getHeight();
        clickAdd (ui);
        const auto& order = ui.returns().getOrder();
        // Starting from none, the Adds must hand out slots 0, 1, 2 and 3 in turn, each at the end
        // of the order.
        selftest::requireCheck (log, "Add creates exactly one stable slot", (int)order.size() == i && order.back() == i - 1);
        log.record ("Adding Send rows never shortens faders", ui.micFader().getHeight() >= before);
        for (int r = 0; r < 3; ++r)
        {
            auto& knob = row (ui, r).getCell (i - 1).knob;
            // The knob works in linear gain, so the value 0 stands for minus infinity dB;
            // double-click has to return to the same value.
            log.record ("New Send starts at minus infinity",
                        knob.getValue() == 0.0 && knob.getDoubleClickReturnValue() == 0.0 && knob.getTooltip().contains ("dB"));
        }
    }

    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k)
        {
            // Values run from 0.1 to 0.6 and differ by 0.1 between neighbouring Returns and rows,
            // so a knob bound to the next slot or row would be noticed. For row 1 and Return 2 the
            // value is 0.4.
            const float value = (float)(k + r + 1) * 0.1f;
            row (ui, r).getCell (k).knob.setValue (value, juce::sendNotificationSync);
            log.record ("Source knob writes only its actual stable Return parameter",
                        std::abs (levelOf (sourceSend (engine, r, k)) - value) < 1.0e-4f);
        }

    auto& vocalToA = sourceSend (engine, vocalRow, 0);
    auto& vocalKnobA = row (ui, vocalRow).getCell (0).knob;
    // The send is switched off before the edit, to show that a new gain does not switch it on
    // again.
    setOff (vocalToA, true);
    ui.main->getReturnsAndRack().refreshReturnStrips();
    vocalKnobA.setValue (0.3712, juce::sendNotificationSync);
    // A gain of 0.3712 is about -8.608 dB. Asking for six decimals in the tooltip shows that it is
    // made from the unrounded value.
    const auto exactDb = juce::String (20.0f * std::log10 (0.3712f), 6);
    log.record ("Gain edit preserves the stored disabled state and exact dB tooltip",
                isOff (vocalToA) && vocalKnobA.getTooltip().contains (exactDb), vocalKnobA.getTooltip());

    row (ui, vocalRow).getCell (0).button.onClick();
    log.record ("A label toggles only this send without changing its gain", ! isOff (vocalToA) && nearlyEqual (levelOf (vocalToA), 0.3712f));

    const auto now = juce::Time::currentTimeMillis();
    // A hand-made event with a click count of 2, passed straight to the slider, so the test
    // depends on neither the real mouse nor its timing.
    const juce::MouseEvent doubleClick (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f,
                                        0.0f, &vocalKnobA, &vocalKnobA, juce::Time (now), {}, juce::Time (now), 2, false);
    vocalKnobA.mouseDoubleClick (doubleClick);
    log.record ("Actual JUCE double-click resets the Send to silence", levelOf (vocalToA) == 0.0f);

    // The double-click left the send at zero, so it needs a new value before the Home key has
    // anything to reset.
    vocalKnobA.setValue (0.4, juce::sendNotificationSync);
    vocalKnobA.keyPressed (juce::KeyPress (juce::KeyPress::homeKey));
    log.record ("Keyboard Home resets only the focused Send",
                levelOf (vocalToA) == 0.0f && levelOf (sourceSend (engine, vocalRow, 2)) > 0.0f);

    // Remembers both levels before the removal, as the checks below compare them exactly.
    const auto vocalC = levelOf (sourceSend (engine, vocalRow, 2)), vocalD = levelOf (sourceSend (engine, vocalRow, 3));
    removeReturnThroughUi (ui, 1);
    auto& vocal = row (ui, vocalRow);
    // The shown slots must be 0, 2, 3 with the hidden cell 1 left as a gap. If the slots closed
    // up, C would move to 1 and its knob would write to another Return.
    log.record ("Removing B leaves C and D labels and values bound to their original slots",
                vocal.getShownSlots() == std::vector<int> { 0, 2, 3 } && ! vocal.getCell (1).knob.isVisible()
                    && vocal.getCell (2).button.getButtonText() == "C" && levelOf (sourceSend (engine, vocalRow, 2)) == vocalC
                    && levelOf (sourceSend (engine, vocalRow, 3)) == vocalD);

    vocal.getCell (2).knob.setValue (0.63, juce::sendNotificationSync);
    log.record ("Editing C after deleting B cannot write B or D",
                nearlyEqual (levelOf (sourceSend (engine, vocalRow, 2)), 0.63f) && levelOf (sourceSend (engine, vocalRow, 3)) == vocalD);

    clickAdd (ui);
    // Add reuses the free slot 1 but places it last in the order. Its voice send had a level
    // before the removal, so zero here shows that the old value did not come back.
    log.record ("Recreated B is silent without stealing C state",
                vocal.getShownSlots() == std::vector<int> { 0, 2, 3, 1 } && levelOf (sourceSend (engine, vocalRow, 1)) == 0.0f
                    && nearlyEqual (levelOf (sourceSend (engine, vocalRow, 2)), 0.63f));
}

// Leaves application send 0 of Return 0 at gain 0.37 and switched off. The project round trip and
// the end of the layout matrix look for exactly this state, so a change here must be made there
// too.
void SendLayoutSuite::legacyApplicationSend()
{
    auto& engine = *ui.engine;
    selftest::requireCheck (log, "Synthetic application selection", engine.setApplicationSource (0, legacyPlayer(), nullptr));
    ui.apps().setSlotsForTest ({ legacyPlayer(), {}, {}, {} });
    // The Return remembers the send as the window does when an application leaves it.
    auto& appSend = engine.getReturnLane (0).appSend[0].getWord();
    storeGain (appSend, 0.37f);
    setOff (appSend, true);
    ui.main->getReturnsAndRack().rememberAppReturnSends (0, legacyPlayerPath);
    ui.apps().refreshAppMusicControls();
    ui.main->getReturnsAndRack().refreshReturnStrips();
    log.record ("Legacy app send has a visible safe compatibility indication", ui.returns().getLegacyLabel().isVisible());
}

// Checks the saved file twice: decoded on its own, and then loaded back into the window through
// the normal open path.
void SendLayoutSuite::sendsProjectRoundTrip()
{
    auto& engine = *ui.engine;
    ProjectDocument captured;
    selftest::requireCheck (log, "Capture Returns without codec changes", ui.main->getReturnsAndRack().captureSharedReturns (captured).wasOk());
    const auto file = folder.getChildFile ("sends.rvlp");
    selftest::requireCheck (log, "Save project through production path", ui.main->getProjectSession().saveProjectTo (file, false, false).wasOk());

    ExclusiveProjectDocument decoded;
    decoded.preset = UnifiedVocalPreset();
    decoded.preset.name = "New Vocal Preset";
    decoded.preset.payload = VocalProcessingPayload();
    const bool loaded = loadExclusiveProjectFile (file, decoded).wasOk();
    const auto& returns = decoded.sharedReturns;
    // The tests for empty lists come before the front() calls and guard them, so a file without
    // Returns or sends fails the check instead of reading past an empty list.
    selftest::requireCheck (log, "Production project decoder preserves disabled legacy send",
                            loaded && ! returns.empty() && ! returns.front().sends.empty() && returns.front().sends.front().gain == 0.37f
                                && ! returns.front().sends.front().on);

    // Makes the saved fingerprint equal to the current state, so a comparison of the two finds no
    // unsaved edits when the file is opened.
    ui.main->getProjectSession().getProjectState().savedFingerprint = ui.main->getProjectSession().buildStateFingerprint();
    ui.main->getProjectSession().openProjectFile (file);
    // Opening does not finish within the call; the window has to settle before its lanes can be
    // compared with the file.
    settle (ui);
    selftest::requireCheck (log, "Production load settles", ui.main->getProjectSession().getProjectState().pendingProject == nullptr && ! ui.isRestoreInProgress());

    // The counts must agree first, and the loop ends at the first mismatch, so a later match
    // cannot overwrite a failure. The Return at position j in the file is expected in slot j.
    bool kept = ui.returns().getOrder().size() == returns.size();
    for (size_t j = 0; kept && j < returns.size(); ++j)
    {
        auto& lane = engine.getReturnLane ((int)j);
        kept = std::abs (lane.vocalSend.load().level - returns[j].vocal) < tolerance
               && std::abs (lane.padsSend.load().level - returns[j].sounds) < tolerance
               && std::abs (lane.musicSend.load().level - returns[j].bgm) < tolerance
               && ui.returns().getSettings ((int)j).name == returns[j].name;
    }
    auto& appSend = engine.getReturnLane (0).appSend[0].getWord();
    log.record ("Send values travel with their Return chain on existing-format save/load",
                kept && isOff (appSend) && levelOf (appSend) == 0.37f);
}
} // namespace rvl::sendlayout
