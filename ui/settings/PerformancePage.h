#pragma once

#include "plugins/HostSummaries.h"
#include "ui/settings/SettingsContext.h"
#include "ui/settings/SettingsForm.h"

#include <utility>
#include <vector>

namespace rvl
{
struct AudioConfigurationStatus;

using MetricRows = std::vector<std::pair<juce::String, juce::String>>;

/** The Performance table from what the running audio path reports, labels in the interface
    language. */
MetricRows makePerformanceRows (const AudioConfigurationStatus& status, const TimingEstimate& timing,
                                const std::vector<HeavyPluginStats>& heavy);

/** "≈ n ms", n rounded to the nearest whole millisecond, halves to the even one. */
juce::String approximateMilliseconds (double ms);

/** The Auto latency switch and the read-only table of reported figures. [message thread] */
class PerformancePage : public SettingsForm,
                        private juce::Timer
{
public:
    explicit PerformancePage (SettingsContext& context);

    void refresh();
    void paint (juce::Graphics&) override;

    const MetricRows& getRows() const noexcept { return metrics; }

    juce::TextButton autoLatency;

private:
    void timerCallback() override { refresh(); }

    SettingsContext& context;
    MetricRows metrics;
};
} // namespace rvl
