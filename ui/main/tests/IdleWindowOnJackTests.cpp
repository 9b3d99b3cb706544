#include "ui/main/tests/LiveWindowOnJack.h"
#include "ui/main/tests/PrivateDesktop.h"

#include <gtest/gtest.h>

#include <functional>

namespace rvl
{
namespace
{
/** Counts the window's paints and the areas they covered: the window draws through it. */
struct PaintRecorder final : juce::ImageEffectFilter
{
    int paints = 0;
    juce::RectangleList<int> areas;

    void applyEffect (juce::Image& image, juce::Graphics& g, float scale, float alpha) override
    {
        ++paints;
        areas.addWithoutMerging ((g.getClipBounds().toFloat() / scale).getSmallestIntegerContainer());
        g.setOpacity (alpha);
        g.drawImageAt (image, 0, 0);
    }
    void reset()
    {
        paints = 0;
        areas.clear();
    }
};

/** The live window under a window manager, with audio running on the JACK dummy server and
    the synthetic microphone moving its meter. */
struct IdleWindowOnJack : test::LiveWindowOnJackFixture
{
    test::PrivateDesktop desktop;
    PaintRecorder recorder;

    void SetUp() override
    {
        if (! test::PrivateDesktop::isInstalled())
            GTEST_SKIP() << "Xvfb, openbox or xprop missing; scripts/install-deps installs them";
        ASSERT_TRUE (desktop.start()) << "private desktop did not start";
        LiveWindowOnJackFixture::SetUp();
    }
    /** The component under the middle of an area, for a failure's message. */
    juce::String describe (juce::Rectangle<int> area) const
    {
        juce::String path;
        std::function<void (juce::Component&)> walk = [&] (juce::Component& k)
        {
            for (auto* child : k.getChildren())
            {
                const auto b = main->getLocalArea (child, child->getLocalBounds());
                if (child->isShowing() && b.intersects (area) && ! b.contains (area))
                    path << "[" << child->getComponentID() << "/" << child->getName() << "/" << typeid (*child).name() << " " << b.toString() << "] ";
                walk (*child);
            }
        };
        walk (*main);
        auto* c = main->getComponentAt (area.getCentre());
        for (; c != nullptr && c != main.get(); c = c->getParentComponent())
            path << (c->getComponentID().isNotEmpty() ? c->getComponentID() : c->getName()) << "<" << typeid (*c).name() << "> ";
        return path;
    }
    void TearDown() override
    {
        if (main != nullptr)
            main->setComponentEffect (nullptr);
        LiveWindowOnJackFixture::TearDown();
    }
};
} // namespace

TEST_F (IdleWindowOnJack, withAudioRunningOnlyTheMetersRepaintAndAMinimisedWindowPaintsNothing)
{
    ASSERT_TRUE (startAudio()) << main->getStatusText();
    main->setComponentEffect (&recorder);
    auto* peer = main->getPeer();
    ASSERT_NE (peer, nullptr);
    // The microphone's level steps every 100 ms, so its meter has something to show.
    const auto pumpWithMovingMic = [this] (int ms)
    {
        for (int step = 0; step * 100 < ms; ++step)
        {
            engine->setSyntheticToneLevel (step % 2 == 0 ? 0.5f : 0.1f);
            test::pumpFor (100);
        }
    };
    juce::RectangleList<int> meters;
    for (int i = 0; i < 6; ++i)
        if (meter (i).isShowing())
            meters.add (main->getLocalArea (&meter (i), meter (i).getLocalBounds()));
    for (auto* child : main->getChildren())
        if (child->getComponentID().startsWith ("peak") && child->isShowing())
            meters.add (child->getBounds());

    // Shown, with nothing else changing: nothing but the meters is drawn again.
    pumpWithMovingMic (1000);
    recorder.reset();
    pumpWithMovingMic (2000);
    EXPECT_GT (recorder.paints, 10) << "the microphone's meter moves";
    for (const auto& area : recorder.areas)
        EXPECT_TRUE (meters.containsRectangle (area)) << "painted outside the meters: " << area.toString() << " ("
                                                      << describe (area) << ")";

    // Minimised: no paint at all while the meter's signal goes on.
    peer->setMinimised (true);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return peer->isMinimised() && main->isWindowHidden();
                                  },
                                  5000));
    pumpWithMovingMic (300);
    recorder.reset();
    pumpWithMovingMic (2000);
    EXPECT_EQ (recorder.paints, 0) << [&]
    {
        juce::String all;
        for (const auto& area : recorder.areas)
            all << area.toString() << " (" << describe (area) << "); ";
        return all;
    }();

    // Back on the screen, the meters move again.
    peer->setMinimised (false);
    for (int i = 0; i < 100 && main->isWindowHidden(); ++i)
        pumpWithMovingMic (100);
    ASSERT_FALSE (main->isWindowHidden());
    recorder.reset();
    pumpWithMovingMic (1000);
    EXPECT_GT (recorder.paints, 3) << "meter paints after the window came back";
}
} // namespace rvl
