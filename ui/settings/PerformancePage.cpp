/*
 * Turns the audio status, a timing estimate and the heavy plugin counters into label and value
 * text, and shows it under a form row that toggles automatic Stream latency. refresh() pulls fresh
 * values through the context, updates the toggle and swaps in the new rows when their text
 * differs; paint() draws only what was stored there. The engine, the controller and the timing
 * callback may each be absent, in which case default values take their place. The toggle's state
 * lives in the engine's stream alignment, so a click changes it there and then refreshes the page.
 */
#include "ui/settings/PerformancePage.h"

#include "engine/AudioConfigurationController.h"
#include "engine/AudioEngine.h"
#include "ui/look/MixerFader.h"
#include "ui/look/Translation.h"
#include "ui/look/UiText.h"
#include "ui/look/VelquistLookAndFeel.h"

#include <cmath>

namespace rvl
{
juce::String approximateMilliseconds (double ms)
{
    // Under the default rounding mode nearbyint sends halves to the even number, so 12.5 reads "≈
    // 12 ms" and 13.5 reads "≈ 14 ms".
    return juce::String::fromUTF8 ("≈ ") + juce::String ((juce::int64)std::nearbyint (ms)) + " ms";
}

MetricRows makePerformanceRows (const AudioConfigurationStatus& status, const TimingEstimate& t,
                                const std::vector<HeavyPluginStats>& heavy)
{
    const auto& run = status.runtime;
    // With the device closed, the rows that depend on it show "-" or "Stopped" instead of figures
    // left in the status.
    const auto running = run.deviceOpen;
    const juce::String none ("-");
    MetricRows rows;
    rows.emplace_back (pickLanguage ("Audio", "Âm thanh"),
                       running ? tr (backendShownName (status.applied.backend)) + ", "
                                     + juce::String ((juce::int64)std::llround (run.sampleRate)) + " Hz, "
                                     + tr (juce::String (run.actualBuffer) + " samples")
                               : pickLanguage ("Stopped", "Đang dừng"));
    // The plugin time is not part of this sum: input 5, output 7 and headphones 20 give "≈ 32 ms".
    rows.emplace_back (pickLanguage ("You hear yourself after", "Bạn nghe mình sau"),
                       running ? approximateMilliseconds (t.inputMs + t.outputMs + t.headphoneMs) : none);
    rows.emplace_back (pickLanguage ("Voice reaches Stream after", "Giọng tới Stream sau"),
                       running ? approximateMilliseconds (t.inputMs + t.processingMs + t.streamMs) : none);
    rows.emplace_back (pickLanguage ("Vocal plugins", "Plugin giọng"), running ? approximateMilliseconds (t.processingMs) : none);
    // Before the first callback there is no percentile to show, so the row keeps "-" rather than a
    // misleading 0.
    rows.emplace_back (pickLanguage ("Audio callback (99% below)", "Chu kỳ xử lý âm thanh (99% thấp hơn)"),
                       running && run.callbackCount != 0 ? juce::String ((juce::int64)std::llround (run.p99Us)) + " us" : none);
    // "-" means the count is unavailable, while 0 means none were reported.
    rows.emplace_back (pickLanguage ("Dropouts reported", "Số lần hụt tiếng"),
                       running && run.xrunsAvailable ? juce::String (run.xrunCount) : none);
    // Summed over all heavy plugins: two with 3 and 4 fallback blocks read "2, late blocks 7".
    // This row does not depend on the device being open.
    std::uint64_t late = 0;
    for (const auto& h : heavy)
        late += h.fallbackBlocks;
    rows.emplace_back (pickLanguage ("Heavy plugins on their own thread", "Plugin nặng chạy riêng"),
                       heavy.empty() ? juce::String ("0")
                                     : juce::String ((int)heavy.size()) + pickLanguage (", late blocks ", ", khối trễ ")
                                           + juce::String (late));
    return rows;
}

PerformancePage::PerformancePage (SettingsContext& c)
    : SettingsForm (c.lookAndFeel)
    , context (c)
{
    autoLatency.setWantsKeyboardFocus (true);
    autoLatency.onClick = [this]
    {
        if (context.engine != nullptr)
        {
            auto& alignment = context.engine->getStreamAlignment();
            alignment.setStreamAuto (! alignment.isAuto());
        }
        if (context.markProjectChanged)
            context.markProjectChanged();
        // Reads the state back from the engine, so the button shows what is really set.
        refresh();
    };
    addRow (
        autoLatency, []
        {
            return pickLanguage ("Auto latency (Beta)", "Tự chỉnh độ trễ (thử nghiệm)");
        },
        []
        {
            return pickLanguage ("Lets the app move Stream music so it lands with your voice. Headphones do not change.",
                                 "Cho ứng dụng dời nhạc trên Stream cho khớp giọng. Tai nghe không đổi.");
        },
        120);
    // Fills the toggle and the rows before the timer starts, so the first paint already has them.
    refresh();
    startTimer (500);
}

void PerformancePage::refresh()
{
    AudioConfigurationStatus status;
    if (context.controller != nullptr)
        status = context.controller->getStatus();
    const auto timing = context.timingEstimate ? context.timingEstimate() : TimingEstimate {};
    const auto on = context.engine != nullptr && context.engine->getStreamAlignment().isAuto();
    setPrimaryToggle (autoLatency, on, on ? pickLanguage ("On", "Bật") : pickLanguage ("Off", "Tắt"));
    auto pageRows = makePerformanceRows (status, timing,
                                         context.engine != nullptr ? context.engine->getVstHost().getHeavyPluginStats()
                                                                   : std::vector<HeavyPluginStats> {});
    // Compares the finished text: a move from 12.1 to 12.3 ms causes no repaint, while a language
    // switch does, because the labels are part of the rows.
    if (pageRows != metrics)
    {
        metrics = std::move (pageRows);
        repaint();
    }
}

void PerformancePage::paint (juce::Graphics& g)
{
    SettingsForm::paint (g);
    const auto& p = lookAndFeel != nullptr ? lookAndFeel->getPalette() : paletteOf (*this);
    const auto w = getWidth();
    // The metrics start 20 pixels below the form's own rows, so adding a form row moves them down.
    const auto top = rowHeight * getRowCount() + 20;
    for (size_t i = 0; i < metrics.size(); ++i)
    {
        const auto y = top + 25 * (int)i;
        drawUiText (g, metrics[i].first, { 8, y, 250, 22 }, 11.5f, p.mutedText, false, juce::Justification::centredLeft);
        // Values start 4 pixels after the label column ends at 258 and stop 8 pixels short of the
        // right edge; jmax keeps the width positive on a very narrow page.
        drawUiText (g, metrics[i].second, { 262, y, juce::jmax (1, w - 270), 22 }, 12.5f, p.text, false,
                    juce::Justification::centredLeft);
    }
    drawUiTextWrapped (g, pickLanguage ("Reported by the audio device and the plugins, not measured.", "Theo thiết bị âm thanh và plugin báo, không phải đo thật."),
                       { 8, top + 25 * (int)metrics.size() + 4, juce::jmax (1, w - 16), 20 }, 11.5f, p.mutedText,
                       juce::Justification::topLeft);
}
} // namespace rvl
