// Test support: compares a screenshot with every frame the raster core draws for a trace.
#include "frame_match.h"

#include "standard_palette.h"

namespace seeker_test {

bool shows_colour(const Screenshot& shot, std::size_t i, const raster::Rgb& c)
{
    const std::uint8_t want[3] = {c.r, c.g, c.b};
    for (int k = 0; k < 3; ++k) {
        const int dropped = 8 - shot.bits[k];
        if ((shot.rgb[i * 3 + static_cast<std::size_t>(k)] >> dropped) != (want[k] >> dropped)) {
            return false;
        }
    }
    return true;
}

namespace {

// Pixels where the shot and the canvas differ; a shot of another size differs everywhere.
long count_differences(const raster::Canvas& canvas, const Screenshot& shot)
{
    const long total = static_cast<long>(canvas.width()) * canvas.height();
    if (shot.width != canvas.width() || shot.height != canvas.height() ||
        shot.rgb.size() != static_cast<std::size_t>(total) * 3) {
        return total;
    }
    long differ = 0;
    if (shot.bits[0] == 8 && shot.bits[1] == 8 && shot.bits[2] == 8) {
        // The common case, kept to plain byte compares: this runs once per frame replayed.
        const std::uint8_t* rgb = shot.rgb.data();
        for (const std::uint8_t index : canvas.pixels()) {
            const raster::Rgb c = standard_colour(index);
            differ += (rgb[0] != c.r || rgb[1] != c.g || rgb[2] != c.b) ? 1 : 0;
            rgb += 3;
        }
        return differ;
    }
    std::size_t i = 0;
    for (const std::uint8_t index : canvas.pixels()) {
        differ += shows_colour(shot, i++, standard_colour(index)) ? 0 : 1;
    }
    return differ;
}

}  // namespace

FrameMatch match_frame(const Trace& trace, const Screenshot& shot, std::size_t from)
{
    FrameMatch m;
    raster::Canvas canvas;
    int colour = 15;
    int background = 0;
    replay(canvas, trace.setup, colour, background);
    // Frame k is frame k-1's canvas with frame k's calls replayed on top:
    // the same picture frame_image(trace, k) draws from scratch.
    for (std::size_t k = 0; k < trace.frames.size(); ++k) {
        replay(canvas, trace.frames[k], colour, background);
        if (k < from) {
            continue;
        }
        const long differ = count_differences(canvas, shot);
        if (m.nearest_diff < 0 || differ < m.nearest_diff) {
            m.nearest = k;
            m.nearest_diff = differ;
        }
        if (differ == 0) {
            m.frame = static_cast<long>(k);
            break;
        }
    }
    m.nearest_image = frame_image(trace, m.nearest);
    return m;
}

}  // namespace seeker_test
