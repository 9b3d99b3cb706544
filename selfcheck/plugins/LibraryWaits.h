#pragma once

#include "plugins/VstLibrary.h"

#include <functional>
#include <memory>

/*  How the scanner and checkpoint suites drive a plug-in library by hand: its tick stopped,
    every wait made of rounds of up to 100 pending messages (which deliver the end of a
    scanner child), a 2 ms sleep and the library's timer callback. [message thread] */

namespace rvl::selftest
{
/** A library on the cache file without first-run indexing, its tick stopped, with the
    scanner fixture text for its validation children (none when empty). */
std::unique_ptr<VstLibrary> makeDrivenLibrary (const juce::File& cacheFile, const juce::String& fixture = {});

/** One round: pending messages, a 2 ms sleep, the library's tick. */
void waitRound (VstLibrary& library);

/** Rounds while the library indexes, for at most limitMs (eachRound after every round); a
    run still going then is cancelled. True when it ended by itself. */
bool waitForIndexing (VstLibrary& library, double limitMs, const std::function<void()>& eachRound = {});

/** Rounds while the library indexes and lists, for at most limitMs (no limit when 0). */
void waitOutListing (VstLibrary& library, double limitMs = 0.0);

/** The newest record of the activity log whose "kind" is "validation"; void when none. */
juce::var latestValidationRecord (const VstLibrary& library);

/** That record's "outcome"; empty when there is none. */
juce::String latestValidationOutcome (const VstLibrary& library);
} // namespace rvl::selftest
