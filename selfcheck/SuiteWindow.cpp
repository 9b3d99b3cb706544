/*
 * Builds a suite's engine and main window, hands out references to parts of the window and ticks
 * it until it is idle. The window reaches the engine through a raw pointer, so the engine is built
 * first and destroyed last. The lookups throw when a part or the whole window is absent, while the
 * state queries and settle() dereference the members and need a window that make() built and
 * reset() has not emptied.
 */
#include "selfcheck/SuiteWindow.h"

#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/SuiteFrame.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/ReturnsAndRack.h"

namespace rvl::selftest
{
// The special members are defined here because unique_ptr cannot delete a type that is only
// forward-declared, as both are in the header.
SuiteWindow::SuiteWindow() = default;
SuiteWindow::SuiteWindow (SuiteWindow&&) noexcept = default;
SuiteWindow& SuiteWindow::operator= (SuiteWindow&&) noexcept = default;
SuiteWindow::~SuiteWindow() { reset(); }

SuiteWindow SuiteWindow::make (const juce::File& reportFolder, const juce::String& vstFolder, const juce::String& settingsFile)
{
    SuiteWindow w;
    w.engine = makeSuiteEngine (true, reportFolder.getChildFile (vstFolder), false);
    w.main = std::make_unique<MainComponent> (w.engine.get(), false, reportFolder.getChildFile (settingsFile), true,
                                              makeIsolatedUserDataLocations (reportFolder));
    w.main->stopTimer();
    return w;
}

void SuiteWindow::reset()
{
    // The window goes first because it holds the engine's raw pointer; a second call finds both
    // pointers null and does nothing.
    main.reset();
    engine.reset();
}

ReturnsSection& SuiteWindow::returns() const
{
    auto* r = main != nullptr ? main->getReturnsAndRack().getReturnsSection() : nullptr;
    if (r == nullptr)
        throw std::runtime_error ("The main window has no Shared FX Returns section");
    return *r;
}

CapturedAppsSection& SuiteWindow::apps() const
{
    auto* a = main != nullptr ? main->getCapturedApps() : nullptr;
    if (a == nullptr)
        throw std::runtime_error ("The main window has no captured-application section");
    return *a;
}

juce::Component* SuiteWindow::findControl (const juce::String& id) const { return main != nullptr ? main->findControl (id) : nullptr; }

juce::Viewport& SuiteWindow::viewportOf (juce::Component& scrolled)
{
    auto* v = scrolled.findParentComponentOfClass<juce::Viewport>();
    if (v == nullptr)
        throw std::runtime_error (("The main window's " + scrolled.getComponentID() + " lies in no viewport").toStdString());
    return *v;
}

bool SuiteWindow::isRestoreInProgress() const
{
    const auto& state = main->getProjectSession().getProjectState();
    return state.pendingProject != nullptr || state.stagedLoadActive;
}

bool SuiteWindow::isMicrophoneHeld() const { return isStatusHeld (engine->getStatus()); }

SettleOutcome SuiteWindow::settle (int maxTicks, double pumpMs, const PumpPolicy& pump, const std::function<bool()>& more)
{
    return tickUntilSettled (
        [this]
        {
            main->timerCallback();
        },
        [this, &more]
        {
            // more is asked last, only once the window itself is idle; an empty function counts as
            // satisfied.
            return ! isRestoreInProgress() && ! main->getReturnsAndRack().isDocumentOperationPending() && ! main->getStatusCopy().busy && (! more || more());
        },
        maxTicks, pumpMs, pump);
}
} // namespace rvl::selftest
