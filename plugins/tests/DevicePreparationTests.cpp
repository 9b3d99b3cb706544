#include "plugins/tests/HostTestSupport.h"

#include <vector>

using namespace rvl;

namespace
{
class DevicePreparation : public rvl::test::HostTest
{
protected:
    /** Renders a few blocks of 1.0 through the Stream chain; the last sample of the left side. */
    float renderStream()
    {
        std::vector<float> l (256), r (256);
        for (int block = 0; block < 4; ++block)
        {
            std::fill (l.begin(), l.end(), 1.0f);
            std::fill (r.begin(), r.end(), 1.0f);
            host->processChain (streamChain, l.data(), r.data(), 256);
        }
        return l.back();
    }
};
} // namespace

TEST_F (DevicePreparation, aPluginThatThrowsWhilePreparingLeavesAudioStoppedAndIsReportedOnce)
{
    add (streamChain, "RvlGain");
    add (streamChain, "RvlFailPrepare"); // its load was its one good preparation
    auto& gain = node (streamChain, 0);
    const auto processedBefore = gain.processCount.load();

    EXPECT_FALSE (host->prepareToPlay (48000.0, 256));
    EXPECT_EQ (host->getPrepareState(), 2);
    EXPECT_TRUE (host->isPaused());
    EXPECT_FALSE (host->arePluginsEnabled());
    EXPECT_FLOAT_EQ (renderStream(), 1.0f) << "nothing runs on a half-prepared chain";
    EXPECT_EQ (gain.processCount.load(), processedBefore);

    host->setStatusText ("Ready");
    host->serviceDeferredWork();
    EXPECT_EQ (host->getStatusText(), "Plugin preparation failed; audio remains stopped");
    EXPECT_EQ (host->getPrepareState(), 0);
    host->setStatusText ("Ready");
    host->serviceDeferredWork();
    EXPECT_EQ (host->getStatusText(), "Ready") << "shown once";

    // The chain mutex was released: the user can take the plug-in out and start again.
    ASSERT_TRUE (host->removeEffect (streamChain, 1).wasOk());
    prepareAndRelease();
    EXPECT_EQ (host->getPrepareState(), 0);
    EXPECT_FALSE (host->isPaused());
    EXPECT_TRUE (host->arePluginsEnabled());
    EXPECT_NEAR (renderStream(), 0.5f, 1.0e-6f);
    host->serviceDeferredWork();
    EXPECT_EQ (host->getStatusText(), "Ready");
}
