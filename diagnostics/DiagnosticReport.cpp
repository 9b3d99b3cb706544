/*
 * Checks what occupies the target path, then passes the report as JSON text to the atomic file
 * writer and returns its success.
 */
#include "diagnostics/DiagnosticReport.h"

#include "platform/FileSystem.h"
#include "storage/AtomicFile.h"
#include "storage/JsonText.h"

namespace rvl
{
bool writeDiagnosticReport (const juce::File& file, const juce::var& report)
{
    if (file == juce::File())
        return false;
    if (platform::existsNoFollow (file) && ! platform::isRegularFileNoFollow (file))
        return false;
    return writeFileAtomically (file, toJsonText (report, false), true).wasOk();
}
} // namespace rvl
