// The font and image libraries of the framework's graphics code, for the small scanner
// child alone: the scanner path links that code (the plug-in format needs it) but never
// draws, so these are opened on first use instead of loaded with every child of a scan.
// With a library missing, every call fails as the library's own would on a bad input: an
// error code, a null pointer, nothing read.
#include "platform/LibraryForwards.h"

#include <cstdio>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <jpeglib.h>
#include <png.h>

#include <type_traits>

namespace
{
// Gives the FreeType forwarders one shared handle. It is separate from the jpeg and png handles,
// so a missing font library does not stop the image calls from reaching theirs, and the other way
// round.
void* freetypeLibrary()
{
    // The static is initialised once, even when several threads arrive together, and it keeps
    // whatever came back, so a failed opening is not tried again in this process. The 6 in the
    // name is the ABI number of FreeType 2. It has to agree with the headers included above,
    // because the forwarders pass faces, vectors and charmaps through by pointer without
    // converting them.
    static void* const library = rvl::platform::openLibraryForLife ("libfreetype.so.6");
    return library;
}

// Serves both the jpeg lines of the forwarder list and RVL_JPEG_FORWARD, which calls it while
// initialising its own static pointer. The two routes must share one handle because a single
// decode crosses them: jpeg_CreateDecompress comes from the list, jpeg_read_header and
// jpeg_start_decompress from the macro, and jpeg_read_scanlines from the list again, all on the
// same cinfo.
void* jpegLibrary()
{
    // The number must follow the jpeglib.h this is compiled with. Callers pass that header's
    // version and struct size to jpeg_CreateCompress and jpeg_CreateDecompress, and the library
    // compares both with its own before it sets up cinfo. A library with another layout reports
    // the mismatch through the caller's error handler instead of working on the struct.
    static void* const library = rvl::platform::openLibraryForLife ("libjpeg.so.62");
    return library;
}

// The png and info structs are created, filled and destroyed through different forwarders, and
// their layout is private to the library that made them. Taking each symbol from this one handle
// keeps a struct with the library that allocated it.
void* pngLibrary()
{
    // The name holds the libpng series, 1.6, as well as the ABI number. Callers hand the version
    // text of their png.h to png_create_read_struct and png_create_write_struct, and libpng
    // answers a text from an incompatible series with a null pointer. Moving to headers of another
    // series therefore means changing this name too.
    static void* const library = rvl::platform::openLibraryForLife ("libpng16.so.16");
    return library;
}

// An int result is FreeType's error code here; the jpeg calls that answer an int (its
// boolean and the header state) are written out below, to fail with FALSE.
template <typename R>
R unavailable()
{
    // The branches are chosen at compile time because one body could not serve all result types:
    // nullptr does not convert to FT_UInt, and void has nothing to return. The zero of the last
    // branch reads as failure or nothing done: glyph 0 is the missing glyph, 0 scanlines were read
    // or written, and png_get_IHDR answers 0 when it has no header. FT_Error is a plain int, so
    // any other call returning int would land in the second branch and answer 1, which for
    // jpeg_read_header means JPEG_HEADER_OK.
    if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else if constexpr (std::is_same_v<R, FT_Error>)
        return FT_Err_Cannot_Open_Resource;
    else if constexpr (! std::is_void_v<R>)
        return R {};
}
} // namespace

// Each line gives the library getter, result type, function name, parameter list and the same
// names again as call arguments; the brackets keep the commas of a list inside one macro argument.
// The getter must match the function's library, or the symbol is looked for in the wrong one. Keep
// the arguments in parameter order: swapping left_glyph and right_glyph, both FT_UInt, would still
// compile and give the wrong kerning. The int results in this list are all FreeType error codes,
// so a new jpeg call that returns int or boolean belongs with RVL_JPEG_FORWARD at the end.
RVL_LIBRARY_FORWARD (freetypeLibrary, FT_Error, FT_Done_Face, (FT_Face face), (face))
RVL_LIBRARY_FORWARD (freetypeLibrary, FT_Error, FT_Done_FreeType, (FT_Library library), (library))
RVL_LIBRARY_FORWARD (freetypeLibrary, FT_UInt, FT_Get_Char_Index, (FT_Face face, FT_ULong charcode), (face, charcode))
RVL_LIBRARY_FORWARD (freetypeLibrary, FT_ULong, FT_Get_First_Char, (FT_Face face, FT_UInt* agindex), (face, agindex))
RVL_LIBRARY_FORWARD (freetypeLibrary, FT_Error, FT_Get_Kerning, (FT_Face face, FT_UInt left_glyph, FT_UInt right_glyph, FT_UInt kern_mode, FT_Vector* akerning), (face, left_glyph, right_glyph, kern_mode, akerning))
RVL_LIBRARY_FORWARD (freetypeLibrary, FT_ULong, FT_Get_Next_Char, (FT_Face face, FT_ULong char_code, FT_UInt* agindex), (face, char_code, agindex))
RVL_LIBRARY_FORWARD (freetypeLibrary, FT_Error, FT_Init_FreeType, (FT_Library * alibrary), (alibrary))
RVL_LIBRARY_FORWARD (freetypeLibrary, FT_Error, FT_Load_Glyph, (FT_Face face, FT_UInt glyph_index, FT_Int32 load_flags), (face, glyph_index, load_flags))
RVL_LIBRARY_FORWARD (freetypeLibrary, FT_Error, FT_New_Face, (FT_Library library, const char* filepathname, FT_Long face_index, FT_Face* aface), (library, filepathname, face_index, aface))
RVL_LIBRARY_FORWARD (freetypeLibrary, FT_Error, FT_New_Memory_Face, (FT_Library library, const FT_Byte* file_base, FT_Long file_size, FT_Long face_index, FT_Face* aface), (library, file_base, file_size, face_index, aface))
RVL_LIBRARY_FORWARD (freetypeLibrary, FT_Error, FT_Select_Charmap, (FT_Face face, FT_Encoding encoding), (face, encoding))
RVL_LIBRARY_FORWARD (freetypeLibrary, FT_Error, FT_Set_Charmap, (FT_Face face, FT_CharMap charmap), (face, charmap))
RVL_LIBRARY_FORWARD (jpegLibrary, void, jpeg_CreateCompress, (j_compress_ptr cinfo, int version, size_t structsize), (cinfo, version, structsize))
RVL_LIBRARY_FORWARD (jpegLibrary, void, jpeg_CreateDecompress, (j_decompress_ptr cinfo, int version, size_t structsize), (cinfo, version, structsize))
RVL_LIBRARY_FORWARD (jpegLibrary, void, jpeg_calc_output_dimensions, (j_decompress_ptr cinfo), (cinfo))
RVL_LIBRARY_FORWARD (jpegLibrary, void, jpeg_destroy_compress, (j_compress_ptr cinfo), (cinfo))
RVL_LIBRARY_FORWARD (jpegLibrary, void, jpeg_destroy_decompress, (j_decompress_ptr cinfo), (cinfo))
RVL_LIBRARY_FORWARD (jpegLibrary, void, jpeg_finish_compress, (j_compress_ptr cinfo), (cinfo))
RVL_LIBRARY_FORWARD (jpegLibrary, JDIMENSION, jpeg_read_scanlines, (j_decompress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION max_lines), (cinfo, scanlines, max_lines))
RVL_LIBRARY_FORWARD (jpegLibrary, void, jpeg_set_defaults, (j_compress_ptr cinfo), (cinfo))
RVL_LIBRARY_FORWARD (jpegLibrary, void, jpeg_set_quality, (j_compress_ptr cinfo, int quality, boolean force_baseline), (cinfo, quality, force_baseline))
RVL_LIBRARY_FORWARD (jpegLibrary, void, jpeg_start_compress, (j_compress_ptr cinfo, boolean write_all_tables), (cinfo, write_all_tables))
RVL_LIBRARY_FORWARD (jpegLibrary, JDIMENSION, jpeg_write_scanlines, (j_compress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION num_lines), (cinfo, scanlines, num_lines))
RVL_LIBRARY_FORWARD (pngLibrary, png_infop, png_create_info_struct, (png_const_structrp png_ptr), (png_ptr))
RVL_LIBRARY_FORWARD (pngLibrary, png_structp, png_create_read_struct, (png_const_charp user_png_ver, png_voidp error_ptr, png_error_ptr error_fn, png_error_ptr warn_fn), (user_png_ver, error_ptr, error_fn, warn_fn))
RVL_LIBRARY_FORWARD (pngLibrary, png_structp, png_create_write_struct, (png_const_charp user_png_ver, png_voidp error_ptr, png_error_ptr error_fn, png_error_ptr warn_fn), (user_png_ver, error_ptr, error_fn, warn_fn))
RVL_LIBRARY_FORWARD (pngLibrary, void, png_destroy_read_struct, (png_structpp png_ptr_ptr, png_infopp info_ptr_ptr, png_infopp end_info_ptr_ptr), (png_ptr_ptr, info_ptr_ptr, end_info_ptr_ptr))
RVL_LIBRARY_FORWARD (pngLibrary, void, png_destroy_write_struct, (png_structpp png_ptr_ptr, png_infopp info_ptr_ptr), (png_ptr_ptr, info_ptr_ptr))
RVL_LIBRARY_FORWARD (pngLibrary, png_uint_32, png_get_IHDR, (png_const_structrp png_ptr, png_const_inforp info_ptr, png_uint_32* width, png_uint_32* height, int* bit_depth, int* color_type, int* interlace_method, int* compression_method, int* filter_method), (png_ptr, info_ptr, width, height, bit_depth, color_type, interlace_method, compression_method, filter_method))
RVL_LIBRARY_FORWARD (pngLibrary, png_voidp, png_get_io_ptr, (png_const_structrp png_ptr), (png_ptr))
RVL_LIBRARY_FORWARD (pngLibrary, png_uint_32, png_get_tRNS, (png_const_structrp png_ptr, png_inforp info_ptr, png_bytep* trans_alpha, int* num_trans, png_color_16p* trans_color), (png_ptr, info_ptr, trans_alpha, num_trans, trans_color))
RVL_LIBRARY_FORWARD (pngLibrary, png_uint_32, png_get_valid, (png_const_structrp png_ptr, png_const_inforp info_ptr, png_uint_32 flag), (png_ptr, info_ptr, flag))
RVL_LIBRARY_FORWARD (pngLibrary, void, png_read_end, (png_structrp png_ptr, png_inforp info_ptr), (png_ptr, info_ptr))
RVL_LIBRARY_FORWARD (pngLibrary, void, png_read_image, (png_structrp png_ptr, png_bytepp image), (png_ptr, image))
RVL_LIBRARY_FORWARD (pngLibrary, void, png_read_info, (png_structrp png_ptr, png_inforp info_ptr), (png_ptr, info_ptr))
RVL_LIBRARY_FORWARD (pngLibrary, void, png_set_IHDR, (png_const_structrp png_ptr, png_inforp info_ptr, png_uint_32 width, png_uint_32 height, int bit_depth, int color_type, int interlace_method, int compression_method, int filter_method), (png_ptr, info_ptr, width, height, bit_depth, color_type, interlace_method, compression_method, filter_method))
RVL_LIBRARY_FORWARD (pngLibrary, void, png_set_add_alpha, (png_structrp png_ptr, png_uint_32 filler, int flags), (png_ptr, filler, flags))
RVL_LIBRARY_FORWARD (pngLibrary, void, png_set_error_fn, (png_structrp png_ptr, png_voidp error_ptr, png_error_ptr error_fn, png_error_ptr warning_fn), (png_ptr, error_ptr, error_fn, warning_fn))
RVL_LIBRARY_FORWARD (pngLibrary, void, png_set_expand, (png_structrp png_ptr), (png_ptr))
RVL_LIBRARY_FORWARD (pngLibrary, void, png_set_gray_to_rgb, (png_structrp png_ptr), (png_ptr))
RVL_LIBRARY_FORWARD (pngLibrary, jmp_buf*, png_set_longjmp_fn, (png_structrp png_ptr, png_longjmp_ptr longjmp_fn, size_t jmp_buf_size), (png_ptr, longjmp_fn, jmp_buf_size))
RVL_LIBRARY_FORWARD (pngLibrary, void, png_set_packing, (png_structrp png_ptr), (png_ptr))
RVL_LIBRARY_FORWARD (pngLibrary, void, png_set_read_fn, (png_structrp png_ptr, png_voidp io_ptr, png_rw_ptr read_data_fn), (png_ptr, io_ptr, read_data_fn))
RVL_LIBRARY_FORWARD (pngLibrary, void, png_set_sBIT, (png_const_structrp png_ptr, png_inforp info_ptr, png_const_color_8p sig_bit), (png_ptr, info_ptr, sig_bit))
RVL_LIBRARY_FORWARD (pngLibrary, void, png_set_shift, (png_structrp png_ptr, png_const_color_8p true_bits), (png_ptr, true_bits))
RVL_LIBRARY_FORWARD (pngLibrary, void, png_set_strip_16, (png_structrp png_ptr), (png_ptr))
RVL_LIBRARY_FORWARD (pngLibrary, void, png_set_write_fn, (png_structrp png_ptr, png_voidp io_ptr, png_rw_ptr write_data_fn, png_flush_ptr output_flush_fn), (png_ptr, io_ptr, write_data_fn, output_flush_fn))
RVL_LIBRARY_FORWARD (pngLibrary, void, png_write_end, (png_structrp png_ptr, png_inforp info_ptr), (png_ptr, info_ptr))
RVL_LIBRARY_FORWARD (pngLibrary, void, png_write_info, (png_structrp png_ptr, png_const_inforp info_ptr), (png_ptr, info_ptr))
RVL_LIBRARY_FORWARD (pngLibrary, void, png_write_rows, (png_structrp png_ptr, png_bytepp row, png_uint_32 num_rows), (png_ptr, row, num_rows))

// JPEG_SUSPENDED for the header read is 0 as well: nothing was read.
#define RVL_JPEG_FORWARD(result, name, parameters, arguments)                              \
    extern "C" result name parameters                                                      \
    {                                                                                      \
        static const auto call = reinterpret_cast<decltype (&::name)> (                    \
            rvl::platform::librarySymbol (jpegLibrary(), RVL_LIBRARY_SYMBOL_NAME (name))); \
        return call != nullptr ? call arguments : FALSE;                                   \
    }

RVL_JPEG_FORWARD (boolean, jpeg_finish_decompress, (j_decompress_ptr cinfo), (cinfo))
RVL_JPEG_FORWARD (int, jpeg_read_header, (j_decompress_ptr cinfo, boolean require_image), (cinfo, require_image))
RVL_JPEG_FORWARD (boolean, jpeg_resync_to_restart, (j_decompress_ptr cinfo, int desired), (cinfo, desired))
RVL_JPEG_FORWARD (boolean, jpeg_start_decompress, (j_decompress_ptr cinfo), (cinfo))
