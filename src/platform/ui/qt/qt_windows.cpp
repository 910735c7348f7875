// Windows and controls on Qt widgets: the window primitives, each run on the user-interface
// thread, and the places of widgets in device pixels.
#include "platform/ui/qt/qt_windows.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <cmath>
#include <string>
#include <vector>

#include "platform/ui/qt/qt_controls.h"
#include "platform/ui/qt/qt_icon.h"
#include "platform/ui/window_backend.h"

namespace tarvello_qt {

namespace {

// Scans the whole window table for a record whose native widget is `widget`. If several records
// match, the first handle found is used; if none match, as for a widget that was never registered,
// the result is null.
const WindowRecord* FindWidget(const QWidget* widget) {
  const std::vector<HWND> found =
      FindWindows([widget](const WindowRecord& r) { return r.native->widget == widget; });
  return found.empty() ? nullptr : FindWindowRecord(found.front());
}

// Copies exactly size() UTF-16 units rather than reading up to a terminator, so a null character
// inside the text is kept.
std::u16string TextOf(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

// A null pointer gives an empty QString. Any other pointer is read up to its terminating null
// character.
QString ToQString(const char16_t* text) {
  return text == nullptr ? QString() : QString::fromUtf16(text);
}

}  // namespace

// The place starts with a ratio of 0, which no window's ratio equals. Until PlaceWindow runs,
// reading back the geometry therefore converts the widget's logical rectangle.
BackendWindowPtr MakeWindow(QWidget* widget) { return BackendWindowPtr(new BackendWindow{widget, DevicePlace{}}); }

// A handle with no live record gives null.
QWidget* WidgetForHandle(HWND window) {
  WindowRecord* record = FindWindowRecord(window);
  return record == nullptr ? nullptr : record->native->widget;
}

// A null widget, or one never registered, gives a null handle.
HWND HandleForWidget(const QWidget* widget) {
  const WindowRecord* record = widget == nullptr ? nullptr : FindWidget(widget);
  return record == nullptr ? nullptr : record->handle;
}

// `widget` must not be null.
qreal PixelRatio(const QWidget* widget) { return widget->devicePixelRatio(); }

qreal SystemPixelRatio() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->devicePixelRatio() : 1.0;
}

// Rounds to the nearest pixel. For example, logical 25 at a ratio of 1.5 is 37.5, which rounds to
// 38 device pixels.
int ToDevicePixels(int logical, qreal ratio) { return static_cast<int>(std::lround(logical * ratio)); }

// Rounds to the nearest pixel. For example, device 40 at a ratio of 1.5 is 26.67, which rounds to
// 27 logical pixels.
int ToLogicalPixels(int device, qreal ratio) { return static_cast<int>(std::lround(device / ratio)); }

// At a ratio of 1.5, a window placed at 10..40 becomes 7..27 logically. A neighbour placed at
// 40..70 also starts at 27, so the two still touch.
void PlaceWindow(BackendWindow& window, const RECT& place) {
  const qreal ratio = PixelRatio(window.widget);
  // Edge by edge, so that windows that touch in device pixels still touch.
  const int left = ToLogicalPixels(place.left, ratio);
  const int top = ToLogicalPixels(place.top, ratio);
  const int right = ToLogicalPixels(place.right, ratio);
  const int bottom = ToLogicalPixels(place.bottom, ratio);
  const QRect logical(left, top, right - left, bottom - top);
  window.widget->setGeometry(logical);
  // Keeps the request, so that reading back gives exactly 10..40. Converting the logical 7..27
  // back would give 11..41.
  window.place = DevicePlace{place, logical, ratio};
}

// The size is converted from device pixels and kept, so it reads back exactly. At a ratio of 2, a
// width of 301 becomes 151 logical pixels, which would otherwise read back as 302. The position is
// only the widget's current logical position converted, not a device value that was asked for.
void FixWindowSize(BackendWindow& window, int width, int height) {
  const qreal ratio = PixelRatio(window.widget);
  const QPoint at = window.widget->pos();
  const QSize size(ToLogicalPixels(width, ratio), ToLogicalPixels(height, ratio));
  window.widget->setFixedSize(size);
  const int left = ToDevicePixels(at.x(), ratio);
  const int top = ToDevicePixels(at.y(), ratio);
  window.place = DevicePlace{RECT{left, top, left + width, top + height}, QRect(at, size), ratio};
}

namespace {

// The window's place in device pixels, in its parent's client area (for a top-level window,
// its client area on the screen): what PlaceWindow asked for while the widget stays there,
// else its logical place converted edge by edge.
RECT DeviceGeometry(const QWidget* widget) {
  // The kept place is trusted only at the ratio it was made for, so moving to a screen with
  // another scale falls back to conversion. Position and size are checked separately: after the
  // user drags the window, the position is read back from the logical rectangle while the size
  // still reads back exactly.
  const QRect g = widget->geometry();
  const qreal ratio = PixelRatio(widget);
  const WindowRecord* record = FindWidget(widget);
  const DevicePlace* kept =
      record != nullptr && record->native->place.ratio == ratio ? &record->native->place : nullptr;
  const bool keptPosition = kept != nullptr && g.topLeft() == kept->logical.topLeft();
  const bool keptSize = kept != nullptr && g.size() == kept->logical.size();
  const int left = keptPosition ? kept->device.left : ToDevicePixels(g.left(), ratio);
  const int top = keptPosition ? kept->device.top : ToDevicePixels(g.top(), ratio);
  // Without a kept size, the width is the difference of the converted edges, as in PlaceWindow. At
  // a ratio of 1.5, logical 7..27 gives 41 minus 11, which is 30.
  const int width = keptSize ? kept->device.right - kept->device.left
                             : ToDevicePixels(g.left() + g.width(), ratio) - ToDevicePixels(g.left(), ratio);
  const int height = keptSize ? kept->device.bottom - kept->device.top
                              : ToDevicePixels(g.top() + g.height(), ratio) - ToDevicePixels(g.top(), ratio);
  return RECT{left, top, left + width, top + height};
}

// Where the widget's client area starts on the screen, in device pixels.
POINT DeviceClientOrigin(const QWidget* widget) {
  // Adds up the device positions of each ancestor until it reaches the top-level window, whose
  // geometry is already its client area on the screen.
  const RECT place = DeviceGeometry(widget);
  const QWidget* parent = widget->parentWidget();
  if (widget->isWindow() || parent == nullptr) return POINT{place.left, place.top};
  const POINT origin = DeviceClientOrigin(parent);
  return POINT{origin.x + place.left, origin.y + place.top};
}

// The window's rectangle on the screen in device pixels; a top-level window's includes its
// frame.
RECT DeviceWindowRect(const QWidget* widget) {
  // For a top-level window, the frame's logical margins on each side are converted and added
  // around the client place.
  const RECT place = DeviceGeometry(widget);
  if (widget->isWindow()) {
    const QRect frame = widget->frameGeometry();
    const QRect client = widget->geometry();
    const qreal ratio = PixelRatio(widget);
    return RECT{place.left - ToDevicePixels(client.left() - frame.left(), ratio),
                place.top - ToDevicePixels(client.top() - frame.top(), ratio),
                place.right + ToDevicePixels(frame.left() + frame.width() - client.left() - client.width(), ratio),
                place.bottom + ToDevicePixels(frame.top() + frame.height() - client.top() - client.height(), ratio)};
  }
  // A child has no frame of its own. Its place in the parent's client area is shifted by where
  // that client area starts on the screen.
  const QWidget* parent = widget->parentWidget();
  const POINT origin = parent != nullptr ? DeviceClientOrigin(parent) : POINT{0, 0};
  return RECT{origin.x + place.left, origin.y + place.top, origin.x + place.right, origin.y + place.bottom};
}

}  // namespace

// Each widget is made a child of `parent`, so it goes with that widget. A kind outside the switch
// gives null. Edit boxes and progress bars do not use the template's text.
QWidget* CreateControl(const DialogControlTemplate& control, QWidget* parent) {
  QString text = ToQString(control.text);
  switch (control.kind) {
    case ControlKind::PushButton: {
      auto* button = new QPushButton(text, parent);
      // Neither button is a default button: Enter reaches a button only when it has the focus.
      button->setAutoDefault(false);
      // The low four style bits hold the button type, so only BS_DEFPUSHBUTTON itself makes the
      // default button.
      button->setDefault((control.style & 0xF) == BS_DEFPUSHBUTTON);
      // Without WS_TABSTOP, a click still gives the control focus, but tabbing passes over it.
      button->setFocusPolicy((control.style & WS_TABSTOP) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
      return button;
    }
    case ControlKind::Edit: {
      auto* edit = new EditBox(parent);
      edit->setVerticalScrollBarPolicy((control.style & WS_VSCROLL) != 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
      // A horizontal scroll bar appears only when the style asks for one. A vertical one otherwise
      // appears as the text needs it.
      edit->setHorizontalScrollBarPolicy((control.style & WS_HSCROLL) != 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
      edit->setFrameShape((control.style & WS_BORDER) != 0 ? QFrame::StyledPanel : QFrame::NoFrame);
      edit->setFocusPolicy((control.style & WS_TABSTOP) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
      return edit;
    }
    case ControlKind::GroupBox: {
      auto* group = new QGroupBox(text, parent);
      group->setFocusPolicy(Qt::NoFocus);
      return group;
    }
    case ControlKind::ProgressBar: {
      auto* bar = new ProgressBox(parent);
      bar->setFocusPolicy(Qt::NoFocus);
      return bar;
    }
    case ControlKind::StaticText: {
      auto* label = new QLabel(text, parent);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setWordWrap(false);
      return label;
    }
  }
  return nullptr;
}

}  // namespace tarvello_qt

using tarvello_qt::EditBox;
using tarvello_qt::ProgressBox;

// Frees only the native record. The widget belongs to its dialog's widget, or for a dialog to its
// BackendDialog.
void DestroyBackendWindow(BackendWindow* window) { delete window; }

// The record's kind picks the widget class to cast to, so it must match the kind the control was
// created as. Edit boxes and progress bars answer with an empty string.
std::u16string BackendWindowText(const WindowRecord& record) {
  QWidget* widget = record.native->widget;
  switch (record.kind) {
    case WindowKind::Dialog:
      return tarvello_qt::TextOf(widget->windowTitle());
    case WindowKind::PushButton:
      return tarvello_qt::TextOf(static_cast<QPushButton*>(widget)->text());
    case WindowKind::GroupBox:
      return tarvello_qt::TextOf(static_cast<QGroupBox*>(widget)->title());
    case WindowKind::StaticText:
      return tarvello_qt::TextOf(static_cast<QLabel*>(widget)->text());
    case WindowKind::Edit:
    case WindowKind::ProgressBar:
      break;
  }
  return std::u16string();
}

// A null `text` clears the title or label. Edit boxes and progress bars keep whatever they show.
void SetBackendWindowText(WindowRecord& record, const char16_t* text) {
  QWidget* widget = record.native->widget;
  const QString q = tarvello_qt::ToQString(text);
  switch (record.kind) {
    case WindowKind::Dialog:
      widget->setWindowTitle(q);
      break;
    case WindowKind::PushButton:
      static_cast<QPushButton*>(widget)->setText(q);
      break;
    case WindowKind::GroupBox:
      static_cast<QGroupBox*>(widget)->setTitle(q);
      break;
    case WindowKind::StaticText:
      static_cast<QLabel*>(widget)->setText(q);
      break;
    case WindowKind::Edit:
    case WindowKind::ProgressBar:
      break;
  }
}

// Only for an Edit record: its widget is taken to be the EditBox that CreateControl made.
EditControlView& BackendEditControl(WindowRecord& record) { return *static_cast<EditBox*>(record.native->widget); }

void ShowBackendProgress(WindowRecord& record) {
  // The bar shows the progress value held in the record.
  static_cast<ProgressBox*>(record.native->widget)->Show(record.progress);
}

void ShowBackendIcon(WindowRecord& record, std::size_t /*slot*/) {
  // The window system shows one icon per window; the big one wins when both are set.
  HICON shown = record.icons[1] != nullptr ? record.icons[1] : record.icons[0];
  record.native->widget->setWindowIcon(shown != nullptr ? tarvello_qt::IconOf(shown) : QIcon());
}

// The places below are device pixels (platform/ui/qt/qt_windows.h).

RECT BackendWindowRect(const WindowRecord& record) { return tarvello_qt::DeviceWindowRect(record.native->widget); }

// The rectangle has the client area's device size and is set on the screen at the client origin.
RECT BackendClientArea(const WindowRecord& record) {
  const QWidget* widget = record.native->widget;
  const RECT place = tarvello_qt::DeviceGeometry(widget);
  const POINT origin = tarvello_qt::DeviceClientOrigin(widget);
  return RECT{origin.x, origin.y, origin.x + place.right - place.left, origin.y + place.bottom - place.top};
}

void MoveBackendWindow(WindowRecord& record, const RECT& place, Repaint repaint) {
  tarvello_qt::PlaceWindow(*record.native, place);
  // Repaint::Yes also asks for the widget to be repainted.
  if (repaint == Repaint::Yes) record.native->widget->update();
}

WindowFlags BackendWindowFlags(const WindowRecord& record) {
  const QWidget* w = record.native->widget;
  // Visible means shown by its own state and its parent's, as the user would see it if the
  // dialog were on screen: a control of a dialog not yet shown counts by its own flag.
  return WindowFlags{w->isEnabled(), w->isWindow() ? w->isVisible() : !w->isHidden(), w->isMinimized()};
}

// Like ShowWindow, this reports whether the window was visible before the command. Any command
// other than hide, minimize or restore simply shows the widget.
bool ShowBackendWindow(WindowRecord& record, int command) {
  QWidget* w = record.native->widget;
  const bool wasVisible = w->isVisible();
  switch (command) {
    case SW_HIDE:
      w->hide();
      break;
    case SW_MINIMIZE:
      w->showMinimized();
      break;
    case SW_RESTORE:
      w->showNormal();
      break;
    default:
      w->show();
      break;
  }
  return wasVisible;
}

// The focus that the dialog holds for a disabled control is the dialog widget's (see
// qt_dialog.cpp): it watches every control's enabling.
bool EnableBackendWindow(WindowRecord& record, bool enable) {
  QWidget* w = record.native->widget;
  // Qt's isEnabled is false while any ancestor is disabled, so a control of a disabled dialog
  // reports that it was disabled.
  const bool wasDisabled = !w->isEnabled();
  w->setEnabled(enable);
  return wasDisabled;
}

void FocusBackendWindow(WindowRecord& record, FocusReason reason) {
  // Only the tab-order reason is passed on as such; every other reason reaches Qt as
  // Qt::OtherFocusReason.
  record.native->widget->setFocus(reason == FocusReason::TabOrder ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

// With no focused widget, or a focused widget that is not registered, the answer is a null handle.
HWND FocusedBackendWindow() { return tarvello_qt::HandleForWidget(QApplication::focusWidget()); }
