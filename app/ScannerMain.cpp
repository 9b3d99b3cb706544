// The entry of the small scanner child the program starts for its scans: the scanner
// switches and nothing else, dispatched as the program's own start-up dispatches them, in an
// executable that links only what a scan needs, so no child of a scan pays for loading the
// window's libraries.
#include "plugins/ScannerDispatch.h"
#include "storage/StateFile.h"

#include <cstdio>
#include <cstring>

int main (int argc, char* argv[])
{
    // As in the program's entry: the framework's decoder reads past a broken sequence.
    for (int i = 1; i < argc; ++i)
        if (! rvl::isStrictUtf8 (argv[i], std::strlen (argv[i])))
        {
            std::fprintf (stderr, "Argument %d of the command line is not UTF-8 text; Ravelinthorpe did not start.\n", i);
            return 2;
        }

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    if (const auto code = rvl::dispatchScannerSwitches (arguments))
        return *code;
    std::fprintf (stderr, "Ravelinthorpe-scanner runs only \"--vst3-scan\" and \"--vst3-list\"; start Ravelinthorpe for everything else.\n");
    return 2;
}
