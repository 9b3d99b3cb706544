// Commands on the whole shown chain: the chain menu, chain files, the plug-in browser and
// editor leases. Every asynchronous answer holds a weak reference to the rack and the token
// it was built for, and re-checks both before it acts.
#include "ui/rack/VstRackPanel.h"

#include "plugins/EditorLease.h"
#include "ui/rack/EditorWindow.h"
#include "ui/rack/PluginBrowser.h"

namespace rvl
{
// The order matters only for the last line: a chain that is neither voice, stream nor a return
// chain is named as an application insert.
juce::String VstRackPanel::chainNameForBrowser (int chain)
{
    if (chain == voiceChain)
        return "Voice";
    if (chain == streamChain)
        return "Stream";
    return isReturnChain (chain) ? "Shared FX" : "Application Insert FX";
}

// The ids must match the cases in handleChainMenuResult. Retry copies the enabled state of the
// retry button at the moment the menu is built.
juce::PopupMenu VstRackPanel::buildChainMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (1, "Save VST Chain...");
    menu.addItem (2, "Load VST Chain...");
    menu.addSeparator();
    menu.addItem (3, "Retry unavailable instances", retryButton.isEnabled());
    return menu;
}

void VstRackPanel::handleChainMenuResult (int result, RackChainToken token)
{
    // The menu answers later, when the panel may be hidden or show another chain; the choice is
    // then dropped. A dismissed menu gives 0 and matches no case below.
    if (! isShowing() || ! isShownChainToken (token))
        return;
    if (result == 1)
        chooseChainFile (true, token);
    else if (result == 2)
        chooseChainFile (false, token);
    else if (result == 3)
        retryUnavailable (token);
}

void VstRackPanel::showChainMenu (RackChainToken token)
{
    if (! isShownChainToken (token))
        return;
    juce::Component::SafePointer<VstRackPanel> self (this);
    buildChainMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&chainMenuButton),
                                    [self, token] (int result)
                                    {
                                        if (self != nullptr)
                                            self->handleChainMenuResult (result, token);
                                    });
}

void VstRackPanel::chooseChainFile (bool save, RackChainToken token)
{
    if (! isShownChainToken (token))
        return;
    // The chooser is a member because it must outlive this call: destroying it would end the
    // asynchronous dialog. Assigning a new one also destroys the previous chooser.
    fileChooser = std::make_unique<juce::FileChooser> (save ? "Save VST chain" : "Load VST chain",
                                                       engine.getVstHost().getDataFolder(), "*.xml", true, false, nullptr);
    const int chooserFlags = save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                        | juce::FileBrowserComponent::warnAboutOverwriting
                                  : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    juce::Component::SafePointer<VstRackPanel> self (this);
    fileChooser->launchAsync (chooserFlags, [self, save, token] (const juce::FileChooser& chooser)
                              {
                                  if (self != nullptr && self->isShowing())
                                      self->applyChainFile (save, chooser.getResult(), token);
                              });
}

void VstRackPanel::applyChainFile (bool save, const juce::File& file, RackChainToken token)
{
    // A cancelled dialog yields an empty File, so cancelling ends here without touching the chain
    // or the status text.
    if (file == juce::File() || ! isShownChainToken (token))
        return;
    auto& host = engine.getVstHost();
    const int chain = token.chain.chain;
    if (save)
    {
        // Saving leaves the editor windows open. Success and failure both put a status text on the
        // host and then refresh the view.
        const auto result = host.saveChainToFile (chain, file, &token.chain);
        host.setStatusText (result.failed() ? result.getErrorMessage() : juce::String ("Chain saved"));
        refreshChain();
        return;
    }
    // Editors are closed before the load, since it replaces the effects they belong to. The token
    // is checked again afterwards, so the load is dropped if the shown chain changed during the
    // closing.
    closeEditorWindows();
    if (! isShownChainToken (token))
        return;
    showResult (host.loadChainFromFile (chain, file, false, &token.chain), chain, true);
}

// Takes the token at the moment of the call, so the file applies to the chain shown now; without a
// valid token nothing happens.
void VstRackPanel::applyChainFileToShownChain (bool save, const juce::File& file)
{
    const auto token = getShownChainToken();
    if (token.valid)
        applyChainFile (save, file, token);
}

void VstRackPanel::hidePluginBrowser()
{
    // Without a pending target the browser's add callback refuses entries. The window itself is
    // kept, so showPluginBrowser can reuse it for the same token.
    pendingAddTarget.reset();
    if (browserWindow != nullptr)
        browserWindow->setVisible (false);
}

void VstRackPanel::showPluginBrowser (RackChainToken token)
{
    if (! isShownChainToken (token) || ! addButton.isEnabled())
        return;
    // An open browser is only brought forward; its pending target and contents stay as they are.
    if (browserWindow != nullptr && browserWindow->isVisible())
    {
        browserWindow->showAndFocus();
        return;
    }
    // A hidden window is reused only if it was built for an equal token. Otherwise it is rebuilt,
    // because the chain name is fixed when the browser is constructed.
    if (browserWindow == nullptr || ! browserTarget.has_value() || ! (*browserTarget == token))
    {
        browserWindow.reset();
        browserTarget = token;
        // The theme is recognised by its window colour: a match with the dark palette means dark.
        const bool dark = lookAndFeel.getPalette().window == darkPalette().window;
        juce::Component::SafePointer<VstRackPanel> self (this);
        auto* browser = new PluginBrowser (*library, dark, chainNameForBrowser (token.chain.chain), [self] (VstLibrary::Entry entry)
                                           {
                                               auto* panel = self.getComponent();
                                               // An add counts only while the panel and the browser
                                               // are both showing and a target is pending. The
                                               // target is read here, at the time of the add, and
                                               // not captured when the browser is built.
                                               if (panel == nullptr || ! panel->pendingAddTarget.has_value() || ! panel->isShowing()
                                                   || panel->browserWindow == nullptr || ! panel->browserWindow->isVisible())
                                                   return;
                                               panel->addLibraryEntry (std::move (entry), *panel->pendingAddTarget);
                                           });
        browserWindow = std::make_unique<PluginBrowserWindow> (browser, *this, lookAndFeel.getPalette().window);
        browserWindow->onClosed = [self]
        {
            if (self == nullptr)
                return;
            // Closing the window ends the pending add first; keyboard focus then returns to the
            // add button, but only if the panel is still on screen.
            self->pendingAddTarget.reset();
            if (self->isShowing())
                self->addButton.grabKeyboardFocus();
        };
    }
    // The target is set before the window appears, so it is in place for the first add.
    if (! browserWindow->isVisible())
        pendingAddTarget = token;
    browserWindow->showAndFocus();
}

void VstRackPanel::requestEditor (RackEffectToken token)
{
    juce::Component::SafePointer<VstRackPanel> self (this);
    // The chain and view generation are remembered here because the lease callback must tell
    // whether the panel still shows the view that asked for the editor.
    const int chain = getShownChain();
    const auto generation = viewGeneration;
    const auto background = lookAndFeel.getPalette().window;
    const auto result = engine.getVstHost().openEditorLease (
        token.token, [self, chain, generation, background] (std::shared_ptr<VstHost::RackEditorLease> lease)
        {
            if (self == nullptr)
                return;
            // The window takes over the lease. It stays a local until the check below passes; if
            // the panel is gone, disabled or has moved to another view, the window is destroyed
            // when the callback returns.
            auto window = std::make_unique<EditorWindow> (std::move (lease), background);
            window->showEditor (juce::WeakReference<juce::Component> (self.getComponent()));
            // Showing the editor runs the message loop's work: the panel may be gone after it.
            if (auto* panel = self.getComponent(); panel != nullptr && panel->viewGeneration == generation && panel->getShownChain() == chain && panel->isEnabled())
                panel->editorWindows.push_back (std::move (window));
        });
    // The weak pointer is tested again because the panel may have been destroyed during the call,
    // and showResult needs a live one.
    if (self != nullptr)
        showResult (result, chain, false);
}
} // namespace rvl
