// The main window itself: what the settings file holds.

#include "ui/main/SettingsSnapshot.h"

namespace rvl
{
// Compares two snapshots at two levels, which SettingsSavePolicy::capture uses together: a
// difference seen here counts as immediate, while one seen only by operator== is debounced.
bool SettingsSnapshot::sameButContinuous (const SettingsSnapshot& o) const
{
    return requestSequence == o.requestSequence && lastProject == o.lastProject && dark == o.dark
           && musicMonitorDirect == o.musicMonitorDirect && recordingFolder == o.recordingFolder
           && callEndpoint == o.callEndpoint && updateBaseUrl == o.updateBaseUrl && callCarriesMusic == o.callCarriesMusic
           && setupCollapsed == o.setupCollapsed && effectsCollapsed == o.effectsCollapsed && motion == o.motion
           && vietnamese == o.vietnamese && micMutedByUser == o.micMutedByUser && chooserFolders == o.chooserFolders;
}

// The voice comparison includes publicationVersion, so a new publication counts as a change even
// with identical words.
bool SettingsSnapshot::operator== (const SettingsSnapshot& o) const
{
    return sameButContinuous (o) && monitorProtection == o.monitorProtection && voice == o.voice && windowPlaces == o.windowPlaces;
}
} // namespace rvl
