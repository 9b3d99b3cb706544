#pragma once

#include "plugins/VstLibrary.h"
#include "selfcheck/SuiteFrame.h"

#include <functional>
#include <vector>

/*  What the plug-in library suite shares with its folder and duplicate journeys. */

namespace rvl::library
{
/** The library's search with the default order. */
std::vector<VstLibrary::Entry> search (const VstLibrary& library, const juce::String& query, const juce::String& filter = "All");

/** Brings a description into the library as the framework's plug-in list would: its
    "PLUGIN" element, with "classUid" when one is given. */
void importDescription (VstLibrary& library, const juce::PluginDescription& description, const juce::String& classUid);

/** Lets a run go on for at most limitMs, each round a 10 ms pump and one tick of the
    library; cancels it when it still runs then, or as soon as enough (when given) holds.
    True when it ended by itself. perModule: the limit starts again with each module the
    run finishes. */
bool indexUntilDone (selftest::SuiteRun& run, VstLibrary& library, double limitMs, bool perModule = false,
                     const std::function<bool()>& enough = {});

/** The custom-folder and duplicate journeys, each on a library of its own below the report
    folder, with the rack library's first entry as the fixture. */
void runFolderAndDuplicateJourneys (selftest::SuiteRun& run, const juce::File& module, const VstLibrary::Entry& first);
} // namespace rvl::library
