// Test shim, preloaded into the seeker: the program's own frame memory cannot be made (memfd_create and shm_open refuse it).
//
// Only the program's own requests (their names start "seeker-frames") are
// refused, as when it alone reaches a limit: Mesa, which SDL's window
// surface then goes through, crashes in Debian 12 when its own memfd_create
// fails, so the rest of the process keeps its shared memory.
#include <cerrno>
#include <cstring>

#include <dlfcn.h>
#include <sys/types.h>

namespace {

bool the_programs(const char* name)
{
    static const char kPrefix[] = "seeker-frames";
    return name != nullptr && (std::strncmp(name, kPrefix, sizeof kPrefix - 1) == 0 ||
                               (name[0] == '/' && std::strncmp(name + 1, kPrefix, sizeof kPrefix - 1) == 0));
}

template <typename Function>
Function next(const char* symbol)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

}  // namespace

extern "C" int memfd_create(const char* name, unsigned int flags)
{
    if (the_programs(name)) {
        errno = ENOMEM;
        return -1;
    }
    static const auto real = next<int (*)(const char*, unsigned int)>("memfd_create");
    return real(name, flags);
}

extern "C" int shm_open(const char* name, int flags, mode_t mode)
{
    if (the_programs(name)) {
        errno = EMFILE;
        return -1;
    }
    static const auto real = next<int (*)(const char*, int, mode_t)>("shm_open");
    return real(name, flags, mode);
}
