// Escape on Wayland: the seat's keyboard, its keys read through the compositor's keymap with libxkbcommon.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "wayland_libraries.h"

#include "wayland_parts.h"

namespace wayland_backend {
namespace {

// evdev's code for Escape, for a compositor that sends no keymap; with a
// keymap, the keymap decides which key is Escape.
constexpr std::uint32_t kEvdevEscape = 1;
// A keymap's keycodes are evdev's plus 8 (the X11 heritage of xkb).
constexpr std::uint32_t kXkbOffset = 8;

wl_keyboard* keyboard = nullptr;
xkb_context* context = nullptr;
xkb_keymap* keymap = nullptr;
xkb_state* state = nullptr;
// Held while our window has the keyboard focus; Wayland tells nothing of keys
// pressed elsewhere, so leaving the focus lets go of it.
bool down = false;
bool pressed = false;  // latched by a press, taken by keys_take_escape_press

void on_xkb_log(xkb_context*, xkb_log_level, const char*, va_list) {}  // a bad keymap is no reason to print

bool is_escape(std::uint32_t key)
{
    if (state == nullptr) {
        return key == kEvdevEscape;
    }
    return xkb_state_key_get_one_sym(state, key + kXkbOffset) == XKB_KEY_Escape;
}

void forget_keymap()
{
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    state = nullptr;
    keymap = nullptr;
}

void on_keymap(void*, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size)
{
    forget_keymap();
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        // MAP_PRIVATE: from seat version 7 on the compositor may share one read-only file with every client.
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            if (context == nullptr) {
                context = xkb_context_new(
                    static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
                if (context != nullptr) {
                    xkb_context_set_log_fn(context, on_xkb_log);
                }
            }
            // The text ends in a NUL within `size`; nothing past the mapping is read either way.
            const char* keymap_text = static_cast<const char*>(text);
            keymap = context != nullptr
                         ? xkb_keymap_new_from_buffer(context, keymap_text, strnlen(keymap_text, size),
                                                      XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
                         : nullptr;
            state = keymap != nullptr ? xkb_state_new(keymap) : nullptr;
            munmap(text, size);
        }
    }
    close(fd);
}

void on_enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array* keys)
{
    // The keys already held as the focus comes: Escape among them counts as held, not as a new press.
    down = false;
    const auto* key = static_cast<const std::uint32_t*>(keys->data);
    for (std::size_t i = 0; i < keys->size / sizeof *key; ++i) {
        if (is_escape(key[i])) {
            down = true;
        }
    }
}

void on_leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) { down = false; }

void on_key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t key_state)
{
    if (!is_escape(key)) {
        return;
    }
    down = key_state == WL_KEYBOARD_KEY_STATE_PRESSED;
    if (down) {
        pressed = true;
    }
}

void on_modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
                  std::uint32_t locked, std::uint32_t group)
{
    if (state != nullptr) {
        xkb_state_update_mask(state, depressed, latched, locked, 0, 0, group);
    }
}

void on_repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

const wl_keyboard_listener keyboard_listener{on_keymap, on_enter, on_leave, on_key, on_modifiers, on_repeat_info};

void on_capabilities(void*, wl_seat* seat, std::uint32_t capabilities)
{
    const bool has_keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (has_keyboard && keyboard == nullptr) {
        keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(keyboard, &keyboard_listener, nullptr);
    } else if (!has_keyboard && keyboard != nullptr) {
        if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
            wl_keyboard_release(keyboard);
        } else {
            wl_keyboard_destroy(keyboard);
        }
        keyboard = nullptr;
        down = false;
    }
}

void on_name(void*, wl_seat*, const char*) {}

const wl_seat_listener seat_listener{on_capabilities, on_name};

}  // namespace

void keys_start(wl_seat* seat) { wl_seat_add_listener(seat, &seat_listener, nullptr); }

bool keys_escape_down() { return down; }

bool keys_take_escape_press()
{
    const bool was = pressed;
    pressed = false;
    return was;
}

}  // namespace wayland_backend
