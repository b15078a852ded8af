// Test support: a minimal PNG writer (8-bit RGB, compressed with zlib).
#include "png.h"

#include <fstream>

#include <zlib.h>

#include "standard_palette.h"

namespace seeker_test {
namespace {

// PNG stores integers with the most significant byte first: 800 becomes 00 00 03 20.
void put32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    v.push_back(static_cast<std::uint8_t>(x >> 24));
    v.push_back(static_cast<std::uint8_t>(x >> 16));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
    v.push_back(static_cast<std::uint8_t>(x));
}

// The length field counts the data alone, while the CRC covers type and data, which is why both
// are joined in `body` first. `type` must supply four characters; empty data is valid.
void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data)
{
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, static_cast<std::uint32_t>(crc32(0L, body.data(), static_cast<uInt>(body.size()))));
}

}  // namespace

bool write_png(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb)
{
    std::vector<std::uint8_t> raw;  // filter byte 0 before each row
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        // Widened before multiplying, so the row offset is not computed in int. The rows are cut
        // straight from `rgb`, which has to hold width * height * 3 bytes.
        const auto row = rgb.begin() + static_cast<std::ptrdiff_t>(y) * width * 3;
        raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(width) * 3);
    }
    // compressBound gives the worst-case size, so the output has room even if the data does not
    // shrink. compress2 then overwrites packed_size with the real length, and the buffer is
    // trimmed to it.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> z(packed_size);
    if (compress2(z.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
        return false;
    }
    z.resize(packed_size);

    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    // After the bit depth 8 and colour type 2 come compression, filter method and interlace, all
    // 0.
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // If the file could not be opened, the write does nothing and the stream tests false.
    return static_cast<bool>(f);
}

bool write_png(const std::string& path, const raster::Canvas& canvas)
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(canvas.width()) * canvas.height() * 3);
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            // The canvas holds palette values, so each pixel is looked up and expanded to three
            // bytes, row by row from the top.
            const raster::Rgb c = standard_colour(canvas.at(x, y));
            rgb.insert(rgb.end(), {c.r, c.g, c.b});
        }
    }
    return write_png(path, canvas.width(), canvas.height(), rgb);
}

}  // namespace seeker_test
