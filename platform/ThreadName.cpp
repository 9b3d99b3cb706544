#include "platform/ThreadName.h"

#include <pthread.h>

#include <cstring>

namespace rvl::platform
{
void nameCurrentThread (const char* name) noexcept
{
    if (name == nullptr)
        return;
    // The kernel refuses longer names outright; the start of one says whose thread it is.
    char shortName[16] {};
    std::strncpy (shortName, name, sizeof (shortName) - 1);
    pthread_setname_np (pthread_self(), shortName);
}
} // namespace rvl::platform
