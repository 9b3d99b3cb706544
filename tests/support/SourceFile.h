#pragma once

#include <juce_core/juce_core.h>

namespace rvl::test
{
/** The source file a test names with __FILE__, wherever the test is started from. The
    compiler may get the path relative to the build folder (a shared compiler cache rewrites
    it so), and the test executables live in that folder. */
inline juce::File sourceFile (const char* path)
{
    const juce::String source (path);
    if (juce::File::isAbsolutePath (source))
        return juce::File (source);
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile (source);
}
} // namespace rvl::test
