#pragma once

#include <juce_core/juce_core.h>

namespace rvl::platform
{
/** What one GET brought back. status 0: no answer at all (no server, refused, timed out,
    a failed TLS handshake). */
struct HttpAnswer
{
    int status = 0;
    juce::String location; // the Location header, as sent
    juce::MemoryBlock body; // at most the limit asked for
};

/** One GET through libcurl, following no redirect and speaking only http and https.
    caFile, when it names a file, is the only authority trusted for https in this call;
    otherwise the system's store is. Blocks for at most timeoutMs. [any thread] */
HttpAnswer httpGet (const juce::String& url, const juce::StringArray& headers, int timeoutMs, size_t bodyLimit,
                    const juce::File& caFile);
} // namespace rvl::platform
