// The Windows user-interface subset the program is written against, over a
// platform driver (driver.h; sdl_driver.cpp puts it on SDL2).
//
// Types, names and numeric values are Windows' own; the behaviour is what the
// program relies on at the boundary:
//  - a window is created hidden and appears only with ShowWindow;
//    SW_SHOWMAXIMIZED maximises it (a window manager does the maximising);
//  - WS_OVERLAPPEDWINDOW is a framed, resizable window, WS_POPUP a borderless one;
//  - the platform's events become messages: WM_KEYDOWN/WM_KEYUP and mouse
//    buttons with VK codes and positions are queued; WM_CLOSE is queued when
//    the window is closed (its default processing destroys the window, which
//    sends WM_DESTROY), and also when the display server destroyed the
//    window behind the program's back; WM_SETCURSOR is sent (handled at once,
//    never queued) when the mouse moves over the window or presses a button;
//  - mouse motion is not queued: like Windows, the window remembers that the
//    mouse moved, and PeekMessageA makes one WM_MOUSEMOVE for the latest
//    position when the queue holds nothing else;
//  - PeekMessageA removes at most one message per call, WM_QUIT included; a
//    posted quit is retrieved once the queue holds nothing else (and no mouse
//    move is due), as on Windows;
//  - MessageBoxA prints its text to stderr and shows a box when a display exists.
//
// All calls belong to the thread that made the first one. The platform's
// video starts on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef long LONG;
typedef intptr_t LONG_PTR;
typedef uintptr_t UINT_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef int32_t HRESULT;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

struct Win32Window;
struct Win32Module;
struct Win32Cursor;
struct Win32Icon;
struct Win32Brush;
struct Win32Menu;
typedef Win32Window* HWND;
typedef Win32Module* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef Win32Cursor* HCURSOR;
typedef Win32Icon* HICON;
typedef Win32Brush* HBRUSH;
typedef Win32Menu* HMENU;
typedef WORD ATOM;

#define WINAPI
#define CALLBACK
#define APIENTRY

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
  LONG x;
  LONG y;
};

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct RGNDATA;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct WNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
};

// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_RESTORE = 9;

// PeekMessage flags.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// GetSystemMetrics.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

// MessageBox flags and results.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr int IDOK = 1;

// Hit-test code carried by WM_SETCURSOR (low word of lParam).
constexpr int HTCLIENT = 1;

// Virtual-key codes.
constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_SHIFT = 0x10;
constexpr WPARAM VK_CONTROL = 0x11;
constexpr WPARAM VK_MENU = 0x12;
constexpr WPARAM VK_PAUSE = 0x13;
constexpr WPARAM VK_CAPITAL = 0x14;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_PRIOR = 0x21;
constexpr WPARAM VK_NEXT = 0x22;
constexpr WPARAM VK_END = 0x23;
constexpr WPARAM VK_HOME = 0x24;
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_DOWN = 0x28;
constexpr WPARAM VK_INSERT = 0x2D;
constexpr WPARAM VK_DELETE = 0x2E;
constexpr WPARAM VK_F1 = 0x70;

// Calls.
HMODULE GetModuleHandleA(LPCSTR moduleName);
ATOM RegisterClassExA(const WNDCLASSEXA* wc);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
BOOL DestroyWindow(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmdShow);
BOOL UpdateWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
HCURSOR SetCursor(HCURSOR cursor);
int GetSystemMetrics(int index);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// The program's entry point, called by main() with the module handle, a null
// previous instance, the command line joined into one string and SW_SHOWNORMAL.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);

// ---------------------------------------------------------------------------
// Beyond the Windows subset: what the rest of the platform layer needs.
struct SDL_Window;
namespace platform::win32 {
// The SDL window behind a window handle, or null (no window, or destroyed).
SDL_Window* SdlWindowOf(HWND hwnd);
// True when SDL's video driver shows real windows (not offscreen/dummy).
bool HasRealDisplay();
// Initialises SDL video if needed; false when not even that is possible.
bool EnsureVideo();
// Why there is no display to show windows on, in one sentence (no DISPLAY,
// the driver SDL fell back to, SDL's error); empty when there is one.
std::string NoDisplayReason();
// The desktop's display mode (the first display's); false when there is
// no display.
struct DisplayMode {
  int width = 0, height = 0;
  int refreshHz = 0;     // 0 when the display names none
  int bitsPerPixel = 0;  // 15, 16, 24 or 32
};
bool DesktopMode(DisplayMode* mode);
// The refresh rate of the display the window is on, 0 when unknown.
int RefreshRateOf(SDL_Window* window);
// The window made to fill its display (full screen at the desktop's mode).
void MakeFullscreen(SDL_Window* window);

// Whether the windows made from now on can take an OpenGL context, where
// the video driver offers OpenGL (true until told otherwise). A window that
// can loads the OpenGL driver into the process for good (some 60 MB with
// Mesa's), so the program's entry says what its device needs before
// WinMain runs; drivers without OpenGL (dummy, offscreen) always give a
// plain window.
void SetWindowsTakeOpenGl(bool openGl);

// Whoever draws into the SDL window behind a window handle lets go of it in
// `release`, which runs once, while the SDL window still exists: when
// DestroyWindow tears the window down (after WM_DESTROY, before SDL frees
// the window), or as soon as the display server is found to have destroyed
// it. Returns an id for RemoveReleaseHook, for a drawer that goes away
// first; 0 (and `release` never runs) when `window` belongs to no live window.
int AddReleaseHook(SDL_Window* window, std::function<void()> release);
void RemoveReleaseHook(int id);
}  // namespace platform::win32
