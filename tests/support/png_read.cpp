// Test support: a minimal PNG reader for 8-bit RGB and RGBA pictures, inflated with zlib.
#include "png_read.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "process.h"

namespace seeker_test {
namespace {

std::uint32_t get32(const std::string& s, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

bool inflate_all(const std::string& packed, std::vector<std::uint8_t>& out)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        return false;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    const bool whole = status == Z_STREAM_END && z.avail_out == 0;
    inflateEnd(&z);
    return whole;
}

}  // namespace

std::optional<Screenshot> read_png(const std::string& path, std::string& why)
{
    const std::string file = read_file(path);
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (file.size() < 8 || file.compare(0, 8, signature, 8) != 0) {
        why = path + " is not a PNG file";
        return std::nullopt;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;
    std::string packed;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = get32(file, at);
        const std::string type = file.substr(at + 4, 4);
        if (at + 12 + length > file.size()) {
            break;
        }
        const std::size_t data = at + 8;
        if (type == "IHDR" && length >= 13) {
            width = get32(file, data);
            height = get32(file, data + 4);
            const int depth = static_cast<unsigned char>(file[data + 8]);
            const int colour_type = static_cast<unsigned char>(file[data + 9]);
            const int interlace = static_cast<unsigned char>(file[data + 12]);
            channels = colour_type == 2 ? 3 : colour_type == 6 ? 4 : 0;
            if (depth != 8 || channels == 0 || interlace != 0 || width == 0 || height == 0 || width > 16384 ||
                height > 16384) {
                why = path + ": only 8-bit RGB or RGBA without interlacing is read here";
                return std::nullopt;
            }
        } else if (type == "IDAT") {
            packed += file.substr(data, length);
        } else if (type == "IEND") {
            break;
        }
        at += 12 + length;
    }
    if (channels == 0) {
        why = path + " has no image header";
        return std::nullopt;
    }
    const std::size_t stride = static_cast<std::size_t>(width) * channels;
    std::vector<std::uint8_t> raw((stride + 1) * height);
    if (!inflate_all(packed, raw)) {
        why = path + ": the image data does not inflate to the picture's size";
        return std::nullopt;
    }
    // Undo each row's filter, in place, against the row above.
    std::vector<std::uint8_t> above(stride, 0);
    Screenshot shot;
    shot.width = static_cast<int>(width);
    shot.height = static_cast<int>(height);
    shot.rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = &raw[y * (stride + 1) + 1];
        const int filter = row[-1];
        for (std::size_t x = 0; x < stride; ++x) {
            const int a = x >= static_cast<std::size_t>(channels) ? row[x - channels] : 0;
            const int b = above[x];
            const int c = x >= static_cast<std::size_t>(channels) ? above[x - channels] : 0;
            int predicted = 0;
            switch (filter) {
            case 0: predicted = 0; break;
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: predicted = paeth(a, b, c); break;
            default:
                why = path + ": unknown row filter " + std::to_string(filter);
                return std::nullopt;
            }
            row[x] = static_cast<std::uint8_t>(row[x] + predicted);
        }
        std::memcpy(above.data(), row, stride);
        for (std::uint32_t x = 0; x < width; ++x) {
            shot.rgb.insert(shot.rgb.end(), row + x * channels, row + x * channels + 3);
        }
    }
    return shot;
}

}  // namespace seeker_test
