// Test support: the tests' one PNG writer (8-bit RGB, through libpng).
#include "png_write.h"

#include <png.h>

#include "standard_palette.h"

namespace seeker_test {

bool write_png(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb)
{
    // The libpng call gets only a pointer and cannot know the buffer's length, so the size is
    // checked here: a 2 by 2 picture needs exactly 12 bytes.
    if (width <= 0 || height <= 0 ||
        rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // The first 0 asks for no conversion to 8 bits, the second for tightly packed rows, top row
    // first; an RGB format needs no colour map.
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

bool write_png(const std::string& path, const raster::Canvas& canvas)
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(canvas.width()) * canvas.height() * 3);
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const raster::Rgb c = standard_colour(canvas.at(x, y));
            rgb.insert(rgb.end(), {c.r, c.g, c.b});
        }
    }
    // An empty canvas is refused there, so it gives false and no file.
    return write_png(path, canvas.width(), canvas.height(), rgb);
}

}  // namespace seeker_test
