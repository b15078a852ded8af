// Writes the program's icon files (hicolor PNGs and a Windows .ico) from the one design the raster core draws.
//
//   make_icons DIR   writes DIR/hicolor/NxN/apps/seeker.png for each size and DIR/seeker.ico
//
// The files are committed, since cross builds cannot run this program; a test
// regenerates them and compares them byte for byte. So the output depends on
// nothing but the pixels: no time, no zlib (whose output differs between
// versions and forks), no locale. The compressor is our own deflate with the
// fixed Huffman codes, which any inflater reads.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "app_icon.h"

namespace make_icons {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The sizes of the hicolor theme's PNGs and of the .ico's images.
constexpr std::array<int, 7> kThemeSizes = {16, 24, 32, 48, 64, 128, 256};
// Explorer's and the taskbar's sizes at 100 to 200 % scaling; 256 is stored as a PNG.
constexpr std::array<int, 6> kIcoSizes = {16, 24, 32, 48, 64, 256};

void put16le(Bytes& out, unsigned v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32le(Bytes& out, std::uint32_t v)
{
    put16le(out, v & 0xFFFFu);
    put16le(out, v >> 16);
}

void put32be(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// The icon's pixels as RGBA rows, top to bottom, every pixel opaque.
Bytes rgba(const raster::Canvas& icon)
{
    Bytes out;
    out.reserve(static_cast<std::size_t>(icon.width()) * icon.height() * 4);
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            const raster::Rgb c = raster::kPalette[icon.at(x, y)];
            out.insert(out.end(), {c.r, c.g, c.b, 0xFF});
        }
    }
    return out;
}

// Bits into bytes, least significant bit first, as deflate packs them.
class BitWriter {
public:
    void bits(std::uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i) {
            one((value >> i) & 1u);
        }
    }
    // Huffman codes go most significant bit first.
    void code(std::uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            one((value >> i) & 1u);
        }
    }
    Bytes finish()
    {
        if (used_ > 0) {
            out_.push_back(current_);
        }
        return out_;
    }

private:
    void one(std::uint32_t bit)
    {
        current_ = static_cast<std::uint8_t>(current_ | (bit << used_));
        if (++used_ == 8) {
            out_.push_back(current_);
            current_ = 0;
            used_ = 0;
        }
    }
    Bytes out_;
    std::uint8_t current_ = 0;
    int used_ = 0;
};

// A literal or end-of-block (256) or length code (257..285) in the fixed Huffman code.
void fixed_literal(BitWriter& w, unsigned symbol)
{
    if (symbol < 144) {
        w.code(0x30 + symbol, 8);
    } else if (symbol < 256) {
        w.code(0x190 + symbol - 144, 9);
    } else if (symbol < 280) {
        w.code(symbol - 256, 7);
    } else {
        w.code(0xC0 + symbol - 280, 8);
    }
}

constexpr std::array<unsigned, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<unsigned, 30> kDistanceBase = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                    33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void match(BitWriter& w, unsigned length, unsigned distance)
{
    std::size_t i = kLengthBase.size() - 1;
    while (kLengthBase[i] > length) {
        --i;
    }
    fixed_literal(w, static_cast<unsigned>(257 + i));
    w.bits(length - kLengthBase[i], kLengthExtra[i]);
    std::size_t d = kDistanceBase.size() - 1;
    while (kDistanceBase[d] > distance) {
        --d;
    }
    w.code(static_cast<std::uint32_t>(d), 5);
    w.bits(distance - kDistanceBase[d], kDistanceExtra[d]);
}

// One final deflate block with the fixed codes: greedy LZ77 over a 32 kB
// window, candidates found through chains of earlier positions with the same
// three bytes, longest match first, the nearest on a tie.
Bytes deflate(const Bytes& data)
{
    constexpr std::size_t kWindow = 32768;
    constexpr unsigned kMinMatch = 3;
    constexpr unsigned kMaxMatch = 258;
    constexpr int kMaxChain = 256;
    constexpr std::size_t kHashSize = 1u << 15;
    constexpr std::size_t kNone = SIZE_MAX;
    std::vector<std::size_t> head(kHashSize, kNone);
    std::vector<std::size_t> previous(data.size(), kNone);
    const auto hash = [&data](std::size_t at) {
        return ((static_cast<std::size_t>(data[at]) << 10) ^ (static_cast<std::size_t>(data[at + 1]) << 5) ^
                data[at + 2]) & (kHashSize - 1);
    };
    const auto remember = [&](std::size_t at) {
        if (at + kMinMatch <= data.size()) {
            const std::size_t h = hash(at);
            previous[at] = head[h];
            head[h] = at;
        }
    };

    BitWriter w;
    w.bits(1, 1);  // the final block
    w.bits(1, 2);  // fixed Huffman codes
    std::size_t at = 0;
    while (at < data.size()) {
        unsigned best_length = 0;
        std::size_t best_distance = 0;
        if (at + kMinMatch <= data.size()) {
            const std::size_t limit = std::min<std::size_t>(kMaxMatch, data.size() - at);
            int chain = kMaxChain;
            for (std::size_t from = head[hash(at)]; from != kNone && at - from <= kWindow && chain-- > 0;
                 from = previous[from]) {
                unsigned n = 0;
                while (n < limit && data[from + n] == data[at + n]) {
                    ++n;
                }
                if (n > best_length) {
                    best_length = n;
                    best_distance = at - from;
                    if (n == limit) {
                        break;
                    }
                }
            }
        }
        if (best_length >= kMinMatch) {
            match(w, best_length, static_cast<unsigned>(best_distance));
            for (unsigned i = 0; i < best_length; ++i) {
                remember(at + i);
            }
            at += best_length;
        } else {
            fixed_literal(w, data[at]);
            remember(at);
            ++at;
        }
    }
    fixed_literal(w, 256);
    return w.finish();
}

std::uint32_t adler32(const Bytes& data)
{
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : data) {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

Bytes zlib_stream(const Bytes& data)
{
    Bytes out = {0x78, 0x01};  // deflate with a 32 kB window; header check 0x7801 % 31 == 0
    const Bytes packed = deflate(data);
    out.insert(out.end(), packed.begin(), packed.end());
    put32be(out, adler32(data));
    return out;
}

std::uint32_t crc32(const Bytes& data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : data) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

void png_chunk(Bytes& out, const char* type, const Bytes& data)
{
    put32be(out, static_cast<std::uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32be(out, crc32(body));
}

// 8-bit RGBA, not interlaced, every row with filter 0 (none). RGBA because
// Windows reads a PNG inside an .ico only in that form.
Bytes png(const raster::Canvas& icon)
{
    const Bytes pixels = rgba(icon);
    const std::size_t stride = static_cast<std::size_t>(icon.width()) * 4;
    Bytes raw;
    for (int y = 0; y < icon.height(); ++y) {
        raw.push_back(0);
        const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(stride * static_cast<std::size_t>(y));
        raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(stride));
    }
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put32be(header, static_cast<std::uint32_t>(icon.width()));
    put32be(header, static_cast<std::uint32_t>(icon.height()));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits a channel, RGBA, deflate, adaptive filters, no interlace
    png_chunk(out, "IHDR", header);
    png_chunk(out, "IDAT", zlib_stream(raw));
    png_chunk(out, "IEND", {});
    return out;
}

// An .ico image as Windows stores it: a BITMAPINFOHEADER of twice the
// height, the BGRA rows bottom to top, then the 1-bit AND mask (all zero:
// opaque; alpha decides anyway), each of its rows padded to 32 bits.
Bytes ico_bitmap(const raster::Canvas& icon)
{
    const int n = icon.width();
    const auto mask_stride = static_cast<std::uint32_t>((n + 31) / 32 * 4);
    const auto colour_bytes = static_cast<std::uint32_t>(n * n * 4);
    Bytes out;
    put32le(out, 40);  // biSize
    put32le(out, static_cast<std::uint32_t>(n));
    put32le(out, static_cast<std::uint32_t>(2 * n));
    put16le(out, 1);   // biPlanes
    put16le(out, 32);  // biBitCount
    put32le(out, 0);   // BI_RGB
    put32le(out, colour_bytes + mask_stride * static_cast<std::uint32_t>(n));
    for (int i = 0; i < 4; ++i) {
        put32le(out, 0);  // resolution and palette counts: unused
    }
    for (int y = n - 1; y >= 0; --y) {
        for (int x = 0; x < n; ++x) {
            const raster::Rgb c = raster::kPalette[icon.at(x, y)];
            out.insert(out.end(), {c.b, c.g, c.r, 0xFF});
        }
    }
    out.insert(out.end(), static_cast<std::size_t>(mask_stride) * static_cast<std::size_t>(n), 0);
    return out;
}

Bytes ico()
{
    std::vector<Bytes> images;
    for (const int size : kIcoSizes) {
        images.push_back(size >= 256 ? png(app_icon::draw(size)) : ico_bitmap(app_icon::draw(size)));
    }
    Bytes out;
    put16le(out, 0);  // reserved
    put16le(out, 1);  // an icon, not a cursor
    put16le(out, static_cast<unsigned>(images.size()));
    auto offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int size = kIcoSizes[i];
        out.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));  // 0 stands for 256
        out.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
        out.push_back(0);  // no palette
        out.push_back(0);
        put16le(out, 1);   // planes
        put16le(out, 32);  // bits a pixel
        put32le(out, static_cast<std::uint32_t>(images[i].size()));
        put32le(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const Bytes& image : images) {
        out.insert(out.end(), image.begin(), image.end());
    }
    return out;
}

bool write(const std::filesystem::path& path, const Bytes& bytes)
{
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) {
        std::fprintf(stderr, "make_icons: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

}  // namespace
}  // namespace make_icons

int main(int argc, char** argv)
{
    using namespace make_icons;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    bool ok = true;
    for (const int size : kThemeSizes) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        ok = write(dir / "hicolor" / name / "apps" / "seeker.png", png(app_icon::draw(size))) && ok;
    }
    ok = write(dir / "seeker.ico", ico()) && ok;
    return ok ? 0 : 1;
}
