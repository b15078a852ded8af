// Canvas pixels shown as blocks of device pixels: tiny canvases scaled whole and fractionally, as text grids.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "pixel_scale.h"

namespace {

// Palette index i is written as the hex digit of i; unwritten device pixels stay '.'.
struct Colours {
    unsigned char bytes[raster::kPaletteSize][4] = {};
    Colours()
    {
        for (int i = 0; i < raster::kPaletteSize; ++i) {
            bytes[i][0] = static_cast<unsigned char>("0123456789abcdef"[i]);
        }
    }
};

// A canvas given as rows of hex digits.
std::vector<std::uint8_t> parse(const std::vector<std::string>& rows)
{
    std::vector<std::uint8_t> pixels;
    for (const std::string& row : rows) {
        for (char c : row) {
            pixels.push_back(static_cast<std::uint8_t>(std::stoi(std::string(1, c), nullptr, 16)));
        }
    }
    return pixels;
}

std::string grid(const std::string& image, int width)
{
    std::ostringstream out;
    for (std::size_t i = 0; i < image.size(); i += static_cast<std::size_t>(width)) {
        out << image.substr(i, static_cast<std::size_t>(width)) << '\n';
    }
    return out.str();
}

// The device image after filling the spans [x0, x1) of the rows [y0, y1).
std::string draw(const std::vector<std::string>& canvas, const bgi::PixelScale& scale, raster::Rect spans)
{
    const int width = static_cast<int>(canvas[0].size());
    const std::vector<std::uint8_t> pixels = parse(canvas);
    static const Colours colours;
    std::string image(static_cast<std::size_t>(scale.device_width() * scale.device_height()), '.');
    for (int y = spans.y0; y < spans.y1; ++y) {
        bgi::fill_blocks<1>(&pixels[static_cast<std::size_t>(y * width)], spans.x0, spans.x1, y, scale, colours.bytes,
                            image.data(), scale.device_width());
    }
    return grid(image, scale.device_width());
}

struct Case {
    const char* name;
    std::vector<std::string> canvas;
    int device_width, device_height;
    raster::Rect spans;  // which canvas pixels are filled
    std::vector<std::string> expected;
    // So a case's CTest name holds its own words, not the bytes of the struct (which differ between builds).
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

const Case kCases[] = {
    {"unit scale copies pixels", {"12", "34"}, 2, 2, {0, 0, 2, 2}, {"12", "34"}},
    {"whole scale 2 makes 2x2 blocks", {"12", "34"}, 4, 4, {0, 0, 2, 2}, {"1122", "1122", "3344", "3344"}},
    {"whole scale 3", {"1f"}, 6, 3, {0, 0, 2, 1}, {"111fff", "111fff", "111fff"}},
    // Halves: blocks of 1 and 2, the edge of pixel i at floor(i * 3 / 2).
    {"scale 1.5 alternates blocks of 1 and 2", {"1234", "5678"}, 6, 3, {0, 0, 4, 2}, {"122344", "566788", "566788"}},
    {"scale 1.25 spreads one extra pixel in four", {"12345678"}, 10, 1, {0, 0, 8, 1}, {"1234456788"}},
    // A span fills its blocks and nothing else: the push sends only what changed.
    {"a span fills only its blocks",
     {"1234", "5678"},
     8,
     4,
     {1, 1, 3, 2},
     {"........", "........", "..6677..", "..6677.."}},
    {"a span at 1.5 fills only its blocks", {"1234"}, 6, 2, {2, 0, 3, 1}, {"...3..", "...3.."}},
    {"an empty span writes nothing", {"12"}, 4, 2, {1, 0, 1, 1}, {"....", "...."}},
};

class Blocks : public ::testing::TestWithParam<Case> {};

TEST_P(Blocks, DrawTheExpectedGrid)
{
    const Case& c = GetParam();
    const int width = static_cast<int>(c.canvas[0].size());
    const int height = static_cast<int>(c.canvas.size());
    const bgi::PixelScale scale = bgi::PixelScale::across(c.device_width, c.device_height, width, height);
    std::string expected;
    for (const std::string& row : c.expected) {
        expected += row + '\n';
    }
    EXPECT_EQ(draw(c.canvas, scale, c.spans), expected) << c.name << ": the grid drawn is above";
}

INSTANTIATE_TEST_SUITE_P(Grids, Blocks, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
    }
    return name;
});

// Whole scales and the fractional ones a desktop uses, over the real canvas:
// every block is whole, they tile the device size, and sizes differ by at most one.
TEST(Blocks, TileTheDeviceWithSizesDifferingByAtMostOne)
{
    const struct {
        int width, height;
    } kDevices[] = {{640, 480}, {1280, 960}, {1920, 1440}, {800, 600}, {960, 720}, {1120, 840}, {1600, 1200}};
    for (const auto& d : kDevices) {
        const bgi::PixelScale scale = bgi::PixelScale::across(d.width, d.height);
        for (const bgi::ScaleAxis& axis : {scale.x, scale.y}) {
            const int least = axis.device / axis.canvas;
            EXPECT_EQ(axis.edge(0), 0);
            EXPECT_EQ(axis.edge(axis.canvas), axis.device);
            for (int i = 0; i < axis.canvas; ++i) {
                const int size = axis.edge(i + 1) - axis.edge(i);
                ASSERT_TRUE(size == least || size == least + 1)
                    << "pixel " << i << " of " << axis.canvas << " across " << axis.device << " is " << size
                    << " device pixels wide";
            }
        }
    }
    const bgi::PixelScale two = bgi::PixelScale::whole(2);
    EXPECT_EQ(two.device_rect(raster::Rect{3, 4, 10, 5}).x0, 6);
    EXPECT_EQ(two.device_rect(raster::Rect{3, 4, 10, 5}).y1, 10);
    EXPECT_TRUE(two.device_rect(raster::Rect{}).empty());
}

}  // namespace
