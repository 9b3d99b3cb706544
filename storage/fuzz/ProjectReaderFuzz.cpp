// libFuzzer entry of the project readers; the body is shared with the replay test.

#include "storage/fuzz/ProjectReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    return rvl::fuzz::fuzzProjectReader (data, size);
}
