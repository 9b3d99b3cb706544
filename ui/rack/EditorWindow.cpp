// Implementation notes: the window's content is a holder at least 320 x 180 pixels; the
// editor keeps its own size inside it, because a fixed-size native view that is stretched
// draws wrongly or not at all.
#include "ui/rack/EditorWindow.h"
#include "ui/look/ChildWindows.h"
#include "ui/look/WindowTitles.h"

namespace rvl
{
namespace
{
constexpr int minimumWidth = 320;
constexpr int minimumHeight = 180;

class EditorHolder : public juce::Component
{
public:
    explicit EditorHolder (juce::AudioProcessorEditor& e)
        : editor (e)
    {
        addAndMakeVisible (editor);
        fitToEditor();
    }

    void fitToEditor()
    {
        setSize (juce::jmax (minimumWidth, editor.getWidth()), juce::jmax (minimumHeight, editor.getHeight()));
    }

    void resized() override
    {
        if (editor.isResizable())
            editor.setBounds (getLocalBounds().withSizeKeepingCentre (juce::jmax (1, getWidth()), juce::jmax (1, getHeight())));
        else
            editor.setTopLeftPosition ((getWidth() - editor.getWidth()) / 2, (getHeight() - editor.getHeight()) / 2);
    }

    void childBoundsChanged (juce::Component* child) override
    {
        if (child == &editor && ! editor.isResizable())
            fitToEditor();
    }

private:
    juce::AudioProcessorEditor& editor;
};
} // namespace

std::unique_ptr<juce::AudioProcessorEditor> createPluginEditor (juce::AudioProcessor& instance)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    if (instance.hasEditor())
    {
        if (instance.getActiveEditor() != nullptr)
            return nullptr; // shown elsewhere: the lease rules out a second window
        editor.reset (instance.createEditorIfNeeded());
    }
    if (editor == nullptr)
        editor = std::make_unique<juce::GenericAudioProcessorEditor> (instance);
    return editor;
}

EditorWindow::EditorWindow (std::shared_ptr<VstHost::RackEditorLease> l, juce::Colour background)
    : juce::DocumentWindow (l != nullptr && l->instance != nullptr ? l->instance->getName() : juce::String ("Plugin"),
                            background, juce::DocumentWindow::closeButton | juce::DocumentWindow::minimiseButton | juce::DocumentWindow::maximiseButton,
                            true)
    , lease (std::move (l))
{
    keepShownTitle (*this, getName(), false);
}

EditorWindow::~EditorWindow()
{
    clearContentComponent();
    editor.reset();
    lease.reset();
}

void EditorWindow::showEditor (juce::WeakReference<juce::Component> anchor)
{
    setUsingNativeTitleBar (true);
    if (lease == nullptr || lease->instance == nullptr)
        return;
    editor = createPluginEditor (*lease->instance);
    if (editor == nullptr)
        return;
    auto holder = std::make_unique<EditorHolder> (*editor);
    editorHolder = holder.get();
    const bool resizable = editor->isResizable();
    setContentOwned (holder.release(), true);
    setResizable (resizable, false);

    // Transient for the window it was opened from; where this effect's editor was left,
    // else centred on that window, inside the work area.
    if (anchor.get() == nullptr)
        centreWithSize (getWidth(), getHeight());
    presentPlacedWindow (*this, anchor.get(), "Plug-in editor: " + getName());
}

void EditorWindow::closeButtonPressed()
{
    setVisible (false);
    editorHolder = nullptr;
    clearContentComponent();
    editor.reset();
    lease.reset();
}
} // namespace rvl
