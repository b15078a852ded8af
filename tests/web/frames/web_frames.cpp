// Writes the frames the desktop program draws, from its recorded trace replayed on the raster core, for the page's tests.
//
// Usage: web_frames COUNT OUT.json. The program runs against the recording
// backend with Escape at poll COUNT, so it draws exactly COUNT frames. The JSON
// holds the standard palette (the colour each index must show) and, for each
// frame k, the picture the window shows while frame k's delay runs, as the
// pixels that are not black: a flat list of offset (y * 640 + x) and palette
// index pairs, in offset order.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "raster.h"
#include "standard_palette.h"
#include "trace.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: web_frames COUNT OUT.json\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    const seeker_test::Trace trace = seeker_test::record(count);
    if (trace.exit_status != 0 || trace.frames.size() != static_cast<std::size_t>(count) || !trace.err.empty()) {
        std::fprintf(stderr, "web_frames: the recorded program drew %zu frames (wanted %d), status %d, stderr: %s\n",
                     trace.frames.size(), count, trace.exit_status, trace.err.c_str());
        return 1;
    }

    std::string json = "{\"width\":" + std::to_string(raster::kScreenWidth) +
                       ",\"height\":" + std::to_string(raster::kScreenHeight) + ",\"palette\":[";
    // The colours the page must show: the standard ones, not the table under test.
    for (std::size_t i = 0; i < seeker_test::kStandardPalette.size(); ++i) {
        const raster::Rgb c = seeker_test::kStandardPalette[i].rgb;
        json += (i ? ",[" : "[") + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "]";
    }
    json += "],\"frames\":[";
    // One canvas, frame after frame: each frame starts with a full clear.
    raster::Canvas canvas;
    int colour = 15;  // the default drawing colour, white
    int background = 0;
    seeker_test::replay(canvas, trace.setup, colour, background);
    for (std::size_t k = 0; k < trace.frames.size(); ++k) {
        seeker_test::replay(canvas, trace.frames[k], colour, background);
        json += k ? ",[" : "[";
        bool first = true;
        const auto& pixels = canvas.pixels();
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            if (pixels[i] != 0) {
                json += (first ? "" : ",") + std::to_string(i) + "," + std::to_string(pixels[i]);
                first = false;
            }
        }
        json += "]";
    }
    json += "]}\n";

    std::ofstream out(argv[2], std::ios::binary);
    out << json;
    if (!out.flush()) {
        std::fprintf(stderr, "web_frames: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
