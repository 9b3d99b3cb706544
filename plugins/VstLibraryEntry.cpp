/*
 * Keeps an entry's copies unique by module key and apart from its primary location; a known copy
 * is still replaced when the list is full.
 */
#include "plugins/VstLibraryEntry.h"

#include "storage/ModulePaths.h"

namespace rvl
{
void VstLibraryEntry::addCopy (const juce::PluginDescription& copy)
{
    const auto copyKey = getModuleKey (copy);
    if (copyKey == getModuleKey (description))
        return;

    for (auto& existing : copies)
        if (getModuleKey (existing) == copyKey)
        {
            existing = copy;
            return;
        }

    if ((int)copies.size() < maxCopies)
        copies.push_back (copy);
}
} // namespace rvl
