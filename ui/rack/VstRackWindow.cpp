/*
 * Builds the dialog window around one VstRackPanel, which it owns as its content, and passes theme
 * changes and closing on to that panel. Rack mode 2 picks the Stream title and chain, while other
 * modes get the FX title and the voice chain. The look-and-feel is a member, so each window
 * carries its own palette.
 */
#include "ui/rack/VstRackWindow.h"

#include "plugins/VstChain.h"
#include "ui/look/WindowTitles.h"

namespace rvl
{
VstRackWindow::VstRackWindow (AudioEngine& engine, bool dark, std::function<void (int)> onChange, int rackMode,
                              std::shared_ptr<VstLibrary> library)
    : juce::DialogWindow (rackMode == 2 ? "Stream Effects" : "FX Chain / VST Rack", paletteFor (dark).window, true, true, 1.0f)
{
    lookAndFeel.applyPalette (dark);
    setLookAndFeel (&lookAndFeel);
    setUsingNativeTitleBar (true);
    keepShownTitle (*this, rackMode == 2 ? "Stream Effects" : "FX Chain / VST Rack");
    const int chain = rackMode == 2 ? streamChain : voiceChain;
    setContentOwned (new VstRackPanel (engine, dark, std::move (onChange), (VstRackPanel::Mode)juce::jlimit (0, 3, rackMode),
                                       std::move (library), chain),
                     true);
    setResizable (true, false);
    setResizeLimits (680, 540, 1500, 1200);
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto user = display != nullptr ? display->userArea : juce::Rectangle<int> (0, 0, 1280, 800);
    // A 1280 by 800 user area gives 820 by 736, from min (1256, 820) and 800 - 64.
    centreWithSize (std::min (user.getWidth() - 24, 820), juce::jlimit (540, 740, user.getHeight() - 64));
    setVisible (true);
}

VstRackWindow::~VstRackWindow()
{
    // The content goes first, while the look-and-feel it draws with still exists.
    clearContentComponent();
    setLookAndFeel (nullptr);
}

void VstRackWindow::setDarkTheme (bool dark)
{
    lookAndFeel.applyPalette (dark);
    setBackgroundColour (paletteFor (dark).window);
    if (auto* rack = getRack())
        rack->applyTheme (dark);
    sendLookAndFeelChange();
    repaint();
}

void VstRackWindow::closeButtonPressed()
{
    if (auto* rack = getRack())
    {
        rack->closeEditorWindows();
        rack->hidePluginBrowser();
    }
    setVisible (false);
}
} // namespace rvl
