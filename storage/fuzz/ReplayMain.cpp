// Replays every file of the given folders through the fuzz entry point, so that the seed
// corpus and every crash ever found run in the normal test build.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <iostream>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

int main (int argc, char** argv)
{
    int replayed = 0;
    for (int i = 1; i < argc; ++i)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File (juce::String::fromUTF8 (argv[i])), true, "*", juce::File::findFiles))
        {
            juce::MemoryBlock bytes;
            if (! entry.getFile().loadFileAsData (bytes))
            {
                std::cerr << "cannot read " << entry.getFile().getFullPathName() << "\n";
                return 1;
            }
            LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
            ++replayed;
        }
    }
    std::cout << "replayed " << replayed << " inputs\n";
    return replayed > 0 ? 0 : 1;
}
