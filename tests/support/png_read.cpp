// Test support: the tests' one PNG reader, strict, for 8-bit RGB and RGBA pictures, through libpng.
#include "png_read.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <png.h>

namespace seeker_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What the callbacks share with the decoder. Plain data only: libpng leaves by
// longjmp, which runs no destructors.
struct Source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
    char why[256];
};

void read_bytes(png_structp png, png_bytep out, png_size_t count)
{
    Source* source = static_cast<Source*>(png_get_io_ptr(png));
    if (count > source->size - source->at) {
        png_error(png, "the file ends inside a chunk");
    }
    std::memcpy(out, source->data + source->at, count);
    source->at += count;
}

void on_error(png_structp png, png_const_charp message)
{
    Source* source = static_cast<Source*>(png_get_error_ptr(png));
    std::snprintf(source->why, sizeof source->why, "%s", message);
    std::longjmp(png_jmpbuf(png), 1);
}

// Strict: what libpng only warns of (a bad ancillary chunk, say) fails the file too.
void on_warning(png_structp png, png_const_charp message) { on_error(png, message); }

// Fills `image` and `raw` (its rows as the file stores them, unfiltered). Only
// plain data and pointers to the caller's objects live across setjmp.
bool decode(Source& source, RgbaImage& image, Bytes& raw, std::vector<png_bytep>& rows)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, on_error, on_warning);
    if (png == nullptr) {
        std::snprintf(source.why, sizeof source.why, "libpng could not start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, read_bytes);
    // Every chunk's CRC is checked, the ancillary ones' too.
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_set_user_limits(png, 16384, 16384);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colour = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    if (depth != 8 || (colour != PNG_COLOR_TYPE_RGB && colour != PNG_COLOR_TYPE_RGBA) ||
        interlace != PNG_INTERLACE_NONE) {
        png_error(png, "not 8-bit RGB or RGBA, deflate, not interlaced");
    }
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.channels = colour == PNG_COLOR_TYPE_RGBA ? 4 : 3;
    const std::size_t stride = png_get_rowbytes(png, info);
    raw.resize(stride * height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = raw.data() + stride * y;
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    if (source.at != source.size) {
        std::snprintf(source.why, sizeof source.why, "bytes after IEND");
        return false;
    }
    return true;
}

}  // namespace

std::optional<RgbaImage> decode_png(const Bytes& png, std::string& why)
{
    const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0) {
        why = "no PNG signature";
        return std::nullopt;
    }
    Source source{png.data(), png.size(), 0, {}};
    RgbaImage image;
    Bytes raw;
    std::vector<png_bytep> rows;
    if (!decode(source, image, raw, rows)) {
        why = source.why;
        return std::nullopt;
    }
    // Widened to RGBA, opaque where the file has no alpha.
    const std::size_t channels = static_cast<std::size_t>(image.channels);
    image.rgba.reserve(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4);
    for (std::size_t i = 0; i < raw.size(); i += channels) {
        image.rgba.insert(image.rgba.end(),
                          {raw[i], raw[i + 1], raw[i + 2], channels == 4 ? raw[i + 3] : std::uint8_t{0xFF}});
    }
    return image;
}

std::optional<Screenshot> read_png(const std::string& path, std::string& why)
{
    std::ifstream file(path, std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::optional<RgbaImage> image = decode_png(bytes, why);
    if (!image) {
        why = path + ": " + why;
        return std::nullopt;
    }
    Screenshot shot;
    shot.width = image->width;
    shot.height = image->height;
    shot.rgb.reserve(image->rgba.size() / 4 * 3);
    for (std::size_t i = 0; i < image->rgba.size(); i += 4) {
        shot.rgb.insert(shot.rgb.end(), image->rgba.begin() + static_cast<std::ptrdiff_t>(i),
                        image->rgba.begin() + static_cast<std::ptrdiff_t>(i + 3));
    }
    return shot;
}

}  // namespace seeker_test
