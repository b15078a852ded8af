// The README's animation, docs/seeker.gif: the committed file against what make_animation writes now, and what a viewer shows from it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gif_lib.h>

#include "process.h"
#include "standard_palette.h"
#include "trace.h"

namespace seeker_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kCommitted = SEEKER_ANIMATION;
const char* const kRefresh =
    "If the program's frames or the animation changed on purpose, rewrite the committed file with "
    "`scripts/animation` (or `cmake --build <build dir> --target animation`) and commit docs/seeker.gif.";
// The README shows it on the front page, where a large file is slow to come.
constexpr std::uintmax_t kMostBytes = 2'000'000;
constexpr int kCentisecondsPerFrame = 2;

// The file as giflib reads it, freed on scope exit.
struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using Gif = std::unique_ptr<GifFileType, GifCloser>;

Gif slurp(const fs::path& path, std::string& why)
{
    int error = 0;
    Gif gif(DGifOpenFileName(path.c_str(), &error));
    if (!gif) {
        why = GifErrorString(error);
    } else if (DGifSlurp(gif.get()) == GIF_ERROR) {
        why = GifErrorString(gif->Error);
        gif.reset();
    }
    return gif;
}

GraphicsControlBlock control_of(GifFileType* gif, int i)
{
    GraphicsControlBlock control{};
    control.DelayTime = 0;
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, i, &control);
    return control;
}

// Why a viewer would not show frame i as one opaque rectangle drawn over the
// frames before it, for whole program frames; empty when it would.
std::string odd_frame(GifFileType* gif, int i)
{
    const GifImageDesc& d = gif->SavedImages[i].ImageDesc;
    const GraphicsControlBlock control = control_of(gif, i);
    std::string why;
    if ((d.ColorMap ? d.ColorMap : gif->SColorMap) == nullptr) {
        why = "no colours";
    } else if (d.Interlace || d.Left < 0 || d.Top < 0 || d.Left + d.Width > gif->SWidth ||
               d.Top + d.Height > gif->SHeight) {
        why = "interlaced or outside the screen";
    } else if (control.TransparentColor != NO_TRANSPARENT_COLOR || control.DisposalMode > DISPOSE_DO_NOT) {
        why = "transparent or disposed of";
    } else if (control.DelayTime <= 0 || control.DelayTime % kCentisecondsPerFrame != 0) {
        why = "shown for " + std::to_string(control.DelayTime) + " cs, not a whole number of 20 ms frames";
    }
    return why.empty() ? why : "GIF frame " + std::to_string(i) + ": " + why;
}

bool loops_forever(GifFileType* gif)
{
    if (gif->ImageCount == 0) {
        return false;
    }
    const SavedImage& first = gif->SavedImages[0];
    for (int e = 0; e + 1 < first.ExtensionBlockCount; ++e) {
        const ExtensionBlock& b = first.ExtensionBlocks[e];
        const ExtensionBlock& next = first.ExtensionBlocks[e + 1];
        if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
            std::string(reinterpret_cast<const char*>(b.Bytes), 11) == "NETSCAPE2.0") {
            return next.ByteCount == 3 && next.Bytes[0] == 1 && next.Bytes[1] == 0 && next.Bytes[2] == 0;
        }
    }
    return false;
}

// Whether an RGB screen shows the canvas through the standard colours.
bool shows(const std::vector<std::uint8_t>& screen, const raster::Canvas& canvas)
{
    const auto& pixels = canvas.pixels();
    if (screen.size() != pixels.size() * 3) {
        return false;
    }
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const raster::Rgb c = kStandardPalette[pixels[i]].rgb;
        if (screen[i * 3] != c.r || screen[i * 3 + 1] != c.g || screen[i * 3 + 2] != c.b) {
            return false;
        }
    }
    return true;
}

// Draws GIF frame i onto an RGB screen of the GIF's size.
void draw(GifFileType* gif, int i, std::vector<std::uint8_t>& screen)
{
    const SavedImage& image = gif->SavedImages[i];
    const GifImageDesc& d = image.ImageDesc;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    for (int y = 0; y < d.Height; ++y) {
        for (int x = 0; x < d.Width; ++x) {
            const GifByteType index = image.RasterBits[static_cast<std::size_t>(y) * d.Width + x];
            const GifColorType c = map->Colors[index < map->ColorCount ? index : 0];
            const std::size_t at = (static_cast<std::size_t>(d.Top + y) * gif->SWidth + d.Left + x) * 3;
            screen[at] = c.Red;
            screen[at + 1] = c.Green;
            screen[at + 2] = c.Blue;
        }
    }
}

TEST(Animation, TheCommittedFileIsByteForByteWhatMakeAnimationWritesNow)
{
    const fs::path fresh = fs::path(SEEKER_ANIMATION_TEST_OUTPUT_DIR) / "seeker.gif";
    fs::create_directories(fresh.parent_path());
    fs::remove(fresh);
    const ProcessResult r = run(SEEKER_MAKE_ANIMATION, {fresh.string()}, {}, 120s);
    ASSERT_TRUE(r.exited && r.exit_status == 0) << "make_animation failed:\n" << r.err;
    ASSERT_TRUE(fs::exists(kCommitted)) << kCommitted << " is missing. " << kRefresh;
    EXPECT_TRUE(read_file(kCommitted.string()) == read_file(fresh.string()))
        << "docs/seeker.gif is not what make_animation writes now; that is " << fresh << ". " << kRefresh;
    EXPECT_LT(fs::file_size(kCommitted), kMostBytes) << "docs/seeker.gif has grown past 2 MB";
}

// Played as a browser plays it, the committed file shows the program's own
// frames, one for each 20 ms, from the first on, far enough to show the
// seeker settled at the top edge, and starts again at the end.
TEST(Animation, PlayedItShowsTheProgramsFramesAtTheirPaceThroughTheSettling)
{
    std::string why;
    const Gif gif = slurp(kCommitted, why);
    ASSERT_TRUE(gif) << kCommitted << ": " << why;
    ASSERT_GT(gif->ImageCount, 0);
    EXPECT_EQ(gif->SWidth, raster::kScreenWidth);
    EXPECT_EQ(gif->SHeight, raster::kScreenHeight);
    const GifImageDesc& first = gif->SavedImages[0].ImageDesc;
    EXPECT_TRUE(first.Left == 0 && first.Top == 0 && first.Width == gif->SWidth && first.Height == gif->SHeight)
        << "a viewer that shows only the first frame must show a whole window";
    EXPECT_TRUE(loops_forever(gif.get())) << "the animation must loop";
    std::size_t n = 0;
    for (int i = 0; i < gif->ImageCount; ++i) {
        ASSERT_EQ(odd_frame(gif.get(), i), "");
        n += static_cast<std::size_t>(control_of(gif.get(), i).DelayTime / kCentisecondsPerFrame);
    }

    const Trace trace = record(static_cast<int>(n));
    ASSERT_EQ(trace.exit_status, 0) << trace.err;
    ASSERT_EQ(trace.frames.size(), n);
    raster::Canvas canvas;
    int colour = 15;
    int background = 0;
    replay(canvas, trace.setup, colour, background);
    std::vector<std::uint8_t> screen(static_cast<std::size_t>(gif->SWidth) * gif->SHeight * 3, 0);
    std::size_t k = 0;
    for (int i = 0; i < gif->ImageCount; ++i) {
        draw(gif.get(), i, screen);
        for (int d = 0; d < control_of(gif.get(), i).DelayTime / kCentisecondsPerFrame; ++d, ++k) {
            replay(canvas, trace.frames[k], colour, background);
            ASSERT_TRUE(shows(screen, canvas))
                << "GIF frame " << i << " shows another picture than the program draws in its frame " << k << ". "
                << kRefresh;
        }
    }

    // The last second: the seeker wobbles in place at the top edge.
    ASSERT_GE(n, 50u);
    for (std::size_t j = n - 50; j < n; ++j) {
        for (const Call& c : trace.frames[j]) {
            if (c.name == "circle" && !(c.args.at(1) == 9 && (c.args.at(0) == 286 || c.args.at(0) == 287))) {
                FAIL() << "the animation ends before the seeker settles at the top edge: in frame " << j << " of its "
                       << n << " it is at (" << c.args.at(0) << ", " << c.args.at(1) << ")";
            }
        }
    }
}

}  // namespace
}  // namespace seeker_test
