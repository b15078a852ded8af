// Preloaded into the program under test: XInput 2 answers as on a server without it, for SDL and the program alike.
//
// libXi is found by the program either by name (dlopen) or, where SDL links
// it, in the global scope, where this library's XIQueryVersion comes first.
// It answers BadRequest, as libXi itself does for a server without XInput 2.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <dlfcn.h>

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

extern "C" Status XIQueryVersion(Display*, int*, int*) { return BadRequest; }
