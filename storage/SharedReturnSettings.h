#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace rvl
{
/** One remembered per-application send of a Shared FX Return. */
struct ReturnAppSend
{
    juce::String path; // the application's executable
    float gain = 0.0f; // linear 0..1
    bool on = true;

    bool operator== (const ReturnAppSend&) const = default;
};

/** The saved state of one Shared FX Return; the defaults are what a project reader starts
    each entry from. A value type. */
struct SharedReturnSettings
{
    static constexpr int maxSends = 32;

    juce::String name;
    juce::String chainXml; // the Return's VST3 chain as chain-file text
    bool enabled = false;
    float vocal = 0.0f;
    float stream = 1.0f;
    float headphones = 1.0f;
    float bgm = 0.0f;
    float sounds = 0.0f;
    bool vocalOn = true;
    bool bgmOn = true;
    bool soundsOn = true;
    std::vector<ReturnAppSend> sends;
    float mix = 1.0f; // 1.0 is a full Return

    bool operator== (const SharedReturnSettings&) const = default;
};
} // namespace rvl
