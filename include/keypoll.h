// The Escape-key poll: the real GetAsyncKeyState on Windows, a stand-in with the same contract elsewhere.
#ifndef SEEKER_KEYPOLL_H
#define SEEKER_KEYPOLL_H

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
enum { VK_ESCAPE = 27 };

// Non-zero when the key is down at the moment of the call (high bit) or has
// been pressed since the previous call (low bit). Reads the key state
// directly: it does not handle the window's queued events.
short GetAsyncKeyState(int virtual_key);
#endif

#endif
