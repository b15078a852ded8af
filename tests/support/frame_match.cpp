// Test support: compares a screenshot with every frame the raster core draws for a trace.
#include "frame_match.h"

#include <algorithm>
#include <iterator>
#include <sstream>

#include "standard_palette.h"

namespace seeker_test {

// Pixel i counts row by row from the top left, three bytes to a pixel. The index isn't checked, so
// the caller keeps i inside the shot.
bool shows_colour(const Screenshot& shot, std::size_t i, const raster::Rgb& c)
{
    const std::uint8_t want[3] = {c.r, c.g, c.b};
    for (int k = 0; k < 3; ++k) {
        // The low bits the screen doesn't keep are shifted out of both sides before comparing:
        // with 5 bits kept, 3 are dropped, and 170 >> 3 and 168 >> 3 are both 21, so they match.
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
    // This check also guards the loops below, which walk the shot's bytes by the canvas's pixel
    // count with no bounds check of their own.
    if (shot.width != canvas.width() || shot.height != canvas.height() ||
        shot.rgb.size() != static_cast<std::size_t>(total) * 3) {
        return total;
    }
    long differ = 0;
    // With 8 bits in each channel shows_colour would drop nothing, so exact comparison gives the
    // same count.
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
    // Declared outside the loop because the setup and each frame's replay are handed the same two
    // variables.
    int colour = 15;
    int background = 0;
    replay(canvas, trace.setup, colour, background);
    // Frame k is frame k-1's canvas with frame k's calls replayed on top:
    // the same picture frame_image(trace, k) draws from scratch.
    for (std::size_t k = 0; k < trace.frames.size(); ++k) {
        replay(canvas, trace.frames[k], colour, background);
        // Skipped only after drawing, since later frames build on this canvas.
        if (k < from) {
            continue;
        }
        const long differ = count_differences(canvas, shot);
        // A negative nearest_diff means nothing was compared yet. The strict comparison keeps the
        // earliest of equals: differences of 40, 12, 12 leave the second frame as nearest.
        if (m.nearest_diff < 0 || differ < m.nearest_diff) {
            m.nearest = k;
            m.nearest_diff = differ;
        }
        // An exact match has just become the nearest too, so `frame` and `nearest` agree when the
        // loop stops.
        if (differ == 0) {
            m.frame = static_cast<long>(k);
            break;
        }
    }
    // Drawn anew, because the canvas has usually moved on past the nearest frame. If `from` lies
    // beyond the last frame, nothing was compared and this is frame 0, with nearest_diff still -1.
    m.nearest_image = frame_image(trace, m.nearest);
    return m;
}

Screenshot read_blocks(const Screenshot& shot, const bgi::PixelScale& scale, std::string& fault)
{
    fault.clear();
    // A larger shot is accepted, and what lies right of or below the window is ignored. The byte
    // count is checked because `at` indexes without checking.
    if (shot.width < scale.device_width() || shot.height < scale.device_height() ||
        shot.rgb.size() < static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height) * 3) {
        std::ostringstream why;
        why << "the shot is " << shot.width << "x" << shot.height << ", smaller than the " << scale.device_width()
            << "x" << scale.device_height() << " device pixels of the window";
        fault = why.str();
        return Screenshot{};
    }
    Screenshot canvas;
    canvas.width = scale.x.canvas;
    canvas.height = scale.y.canvas;
    // The channel depths go along, so that shows_colour can judge the result as it would the shot.
    std::copy(std::begin(shot.bits), std::end(shot.bits), std::begin(canvas.bits));
    canvas.rgb.resize(static_cast<std::size_t>(canvas.width) * static_cast<std::size_t>(canvas.height) * 3);
    // Rows are stepped by the shot's own width, not the window's, which keeps larger shots
    // aligned.
    const auto at = [&shot](int x, int y) {
        return &shot.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.width) +
                          static_cast<std::size_t>(x)) *
                         3];
    };
    // Canvas pixel x covers device columns edge(x) up to, but not including, edge(x + 1), so
    // blocks needn't all be equally wide: edges 4 and 6 mean columns 4 and 5.
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            const std::uint8_t* first = at(scale.x.edge(x), scale.y.edge(y));
            for (int dy = scale.y.edge(y); dy < scale.y.edge(y + 1); ++dy) {
                for (int dx = scale.x.edge(x); dx < scale.x.edge(x + 1); ++dx) {
                    const std::uint8_t* p = at(dx, dy);
                    if (p[0] != first[0] || p[1] != first[1] || p[2] != first[2]) {
                        std::ostringstream why;
                        why << "the block of canvas pixel (" << x << "," << y << "), device pixels [" << scale.x.edge(x)
                            << "," << scale.x.edge(x + 1) << ")x[" << scale.y.edge(y) << "," << scale.y.edge(y + 1)
                            << "), is not one colour: (" << dx << "," << dy << ") is " << int{p[0]} << "," << int{p[1]}
                            << "," << int{p[2]} << " where its first is " << int{first[0]} << "," << int{first[1]}
                            << "," << int{first[2]};
                        fault = why.str();
                        return Screenshot{};
                    }
                }
            }
            // The whole block equalled its first pixel, so that one stands for it.
            std::copy(first, first + 3,
                      &canvas.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(canvas.width) +
                                   static_cast<std::size_t>(x)) *
                                  3]);
        }
    }
    return canvas;
}

Screenshot crop(const Screenshot& shot, int x, int y, int width, int height)
{
    // Copied whole to keep the channel depths; size and pixels are then replaced.
    Screenshot part = shot;
    part.width = width;
    part.height = height;
    part.rgb.clear();
    for (int row = y; row < y + height; ++row) {
        // Byte offset of the row's first wanted pixel: in a shot 640 wide, x 10 and row 2 give (2
        // * 640 + 10) * 3 = 3870.
        const auto from = shot.rgb.begin() + (static_cast<std::ptrdiff_t>(row) * shot.width + x) * 3;
        part.rgb.insert(part.rgb.end(), from, from + static_cast<std::ptrdiff_t>(width) * 3);
    }
    return part;
}

}  // namespace seeker_test
