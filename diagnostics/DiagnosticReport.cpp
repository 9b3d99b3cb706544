#include "diagnostics/DiagnosticReport.h"

#include "platform/FileSystem.h"
#include "storage/AtomicFile.h"

namespace rvl
{
bool writeDiagnosticReport (const juce::File& file, const juce::var& report)
{
    if (file == juce::File())
        return false;
    if (platform::existsNoFollow (file) && ! platform::isRegularFileNoFollow (file))
        return false;
    return writeFileAtomically (file, juce::JSON::toString (report, false, 15), true).wasOk();
}
} // namespace rvl
