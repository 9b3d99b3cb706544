// The MP3 decoder, opened with the first MP3 file instead of linked. With no library
// installed every call fails as a decoder that cannot open the file would: an error code,
// a null handle.
#include "platform/LibraryForwards.h"

#include <mpg123.h>

#include <type_traits>

namespace
{
void* mpg123Library()
{
    // The static is initialised once, by the first call that gets here, even when several threads
    // arrive together. A null result is kept as well, so a library installed later is not noticed
    // until the process restarts.
    static void* const library = rvl::platform::openLibraryForLife ("libmpg123.so.0");
    return library;
}

template <typename R>
R unavailable()
{
    // Chosen at compile time because a null pointer would not compile as the result of a function
    // returning int. A void function returns nothing.
    if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else if constexpr (! std::is_void_v<R>)
        return (R)MPG123_ERR;
}
} // namespace

// In each entry the argument list must repeat the parameter names in their order, and the
// signature must match the declaration in mpg123.h.
RVL_LIBRARY_FORWARD (mpg123Library, void, mpg123_delete, (mpg123_handle * mh), (mh))
RVL_LIBRARY_FORWARD (mpg123Library, int, mpg123_format, (mpg123_handle * mh, long rate, int channels, int encodings), (mh, rate, channels, encodings))
RVL_LIBRARY_FORWARD (mpg123Library, int, mpg123_format_none, (mpg123_handle * mh), (mh))
RVL_LIBRARY_FORWARD (mpg123Library, int, mpg123_getformat, (mpg123_handle * mh, long* rate, int* channels, int* encoding), (mh, rate, channels, encoding))
RVL_LIBRARY_FORWARD (mpg123Library, int, mpg123_init, (), ())
RVL_LIBRARY_FORWARD (mpg123Library, off_t, mpg123_length, (mpg123_handle * mh), (mh))
RVL_LIBRARY_FORWARD (mpg123Library, mpg123_handle*, mpg123_new, (const char* decoder, int* error), (decoder, error))
RVL_LIBRARY_FORWARD (mpg123Library, int, mpg123_open_handle, (mpg123_handle * mh, void* iohandle), (mh, iohandle))
RVL_LIBRARY_FORWARD (mpg123Library, int, mpg123_param, (mpg123_handle * mh, int type, long value, double fvalue), (mh, type, value, fvalue))
RVL_LIBRARY_FORWARD (mpg123Library, int, mpg123_read, (mpg123_handle * mh, void* outmemory, size_t outmemsize, size_t* done), (mh, outmemory, outmemsize, done))
RVL_LIBRARY_FORWARD (mpg123Library, int, mpg123_replace_reader_handle,
                     (mpg123_handle * mh, mpg123_ssize_t (*r_read) (void*, void*, size_t), off_t (*r_lseek) (void*, off_t, int), void (*cleanup) (void*)),
                     (mh, r_read, r_lseek, cleanup))
RVL_LIBRARY_FORWARD (mpg123Library, int, mpg123_scan, (mpg123_handle * mh), (mh))
RVL_LIBRARY_FORWARD (mpg123Library, off_t, mpg123_seek, (mpg123_handle * mh, off_t sampleoff, int whence), (mh, sampleoff, whence))

extern "C" void mpg123_rates (const long** list, size_t* number)
{
    // Written out by hand because this function returns void and so cannot report failure: the
    // list must be set to null and the count to 0, or the caller would go on to read variables
    // nobody filled. The symbol is looked up once, and its type comes from the header's own
    // declaration.
    static const auto call = reinterpret_cast<decltype (&::mpg123_rates)> (rvl::platform::librarySymbol (mpg123Library(), "mpg123_rates"));
    if (call != nullptr)
        return call (list, number);
    *list = nullptr;
    *number = 0;
}
