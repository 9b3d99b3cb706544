#pragma once

#include "engine/AudioEngine.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/vocalfx/FxEditor.h"
#include "ui/vocalfx/WarmthPage.h"

#include <memory>

namespace rvl::test
{
constexpr std::uint32_t legacyCombinedMode = 0, builtInMode = 1;

/** An engine without a device on a private folder and an editor shown on the desktop, on
    the Warmth page, with a clock the test moves. */
class EditorTest : public UiTest
{
protected:
    EditorTest()
    {
        folder = juce::File::createTempFile ("rvl-fxed");
        folder.createDirectory();
        engine = std::make_unique<AudioEngine> (false, false, "fxed-test", folder.getChildFile ("Vst").getFullPathName(), false);
    }

    ~EditorTest() override
    {
        editor.reset();
        engine.reset();
        folder.deleteRecursively();
    }

    /** Built-in mode (or the engine's own Legacy Combined), then the editor. */
    void open (bool builtIn = true)
    {
        if (builtIn)
        {
            ASSERT_TRUE (engine->activateVocalWhileStopped (builtInMode, nullptr).wasOk());
        }
        editor = std::make_unique<FxEditor> (*engine, laf);
        editor->setClock ([this]
                          {
                              return nowMs;
                          });
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->setShown (true);
        warmth = dynamic_cast<WarmthPage*> (editor->findPage (7));
        ASSERT_NE (warmth, nullptr);
        editor->showPage (warmth);
    }

    VocalProcessor& processor() { return engine->getVocalProcessor(); }
    VocalControls& controls() { return processor().controls; }
    std::uint64_t warmthWord() { return controls().published.words[PublishedVoiceFx::warmthPosition].load(); }
    fx2::WarmthState warmthState() { return decodeWarmthWord (warmthWord()); }

    /** A knob step as the user makes it: the arrow key reports the gesture, then steps. */
    void nudge (int knob, bool up = true)
    {
        auto& k = warmth->cell (knob).knob;
        ASSERT_TRUE (k.keyPressed (juce::KeyPress (up ? juce::KeyPress::upKey : juce::KeyPress::downKey)));
    }

    juce::File folder;
    std::unique_ptr<AudioEngine> engine;
    VelquistLookAndFeel laf;
    std::unique_ptr<FxEditor> editor;
    WarmthPage* warmth = nullptr;
    double nowMs = 1000.0;
};
} // namespace rvl::test
