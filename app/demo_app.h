// The application object, the window and the start-up pieces of the shell.
#pragma once

#include "platform/d3d8/d3d8.h"
#include "scene/scene.h"

// Build-time settings.
constexpr bool Windowed = true;      // framed window instead of a full-screen popup
constexpr bool LargeWindow = false;  // 1024x768 window instead of 640x480

// Window class name and window title.
extern const char* const MainWindowClassName;

extern HWND mainWindow;

// Creates the Direct3D object and the device for the main window: 0 when the
// device exists, 1 on failure.
int InitDirect3D();
// Tells the user on stderr what of the content is not where the program
// reads it, and what the run does without it: without a ./data folder one
// line naming the working directory and the folder the build wrote the data
// into (`buildDataDir`), otherwise one line per missing file (the spare
// texture file is not content). Nothing when everything is there.
void ReportMissingContent(const char* buildDataDir);
// The window procedure of the main window.
LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The window's position on a screen of the given size, centred.
struct WindowPlacement {
  int x, y, width, height;
};
WindowPlacement PlaceMainWindow(int screenWidth, int screenHeight, bool largeWindow);

// Runs the main loop until WM_QUIT has been retrieved.
void RunMainLoop();
