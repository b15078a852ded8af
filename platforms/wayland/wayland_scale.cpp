// The window's scale on Wayland: the outputs' scales, the outputs the surface is on, and the scales the compositor prefers for it.
#include <algorithm>
#include <cstdint>
#include <map>

#include "wayland_libraries.h"

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wayland_parts.h"

namespace wayland_backend {
namespace {

constexpr int kWidth = raster::kScreenWidth;
constexpr int kHeight = raster::kScreenHeight;

// wp_fractional_scale_v1 counts in 120ths.
constexpr int kFractionalUnit = 120;
// No display is denser: a compositor's larger number would only ask for
// buffers of gigabytes (and overflow the sizes below).
constexpr int kMostScale = 16;

struct Output {
    wl_output* output = nullptr;
    int scale = 1;          // as of its last done event
    int pending_scale = 1;  // sent, not yet done
    bool entered = false;   // the surface is (partly) on it
};

struct Scale {
    std::map<std::uint32_t, Output> outputs;  // by the global's name
    wl_surface* surface = nullptr;
    bool buffer_scale_allowed = false;  // wl_surface version 3 or later
    int preferred = 0;                  // wl_surface.preferred_buffer_scale; 0 until one comes
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fractional = nullptr;
    int preferred_120 = 0;  // wp_fractional_scale_v1.preferred_scale; 0 until one comes
};

Scale scale;

void on_geometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*,
                 const char*, std::int32_t)
{}

void on_mode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}

void on_done(void* data, wl_output*) { static_cast<Output*>(data)->scale = static_cast<Output*>(data)->pending_scale; }

void on_scale(void* data, wl_output*, std::int32_t factor)
{
    static_cast<Output*>(data)->pending_scale = std::clamp<std::int32_t>(factor, 1, kMostScale);
}

// Bound at version 2: name and description (version 4) never come.
void on_name(void*, wl_output*, const char*) {}

void on_description(void*, wl_output*, const char*) {}

const wl_output_listener output_listener{on_geometry, on_mode, on_done, on_scale, on_name, on_description};

Output* find(wl_output* output)
{
    for (auto& entry : scale.outputs) {
        if (entry.second.output == output) {
            return &entry.second;
        }
    }
    return nullptr;  // another's (libdecor's) binding of an output: its twin of ours says the same
}

void on_enter(void*, wl_surface*, wl_output* output)
{
    if (Output* o = find(output)) {
        o->entered = true;
    }
}

void on_leave(void*, wl_surface*, wl_output* output)
{
    if (Output* o = find(output)) {
        o->entered = false;
    }
}

#if defined(WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION)
void on_preferred_buffer_scale(void*, wl_surface*, std::int32_t factor)
{
    scale.preferred = std::clamp<std::int32_t>(factor, 1, kMostScale);
}

void on_preferred_buffer_transform(void*, wl_surface*, std::uint32_t) {}

const wl_surface_listener surface_listener{on_enter, on_leave, on_preferred_buffer_scale,
                                           on_preferred_buffer_transform};
#else
// This libwayland's headers predate preferred_buffer_scale: the compositor
// was bound below the version that sends it.
const wl_surface_listener surface_listener{on_enter, on_leave};
#endif

void on_preferred_scale(void*, wp_fractional_scale_v1*, std::uint32_t scale_120)
{
    scale.preferred_120 =
        static_cast<int>(std::clamp<std::uint32_t>(scale_120, kFractionalUnit, kFractionalUnit * kMostScale));
}

const wp_fractional_scale_v1_listener fractional_listener{on_preferred_scale};

// The whole-number scale: what the compositor prefers for the surface where
// it says; else the greatest of the outputs the surface is on, so it is sharp
// on each; else, before it is on any (the compositor places a surface only
// once it has a buffer), the greatest of all outputs, so the first frame is
// already right on a desktop of one scale.
int whole_scale()
{
    if (scale.preferred > 0) {
        return scale.preferred;
    }
    int on = 0;
    int any = 1;
    for (const auto& entry : scale.outputs) {
        any = std::max(any, entry.second.scale);
        if (entry.second.entered) {
            on = std::max(on, entry.second.scale);
        }
    }
    return on > 0 ? on : any;
}

// round(n * scale_120 / 120), halves away from zero, as the protocol sizes a toplevel's buffer.
int fractional_size(int n, int scale_120) { return (n * scale_120 + kFractionalUnit / 2) / kFractionalUnit; }

}  // namespace

void scale_output_added(wl_registry* registry, std::uint32_t name, std::uint32_t version)
{
    // Version 2 sends the scale (and done, which applies it) as it is bound:
    // the listener is there before any of its events is read.
    Output& o = scale.outputs[name];
    o.output = static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, std::min<std::uint32_t>(version, 2)));
    wl_output_add_listener(o.output, &output_listener, &o);
}

void scale_output_removed(std::uint32_t name)
{
    const auto it = scale.outputs.find(name);
    if (it == scale.outputs.end()) {
        return;  // another global
    }
    wl_output_destroy(it->second.output);  // version 2 has no release request
    scale.outputs.erase(it);
}

bool scale_has_output() { return !scale.outputs.empty(); }

void scale_start(const Globals& g, wl_surface* surface)
{
    scale.surface = surface;
    scale.buffer_scale_allowed = wl_surface_get_version(surface) >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION;
    wl_surface_add_listener(surface, &surface_listener, nullptr);
    if (g.viewporter != nullptr && g.fractional_scale_manager != nullptr) {
        // The surface stays 640x480 whatever the buffer's size: set once, before the first commit.
        scale.viewport = wp_viewporter_get_viewport(g.viewporter, surface);
        wp_viewport_set_destination(scale.viewport, kWidth, kHeight);
        scale.fractional = wp_fractional_scale_manager_v1_get_fractional_scale(g.fractional_scale_manager, surface);
        wp_fractional_scale_v1_add_listener(scale.fractional, &fractional_listener, nullptr);
    }
}

void scale_stop()
{
    if (scale.fractional != nullptr) {
        wp_fractional_scale_v1_destroy(scale.fractional);
    }
    if (scale.viewport != nullptr) {
        wp_viewport_destroy(scale.viewport);
    }
    for (auto& entry : scale.outputs) {
        wl_output_destroy(entry.second.output);
    }
    scale = Scale{};
}

BufferScale scale_wanted()
{
    BufferScale wanted;
    if (scale.preferred_120 > 0) {
        // Drawn at the device's size and shown at 640x480 by the viewport; the buffer scale stays 1.
        wanted.pixels = bgi::PixelScale::across(fractional_size(kWidth, scale.preferred_120),
                                                fractional_size(kHeight, scale.preferred_120));
        return wanted;
    }
    // Until a fractional scale comes, the whole one; where the viewport is,
    // its destination gives the same 640x480 surface.
    if (scale.buffer_scale_allowed) {
        wanted.buffer_scale = whole_scale();
        wanted.pixels = bgi::PixelScale::whole(wanted.buffer_scale);
    }
    return wanted;
}

}  // namespace wayland_backend
