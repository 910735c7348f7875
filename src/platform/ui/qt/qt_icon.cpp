#include "platform/ui/qt/qt_icon.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>
#include <QtGui/QPixmap>

#include <memory>

#include "platform/ui/icon.h"
#include "platform/ui/qt/qt_windows.h"
#include "platform/ui/window_backend.h"

namespace tarvello_qt {

namespace {

struct PaintState {
  const QWidget* widget = nullptr;
  QPainter* painter = nullptr;
};

// Painting happens on the user-interface thread only.
PaintState& CurrentPaint() {
  static PaintState state;
  return state;
}

}  // namespace

QIcon IconOf(HICON icon) { return icon == nullptr ? QIcon() : icon->icon; }

PaintScope::PaintScope(QWidget* widget, QPainter* painter) { CurrentPaint() = PaintState{widget, painter}; }

PaintScope::~PaintScope() { CurrentPaint() = PaintState{}; }

QPainter* CurrentPainter(const QWidget* widget) {
  const PaintState& state = CurrentPaint();
  return state.widget == widget ? state.painter : nullptr;
}

}  // namespace tarvello_qt

HICON CreateBackendIcon(std::span<const unsigned char> bytes) {
  QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "ico");
  auto icon = std::make_unique<HICON__>();
  do {
    QImage image = reader.read();
    if (!image.isNull()) icon->icon.addPixmap(QPixmap::fromImage(image));
  } while (reader.jumpToNextImage());
  if (icon->icon.isNull()) return nullptr;
  return icon.release();
}

void DestroyBackendIcon(HICON icon) { delete icon; }

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXICON:
    case SM_CYICON:
      // The standard icon size at the system's scale, in device pixels.
      return tarvello_qt::ToDevicePixels(32, tarvello_qt::SystemPixelRatio());
    default:
      return 0;
  }
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  if (dc == nullptr || dc->painter == nullptr || icon == nullptr) return FALSE;
  const int size = GetSystemMetrics(SM_CXICON);
  // The image is made at its size in device pixels and drawn onto exactly those pixels.
  QPixmap image = icon->icon.pixmap(QSize(size, size), 1.0).scaled(size, size);
  image.setDevicePixelRatio(1.0);
  const qreal r = dc->ratio;
  dc->painter->drawPixmap(QRectF(x / r, y / r, size / r, size / r), image, QRectF(0, 0, size, size));
  return TRUE;
}

CPaintDC::CPaintDC(CWnd* window) {
  QWidget* widget = tarvello_qt::WidgetForHandle(window == nullptr ? nullptr : window->m_hWnd);
  QPainter* painter = tarvello_qt::CurrentPainter(widget);
  // Outside a paint event of the window there is nothing to paint on: the context stays
  // empty and drawing through it does nothing.
  if (widget != nullptr && painter != nullptr) {
    context_ = std::make_unique<HDC__>(HDC__{painter, tarvello_qt::PixelRatio(widget)});
    m_hDC = context_.get();
  }
}

CPaintDC::~CPaintDC() = default;
