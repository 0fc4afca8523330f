// Windows the display server destroyed behind the program's back (internal
// to the window layer).
//
// On X11 another client can destroy our window (`xdotool windowclose`, a
// session tool). The server then answers every later request on it with an
// error, and Xlib's default error handler ends the process with status 1.
// The watch learns of the loss from the server's DestroyNotify event or from
// the first such error, swallows the errors about the dead window from then
// on, and lets the window layer treat the loss as a close. Built without
// X11, or on another video driver, nothing is watched and nothing is lost.
#pragma once

#include <SDL.h>

namespace platform::win32::loss {

// Starts watching the native window behind `window` (once per window).
void Watch(SDL_Window* window);
// Looks at one SDL_SYSWMEVENT for the destruction of a watched window.
void Note(const SDL_Event& event);
// True once the server is known to have destroyed `window`'s native window.
bool IsLost(SDL_Window* window);
// Called just before SDL frees `window`: stops watching it. Errors about a
// native window that was lost stay swallowed, since SDL's own teardown of it
// (and requests already on their way) still draw them.
void Forget(SDL_Window* window);

}  // namespace platform::win32::loss
