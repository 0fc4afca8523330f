// Process entry, the main window and the main loop.
#include "app/demo_app.h"
#include "music/music_player.h"

const char* const MainWindowClassName = "DDraw Window To Full-Screen Switching Sample!!1";

DemoApp demoApp;
HWND mainWindow;

WindowPlacement PlaceMainWindow(int screenWidth, int screenHeight, bool largeWindow) {
  WindowPlacement p;
  p.width = largeWindow ? 1024 : 640;
  p.height = largeWindow ? 768 : 480;
  // Signed arithmetic, quotient truncated toward zero: a screen smaller than
  // the window gives a negative position.
  p.x = (screenWidth - p.width) / 2;
  p.y = (screenHeight - p.height) / 2;
  return p;
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY: PostQuitMessage(0); break;
    case WM_SETCURSOR: SetCursor(nullptr); break;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) PostQuitMessage(0);
      break;
    default: break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

void RunMainLoop() {
  MSG msg{};
  // The pass that retrieves WM_QUIT still dispatches it and renders its frame.
  while (msg.message != WM_QUIT) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    demoApp.RenderFrame();
  }
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow) {
  (void)hPrevInstance, (void)lpCmdLine;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(WNDCLASSEXA);
  wc.style = 0;
  wc.lpfnWndProc = WndProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = MainWindowClassName;
  RegisterClassExA(&wc);

  WindowPlacement p =
      PlaceMainWindow(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), LargeWindow);
  SetCursor(nullptr);
  mainWindow = CreateWindowExA(0, MainWindowClassName, MainWindowClassName,
                               Windowed ? WS_OVERLAPPEDWINDOW : WS_POPUP, p.x, p.y, p.width,
                               p.height, nullptr, nullptr, hInstance, nullptr);

  if (InitDirect3D() != 0) {
    MessageBoxA(nullptr, "if you can see this message, the demo probably didn't work.", nullptr,
                MB_ICONERROR);
    // A run that could not start says so in its exit status.
    return 1;
  }
  ReportMissingContent(ZORVI_BUILD_DATA_DIR);
  demoApp.InitScene();
  musicPlayer.Start();
  UpdateWindow(mainWindow);
  ShowWindow(mainWindow, nCmdShow | SW_SHOWMAXIMIZED);

  RunMainLoop();

  UnregisterClassA(MainWindowClassName, hInstance);
  return 0;
}
