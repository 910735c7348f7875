// Icons and the little painting the application does itself. LoadIconW is the shared
// window code's; the rest is defined by the window backend
// (platform/ui/window_backend.h).
#pragma once

#include <memory>

#include "platform/ui/window.h"

// Loads an icon resource of `module`; null when it has none. Icons live as long as the
// process.
HICON LoadIconW(HINSTANCE module, const char16_t* name);

// Sizes of the system's standard metrics, in pixels (SM_CXICON, SM_CYICON).
int GetSystemMetrics(int index);

// Draws the icon at its standard size with its top left corner at x, y.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

// A painting context for one WM_PAINT of a window: begins painting when constructed and
// ends it when destroyed.
class CPaintDC {
 public:
  explicit CPaintDC(CWnd* window);
  CPaintDC(const CPaintDC&) = delete;
  CPaintDC& operator=(const CPaintDC&) = delete;
  ~CPaintDC();

  HDC GetSafeHdc() const { return m_hDC; }
  BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }

  HDC m_hDC = nullptr;

 private:
  std::unique_ptr<HDC__> context_;
};
