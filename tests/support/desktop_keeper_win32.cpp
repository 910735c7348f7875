// Keeps the window tests' Wine desktop up between their programs: Wine closes a desktop a
// second after its last program has gone, and a program that starts just then finds no
// desktop to show its windows on. This one holds a hidden window on the desktop and waits
// until it is ended. scripts/wine-gui-setup starts and ends it with the tests' X server,
// and waits for its "ready" line: by then Wine's own programs (the desktop, the services)
// run with the keeper's output, not a test's.
#include <windows.h>

#include <cstdio>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // A message-only window: it belongs to the desktop but is never shown or activated.
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (window == nullptr) return 1;
  std::puts("ready");
  std::fflush(stdout);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
