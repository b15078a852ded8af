// Loading the Wayland window's libraries with dlopen, by soname only, and filling their call tables with dlsym.
#define SEEKER_WAYLAND_LIBRARIES_LOADER
#include "wayland_libraries.h"

#include <dlfcn.h>

namespace wayland_backend {

WaylandClientCalls wayland_client_calls;
XkbcommonCalls xkbcommon_calls;
LibdecorCalls libdecor_calls;

namespace {

// One library: dlopen'd by its soname alone (the dynamic loader's own search,
// nothing of ours), each call looked up. The handle stays open for the
// process once every call is found; else it is closed and `why` set.
class Library {
public:
    bool open(const char* soname, std::string& why)
    {
        handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            why = dlerror();
            return false;
        }
        return true;
    }
    template <typename Call>
    bool find(Call& call, const char* name, std::string& why)
    {
        dlerror();
        void* found = dlsym(handle_, name);
        if (found == nullptr) {
            const char* error = dlerror();
            why = error != nullptr ? error : std::string(name) + ": not found";
            return false;
        }
        call = reinterpret_cast<Call>(found);
        return true;
    }
    void close()
    {
        if (handle_ != nullptr) {
            dlclose(handle_);
            handle_ = nullptr;
        }
    }

private:
    void* handle_ = nullptr;
};

bool load(Library& client, Library& keys, Library& decor, std::string& why)
{
    if (!client.open("libwayland-client.so.0", why)) {
        return false;
    }
#define SEEKER_FIND_CLIENT(name)                               \
    if (!client.find(wayland_client_calls.name, #name, why)) { \
        return false;                                          \
    }
    SEEKER_WAYLAND_CLIENT_CALLS(SEEKER_FIND_CLIENT)
    if (!keys.open("libxkbcommon.so.0", why)) {
        return false;
    }
#define SEEKER_FIND_KEYS(name)                          \
    if (!keys.find(xkbcommon_calls.name, #name, why)) { \
        return false;                                   \
    }
    SEEKER_XKBCOMMON_CALLS(SEEKER_FIND_KEYS)
    if (!decor.open("libdecor-0.so.0", why)) {
        return false;
    }
#define SEEKER_FIND_DECOR(name)                         \
    if (!decor.find(libdecor_calls.name, #name, why)) { \
        return false;                                   \
    }
    SEEKER_LIBDECOR_CALLS(SEEKER_FIND_DECOR)
    return true;
}

}  // namespace

bool libraries_load(std::string& why)
{
    static bool tried = false;
    static bool loaded = false;
    static std::string failed;
    if (!tried) {
        tried = true;
        Library client;
        Library keys;
        Library decor;
        loaded = load(client, keys, decor, failed);
        if (!loaded) {
            // libdecor first: it holds libwayland-client itself.
            decor.close();
            keys.close();
            client.close();
            wayland_client_calls = WaylandClientCalls{};
            xkbcommon_calls = XkbcommonCalls{};
            libdecor_calls = LibdecorCalls{};
        }
    }
    if (!loaded) {
        why = failed;
    }
    return loaded;
}

}  // namespace wayland_backend
