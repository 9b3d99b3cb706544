#include "platform/LibraryForwards.h"

#include <dlfcn.h>

namespace rvl::platform
{
void* openLibraryForLife (const char* soname) noexcept
{
    // The handle is never closed on purpose.
    return ::dlopen (soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

void* librarySymbol (void* library, const char* name) noexcept
{
    return library != nullptr ? ::dlsym (library, name) : nullptr;
}
} // namespace rvl::platform
