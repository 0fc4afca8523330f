// What the window layer needs of the platform under it (internal to
// platform/win32).
//
// win32.cpp is the Windows behaviour: classes, windows and their handles, the
// message queue and its order, the window procedure, the cursor state. It
// reaches the platform only through the calls below, which one driver file
// implements: sdl_driver.cpp over SDL2. A driver knows nothing of messages;
// it makes and shows native windows and reports what happened to them as
// plain events, and the window layer makes the messages.
//
// All calls come from the window layer's thread. StartVideo comes first and
// once; the others only after it succeeded, except NoDisplayReason,
// RefreshRate, MakeFullscreen and the SDL conversions.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/win32.h"

namespace platform::win32::driver {

// A native window, opaque to the window layer.
struct Window;

// ---------------------------------------------------------------------------
// Video and the display.

// Starts the platform's video; false when not even that is possible.
bool StartVideo();
// True when windows are seen by someone (not an offscreen or dummy stand-in).
bool RealDisplay();
// Why there is no display to show windows on, in one sentence; `started`
// is what StartVideo returned.
std::string NoDisplayReason(bool started);
// Milliseconds since video started, for the time of a message.
uint32_t Ticks();
// The desktop's display mode (the first display's); false when there is none.
bool ReadDesktopMode(DisplayMode* mode);
// The refresh rate of the display the window is on; 0 when unknown or for
// a null window.
int RefreshRate(Window* window);
// The window made to fill its display.
void MakeFullscreen(Window* window);

// ---------------------------------------------------------------------------
// Windows.

struct WindowLook {
  const char* title;
  int x, y, width, height;
  bool resizable;
  bool framed;  // a title bar and borders
  // One that OpenGL can draw into, where the platform can; a plain window
  // where it cannot.
  bool openGl;
};
// A new window, hidden; null when the platform cannot make one.
Window* MakeWindow(const WindowLook& look);
// Frees the window; the driver forgets it. Once reported Lost, what the
// platform still holds of it is left alone.
void FreeWindow(Window* window);
enum class Showing { Hidden, Normal, Maximized, Minimized, Restored };
void Show(Window* window, Showing showing);
void ClientSize(Window* window, int* width, int* height);

// ---------------------------------------------------------------------------
// Events.

// A key, by what it is rather than by a platform's code. Letters, digits and
// function keys run in order: A + 25 is Z, Digit0 + 9 is Digit9, F1 + 11 is F12.
enum class Key : uint8_t {
  None,
  A,
  Z = A + 25,
  Digit0,
  Digit9 = Digit0 + 9,
  F1,
  F12 = F1 + 11,
  Escape,
  Return,  // the main key and the keypad's
  Space,
  Backspace,
  Tab,
  Left,
  Right,
  Up,
  Down,
  PageUp,
  PageDown,
  Home,
  End,
  Insert,
  Delete,
  Pause,
  CapsLock,
  Shift,  // either side, as Control and Alt
  Control,
  Alt,
};

enum class Button : uint8_t { Left, Right, Middle };

struct Event {
  enum class Kind : uint8_t {
    KeyDown,      // key, scanCode, repeat
    KeyUp,        // key, scanCode
    MouseMove,    // x, y: where to, in the window
    ButtonDown,   // button, x, y
    ButtonUp,     // button, x, y
    MouseEnter,   // the pointer came over the window
    MouseLeave,
    Close,        // the window's close button
    Resized,      // x, y: the new client width and height
    Exposed,      // the window needs drawing again
    FocusGained,
    FocusLost,
    // The window was destroyed behind the program's back (by the display
    // server or another client): reported once, after every other pending
    // event, and nothing may draw into it from then on.
    Lost,
    // The session asks every window to close (a signal, a logout); no window.
    CloseAll,
  };
  Kind kind = Kind::Close;
  Window* window = nullptr;  // where it happened; may be none of ours
  Key key = Key::None;
  uint8_t scanCode = 0;  // the platform's scan code, low byte; 0 when none
  bool repeat = false;   // a key held down, repeating
  Button button = Button::Left;
  int x = 0, y = 0;
};
// The next pending event; false when none is left.
bool NextEvent(Event* event);

// ---------------------------------------------------------------------------
// The pointer and message boxes.

// Shows or hides the pointer over the program's windows.
void ShowPointer(bool shown);
enum class BoxIcon { Information, Warning, Error };
// A message box over `owner` (or none), where there is a display.
void ShowMessageBox(BoxIcon icon, const char* title, const char* text, Window* owner);

// ---------------------------------------------------------------------------
// For win32.h's calls that hand SDL windows to the device layer: the SDL
// window behind a native window, and back. A driver without SDL gives null.
SDL_Window* SdlWindow(Window* window);
Window* FromSdlWindow(SDL_Window* window);

}  // namespace platform::win32::driver
