// The system calls of the Windows window probe (window_probe_win32.cpp) that the window
// backend has no use for: the pixels of a window as the screen shows it, and timers. In
// plain types, so that the probe never meets <windows.h>; win32_probe_native.cpp alone
// includes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Brings the window to the front and has it paint itself, frame and controls, at once.
void RepaintWindow(void* nativeWindow);

// Copies the window's rectangle, frame included, from the screen: width * height colours, row by row from the top, each
// 0x00RRGGBB. False when the window or the screen cannot be read.
[[nodiscard]] bool CaptureWindowPixels(void* nativeWindow, int* width, int* height, std::vector<std::uint32_t>* pixels);

// Calls `tick(context)` every `milliseconds` on the calling thread, from whichever loop it
// runs, until StopNativeTimer; returns the timer's id, 0 on failure.
std::uintptr_t StartNativeTimer(int milliseconds, void (*tick)(void* context), void* context);
void StopNativeTimer(std::uintptr_t id);

// What the system holds of a window: its styles, class name, font and icons.
std::uint32_t WindowStyleOf(void* nativeWindow);
std::uint32_t ExtendedStyleOf(void* nativeWindow);
std::u16string ClassNameOf(void* nativeWindow);
// The height (negative: of the characters, in pixels) and face of the window's font.
bool FontOf(void* nativeWindow, int* height, std::u16string* face);
// The window's DPI.
int DpiOf(void* nativeWindow);
// The icon the window shows (WM_GETICON), and its size; false when it has none.
bool ShownIconSize(void* nativeWindow, bool big, int* width, int* height);
// The system's icon sizes at a DPI (SM_CXICON, SM_CXSMICON).
int IconMetric(bool big, int dpi);
// The work area of the screen the window is on, in screen coordinates.
void WorkAreaOf(void* nativeWindow, int* left, int* top, int* right, int* bottom);
