#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace rvl
{
/** One entry of the application insert owner bank: the application and its insert chain. */
struct AppInsertOwner
{
    juce::String path; // the application's executable, its identity
    juce::String name; // display name
    juce::String chainXml; // the insert chain as chain-file text

    bool operator== (const AppInsertOwner&) const = default;
};

using AppInsertOwnerBank = std::vector<AppInsertOwner>;
} // namespace rvl
