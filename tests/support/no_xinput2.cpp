// Preloaded into the program under test: the X server seems to have no XInput extension, for SDL and the program alike.
//
// The native program asks libxcb whether the server has XInputExtension;
// here the answer is no, as from a server without it, and every other
// extension's answer is the server's own. SDL finds libXi by name (dlopen),
// which here finds nothing, or, where SDL links it, in the global scope,
// where this library's XIQueryVersion comes first and answers BadRequest, as
// libXi itself does for a server without XInput 2.
#include <dlfcn.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstring>

extern "C" void* dlopen(const char* file, int mode)
{
    using Open = void* (*)(const char*, int);
    static const auto next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    // "libXi.so.6" or "libXi.so", never libXinerama or libXext.
    if (file != nullptr && std::strstr(file, "libXi.so") != nullptr) {
        return nullptr;
    }
    return next(file, mode);
}

extern "C" const xcb_query_extension_reply_t* xcb_get_extension_data(xcb_connection_t* c, xcb_extension_t* ext)
{
    using Get = const xcb_query_extension_reply_t* (*)(xcb_connection_t*, xcb_extension_t*);
    static const auto next = reinterpret_cast<Get>(dlsym(RTLD_NEXT, "xcb_get_extension_data"));
    if (ext != nullptr && ext->name != nullptr && std::strcmp(ext->name, "XInputExtension") == 0) {
        static const xcb_query_extension_reply_t absent{};  // present: 0
        return &absent;
    }
    return next(c, ext);
}

// Status XIQueryVersion(Display*, int*, int*): BadRequest (1). Xlib's types are
// left out, so that the shim needs no Xlib headers.
extern "C" int XIQueryVersion(void*, int*, int*) { return 1; }
