#pragma once

#include "dsp/PackedFields.h"
#include "engine/AudioEngine.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/vocalfx/VocalFxPanel.h"

#include <memory>

namespace rvl::test
{
/** An engine without a device on a private folder, in Built-in processing unless a test
    asks for another mode, and the panel a test builds over it. */
class VocalPanelTest : public UiTest
{
public:
    VocalPanelTest()
    {
        folder = juce::File::createTempFile ("rvl-panel");
        folder.createDirectory();
        engine = std::make_unique<AudioEngine> (false, false, "panel-test", folder.getChildFile ("Vst").getFullPathName(), false);
    }

    ~VocalPanelTest() override
    {
        panel.reset();
        engine.reset();
        folder.deleteRecursively();
    }

    /** The engine's requested mode: 0 Legacy Combined, 1 Built-in, 2 VST3. */
    void setMode (std::uint32_t mode) { ASSERT_TRUE (engine->activateVocalWhileStopped (mode, nullptr).wasOk()); }

    VocalFxPanel& build (int workflow, bool protection = false)
    {
        panel = std::make_unique<VocalFxPanel> (*engine, true, protection, nullptr, workflow);
        return *panel;
    }

    VocalControls& controls() { return engine->getVocalProcessor().controls; }
    VocalSettings settings() { return readHostSettingsWord (controls()); }
    VocalDetailSettings details() { return getVocalDetailSettings (controls()); }
    std::uint64_t word (std::size_t position) { return controls().published.words[position].load(); }
    void enable (std::size_t position) { controls().published.words[position].fetch_or (packed::bit (63)); }
    void refresh() { panel->timerCallback(); }

    juce::File folder;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<VocalFxPanel> panel;
};
} // namespace rvl::test
