/*
 * Routes a start that carries a scanner switch into the scanner child, and picks the executable to
 * launch as that child.
 */
#include "plugins/ScannerDispatch.h"

#include "platform/FileSystem.h"
#include "plugins/ScannerChild.h"

namespace rvl
{
bool isScannerCommandLine (const juce::StringArray& arguments)
{
    return arguments.contains ("--vst3-scan", false) || arguments.contains ("--vst3-list", false);
}

std::optional<int> dispatchScannerSwitches (const juce::StringArray& arguments)
{
    if (! isScannerCommandLine (arguments))
        return std::nullopt;
    return runScannerChild (arguments);
}

juce::File scannerExecutableFor (const juce::File& program)
{
    // The suffix follows the whole file name, extension included, so "host.bin" looks for
    // "host.bin-scanner".
    const auto scanner = program.getSiblingFile (program.getFileName() + "-scanner");
    return platform::isExecutableFile (scanner) ? scanner : program;
}
} // namespace rvl
