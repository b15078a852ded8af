// Win32 window backend: shows the canvas through GDI at the monitor's DPI, in blocks of whole pixels, and owns the message loop inside delay().
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, whose types it uses.
#include <mmsystem.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backend_lines.h"
#include "bgi_canvas.h"
#include "changed_spans.h"
#include "graphics.h"
#include "pixel_scale.h"
#include "win32_resources.h"

namespace win32_backend {
namespace {

constexpr wchar_t kClassName[] = L"SeekerGraphicsWindow";
constexpr wchar_t kTitle[] = L"Seeker";

// A fixed-size window: caption, system menu (for the close box and Alt+F4)
// and minimise; no sizing border and no maximise box.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The DPI messages, by number: the headers define them only for a new enough WINVER.
constexpr UINT kDpiChanged = 0x02E0;        // WM_DPICHANGED
constexpr UINT kGetDpiScaledSize = 0x02E4;  // WM_GETDPISCALEDSIZE
constexpr int kBaseDpi = 96;                // USER_DEFAULT_SCREEN_DPI: 100 %, one device pixel a canvas pixel

HWND the_window = nullptr;
bool close_requested = false;

// The per-monitor DPI calls arrived in Windows 10 1607. They are looked up in
// user32 at run time, not imported: an import the loader cannot resolve stops
// the program before it starts, on every older Windows. Where they are
// missing, the window takes the system's DPI and the frame from AdjustWindowRectEx.
using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiCall = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
GetDpiForWindowCall get_dpi_for_window = nullptr;
AdjustWindowRectExForDpiCall adjust_window_rect_ex_for_dpi = nullptr;

template <typename Call>
Call user32_call(HMODULE user32, const char* name)
{
    // Through void (*)(): the one function pointer type a cast from FARPROC may pass without a warning.
    return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(GetProcAddress(user32, name)));
}

void look_up_dpi_calls()
{
    HMODULE user32 = GetModuleHandleW(L"user32.dll");  // loaded already: the program imports it
    if (user32 != nullptr) {
        get_dpi_for_window = user32_call<GetDpiForWindowCall>(user32, "GetDpiForWindow");
        adjust_window_rect_ex_for_dpi = user32_call<AdjustWindowRectExForDpiCall>(user32, "AdjustWindowRectExForDpi");
    }
}

// The DPI of the monitor the window is on. The manifest makes the program
// aware of it, so Windows scales nothing: the window draws at this DPI itself.
UINT window_dpi(HWND window)
{
    if (get_dpi_for_window != nullptr) {
        const UINT dpi = get_dpi_for_window(window);
        if (dpi != 0) {
            return dpi;
        }
    }
    // Before 1607 the manifest's dpiAware "true/pm" makes the program aware
    // of the system's DPI at least, which the screen's device context reports.
    int dpi = 0;
    HDC dc = GetDC(nullptr);
    if (dc != nullptr) {
        dpi = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(nullptr, dc);
    }
    return dpi > 0 ? static_cast<UINT>(dpi) : kBaseDpi;
}

// The client area at a DPI: 640x480 times dpi/96, rounded to the nearest pixel.
SIZE client_size(UINT dpi)
{
    const auto scaled = [dpi](int length) {
        return static_cast<LONG>((static_cast<long long>(length) * dpi + kBaseDpi / 2) / kBaseDpi);
    };
    return SIZE{scaled(raster::kScreenWidth), scaled(raster::kScreenHeight)};
}

// The outer size that gives that client area with this style, with the
// caption and borders as Windows draws them at that DPI.
SIZE frame_size(UINT dpi)
{
    const SIZE client = client_size(dpi);
    RECT frame{0, 0, client.cx, client.cy};
    if (adjust_window_rect_ex_for_dpi != nullptr) {
        adjust_window_rect_ex_for_dpi(&frame, kStyle, FALSE, 0, dpi);
    } else {
        AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
    }
    return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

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

// The picture at the client area's size, above 96 DPI: each canvas pixel a
// block of whole device pixels (PixelScale::across the client area), in a
// 32-bit top-down DIB that GDI copies as it is. Windows never stretches it:
// a stretch with HALFTONE would blend the blocks' edges into other colours.
struct DevicePicture {
    bgi::PixelScale scale;                                // the canvas across the client area; unit at 96 DPI
    std::vector<std::uint32_t> image;                     // x.device * y.device pixels, B G R X; empty at unit scale
    std::vector<std::uint8_t> shown;                      // the canvas as `image` shows it, one palette index a pixel
    unsigned char colours[raster::kPaletteSize][4] = {};  // each palette index as the image's four bytes
};
DevicePicture picture;

void fill_colours()
{
    for (int i = 0; i < raster::kPaletteSize; ++i) {
        const raster::Rgb c = raster::kPalette[static_cast<std::size_t>(i)];
        unsigned char* bytes = picture.colours[i];
        bytes[0] = c.b;
        bytes[1] = c.g;
        bytes[2] = c.r;
        bytes[3] = 0;
    }
}

// Brings the device picture up to the canvas inside r (all of it with
// `everything`), block by block; returns the device pixels that changed.
raster::Rect update_picture(const raster::Rect& r, bool everything)
{
    const raster::Canvas& canvas = bgi::canvas();
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(picture.scale.device_width()) * 4;
    char* image = reinterpret_cast<char*>(picture.image.data());
    const raster::Rect changed = bgi::update_shown(canvas, picture.shown, r, everything, [&](int x0, int x1, int y) {
        const std::uint8_t* row = &canvas.pixels()[static_cast<std::size_t>(y) * raster::kScreenWidth];
        bgi::fill_blocks<4>(row, x0, x1, y, picture.scale, picture.colours, image, stride);
    });
    return picture.scale.device_rect(changed);
}

// Copies device rectangle r of the picture to the client area. The rows of
// r alone are handed over as a DIB of their own, r's height tall, so the
// copy is r's size and the rules for a top-down DIB's source origin, which
// differ between systems, never come into play (the source row is 0).
void draw_picture(HDC dc, raster::Rect r)
{
    r.x0 = std::max(r.x0, 0);
    r.y0 = std::max(r.y0, 0);
    r.x1 = std::min(r.x1, picture.scale.device_width());
    r.y1 = std::min(r.y1, picture.scale.device_height());
    if (r.empty()) {
        return;
    }
    const int width = picture.scale.device_width();
    const int rows = r.y1 - r.y0;
    BITMAPINFOHEADER h{};
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = -rows;  // negative: the first row is the top one
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, r.x0, r.y0, static_cast<DWORD>(r.x1 - r.x0), static_cast<DWORD>(rows), r.x0, 0, 0,
                      static_cast<UINT>(rows), &picture.image[static_cast<std::size_t>(r.y0) * width],
                      reinterpret_cast<const BITMAPINFO*>(&h), DIB_RGB_COLORS);
}

// Fits the picture to the client area, when its size changed: at 640x480 the
// canvas is copied as it is, at any other size it is drawn in blocks. The
// client area is never smaller than the canvas but at a DPI below 96 (what
// does not fit is cut off, as a 640x480 picture in a smaller window would be).
// Repaints everything at the new size.
void fit_picture(HWND window)
{
    RECT client{};
    if (GetClientRect(window, &client) == 0 || client.right <= 0 || client.bottom <= 0) {
        return;  // minimised: nothing to show
    }
    const int width = std::max(static_cast<int>(client.right), raster::kScreenWidth);
    const int height = std::max(static_cast<int>(client.bottom), raster::kScreenHeight);
    if (width == picture.scale.device_width() && height == picture.scale.device_height()) {
        return;
    }
    picture.scale = bgi::PixelScale::across(width, height);
    if (picture.scale.is_unit()) {
        picture.image = std::vector<std::uint32_t>();
        picture.shown = std::vector<std::uint8_t>();
    } else {
        picture.image.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        picture.shown.assign(static_cast<std::size_t>(raster::kScreenWidth) * raster::kScreenHeight, 0);
        update_picture(raster::Rect{0, 0, raster::kScreenWidth, raster::kScreenHeight}, true);
    }
    InvalidateRect(window, nullptr, FALSE);
}

// Copies the canvas to the client area, within the device context's clip
// (within `area` of the client area, in device pixels, above 96 DPI).
// Called only when delay starts and on WM_PAINT, which is dispatched only
// inside delay: at both moments the canvas holds a finished frame.
void present(HDC dc, const raster::Rect& area)
{
    if (!picture.scale.is_unit()) {
        draw_picture(dc, area);
        return;
    }
    const raster::Canvas& canvas = bgi::canvas();
    SetDIBitsToDevice(dc, 0, 0, raster::kScreenWidth, raster::kScreenHeight, 0, 0, 0, raster::kScreenHeight,
                      canvas.pixels().data(), reinterpret_cast<const BITMAPINFO*>(&bitmap_info), DIB_RGB_COLORS);
}

// Shows the finished frame, copying only the area that changed since the
// last time. At 96 DPI the clip, not the source rectangle, limits the copy,
// so the top-down DIB's origin rules never come into play; above, only the
// changed blocks are filled and copied.
void present_changes()
{
    raster::Rect changed = bgi::canvas().take_damage();
    if (!picture.scale.is_unit()) {
        changed = update_picture(changed, false);
    }
    if (changed.empty()) {
        return;
    }
    HDC dc = GetDC(the_window);
    if (dc != nullptr) {
        if (picture.scale.is_unit()) {
            IntersectClipRect(dc, changed.x0, changed.y0, changed.x1, changed.y1);
        }
        present(dc, changed);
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
        present(dc, raster::Rect{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom});
        EndPaint(window, &ps);
        return 0;
    }
    case WM_SIZE:
        fit_picture(window);
        return 0;
    case kGetDpiScaledSize: {
        // Before the move to a monitor of another DPI: the outer size for a
        // client area of exactly 640x480 times its dpi/96, which Windows then
        // suggests in WM_DPICHANGED (its own guess scales the frame too, and
        // can miss by a pixel).
        *reinterpret_cast<SIZE*>(lparam) = frame_size(static_cast<UINT>(wparam));
        return TRUE;
    }
    case kDpiChanged: {
        // Moved to a monitor of another DPI, or its scale changed: take the
        // rectangle Windows suggests, which keeps the window under the
        // pointer while dragged; WM_SIZE then redraws it whole at the new size.
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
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
    const unsigned long error = GetLastError();
    const std::string line = bgi::cannot_open_line(std::string(why) + " (error " + std::to_string(error) + ")");
    std::fputs(line.c_str(), stderr);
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
    fill_colours();
    look_up_dpi_calls();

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

    // The outer size that gives a client area of exactly 640x480 with this
    // style at 96 DPI; the monitor's DPI is known once the window exists.
    RECT frame{0, 0, raster::kScreenWidth, raster::kScreenHeight};
    AdjustWindowRect(&frame, kStyle, FALSE);
    the_window = CreateWindowExW(0, kClassName, kTitle, kStyle, 0, 0, frame.right - frame.left,
                                 frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    if (the_window == nullptr) {
        cannot_open("CreateWindowEx failed");
    }
    // At the monitor's DPI, still hidden: the client area 640x480 times dpi/96.
    const UINT dpi = window_dpi(the_window);
    if (dpi != kBaseDpi) {
        const SIZE outer = frame_size(dpi);
        SetWindowPos(the_window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    fit_picture(the_window);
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
