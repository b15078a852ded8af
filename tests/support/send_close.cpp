// A Windows program for the Wine tests: sends (never posts) WM_CLOSE to the top-level window titled by its argument, as automation tools do.
//
// send_close.exe TITLE: status 0 once the window has handled the message, 2
// when no such window is found, 3 when the window never handled it. The
// message is sent from another process, so the receiver handles it inside
// whichever call of its own next looks at its messages (PeekMessage,
// GetMessage, MsgWaitForMultipleObjectsEx), without ever seeing it queued.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        return 1;
    }
    const HWND window = FindWindowW(nullptr, argv[1]);
    if (window == nullptr) {
        return 2;
    }
    DWORD_PTR result = 0;
    // Waits until the window procedure has returned, or 30 s: only a hang catcher.
    if (SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_NORMAL, 30000, &result) == 0) {
        return 3;
    }
    return 0;
}
