#pragma once

#include <type_traits>

/*  C functions of a shared library that is opened on first use instead of linked: linking
    it would load it, and everything it pulls in, into every process of the program at
    start-up, each scanner child of a scan too. Each forward has the function's own name
    and signature from the library's header, looks its real function up once and calls it;
    with no library installed it returns what its file's `unavailable<R>()` gives. */

namespace rvl::platform
{
/** Opens a library for the rest of the process: it stays mapped also after whatever else
    loaded it (an ALSA plug-in, a framework) lets it go, so its objects and the memory it
    handed out never outlive its code. Null when it is not installed. [any thread] */
void* openLibraryForLife (const char* soname) noexcept;

/** A function of a library opened with openLibraryForLife; null for a null library. */
void* librarySymbol (void* library, const char* name) noexcept;
} // namespace rvl::platform

// The name as the header's macros make it (a versioned or large-file name).
#define RVL_LIBRARY_SYMBOL_NAME(name) RVL_LIBRARY_SYMBOL_NAME_TEXT (name)
#define RVL_LIBRARY_SYMBOL_NAME_TEXT(name) #name

#define RVL_LIBRARY_FORWARD(library, result, name, parameters, arguments)                \
    extern "C" result name parameters                                                    \
    {                                                                                    \
        static const auto call = reinterpret_cast<decltype (&::name)> (                  \
            ::rvl::platform::librarySymbol (library(), RVL_LIBRARY_SYMBOL_NAME (name))); \
        if (call == nullptr)                                                             \
            return unavailable<result>();                                                \
        return call arguments;                                                           \
    }
