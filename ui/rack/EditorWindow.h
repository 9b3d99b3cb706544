#pragma once

#include "plugins/EditorLease.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace rvl
{
/** The effect's own editor, or a generic parameter editor when it offers none; the caller
    owns the result. [message thread] */
std::unique_ptr<juce::AudioProcessorEditor> createPluginEditor (juce::AudioProcessor& instance);

/** A top-level window showing one effect's editor while it holds that effect's editor
    lease; the lease ends with the window's content. [message thread] */
class EditorWindow : public juce::DocumentWindow
{
public:
    EditorWindow (std::shared_ptr<VstHost::RackEditorLease> lease, juce::Colour background);
    ~EditorWindow() override;

    /** Builds the editor and shows the window in front, transient for anchor's window and
        centred on it inside the work area. */
    void showEditor (juce::WeakReference<juce::Component> anchor);
    void closeButtonPressed() override;

    bool holdsLease() const noexcept { return lease != nullptr; }
    /** The editor's own size inside the window: it is never stretched to the window. */
    juce::Component* getEditorComponent() const noexcept { return editorHolder != nullptr ? editor.get() : nullptr; }

private:
    std::shared_ptr<VstHost::RackEditorLease> lease;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Component* editorHolder = nullptr;
};
} // namespace rvl
