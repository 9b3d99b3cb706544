// The main window itself: the desktop window around it.

#include "ui/main/MainWindow.h"

#include "engine/AudioEngine.h"
#include "ui/look/WindowTitles.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainWindowGeometry.h"
#include "ui/main/ProjectSession.h"

namespace rvl
{
// The last base argument keeps the window off the desktop until the end of the constructor.
// Without a restoreStartup value, the start-up configuration is restored unless the microphone is
// synthetic.
MainWindow::MainWindow (AudioEngine& engine, const UserDataLocations& locations, std::optional<bool> restoreStartup)
    : juce::DocumentWindow (engine.isSyntheticMicrophone() ? "Ravelinthorpe - Synthetic UI test" : "Ravelinthorpe",
                            paletteFor (true).window, juce::DocumentWindow::allButtons, false)
{
    setUsingNativeTitleBar (true);
    keepShownTitle (*this, getName(), false);
    auto* content = new MainComponent (&engine, false, {}, restoreStartup.value_or (! engine.isSyntheticMicrophone()),
                                       locations);
    // The window owns the content from here on and takes its size.
    setContentOwned (content, true);
    setResizable (true, false);

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* primary = displays.getPrimaryDisplay();
    const auto usable = primary != nullptr ? mainwindow::usableArea (primary->userArea) : mainwindow::fallbackUsableArea();
    const auto limits = mainwindow::limitsFor (usable);
    setResizeLimits (limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight);

    const auto user = primary != nullptr ? primary->userArea : mainwindow::fallbackUsableArea();
    setBounds (mainwindow::openingBounds (user, usable, content->getPreferredWidth(), content->getPreferredHeight()));

    // The baseline for growToPreferredSize, stored before the callback is set, so the first call
    // measures growth from the opening size.
    lastPreferredWidth = content->getPreferredWidth();
    lastPreferredHeight = content->getPreferredHeight();
    rememberedHeight = getHeight();
    content->onPreferredSizeMayHaveChanged = [this]
    {
        const auto& c = getMainComponent();
        growToPreferredSize (c.getPreferredWidth(), c.getPreferredHeight());
    };
    // One native window, made only now that its style and size are final: every style change
    // of a window already on the desktop replaces its native window.
    addToDesktop();
    setVisible (true);
}

// Clearing the content here destroys it while this class's members still exist; the base class
// would do it only after they are gone.
MainWindow::~MainWindow()
{
    // The content saves the settings as it goes; it must still see its window's engine.
    clearContentComponent();
}

void MainWindow::closeButtonPressed()
{
    // The button only asks the application to quit; the window itself stays open here.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

bool MainWindow::requestClose (bool askUser)
{
    // Both ways end in the same requestClose, whose answer is returned; closeWithoutAsking must
    // come before it.
    if (! askUser)
        getMainComponent().getProjectSession().closeWithoutAsking();
    return getMainComponent().getProjectSession().requestClose();
}

AudioConfigurationController* MainWindow::beginShutdown()
{
    return getMainComponent().beginShutdown();
}

MainComponent& MainWindow::getMainComponent() const
{
    // Valid from setContentOwned until the destructor clears the content, as the constructor sets
    // no other type.
    return *static_cast<MainComponent*> (getContentComponent());
}

juce::Rectangle<int> MainWindow::usableAreaAround (juce::Rectangle<int> bounds) const
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds))
        return mainwindow::usableArea (display->userArea);
    return mainwindow::fallbackUsableArea();
}

// Grows the window by the change in preferred size, not to that size: from 1200 x 800 to 1200 x
// 860 it asks for 0 and 60 more. The baseline moves before the early return, so growth that
// arrives while the window is full screen or minimised is not made up later, and a smaller
// preferred size leaves the window alone but lowers the baseline.
void MainWindow::growToPreferredSize (int preferredWidth, int preferredHeight)
{
    const int widthGrowth = preferredWidth - lastPreferredWidth;
    const int heightGrowth = preferredHeight - lastPreferredHeight;
    lastPreferredWidth = preferredWidth;
    lastPreferredHeight = preferredHeight;
    if ((widthGrowth <= 0 && heightGrowth <= 0) || isFullScreen() || isMinimised())
        return;

    const auto grown = mainwindow::grownBounds (getBounds(), usableAreaAround (getBounds()), widthGrowth, heightGrowth,
                                                rememberedHeight);
    if (! grown.has_value())
        return;
    const bool heightChanged = grown->getHeight() != getHeight();
    setBounds (*grown);
    // Read back after setBounds, so it is the height the window really got. Growth in width alone
    // keeps the earlier value.
    if (heightChanged)
        rememberedHeight = getHeight();
}
} // namespace rvl
