// Win32 window backend: shows the canvas in a 640x480 client area through GDI and owns the message loop inside delay().
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bgi_canvas.h"
#include "graphics.h"
#include "win32_resources.h"

namespace win32_backend {
namespace {

constexpr wchar_t kClassName[] = L"SeekerGraphicsWindow";
constexpr wchar_t kTitle[] = L"Seeker";

// A fixed-size window: caption, system menu (for the close box and Alt+F4)
// and minimise; no sizing border and no maximise box.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

HWND the_window = nullptr;
bool close_requested = false;

// The canvas is an 8-bit palette-indexed, top-down DIB as it stands: its rows
// are 640 bytes, already a multiple of 4 as DIB rows must be.
struct PaletteBitmapInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[raster::kPaletteSize];
};
PaletteBitmapInfo bitmap_info{};

void fill_bitmap_info()
{
    BITMAPINFOHEADER& h = bitmap_info.header;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = raster::kScreenWidth;
    h.biHeight = -raster::kScreenHeight;  // negative: the first row is the top one
    h.biPlanes = 1;
    h.biBitCount = 8;
    h.biCompression = BI_RGB;
    h.biClrUsed = raster::kPaletteSize;
    for (int i = 0; i < raster::kPaletteSize; ++i) {
        const raster::Rgb c = raster::kPalette[static_cast<std::size_t>(i)];
        bitmap_info.colours[i] = RGBQUAD{c.b, c.g, c.r, 0};
    }
}

// Copies the canvas to the client area, within the device context's clip.
// Called only when delay starts and on WM_PAINT, which is dispatched only
// inside delay: at both moments the canvas holds a finished frame.
void present(HDC dc)
{
    const raster::Canvas& canvas = bgi::canvas();
    SetDIBitsToDevice(dc, 0, 0, raster::kScreenWidth, raster::kScreenHeight, 0, 0, 0, raster::kScreenHeight,
                      canvas.pixels().data(), reinterpret_cast<const BITMAPINFO*>(&bitmap_info), DIB_RGB_COLORS);
}

// Shows the finished frame, copying only the area that changed since the
// last time: the clip, not the source rectangle, limits the copy, so the
// top-down DIB's origin rules never come into play.
void present_changes()
{
    const raster::Rect changed = bgi::canvas().take_damage();
    if (changed.empty()) {
        return;
    }
    HDC dc = GetDC(the_window);
    if (dc != nullptr) {
        IntersectClipRect(dc, changed.x0, changed.y0, changed.x1, changed.y1);
        present(dc);
        ReleaseDC(the_window, dc);
    }
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_PAINT: {
        // Repaints the frame last shown; BeginPaint clips to what needs it.
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        present(dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;  // WM_PAINT covers the whole client area
    case WM_CLOSE:
        // The close box, Alt+F4 and the window manager's close all arrive
        // here. The process ends in delay, once this message is handled.
        close_requested = true;
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

[[noreturn]] void cannot_open(const char* why)
{
    std::fprintf(stderr, "seeker: the graphics window could not be opened: %s (error %lu)\n", why,
                 static_cast<unsigned long>(GetLastError()));
    std::exit(1);
}

void end_timer_period() { timeEndPeriod(1); }

// Handles every queued message; ends the process once a close was asked for.
void pump_messages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != 0) {
        if (msg.message == WM_QUIT) {
            std::exit(0);
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        if (close_requested) {
            std::exit(0);
        }
    }
    // A WM_CLOSE sent from another thread or process is handled inside
    // PeekMessage itself, without being returned here.
    if (close_requested) {
        std::exit(0);
    }
}

std::int64_t counter_now()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

std::int64_t counter_frequency()
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}

}  // namespace
}  // namespace win32_backend

void initgraph(int* graphdriver, int* graphmode, const char*)
{
    using namespace win32_backend;
    // Waits are rounded to the system tick: at the default 15.6 ms a 20 ms
    // wait lasts about 31 ms. 1 ms holds for the life of the process.
    timeBeginPeriod(1);
    std::atexit(end_timer_period);
    fill_bitmap_info();

    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = window_procedure;
    wc.hInstance = instance;
    // The program's icon from its resources, big (Alt+Tab, the taskbar) and
    // small (the title bar), each at the size the system asks for; without
    // it, Windows shows its default icon.
    const auto icon_id = reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(SEEKER_ICON));
    wc.hIcon = static_cast<HICON>(LoadImageW(instance, icon_id, IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                             GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, icon_id, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kClassName;
    if (RegisterClassExW(&wc) == 0) {
        cannot_open("RegisterClassEx failed");
    }

    // The outer size that gives a client area of exactly 640x480 with this style.
    RECT frame{0, 0, raster::kScreenWidth, raster::kScreenHeight};
    AdjustWindowRect(&frame, kStyle, FALSE);
    the_window = CreateWindowExW(0, kClassName, kTitle, kStyle, 0, 0, frame.right - frame.left,
                                 frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    if (the_window == nullptr) {
        cannot_open("CreateWindowEx failed");
    }
    ShowWindow(the_window, SW_SHOWNORMAL);
    UpdateWindow(the_window);  // black from the moment it appears
    SetForegroundWindow(the_window);
    *graphdriver = VGA;
    *graphmode = 2;
}

void delay(int milliseconds)
{
    using namespace win32_backend;
    static const std::int64_t frequency = counter_frequency();
    const std::int64_t ticks = static_cast<std::int64_t>(milliseconds > 0 ? milliseconds : 0) * frequency / 1000;
    const std::int64_t deadline = counter_now() + ticks;
    present_changes();

    for (;;) {
        pump_messages();
        const std::int64_t left = deadline - counter_now();
        if (left <= 0) {
            return;
        }
        // Rounded up to whole milliseconds, so the wait never ends early and
        // a sub-millisecond remainder is not a busy loop.
        const auto wait_ms = static_cast<DWORD>((left * 1000 + frequency - 1) / frequency);
        MsgWaitForMultipleObjectsEx(0, nullptr, wait_ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}
