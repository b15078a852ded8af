// Test support: parsing the recording backend's log and replaying it onto the raster core.
#include "trace.h"

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "process.h"

namespace seeker_test {

// Takes each line as one call: the first word is its name, and later words count as arguments only
// if they are whole decimal numbers.
Trace parse_trace(const std::string& log)
{
    Trace t;
    std::istringstream in(log);
    std::string text;
    bool in_frames = false;
    while (std::getline(in, text)) {
        std::istringstream words(text);
        Call call;
        words >> call.name;
        std::string word;
        while (words >> word) {
            char* end = nullptr;
            const long v = std::strtol(word.c_str(), &end, 10);
            // strtol must have used up the whole word: "12" is kept, while "12px" and "0x10" are
            // dropped, and later numbers move up a place.
            if (end != word.c_str() && *end == '\0') {
                call.args.push_back(static_cast<int>(v));
            }
        }
        t.all.push_back(call);
        if (call.name == "poll") {
            in_frames = true;
            // Only a poll whose last number is 0 opens a frame. After polls ending 0, 0, 1 there
            // are two frames, and calls after the third poll join the second.
            if (!call.args.empty() && call.args.back() == 0) {
                t.frames.emplace_back();
            }
            continue;
        }
        if (!in_frames) {
            t.setup.push_back(call);
        } else if (!t.frames.empty()) {
            // If no poll has opened a frame yet, the call is kept in `all` alone.
            t.frames.back().push_back(call);
        }
    }
    return t;
}

Trace record(int escape_at, const std::vector<std::string>& args)
{
    const ProcessResult r =
        run(SEEKER_RECORDED_PATH, args, {{"SEEKER_ESCAPE_AT", std::to_string(escape_at)}}, std::chrono::seconds(60));
    Trace t = parse_trace(r.out);
    // -1 marks a run that did not exit by itself, so its status means nothing.
    t.exit_status = r.exited ? r.exit_status : -1;
    t.err = r.err;
    return t;
}

// The colours are references so that they carry over from one list of calls to the next. Calls
// with another name or an unexpected argument count are skipped.
void replay(raster::Canvas& canvas, const std::vector<Call>& calls, int& colour, int& background)
{
    for (const Call& c : calls) {
        const auto& a = c.args;
        if (c.name == "setbkcolor" && a.size() == 1) {
            background = a[0];
        } else if (c.name == "setcolor" && a.size() == 1) {
            colour = a[0];
        } else if (c.name == "cleardevice") {
            // Uses the background set so far; a later setbkcolor shows only at the next clear.
            raster::clear(canvas, background);
        } else if (c.name == "putpixel" && a.size() == 3) {
            raster::put_pixel(canvas, a[0], a[1], a[2]);
        } else if (c.name == "circle" && a.size() == 3) {
            raster::draw_circle(canvas, a[0], a[1], a[2], colour);
        } else if (c.name == "line" && a.size() == 4) {
            raster::draw_line(canvas, a[0], a[1], a[2], a[3], colour);
        }
    }
}

raster::Canvas frame_image(const Trace& trace, std::size_t k)
{
    raster::Canvas canvas;
    int colour = 15;
    int background = 0;
    replay(canvas, trace.setup, colour, background);
    // Starts from frame 0 because colours set in earlier frames still apply. A `k` past the end
    // gives the last frame's picture.
    for (std::size_t i = 0; i <= k && i < trace.frames.size(); ++i) {
        replay(canvas, trace.frames[i], colour, background);
    }
    return canvas;
}

std::string to_text(const raster::Canvas& canvas)
{
    std::string s;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const int v = canvas.at(x, y);
            // Pixel values must lie in 0 to 15, as they index the digits: 10 gives 'A'.
            s += v == 0 ? '.' : v == 15 ? '#' : "0123456789ABCDEF"[v];
        }
        s += '\n';
    }
    return s;
}

}  // namespace seeker_test
