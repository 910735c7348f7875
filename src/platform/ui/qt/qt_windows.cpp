// Windows and controls on Qt widgets: the handle registry, the standard behaviour of each
// control kind, and the CWnd operations, each run on the user-interface thread.
#include "platform/ui/qt/qt_windows.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <cmath>
#include <unordered_map>
#include <vector>

#include "platform/ui/control_messages.h"
#include "platform/ui/controls.h"
#include "platform/core/cstring.h"
#include "platform/ui/qt/qt_controls.h"
#include "platform/ui/qt/qt_icon.h"
#include "platform/core/ui_thread.h"
#include "platform/ui/window.h"
#include "platform/ui/window_backend.h"

namespace tarvello_qt {

namespace {

// Where PlaceWindow last put a window: the device rectangle asked for and the logical
// rectangle that stood for it at `ratio`. A ratio of 0: never placed.
struct DevicePlace {
  RECT device{};
  QRect logical;
  qreal ratio = 0;
};

struct WindowRecord {
  QWidget* widget = nullptr;
  WindowKind kind = WindowKind::Dialog;
  HWND parent = nullptr;
  int id = 0;
  CWnd* owner = nullptr;
  HICON icons[2] = {nullptr, nullptr};  // small, big
  DevicePlace place;
};

// Touched on the user-interface thread only.
std::unordered_map<HWND, WindowRecord>& Records() {
  static std::unordered_map<HWND, WindowRecord> records;
  return records;
}

WindowRecord* Find(HWND window) {
  auto it = Records().find(window);
  return it == Records().end() ? nullptr : &it->second;
}

const WindowRecord* FindWidget(const QWidget* widget) {
  for (const auto& [handle, record] : Records())
    if (record.widget == widget) return &record;
  return nullptr;
}

std::u16string TextOf(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

QString ToQString(const char16_t* text) {
  return text == nullptr ? QString() : QString::fromUtf16(text);
}

std::u16string WindowText(const WindowRecord& record) {
  switch (record.kind) {
    case WindowKind::Dialog:
      return TextOf(record.widget->windowTitle());
    case WindowKind::PushButton:
      return TextOf(static_cast<QPushButton*>(record.widget)->text());
    case WindowKind::GroupBox:
      return TextOf(static_cast<QGroupBox*>(record.widget)->title());
    case WindowKind::StaticText:
      return TextOf(static_cast<QLabel*>(record.widget)->text());
    case WindowKind::Edit:
      return static_cast<EditBox*>(record.widget)->Text();
    case WindowKind::ProgressBar:
      return std::u16string();
  }
  return std::u16string();
}

void SetText(const WindowRecord& record, const char16_t* text) {
  QString q = ToQString(text);
  switch (record.kind) {
    case WindowKind::Dialog:
      record.widget->setWindowTitle(q);
      break;
    case WindowKind::PushButton:
      static_cast<QPushButton*>(record.widget)->setText(q);
      break;
    case WindowKind::GroupBox:
      static_cast<QGroupBox*>(record.widget)->setTitle(q);
      break;
    case WindowKind::StaticText:
      static_cast<QLabel*>(record.widget)->setText(q);
      break;
    case WindowKind::Edit:
      static_cast<EditBox*>(record.widget)->SetText(text == nullptr ? std::u16string() : std::u16string(text));
      break;
    case WindowKind::ProgressBar:
      break;
  }
}

}  // namespace

HWND RegisterWindow(QWidget* widget, WindowKind kind, HWND parent, int id, CWnd* owner) {
  HWND handle = AllocateWindowHandle();
  WindowRecord record;
  record.widget = widget;
  record.kind = kind;
  record.parent = parent;
  record.id = id;
  record.owner = owner;
  Records()[handle] = record;
  if (parent != nullptr) AddChildWindow(parent, id, handle);
  return handle;
}

void UnregisterWindowTree(HWND window) {
  std::vector<HWND> doomed;
  for (const auto& [handle, record] : Records())
    if (record.parent == window) doomed.push_back(handle);
  for (HWND child : doomed) UnregisterWindowTree(child);
  if (WindowRecord* record = Find(window); record != nullptr && record->parent != nullptr)
    RemoveChildWindow(record->parent, record->id, window);
  Records().erase(window);
  DropEditInsertObserver(window);
  ReleaseWindowHandle(window);
}

QWidget* WidgetForHandle(HWND window) {
  WindowRecord* record = Find(window);
  return record == nullptr ? nullptr : record->widget;
}

HWND HandleForWidget(const QWidget* widget) {
  for (const auto& [handle, record] : Records())
    if (record.widget == widget) return handle;
  return nullptr;
}

int ControlId(HWND window) {
  WindowRecord* record = Find(window);
  return record == nullptr ? 0 : record->id;
}

LRESULT DeliverMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* record = Find(window);
  if (record == nullptr) return 0;
  if (record->owner != nullptr) return record->owner->WindowProc(message, wParam, lParam);
  return StandardWindowProc(window, message, wParam, lParam);
}

LRESULT StandardWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* record = Find(window);
  if (record == nullptr) return 0;
  switch (message) {
    case WM_SETTEXT:
      SetText(*record, reinterpret_cast<const char16_t*>(lParam));
      return TRUE;
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(WindowText(*record).size());
    case WM_GETTEXT:
      return CopyWindowText(WindowText(*record), wParam, lParam);
    case WM_SETICON: {
      size_t slot = wParam == ICON_BIG ? 1 : 0;
      HICON previous = record->icons[slot];
      record->icons[slot] = reinterpret_cast<HICON>(lParam);
      // The window system shows one icon per window; the big one wins when both are set.
      HICON shown = record->icons[1] != nullptr ? record->icons[1] : record->icons[0];
      record->widget->setWindowIcon(shown != nullptr ? IconOf(shown) : QIcon());
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON:
      return reinterpret_cast<LRESULT>(record->icons[wParam == ICON_BIG ? 1 : 0]);
    case BM_CLICK:
      if (record->kind == WindowKind::PushButton) static_cast<QPushButton*>(record->widget)->click();
      return 0;
    default:
      break;
  }
  if (record->kind == WindowKind::Edit)
    return AnswerEditMessage(window, *static_cast<EditBox*>(record->widget), message, wParam, lParam);
  if (record->kind == WindowKind::ProgressBar) {
    auto* bar = static_cast<ProgressBox*>(record->widget);
    const LRESULT result = AnswerProgressMessage(bar->Range(), message, wParam, lParam);
    bar->Apply();
    return result;
  }
  return 0;
}

qreal PixelRatio(const QWidget* widget) { return widget->devicePixelRatio(); }

qreal SystemPixelRatio() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->devicePixelRatio() : 1.0;
}

int ToDevicePixels(int logical, qreal ratio) { return static_cast<int>(std::lround(logical * ratio)); }

int ToLogicalPixels(int device, qreal ratio) { return static_cast<int>(std::lround(device / ratio)); }

void PlaceWindow(HWND window, const RECT& place) {
  WindowRecord* record = Find(window);
  if (record == nullptr) return;
  const qreal ratio = PixelRatio(record->widget);
  // Edge by edge, so that windows that touch in device pixels still touch.
  const int left = ToLogicalPixels(place.left, ratio);
  const int top = ToLogicalPixels(place.top, ratio);
  const int right = ToLogicalPixels(place.right, ratio);
  const int bottom = ToLogicalPixels(place.bottom, ratio);
  const QRect logical(left, top, right - left, bottom - top);
  record->widget->setGeometry(logical);
  record->place = DevicePlace{place, logical, ratio};
}

void FixWindowSize(HWND window, int width, int height) {
  WindowRecord* record = Find(window);
  if (record == nullptr) return;
  const qreal ratio = PixelRatio(record->widget);
  const QPoint at = record->widget->pos();
  const QSize size(ToLogicalPixels(width, ratio), ToLogicalPixels(height, ratio));
  record->widget->setFixedSize(size);
  const int left = ToDevicePixels(at.x(), ratio);
  const int top = ToDevicePixels(at.y(), ratio);
  record->place = DevicePlace{RECT{left, top, left + width, top + height}, QRect(at, size), ratio};
}

namespace {

// The window's place in device pixels, in its parent's client area (for a top-level window,
// its client area on the screen): what PlaceWindow asked for while the widget stays there,
// else its logical place converted edge by edge.
RECT DeviceGeometry(const QWidget* widget) {
  const QRect g = widget->geometry();
  const qreal ratio = PixelRatio(widget);
  const WindowRecord* record = FindWidget(widget);
  const DevicePlace* kept = record != nullptr && record->place.ratio == ratio ? &record->place : nullptr;
  const bool keptPosition = kept != nullptr && g.topLeft() == kept->logical.topLeft();
  const bool keptSize = kept != nullptr && g.size() == kept->logical.size();
  const int left = keptPosition ? kept->device.left : ToDevicePixels(g.left(), ratio);
  const int top = keptPosition ? kept->device.top : ToDevicePixels(g.top(), ratio);
  const int width = keptSize ? kept->device.right - kept->device.left
                             : ToDevicePixels(g.left() + g.width(), ratio) - ToDevicePixels(g.left(), ratio);
  const int height = keptSize ? kept->device.bottom - kept->device.top
                              : ToDevicePixels(g.top() + g.height(), ratio) - ToDevicePixels(g.top(), ratio);
  return RECT{left, top, left + width, top + height};
}

// Where the widget's client area starts on the screen, in device pixels.
POINT DeviceClientOrigin(const QWidget* widget) {
  const RECT place = DeviceGeometry(widget);
  const QWidget* parent = widget->parentWidget();
  if (widget->isWindow() || parent == nullptr) return POINT{place.left, place.top};
  const POINT origin = DeviceClientOrigin(parent);
  return POINT{origin.x + place.left, origin.y + place.top};
}

// The window's rectangle on the screen in device pixels; a top-level window's includes its
// frame.
RECT DeviceWindowRect(const QWidget* widget) {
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
  const QWidget* parent = widget->parentWidget();
  const POINT origin = parent != nullptr ? DeviceClientOrigin(parent) : POINT{0, 0};
  return RECT{origin.x + place.left, origin.y + place.top, origin.x + place.right, origin.y + place.bottom};
}

}  // namespace

QWidget* CreateControl(const DialogControlTemplate& control, QWidget* parent) {
  QString text = ToQString(control.text);
  switch (control.kind) {
    case ControlKind::PushButton: {
      auto* button = new QPushButton(text, parent);
      // Neither button is a default button: Enter reaches a button only when it has the focus.
      button->setAutoDefault(false);
      button->setDefault((control.style & 0xF) == BS_DEFPUSHBUTTON);
      button->setFocusPolicy((control.style & WS_TABSTOP) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
      return button;
    }
    case ControlKind::Edit: {
      auto* edit = new EditBox(parent);
      edit->setVerticalScrollBarPolicy((control.style & WS_VSCROLL) != 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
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

using tarvello_qt::WidgetForHandle;

LRESULT DeliverWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return tarvello_qt::DeliverMessage(window, message, wParam, lParam);
}

HWND GetFocus() {
  if (!IsUiThread()) return nullptr;
  return tarvello_qt::HandleForWidget(QApplication::focusWidget());
}

namespace {

// Runs `action(widget)` on the user-interface thread for a live window; 0 otherwise.
template <class Action>
LRESULT WithWidget(HWND window, Action action) {
  return CallOnUiThread(window, [&]() -> LRESULT {
    QWidget* widget = WidgetForHandle(window);
    return widget == nullptr ? 0 : action(widget);
  });
}

}  // namespace

int CWnd::GetDlgCtrlID() const {
  return static_cast<int>(CallOnUiThread(m_hWnd, [&] { return static_cast<LRESULT>(tarvello_qt::ControlId(m_hWnd)); }));
}

// The places below are device pixels (platform/ui/qt/qt_windows.h).

void CWnd::GetWindowRect(RECT* rect) const {
  *rect = RECT{};
  WithWidget(m_hWnd, [&](QWidget* w) {
    *rect = tarvello_qt::DeviceWindowRect(w);
    return 1;
  });
}

void CWnd::GetClientRect(RECT* rect) const {
  *rect = RECT{};
  WithWidget(m_hWnd, [&](QWidget* w) {
    const RECT place = tarvello_qt::DeviceGeometry(w);
    *rect = RECT{0, 0, place.right - place.left, place.bottom - place.top};
    return 1;
  });
}

void CWnd::ScreenToClient(POINT* point) const {
  WithWidget(m_hWnd, [&](QWidget* w) {
    const POINT origin = tarvello_qt::DeviceClientOrigin(w);
    *point = POINT{point->x - origin.x, point->y - origin.y};
    return 1;
  });
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  WithWidget(m_hWnd, [&](QWidget* w) {
    tarvello_qt::PlaceWindow(m_hWnd, RECT{x, y, x + width, y + height});
    if (repaint) w->update();
    return 1;
  });
}

BOOL CWnd::ShowWindow(int command) {
  return static_cast<BOOL>(WithWidget(m_hWnd, [&](QWidget* w) {
    BOOL wasVisible = w->isVisible() ? TRUE : FALSE;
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
  }));
}

BOOL CWnd::EnableWindow(BOOL enable) {
  return static_cast<BOOL>(WithWidget(m_hWnd, [&](QWidget* w) {
    BOOL wasDisabled = w->isEnabled() ? FALSE : TRUE;
    w->setEnabled(enable != FALSE);
    return wasDisabled;
  }));
}

BOOL CWnd::IsWindowEnabled() const {
  return static_cast<BOOL>(WithWidget(m_hWnd, [](QWidget* w) { return w->isEnabled() ? 1 : 0; }));
}

BOOL CWnd::IsWindowVisible() const {
  // Visible means shown by its own state and its parent's, as the user would see it if the
  // dialog were on screen: a control of a dialog not yet shown counts by its own flag.
  return static_cast<BOOL>(WithWidget(m_hWnd, [](QWidget* w) {
    return (w->isWindow() ? w->isVisible() : !w->isHidden()) ? 1 : 0;
  }));
}

BOOL CWnd::IsIconic() const {
  return static_cast<BOOL>(WithWidget(m_hWnd, [](QWidget* w) { return w->isMinimized() ? 1 : 0; }));
}

CWnd* CWnd::SetFocus() {
  WithWidget(m_hWnd, [](QWidget* w) {
    w->setFocus(Qt::OtherFocusReason);
    return 1;
  });
  return nullptr;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return tarvello_qt::StandardWindowProc(m_hWnd, message, wParam, lParam);
}
