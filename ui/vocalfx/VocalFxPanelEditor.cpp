// The effects editor window that the Built-in panel opens: created on first use, kept
// hidden when closed, docked into the owner's host area while it gives one.

#include "ui/look/ChildWindows.h"
#include "ui/vocalfx/VocalFxPanel.h"

namespace rvl
{
// Opening starts from a clean detail view: selection, detail rows and tone mode are reset and laid
// out before the window appears.
void VocalFxPanel::openEffectsEditor (int stageId)
{
    if (protectionOnly || knobPanel == nullptr || ! canEdit())
        return;
    selectedStage = -1;
    detailRows = 0;
    toneMode = 0;
    resized();

    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // Focus is remembered only when it lies inside this panel, so opening again from elsewhere
    // keeps the earlier target.
    if (focused != nullptr && isParentOf (focused))
        focusMemory = focused;

    const bool fresh = editorWindow == nullptr;
    if (fresh)
    {
        editorWindow = std::make_unique<FxEditorWindow> (engine, lookAndFeel, this);
        // The callbacks are wired once, with the window, and capture this panel. Closing hides the
        // window, so its state survives until the next open.
        editorWindow->onClose = [this]
        {
            editorWindow->setVisible (false);
            if (auto* c = focusMemory.getComponent(); c != nullptr && c->isShowing() && c->isEnabled())
                c->grabKeyboardFocus();
        };
        editorWindow->getEditor().onOpenStage = [this] (int stage)
        {
            selectStage (stage);
        };
    }
    auto& editor = editorWindow->getEditor();
    if (auto* page = editor.findPage (stageId))
        editor.showPage (page);
    // Docking is settled before the window is shown, because isOnDesktop() below picks between
    // placing a floating window and just making it visible.
    updateDetachedEditor();
    if (editorWindow->isOnDesktop())
        presentPlacedWindow (*editorWindow, this, "Effects editor");
    else
        editorWindow->setVisible (true);
}

void VocalFxPanel::updateDetachedEditor()
{
    if (editorWindow == nullptr || editorHost == nullptr || ! dockArea)
        return;
    editorWindow->updateDocking (editorHost, dockArea());
}
} // namespace rvl
