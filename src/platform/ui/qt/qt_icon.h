// Icons and painting contexts on Qt.
#pragma once

#include <QtGui/QIcon>
#include <QtGui/QPainter>

#include "platform/core/win_types.h"

struct HICON__ {
  QIcon icon;
};

// Drawing coordinates are device pixels of the window; the painter's are logical.
struct HDC__ {
  QPainter* painter;
  qreal ratio;  // the window's device pixel ratio
};

namespace tarvello_qt {

QIcon IconOf(HICON icon);

// Marks `widget` as being painted by `painter` while a paint event is handled, so that a
// CPaintDC made for its window draws there.
class PaintScope {
 public:
  PaintScope(QWidget* widget, QPainter* painter);
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  ~PaintScope();
};

// The painter of the paint event in progress for `widget`, or null.
QPainter* CurrentPainter(const QWidget* widget);

}  // namespace tarvello_qt
