#include "ui/look/UiTimingSink.h"

#include <juce_core/juce_core.h>

namespace rvl
{
UiTimingSink*& activeUiTimingSink() noexcept
{
    static UiTimingSink* sink = nullptr;
    return sink;
}

UiTimingScope::UiTimingScope (int l) noexcept
    : list (l)
{
    if (activeUiTimingSink() != nullptr)
        startMs = juce::Time::getMillisecondCounterHiRes();
}

UiTimingScope::~UiTimingScope()
{
    // The sink read at the start may have gone meanwhile; only a live one is told.
    if (auto* sink = activeUiTimingSink(); sink != nullptr && startMs > 0.0)
        sink->addUiTiming (list, (float)(juce::Time::getMillisecondCounterHiRes() - startMs));
}
} // namespace rvl
