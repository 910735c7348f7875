// The system's icons, painting, metrics and message boxes behind win32_api.h.
#include <windows.h>

#include <cstdlib>

#include "platform/ui/win32/win32_api.h"

namespace tarvello_win32 {

namespace {

HWND W(NativeWindow window) { return static_cast<HWND>(window); }

UINT DpiOf(NativeWindow window) {
  const UINT dpi = window != nullptr ? GetDpiForWindow(W(window)) : GetDpiForSystem();
  return dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi;
}

}  // namespace

int ShowNativeMessageBox(NativeWindow owner, const std::u16string& title, const std::u16string& text, unsigned type) {
  return MessageBoxW(W(owner), reinterpret_cast<const wchar_t*>(text.c_str()),
                     reinterpret_cast<const wchar_t*>(title.c_str()), type);
}

NativeIcon CreateNativeIcon(const std::vector<IconImageBytes>& images, int width, int height) {
  // The image that fits best: the smallest one at least as large as asked for (the system
  // scales it down), else the largest; of equal sizes, the one with the most colours.
  const IconImageBytes* best = nullptr;
  auto better = [&](const IconImageBytes& a, const IconImageBytes& b) {
    const bool aFits = a.width >= width && a.height >= height;
    const bool bFits = b.width >= width && b.height >= height;
    if (aFits != bFits) return aFits;
    if (a.width != b.width) return aFits ? a.width < b.width : a.width > b.width;
    return a.bitCount > b.bitCount;
  };
  for (const IconImageBytes& image : images)
    if (best == nullptr || better(image, *best)) best = &image;
  if (best == nullptr) return nullptr;
  // An icon file's image is what an icon resource holds: a bitmap without its file header
  // (colour and mask) or a PNG, which this call takes as it is.
  return CreateIconFromResourceEx(const_cast<PBYTE>(best->bytes.data()), static_cast<DWORD>(best->bytes.size()), TRUE,
                                  0x00030000, width, height, LR_DEFAULTCOLOR);
}

void DestroyNativeIcon(NativeIcon icon) {
  if (icon != nullptr) (void)DestroyIcon(static_cast<HICON>(icon));
}

int NativeSystemMetric(int index, NativeWindow window) { return GetSystemMetricsForDpi(index, DpiOf(window)); }

int NativeIconSize(IconSize size, NativeWindow window) {
  return NativeSystemMetric(size == IconSize::Big ? SM_CXICON : SM_CXSMICON, window);
}

NativeDc BeginNativePaint(NativeWindow window, void* paintStruct, std::size_t paintStructSize) {
  static_assert(sizeof(PAINTSTRUCT) <= kPaintStructSize, "the room for PAINTSTRUCT is too small");
  if (paintStructSize < sizeof(PAINTSTRUCT)) return nullptr;
  return BeginPaint(W(window), static_cast<PAINTSTRUCT*>(paintStruct));
}

void EndNativePaint(NativeWindow window, void* paintStruct) {
  (void)EndPaint(W(window), static_cast<PAINTSTRUCT*>(paintStruct));
}

bool DrawNativeIcon(NativeDc dc, int x, int y, NativeIcon icon, int size) {
  return DrawIconEx(static_cast<HDC>(dc), x, y, static_cast<HICON>(icon), size, size, 0, nullptr, DI_NORMAL) != FALSE;
}

}  // namespace tarvello_win32
