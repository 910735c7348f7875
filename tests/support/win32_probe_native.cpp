/*
 * Windows helpers for user-interface tests: reading a window's pixels as shown on screen, running
 * thread timers that call a plain function with a context, and querying a window's styles, class
 * name, font, DPI, icon size and monitor work area. Timer ticks go through one process-wide map
 * from the id that SetTimer returns to the function and its context. StartNativeTimer adds the
 * entry, StopNativeTimer removes it, and OnTimer calls only ids still in the map.
 */
#include "tests/support/win32_probe_native.h"

#include <windows.h>

#include <map>
#include <utility>

bool CaptureWindowPixels(void* nativeWindow, int* width, int* height, std::vector<std::uint32_t>* pixels) {
  HWND window = static_cast<HWND>(nativeWindow);
  RECT r{};
  if (!IsWindow(window) || !GetWindowRect(window, &r)) return false;
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return false;
  // Copies from the screen at the window's rectangle, so the result is what is visible there,
  // including anything that covers the window; CAPTUREBLT also takes layered windows.
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return false;
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  bool ok = memory != nullptr && bitmap != nullptr;
  if (ok) {
    HGDIOBJ previous = SelectObject(memory, bitmap);
    ok = BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY | CAPTUREBLT) != FALSE;
    // The bitmap is taken back out of the memory DC before GetDIBits, which wants a bitmap not
    // selected into any DC.
    SelectObject(memory, previous);
  }
  if (ok) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // One 32-bit 0x00RRGGBB value per pixel; with the negative height the pixel at (x, y) is at
    // index y * w + x.
    pixels->assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    ok = GetDIBits(memory, bitmap, 0, static_cast<UINT>(h), pixels->data(), &info, DIB_RGB_COLORS) == h;
    // The top byte of a 32-bit BI_RGB pixel carries no colour, so it is cleared to let two
    // captures compare equal.
    for (std::uint32_t& pixel : *pixels) pixel &= 0x00FFFFFFu;
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (memory != nullptr) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  *width = w;
  *height = h;
  // Width and height are set whenever the window rectangle is not empty, even when ok is false.
  return ok;
}

namespace {

// The timers of the thread that runs the tests' user-interface loop.
std::map<UINT_PTR, std::pair<void (*)(void*), void*>>& Timers() {
  static std::map<UINT_PTR, std::pair<void (*)(void*), void*>> timers;
  return timers;
}

void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
  auto it = Timers().find(id);
  // A tick for an id already stopped finds no entry and does nothing.
  if (it != Timers().end()) it->second.first(it->second.second);
}

}  // namespace

std::uintptr_t StartNativeTimer(int milliseconds, void (*tick)(void* context), void* context) {
  // A timer of the thread, not of a window: every loop's dispatch calls its procedure.
  const UINT_PTR id = SetTimer(nullptr, 0, static_cast<UINT>(milliseconds), &OnTimer);
  // SetTimer returns 0 on failure; then nothing is stored and 0 is returned, which StopNativeTimer
  // ignores.
  if (id != 0) Timers()[id] = {tick, context};
  return id;
}

void StopNativeTimer(std::uintptr_t id) {
  if (id == 0) return;
  (void)KillTimer(nullptr, id);
  Timers().erase(id);
}

void RepaintWindow(void* nativeWindow) {
  // Brings the window to the top and shows it, then RDW_UPDATENOW paints it, frame and children
  // included, before returning.
  HWND window = static_cast<HWND>(nativeWindow);
  (void)SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  (void)RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

std::uint32_t WindowStyleOf(void* nativeWindow) {
  return static_cast<std::uint32_t>(GetWindowLongPtrW(static_cast<HWND>(nativeWindow), GWL_STYLE));
}

std::uint32_t ExtendedStyleOf(void* nativeWindow) {
  return static_cast<std::uint32_t>(GetWindowLongPtrW(static_cast<HWND>(nativeWindow), GWL_EXSTYLE));
}

std::u16string ClassNameOf(void* nativeWindow) {
  wchar_t name[256] = {};
  const int length = GetClassNameW(static_cast<HWND>(nativeWindow), name, 256);
  // GetClassNameW returns 0 on failure, which gives an empty string.
  return std::u16string(reinterpret_cast<const char16_t*>(name), static_cast<std::size_t>(length < 0 ? 0 : length));
}

bool FontOf(void* nativeWindow, int* height, std::u16string* face) {
  // WM_GETFONT yields null for a window drawn with the system font, so the result is false then.
  auto font = reinterpret_cast<HFONT>(SendMessageW(static_cast<HWND>(nativeWindow), WM_GETFONT, 0, 0));
  LOGFONTW description{};
  // On success, height is LOGFONT's lfHeight, which is negative when it gives the character height
  // rather than the cell height.
  if (font == nullptr || GetObjectW(font, sizeof(description), &description) == 0) return false;
  *height = description.lfHeight;
  *face = reinterpret_cast<const char16_t*>(description.lfFaceName);
  return true;
}

int DpiOf(void* nativeWindow) { return static_cast<int>(GetDpiForWindow(static_cast<HWND>(nativeWindow))); }

bool ShownIconSize(void* nativeWindow, bool big, int* width, int* height) {
  auto icon = reinterpret_cast<HICON>(
      SendMessageW(static_cast<HWND>(nativeWindow), WM_GETICON, big ? ICON_BIG : ICON_SMALL, 0));
  ICONINFO info{};
  if (icon == nullptr || !GetIconInfo(icon, &info)) return false;
  BITMAP bitmap{};
  // An icon without a colour bitmap is monochrome, and its mask is then twice the icon's height;
  // GetIconInfo hands over both bitmaps, so they are deleted here.
  const bool ok = GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap) != 0;
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  *width = bitmap.bmWidth;
  *height = bitmap.bmHeight;
  return ok;
}

// Only the width metric is read, at the given dpi.
int IconMetric(bool big, int dpi) { return GetSystemMetricsForDpi(big ? SM_CXICON : SM_CXSMICON, static_cast<UINT>(dpi)); }

void WorkAreaOf(void* nativeWindow, int* left, int* top, int* right, int* bottom) {
  // A window on no monitor gets the primary monitor's work area; if the query fails, all four
  // values stay 0.
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  (void)GetMonitorInfoW(MonitorFromWindow(static_cast<HWND>(nativeWindow), MONITOR_DEFAULTTOPRIMARY), &info);
  *left = info.rcWork.left;
  *top = info.rcWork.top;
  *right = info.rcWork.right;
  *bottom = info.rcWork.bottom;
}
