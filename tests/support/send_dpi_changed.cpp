// A Windows program for the Wine tests: sends the top-level window titled by its argument WM_DPICHANGED for another DPI, as Windows does when the window moves to a monitor of that density.
//
// send_dpi_changed.exe TITLE DPI: status 0 once the window has handled the
// message, 1 on bad arguments, 2 when no such window is found, 3 when the
// window never handled it, 4 when the rectangle could not be put in the
// window's process.
//
// The suggested rectangle keeps the window's top-left corner and gives it a
// client area of 640x480 times DPI/96 (rounded) inside the frame it has now:
// Wine draws the frame at the desktop's DPI whatever the window is told, so
// that is the size Windows' own suggestion gives a window that answers
// WM_GETDPISCALEDSIZE for a client area at the new DPI.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cwchar>
#include <cwctype>

namespace {

constexpr UINT kDpiChanged = 0x02E0;  // WM_DPICHANGED, which the headers define only for a new enough WINVER

bool parse_dpi(const wchar_t* text, int& dpi)
{
    if (text[0] == L'\0') {
        return false;
    }
    long value = 0;
    for (const wchar_t* c = text; *c != L'\0'; ++c) {
        if (std::iswdigit(*c) == 0 || value > 10000) {
            return false;
        }
        value = value * 10 + (*c - L'0');
    }
    dpi = static_cast<int>(value);
    return dpi >= 24 && dpi <= 960;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    int dpi = 0;
    if (argc != 3 || !parse_dpi(argv[2], dpi)) {
        return 1;
    }
    const HWND window = FindWindowW(nullptr, argv[1]);
    if (window == nullptr) {
        return 2;
    }
    RECT outer{};
    RECT client{};
    if (GetWindowRect(window, &outer) == 0 || GetClientRect(window, &client) == 0) {
        return 2;
    }
    const LONG frame_width = (outer.right - outer.left) - client.right;
    const LONG frame_height = (outer.bottom - outer.top) - client.bottom;
    const RECT suggested{outer.left, outer.top, outer.left + MulDiv(640, dpi, 96) + frame_width,
                         outer.top + MulDiv(480, dpi, 96) + frame_height};

    // The lParam is a pointer the receiver reads. Wine hands this message's
    // lParam to another process as it is, unpacked (Windows itself sends it
    // only from inside the window's own process), so the rectangle is
    // written into the window's process and its address there is sent.
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    const HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
    if (process == nullptr) {
        return 4;
    }
    void* there = VirtualAllocEx(process, nullptr, sizeof suggested, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    SIZE_T written = 0;
    if (there == nullptr || WriteProcessMemory(process, there, &suggested, sizeof suggested, &written) == 0 ||
        written != sizeof suggested) {
        CloseHandle(process);
        return 4;
    }
    // Where the same address is free here, it holds the same rectangle, so a
    // Wine that packs the message from the sender's memory reads it too.
    if (void* here = VirtualAlloc(there, sizeof suggested, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE)) {
        if (here == there) {
            CopyMemory(here, &suggested, sizeof suggested);
        }
    }

    DWORD_PTR result = 0;
    const WPARAM both_axes = MAKEWPARAM(dpi, dpi);
    // Waits until the window procedure has returned, or 30 s: only a hang catcher.
    const LRESULT sent = SendMessageTimeoutW(window, kDpiChanged, both_axes, reinterpret_cast<LPARAM>(there),
                                             SMTO_NORMAL, 30000, &result);
    if (sent == 0) {
        CloseHandle(process);  // the rectangle stays: the window may still read it
        return 3;
    }
    VirtualFreeEx(process, there, 0, MEM_RELEASE);
    CloseHandle(process);
    return 0;
}
