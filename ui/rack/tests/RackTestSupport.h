/*
 * Supplies the fixture for rack tests: an engine whose VST data sits in a temporary folder, a
 * helper that puts fixture effects into a chain, and racks placed on the desktop. A test fills its
 * chains first and then calls makeRack, which ends by refreshing the rack from its chain.
 * Snapshots can be saved as PNG files below the working directory.
 */
#pragma once

#include "engine/AudioEngine.h"
#include "plugins/tests/FixturePlugins.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/rack/VstRackPanel.h"

namespace rvl::test
{
/** An engine without devices on a private VST data folder, and racks shown on screen. */
class RackTest : public UiTest
{
protected:
    RackTest()
    {
        folder = juce::File::createTempFile ("rvl-rack");
        folder.createDirectory();
        engine = std::make_unique<AudioEngine> (false, true, "rack-test", folder.getChildFile ("Vst").getFullPathName(), false);
    }

    ~RackTest() override
    {
        // The engine goes first, so that it no longer uses the folder when that is deleted.
        engine.reset();
        folder.deleteRecursively();
    }

    VstHost& host() { return engine->getVstHost(); }

    void add (int chain, const juce::String& fixture)
    {
        const auto r = host().addEffect (chain, describeFixture (fixture), {});
        // A failure returns from this helper only; the calling test is marked failed but runs on.
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    }

    /** A rack in a window of its own, so that it is showing. */
    std::unique_ptr<VstRackPanel> makeRack (VstRackPanel::Mode mode, int chain = 0, int w = 800, int h = 700,
                                            std::shared_ptr<VstLibrary> lib = {})
    {
        auto rack = std::make_unique<VstRackPanel> (*engine, true, nullptr, mode, std::move (lib), chain);
        rack->setSize (w, h);
        rack->addToDesktop (0);
        rack->setVisible (true);
        rack->refreshChain();
        return rack;
    }

    static juce::Image render (juce::Component& c)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }

    static void savePng (const juce::Image& image, const juce::String& name)
    {
        auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("screenshots").getChildFile (name);
        file.getParentDirectory().createDirectory();
        // FileOutputStream appends to an existing file, so an old picture has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    juce::File folder;
    std::unique_ptr<AudioEngine> engine;
};
} // namespace rvl::test
