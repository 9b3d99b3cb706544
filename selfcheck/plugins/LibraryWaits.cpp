/*
 * Drives a plug-in library's indexing from the calling thread: with the library's tick stopped,
 * waitRound delivers pending messages and calls the timer callback, and both wait functions are
 * loops over that round. The validation readers then look back through the scan journal.
 */
#include "selfcheck/plugins/LibraryWaits.h"

#include "selfcheck/SelfTestHarness.h"

namespace rvl::selftest
{
namespace
{
double now() { return juce::Time::getMillisecondCounterHiRes(); }
} // namespace

std::unique_ptr<VstLibrary> makeDrivenLibrary (const juce::File& cacheFile, const juce::String& fixture)
{
    auto library = std::make_unique<VstLibrary> (cacheFile, false);
    library->stopTick();
    library->setScannerFixture (fixture);
    return library;
}

void waitRound (VstLibrary& library)
{
    pumpMessages (0.0, { 100, 2, false });
    library.timerCallback();
}

bool waitForIndexing (VstLibrary& library, double limitMs, const std::function<void()>& eachRound)
{
    const auto start = now();
    while (library.isIndexing() && now() - start < limitMs)
    {
        waitRound (library);
        if (eachRound)
            eachRound();
    }
    // Asked again after the loop, so a run that ended in the very round that used up limitMs still
    // counts as ended by itself.
    if (! library.isIndexing())
        return true;
    library.cancelIndexing();
    return false;
}

void waitOutListing (VstLibrary& library, double limitMs)
{
    const auto start = now();
    // Unlike waitForIndexing, this leaves a run going when the limit passes.
    while (library.isIndexing() && library.isListing() && (limitMs <= 0.0 || now() - start < limitMs))
        waitRound (library);
}

juce::var latestValidationRecord (const VstLibrary& library)
{
    const auto& journal = library.getScanJournal();
    for (int i = journal.size(); --i >= 0;)
        if (journal[i]["kind"].toString() == "validation")
            return journal[i];
    return {};
}

juce::String latestValidationOutcome (const VstLibrary& library) { return latestValidationRecord (library)["outcome"].toString(); }
} // namespace rvl::selftest
