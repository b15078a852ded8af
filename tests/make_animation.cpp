// Writes the README's animation, docs/seeker.gif: the program's own frames, recorded and replayed on the raster core, as a looping GIF.
//
// Usage: make_animation OUTPUT.gif
//
// The program module runs against the recording backend, as the loop tests
// run it, and its calls are replayed on the raster core: the pictures are the
// ones every window backend shows, frame for frame. The GIF holds the first
// kFrames of them at their real pace (20 ms, 2 centiseconds, each) and loops.
// Frame 0 is the whole window, so a viewer that shows no animation shows it;
// each later frame is only the rectangle that changed, drawn over the one
// before. giflib does the encoding; the file depends on nothing but the
// pixels (no time, no path), so every run writes the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include "raster.h"
#include "standard_palette.h"
#include "trace.h"

namespace make_animation {
namespace {

// The seeker reaches its first target at frame 142, climbs to the top edge
// by about frame 370, slides along it and, from frame 629 on, wobbles in
// place there: 800 frames (16 s) show all of it and a few seconds of the end.
constexpr int kFrames = 800;
constexpr int kCentisecondsPerFrame = 2;  // the program's delay(20)

struct Frame {
    raster::Rect rect;                 // where it goes; the whole window for frame 0
    std::vector<std::uint8_t> pixels;  // palette indices, rect.width() x rect.height(), rows top to bottom
    int delay = 0;                     // centiseconds it stays up
};

// The bounding box of the pixels that differ; empty when none do.
raster::Rect changed(const raster::Canvas& before, const raster::Canvas& after)
{
    raster::Rect r{after.width(), after.height(), 0, 0};
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            if (before.at(x, y) != after.at(x, y)) {
                r.x0 = std::min(r.x0, x);
                r.y0 = std::min(r.y0, y);
                r.x1 = std::max(r.x1, x + 1);
                r.y1 = std::max(r.y1, y + 1);
            }
        }
    }
    return r;
}

Frame cut(const raster::Canvas& canvas, const raster::Rect& r)
{
    Frame f;
    f.rect = r;
    for (int y = r.y0; y < r.y1; ++y) {
        for (int x = r.x0; x < r.x1; ++x) {
            f.pixels.push_back(canvas.at(x, y));
        }
    }
    f.delay = kCentisecondsPerFrame;
    return f;
}

// The frames as the GIF holds them. A program frame that changes nothing
// lengthens the one before instead of adding an empty one.
std::vector<Frame> frames_of(const seeker_test::Trace& trace)
{
    std::vector<Frame> frames;
    raster::Canvas canvas;
    int colour = 15;  // the default drawing colour, white
    int background = 0;
    seeker_test::replay(canvas, trace.setup, colour, background);
    raster::Canvas shown = canvas;
    for (std::size_t k = 0; k < trace.frames.size(); ++k) {
        seeker_test::replay(canvas, trace.frames[k], colour, background);
        const raster::Rect r = k == 0 ? raster::Rect{0, 0, canvas.width(), canvas.height()} : changed(shown, canvas);
        if (r.empty()) {
            frames.back().delay += kCentisecondsPerFrame;
        } else {
            frames.push_back(cut(canvas, r));
        }
        shown = canvas;
    }
    return frames;
}

bool put_extension(GifFileType* gif, int code, std::vector<std::vector<GifByteType>> blocks)
{
    if (EGifPutExtensionLeader(gif, code) == GIF_ERROR) {
        return false;
    }
    for (auto& b : blocks) {
        if (EGifPutExtensionBlock(gif, static_cast<int>(b.size()), b.data()) == GIF_ERROR) {
            return false;
        }
    }
    return EGifPutExtensionTrailer(gif) != GIF_ERROR;
}

// Writes the GIF; on failure says why on stderr. giflib closes and frees the
// file in EGifCloseFile whatever happened before.
bool write_gif(const std::string& path, const std::vector<Frame>& frames)
{
    // Opened here rather than by giflib, which would make the file readable by its owner only.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int error = 0;
    GifFileType* gif = fd < 0 ? nullptr : EGifOpenFileHandle(fd, &error);
    if (gif == nullptr) {
        if (fd >= 0) {
            close(fd);
        } else {
            error = E_GIF_ERR_OPEN_FAILED;
        }
        std::fprintf(stderr, "make_animation: cannot write %s: %s\n", path.c_str(), GifErrorString(error));
        return false;
    }
    GifColorType colours[raster::kPaletteSize];
    for (int i = 0; i < raster::kPaletteSize; ++i) {
        const raster::Rgb c = seeker_test::kStandardPalette[static_cast<std::size_t>(i)].rgb;
        colours[i] = GifColorType{c.r, c.g, c.b};
    }
    ColorMapObject* map = GifMakeMapObject(raster::kPaletteSize, colours);
    bool ok = map != nullptr;
    EGifSetGifVersion(gif, true);  // GIF89a: frame delays and the loop
    ok = ok && EGifPutScreenDesc(gif, raster::kScreenWidth, raster::kScreenHeight, 4, 0, map) != GIF_ERROR;
    // Loop forever (the application extension every browser reads for it).
    const std::string netscape = "NETSCAPE2.0";
    ok = ok && put_extension(gif, APPLICATION_EXT_FUNC_CODE, {{netscape.begin(), netscape.end()}, {1, 0, 0}});
    for (const Frame& f : frames) {
        if (!ok) {
            break;
        }
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;  // each frame draws over the one before
        control.UserInputFlag = false;
        control.DelayTime = f.delay;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_ERROR &&
             EGifPutImageDesc(gif, f.rect.x0, f.rect.y0, f.rect.width(), f.rect.height(), false, nullptr) != GIF_ERROR;
        std::vector<GifPixelType> row(static_cast<std::size_t>(f.rect.width()));
        for (int y = 0; ok && y < f.rect.height(); ++y) {
            const auto from = f.pixels.begin() + static_cast<std::ptrdiff_t>(y) * f.rect.width();
            std::copy(from, from + f.rect.width(), row.begin());
            ok = EGifPutLine(gif, row.data(), f.rect.width()) != GIF_ERROR;
        }
    }
    if (!ok) {
        std::fprintf(stderr, "make_animation: cannot write %s: %s\n", path.c_str(), GifErrorString(gif->Error));
    }
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &error) == GIF_ERROR && ok) {
        std::fprintf(stderr, "make_animation: cannot write %s: %s\n", path.c_str(), GifErrorString(error));
        ok = false;
    }
    return ok;
}

}  // namespace
}  // namespace make_animation

int main(int argc, char** argv)
{
    using namespace make_animation;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_animation OUTPUT.gif\n");
        return 2;
    }
    const seeker_test::Trace trace = seeker_test::record(kFrames);
    if (trace.exit_status != 0 || trace.frames.size() != static_cast<std::size_t>(kFrames) || !trace.err.empty()) {
        std::fprintf(stderr,
                     "make_animation: the recorded program drew %zu frames (wanted %d), status %d, stderr: %s\n",
                     trace.frames.size(), kFrames, trace.exit_status, trace.err.c_str());
        return 1;
    }
    const std::vector<Frame> frames = frames_of(trace);
    // Written beside the target and renamed over it, so a failure never leaves half a file there.
    const std::string part = std::string(argv[1]) + ".part";
    if (!write_gif(part, frames)) {
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        return 1;
    }
    std::error_code error;
    std::filesystem::rename(part, argv[1], error);
    if (error) {
        std::fprintf(stderr, "make_animation: cannot write %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    std::printf("make_animation: wrote %d frames of the program, as %zu GIF frames, to %s\n", kFrames, frames.size(),
                argv[1]);
    return 0;
}
