#include "platform/ApplicationCapture.h"

#include <cerrno>

namespace rvl::platform
{
namespace
{
/** No per-application capture on this system: every target is reported as one that
    cannot be captured, so nothing is ever played twice or heard unverified. */
class UnavailableCapture final : public ApplicationCapture
{
public:
    explicit UnavailableCapture (ApplicationCaptureSink& s)
        : sink (s)
    {
    }

    void setTarget (const CaptureTarget& target) override
    {
        if (target.isEmpty())
        {
            sink.captureStatusChanged (captureIdle, 0);
            sink.routeClassified (routeUnavailable, {});
            return;
        }
        sink.captureStatusChanged (captureCouldNotStart, ENOSYS);
        sink.routeClassified (routeUnavailable, "Application capture is not available on this system.");
    }

    void setRouteContext (bool, const juce::String&, bool) override { }

private:
    ApplicationCaptureSink& sink;
};
} // namespace

std::unique_ptr<ApplicationCapture> createApplicationCapture (ApplicationCaptureSink& sink, bool)
{
    return std::make_unique<UnavailableCapture> (sink);
}
} // namespace rvl::platform
