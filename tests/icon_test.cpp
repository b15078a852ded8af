// The icon: its design against the demo's first frame, and the committed icon files against what the design gives now.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app_icon.h"
#include "png_read.h"
#include "process.h"
#include "trace.h"

namespace seeker_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

const fs::path kCommitted = SEEKER_ICONS_DIR;
const char* const kRefresh =
    "If the icon was changed on purpose, rewrite the committed files with scripts/icons "
    "(`cmake --build <build dir> --target icons`) and commit packaging/icons.";

Bytes read_bytes(const fs::path& path)
{
    const std::string s = read_file(path.string());
    return Bytes(s.begin(), s.end());
}

std::uint32_t le32(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at + 3]) << 24 | static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 1]) << 8 | b[at];
}

unsigned le16(const Bytes& b, std::size_t at) { return static_cast<unsigned>(b[at + 1]) << 8 | b[at]; }

using Image = RgbaImage;

// The design's pixels as RGBA through the palette, every one opaque.
Image design(int size)
{
    const raster::Canvas icon = app_icon::draw(size);
    Image image;
    image.width = size;
    image.height = size;
    image.channels = 4;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const raster::Rgb c = raster::kPalette[icon.at(x, y)];
            image.rgba.insert(image.rgba.end(), {c.r, c.g, c.b, 0xFF});
        }
    }
    return image;
}

// Where `actual` differs from the design at its size, said in a line; empty when equal.
std::string compare_with_design(const Image& actual)
{
    const Image expected = design(actual.width);
    if (actual.width != actual.height) {
        return "not square: " + std::to_string(actual.width) + "x" + std::to_string(actual.height);
    }
    for (std::size_t i = 0; i < expected.rgba.size(); ++i) {
        if (actual.rgba[i] != expected.rgba[i]) {
            const std::size_t pixel = i / 4;
            std::ostringstream s;
            s << "pixel (" << pixel % static_cast<std::size_t>(actual.width) << ", "
              << pixel / static_cast<std::size_t>(actual.width) << ") channel " << i % 4 << " is "
              << int{actual.rgba[i]} << ", the design has " << int{expected.rgba[i]};
            return s.str();
        }
    }
    return "";
}

// Every file under dir, as paths relative to it.
std::set<std::string> files_under(const fs::path& dir)
{
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            files.insert(fs::relative(entry.path(), dir).generic_string());
        }
    }
    return files;
}

TEST(Icon, At48PixelsIsTheSeekerAsTheDemosFirstFrameShowsIt)
{
    // The first frame draws the seeker at (300, 200), heading 0; the 48-pixel
    // square around it, with the centre at (24, 24), is the icon.
    const Trace trace = record(1);
    ASSERT_EQ(trace.exit_status, 0) << trace.err;
    ASSERT_EQ(trace.frames.size(), 1u);
    const raster::Canvas frame = frame_image(trace, 0);
    raster::Canvas crop(48, 48);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 48; ++x) {
            raster::put_pixel(crop, x, y, frame.at(300 - 24 + x, 200 - 24 + y));
        }
    }
    const raster::Canvas icon = app_icon::draw(48);
    EXPECT_EQ(to_text(icon), to_text(crop)) << "the icon at 48 px is not the demo's seeker";
}

// Along the centre row and column the icon crosses the circle's outline on
// both sides, and the row also holds the heading line, from the centre to
// the right only: each run of white there is one stroke, `stroke` pixels wide.
struct Proportions {
    int size, radius, line, stroke;
};

TEST(Icon, EverySizeIsTheCircleAndHeadingLineScaledWithAStrokeThatGrows)
{
    const std::vector<Proportions> table = {
        {16, 6, 3, 1},   {24, 10, 4, 1},   {32, 13, 6, 1},    {48, 20, 9, 1},
        {64, 26, 12, 1}, {128, 53, 24, 3}, {256, 106, 48, 5},
    };
    for (const Proportions& p : table) {
        SCOPED_TRACE("size " + std::to_string(p.size));
        const raster::Canvas icon = app_icon::draw(p.size);
        ASSERT_EQ(icon.width(), p.size);
        ASSERT_EQ(icon.height(), p.size);
        for (const std::uint8_t v : icon.pixels()) {
            ASSERT_TRUE(v == 0 || v == 15) << "a colour other than black and white: " << int{v};
        }
        const int c = p.size / 2;
        const int h = p.stroke / 2;
        // The runs of white along a line of pixels, as [first, last] pairs.
        const auto runs = [&icon, &p](bool row, int at) {
            std::vector<std::pair<int, int>> found;
            for (int i = 0; i < p.size; ++i) {
                if ((row ? icon.at(i, at) : icon.at(at, i)) == 15) {
                    if (!found.empty() && found.back().second == i - 1) {
                        found.back().second = i;
                    } else {
                        found.emplace_back(i, i);
                    }
                }
            }
            return found;
        };
        const std::vector<std::pair<int, int>> across = {
            {c - p.radius - h, c - p.radius + h}, {c - h, c + p.line + h}, {c + p.radius - h, c + p.radius + h}};
        const std::vector<std::pair<int, int>> down = {
            {c - p.radius - h, c - p.radius + h}, {c - h, c + h}, {c + p.radius - h, c + p.radius + h}};
        EXPECT_EQ(runs(true, c), across) << "the centre row:\n" << to_text(icon);
        EXPECT_EQ(runs(false, c), down) << "the centre column:\n" << to_text(icon);
        // The outline is round: the image is its own mirror about the centre row.
        for (int d = 1; c + d < p.size; ++d) {
            for (int x = 0; x < p.size; ++x) {
                ASSERT_EQ(icon.at(x, c - d), icon.at(x, c + d)) << "not symmetric about row " << c << " at x " << x;
            }
        }
    }
}

// The PNGs' bytes depend on libpng's and zlib's versions, so the files are
// compared by what they show: the same format and size, pixel for pixel.
TEST(IconFiles, TheCommittedPngsShowWhatTheDesignGivesNowPixelForPixel)
{
    const fs::path fresh = fs::path(SEEKER_ICON_TEST_OUTPUT_DIR) / "icons";
    fs::remove_all(fresh);
    const ProcessResult r = run(SEEKER_MAKE_ICONS, {fresh.string()}, {}, 60s);
    ASSERT_TRUE(r.exited && r.exit_status == 0) << "make_icons failed:\n" << r.err;

    const std::set<std::string> made = files_under(fresh);
    ASSERT_FALSE(made.empty()) << "make_icons wrote nothing";
    // Beside them, the .ico that the icons target makes from them with icotool.
    std::set<std::string> expected = made;
    expected.insert("seeker.ico");
    EXPECT_EQ(files_under(kCommitted), expected)
        << "packaging/icons holds other files than make_icons writes (new ones in " << fresh << ") and seeker.ico. "
        << kRefresh;
    for (const std::string& name : made) {
        SCOPED_TRACE(name);
        std::string why;
        const std::optional<Image> now = decode_png(read_bytes(fresh / name), why);
        ASSERT_TRUE(now) << "make_icons wrote a PNG this reader refuses: " << why;
        const std::optional<Image> committed = decode_png(read_bytes(kCommitted / name), why);
        ASSERT_TRUE(committed) << "packaging/icons/" << name << ": " << why;
        EXPECT_EQ(committed->channels, now->channels);
        ASSERT_EQ(committed->width, now->width);
        ASSERT_EQ(committed->height, now->height);
        std::size_t differ = 0;
        for (std::size_t i = 0; i < now->rgba.size(); i += 4) {
            differ += std::equal(now->rgba.begin() + static_cast<std::ptrdiff_t>(i),
                                 now->rgba.begin() + static_cast<std::ptrdiff_t>(i + 4),
                                 committed->rgba.begin() + static_cast<std::ptrdiff_t>(i))
                          ? 0
                          : 1;
        }
        EXPECT_EQ(differ, 0u) << "pixels of packaging/icons/" << name << " differ from what the design gives now, "
                              << (fresh / name) << ". " << kRefresh;
    }
}

TEST(IconFiles, EachThemePngShowsTheDesignAtItsSize)
{
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        SCOPED_TRACE(name);
        const fs::path path = kCommitted / "hicolor" / name / "apps" / "seeker.png";
        ASSERT_TRUE(fs::exists(path)) << path;
        std::string why;
        const std::optional<Image> image = decode_png(read_bytes(path), why);
        ASSERT_TRUE(image) << path << ": " << why;
        EXPECT_EQ(image->channels, 4) << path << " is not RGBA";
        EXPECT_EQ(image->width, size);
        EXPECT_EQ(image->height, size);
        EXPECT_EQ(compare_with_design(*image), "") << path;
    }
}

// The reader that judges the committed icons must refuse a damaged copy of
// one, or a file spoilt in the tree (a bad merge, a truncated copy) would pass
// as the design. A PNG is its signature (8 bytes), then chunks of length, type,
// data and CRC: IHDR's CRC is bytes 29 to 32, and the file ends with the 12
// bytes of IEND, after the CRC of the chunk before it.
TEST(IconFiles, ACorruptThemePngIsRefused)
{
    const fs::path path = kCommitted / "hicolor" / "48x48" / "apps" / "seeker.png";
    const Bytes good = read_bytes(path);
    std::string why;
    ASSERT_TRUE(decode_png(good, why)) << path << ": " << why;
    ASSERT_GT(good.size(), 45u);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes trailing = good;
    trailing.insert(trailing.end(), {0, 0, 0, 0});
    Bytes header_crc = good;
    header_crc[29] ^= 0x01;
    Bytes last_data_crc = good;
    last_data_crc[good.size() - 13] ^= 0x01;
    const Case cases[] = {{"bytes after IEND", trailing},
                          {"IHDR's CRC one bit off", header_crc},
                          {"the CRC of the chunk before IEND one bit off", last_data_crc}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        why.clear();
        EXPECT_FALSE(decode_png(c.bytes, why)) << "the reader took the damaged copy as a picture";
        EXPECT_FALSE(why.empty()) << "refused without a reason";
    }
}

// An .ico's image of `size` pixels below 256, as Windows reads it: a
// BITMAPINFOHEADER of twice the height, BGRA rows bottom up, then a 1-bit
// AND mask that hides nothing. Its pixels go to `image`.
void read_bitmap(const Bytes& data, int size, Image& image)
{
    const std::size_t mask_stride = static_cast<std::size_t>((size + 31) / 32 * 4);
    const std::size_t colour = static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4;
    ASSERT_EQ(data.size(), 40 + colour + mask_stride * static_cast<std::size_t>(size));
    EXPECT_EQ(le32(data, 0), 40u);
    EXPECT_EQ(le32(data, 4), static_cast<std::uint32_t>(size));
    EXPECT_EQ(le32(data, 8), static_cast<std::uint32_t>(2 * size));
    EXPECT_EQ(le16(data, 12), 1u);
    EXPECT_EQ(le16(data, 14), 32u);
    EXPECT_EQ(le32(data, 16), 0u) << "compressed";
    image.width = image.height = size;
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const std::size_t at =
                40 + (static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)) * 4;
            image.rgba.insert(image.rgba.end(), {data[at + 2], data[at + 1], data[at], data[at + 3]});
        }
    }
    EXPECT_TRUE(std::all_of(data.begin() + static_cast<std::ptrdiff_t>(40 + colour), data.end(), [](std::uint8_t b) {
        return b == 0;
    })) << "the AND mask hides pixels";
}

TEST(IconFiles, TheIcoHoldsTheDesignAtWindowsSizesAsBitmapsAnd256AsAPng)
{
    const Bytes ico = read_bytes(kCommitted / "seeker.ico");
    ASSERT_GE(ico.size(), 6u);
    ASSERT_EQ(le16(ico, 0), 0u);
    ASSERT_EQ(le16(ico, 2), 1u) << "not an icon (type 1)";
    const std::size_t count = le16(ico, 4);
    ASSERT_GE(ico.size(), 6 + 16 * count);
    std::set<int> sizes;
    std::size_t next = 6 + 16 * count;  // the images follow the directory, in its order, with no gaps
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        const int size = ico[entry] == 0 ? 256 : ico[entry];
        SCOPED_TRACE("entry " + std::to_string(i) + ", " + std::to_string(size) + " px");
        sizes.insert(size);
        EXPECT_EQ(ico[entry + 1], ico[entry]) << "not square";
        EXPECT_EQ(le16(ico, entry + 4), 1u) << "planes";
        EXPECT_EQ(le16(ico, entry + 6), 32u) << "bits a pixel";
        const std::uint32_t length = le32(ico, entry + 8);
        const std::uint32_t offset = le32(ico, entry + 12);
        ASSERT_EQ(offset, next);
        ASSERT_LE(length, ico.size() - offset);
        next = offset + length;
        const Bytes data(ico.begin() + offset, ico.begin() + offset + length);

        Image image;
        if (size == 256) {
            // Windows takes a 256-pixel image as a 32-bit RGBA PNG.
            std::string why;
            const std::optional<Image> png = decode_png(data, why);
            ASSERT_TRUE(png) << why;
            EXPECT_EQ(png->channels, 4) << "not RGBA";
            image = *png;
        } else {
            ASSERT_NO_FATAL_FAILURE(read_bitmap(data, size, image));
        }
        EXPECT_EQ(compare_with_design(image), "");
    }
    EXPECT_EQ(next, ico.size()) << "bytes after the last image";
    for (const int needed : {16, 32, 48, 256}) {
        EXPECT_EQ(sizes.count(needed), 1u) << "no " << needed << "-pixel image";
    }
}

}  // namespace
}  // namespace seeker_test
