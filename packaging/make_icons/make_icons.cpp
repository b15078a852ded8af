// Writes the program's theme icons (hicolor PNGs, through libpng) from the one design the raster core draws.
//
//   make_icons DIR   writes DIR/hicolor/NxN/apps/seeker.png for each size
//
// The files are committed, since cross builds cannot run this program; a test
// regenerates them and compares their pixels. The `icons` target also makes
// DIR/seeker.ico from these PNGs with icotool.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <png.h>

#include "app_icon.h"

namespace make_icons {
namespace {

// The sizes of the hicolor theme's PNGs; the .ico takes its own from them.
constexpr std::array<int, 7> kThemeSizes = {16, 24, 32, 48, 64, 128, 256};

// 8-bit RGBA, every pixel opaque: Windows reads a PNG inside an .ico only in that form.
bool write_png(const std::filesystem::path& path, const raster::Canvas& icon)
{
    std::vector<std::uint8_t> rgba;
    rgba.reserve(static_cast<std::size_t>(icon.width()) * static_cast<std::size_t>(icon.height()) * 4);
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            const raster::Rgb c = raster::kPalette[icon.at(x, y)];
            rgba.insert(rgba.end(), {c.r, c.g, c.b, 0xFF});
        }
    }
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(icon.width());
    image.height = static_cast<png_uint_32>(icon.height());
    image.format = PNG_FORMAT_RGBA;
    if (png_image_write_to_file(&image, path.string().c_str(), 0, rgba.data(), 0, nullptr) == 0) {
        std::fprintf(stderr, "make_icons: cannot write %s: %s\n", path.string().c_str(), image.message);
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
        ok = write_png(dir / "hicolor" / name / "apps" / "seeker.png", app_icon::draw(size)) && ok;
    }
    return ok ? 0 : 1;
}
