// Test support: a strict PNG reader for 8-bit RGB and RGBA pictures, inflated and checksummed with zlib.
#include "png_read.h"

#include <algorithm>
#include <cstdlib>

#include <zlib.h>

#include "process.h"

namespace seeker_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t be32(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

}  // namespace

std::optional<RgbaImage> decode_png(const Bytes& png, std::string& why)
{
    const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 8 || !std::equal(signature.begin(), signature.end(), png.begin())) {
        why = "no PNG signature";
        return std::nullopt;
    }
    RgbaImage image;
    Bytes packed;
    bool ended = false;
    for (std::size_t at = 8; !ended;) {
        if (at + 12 > png.size()) {
            why = "the file ends inside a chunk";
            return std::nullopt;
        }
        const std::uint32_t length = be32(png, at);
        if (length > png.size() - at - 12) {
            why = "a chunk runs past the end of the file";
            return std::nullopt;
        }
        const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               png.begin() + static_cast<std::ptrdiff_t>(at + 8));
        const std::uint8_t* body = png.data() + at + 8;
        if (crc32(crc32(0L, png.data() + at + 4, 4), body, length) != be32(png, at + 8 + length)) {
            why = "bad CRC in chunk " + type;
            return std::nullopt;
        }
        if (at == 8 && type != "IHDR") {
            why = "the first chunk is " + type + ", not the image header";
            return std::nullopt;
        }
        if (type == "IHDR") {
            image.width = static_cast<int>(be32(png, at + 8));
            image.height = static_cast<int>(be32(png, at + 12));
            image.channels = body[9] == 2 ? 3 : body[9] == 6 ? 4 : 0;
            if (length != 13 || body[8] != 8 || image.channels == 0 || body[10] != 0 || body[11] != 0 ||
                body[12] != 0) {
                why = "not 8-bit RGB or RGBA, deflate, not interlaced";
                return std::nullopt;
            }
            if (image.width <= 0 || image.height <= 0 || image.width > 16384 || image.height > 16384) {
                why = "no picture of a size this reader takes";
                return std::nullopt;
            }
        } else if (type == "IDAT") {
            packed.insert(packed.end(), body, body + length);
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + length;
        if (ended && at != png.size()) {
            why = "bytes after IEND";
            return std::nullopt;
        }
    }
    const std::size_t channels = static_cast<std::size_t>(image.channels);
    const std::size_t stride = static_cast<std::size_t>(image.width) * channels;
    Bytes raw((stride + 1) * static_cast<std::size_t>(image.height));
    uLongf raw_size = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &raw_size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
        raw_size != raw.size()) {
        why = "the image data does not inflate to width x height pixels";
        return std::nullopt;
    }
    // Undoes each row's filter (PNG's five: none, sub, up, average, Paeth), in
    // place against the row above, then widens the row to RGBA.
    image.rgba.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
    const std::uint8_t* above = nullptr;
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* line = &raw[static_cast<std::size_t>(y) * (stride + 1) + 1];
        const int filter = line[-1];
        for (std::size_t i = 0; i < stride; ++i) {
            const int a = i >= channels ? line[i - channels] : 0;
            const int b = above != nullptr ? above[i] : 0;
            const int c = i >= channels && above != nullptr ? above[i - channels] : 0;
            int predicted = 0;
            switch (filter) {
            case 0: predicted = 0; break;
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: predicted = paeth(a, b, c); break;
            default:
                why = "unknown filter type " + std::to_string(filter);
                return std::nullopt;
            }
            line[i] = static_cast<std::uint8_t>(line[i] + predicted);
        }
        for (std::size_t x = 0; x < static_cast<std::size_t>(image.width); ++x) {
            const std::uint8_t* p = line + x * channels;
            image.rgba.insert(image.rgba.end(), {p[0], p[1], p[2], channels == 4 ? p[3] : std::uint8_t{0xFF}});
        }
        above = line;
    }
    return image;
}

std::optional<Screenshot> read_png(const std::string& path, std::string& why)
{
    const std::string file = read_file(path);
    const std::optional<RgbaImage> image = decode_png(Bytes(file.begin(), file.end()), why);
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
