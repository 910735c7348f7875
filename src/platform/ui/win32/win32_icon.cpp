// Icons and painting on Windows: an icon holds the images of its icon file and makes the
// system's icon of each size it is shown at; a painting context is the system's one for a
// WM_PAINT of the window.
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "platform/ui/icon.h"
#include "platform/ui/icon_file.h"
#include "platform/ui/win32/win32_api.h"
#include "platform/ui/win32/win32_windows.h"
#include "platform/ui/window_backend.h"

struct HICON__ {
  std::vector<tarvello_win32::IconImageBytes> images;
  // The system's icons made so far, by size in pixels; any thread may ask.
  std::mutex mutex;
  std::map<int, tarvello_win32::NativeIcon> made;

  tarvello_win32::NativeIcon AtSize(int size) {
    std::lock_guard<std::mutex> lock(mutex);
    tarvello_win32::NativeIcon& slot = made[size];
    if (slot == nullptr) slot = tarvello_win32::CreateNativeIcon(images, size, size);
    return slot;
  }

  ~HICON__() {
    for (auto& [size, icon] : made) tarvello_win32::DestroyNativeIcon(icon);
  }
};

struct HDC__ {
  tarvello_win32::NativeDc dc = nullptr;
  tarvello_win32::NativeWindow window = nullptr;
  alignas(8) unsigned char paint[tarvello_win32::kPaintStructSize] = {};
};

HICON CreateBackendIcon(std::span<const unsigned char> bytes) {
  auto icon = std::make_unique<HICON__>();
  for (const IconFileImage& image : ReadIconFile(bytes))
    icon->images.push_back({image.width, image.height, image.bitCount, image.bytes});
  // An icon the system cannot make at the standard size is no icon.
  if (icon->images.empty() || icon->AtSize(GetSystemMetrics(SM_CXICON)) == nullptr) return nullptr;
  return icon.release();
}

void DestroyBackendIcon(HICON icon) { delete icon; }

namespace tarvello_win32 {

NativeIcon NativeIconFor(HICON icon, IconSize size, NativeWindow window) {
  return icon == nullptr ? nullptr : icon->AtSize(NativeIconSize(size, window));
}

}  // namespace tarvello_win32

int GetSystemMetrics(int index) { return tarvello_win32::NativeSystemMetric(index, nullptr); }

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  if (dc == nullptr || dc->dc == nullptr || icon == nullptr) return FALSE;
  const int size = GetSystemMetrics(SM_CXICON);
  return tarvello_win32::DrawNativeIcon(dc->dc, x, y, icon->AtSize(size), size) ? TRUE : FALSE;
}

CPaintDC::CPaintDC(CWnd* window) {
  HWND handle = window == nullptr ? nullptr : window->m_hWnd;
  // Outside a WM_PAINT of the window there is nothing to paint on: the context stays empty
  // and drawing through it does nothing.
  if (handle == nullptr || handle != tarvello_win32::PaintingWindow()) return;
  tarvello_win32::NativeWindow native = tarvello_win32::NativeOf(handle);
  if (native == nullptr) return;
  auto context = std::make_unique<HDC__>();
  context->window = native;
  context->dc = tarvello_win32::BeginNativePaint(native, context->paint, sizeof(context->paint));
  if (context->dc == nullptr) return;
  context_ = std::move(context);
  m_hDC = context_.get();
}

CPaintDC::~CPaintDC() {
  if (context_ != nullptr) tarvello_win32::EndNativePaint(context_->window, context_->paint);
}
