// Icons and painting without a windowing system: an icon is the checked bytes of its
// resource, and nothing is ever painted.
#include <span>

#include "platform/ui/icon.h"
#include "platform/ui/icon_file.h"
#include "platform/ui/window_backend.h"

struct HICON__ {
  std::span<const unsigned char> bytes;
};

struct HDC__ {};

HICON CreateBackendIcon(std::span<const unsigned char> bytes) {
  // The images themselves are not decoded: nothing shows them.
  if (ReadIconFile(bytes).empty()) return nullptr;
  return new HICON__{bytes};
}

void DestroyBackendIcon(HICON icon) { delete icon; }

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    default:
      return 0;
  }
}

// There is no surface to draw on: every painting context is empty (see CPaintDC).
BOOL DrawIcon(HDC /*dc*/, int /*x*/, int /*y*/, HICON /*icon*/) { return FALSE; }

// No window is ever painted, so the context stays empty and drawing through it does
// nothing.
CPaintDC::CPaintDC(CWnd* /*window*/) {}

CPaintDC::~CPaintDC() = default;
