/*
 * Carries out the window probe on Qt: each handle is turned into its widget, and keys and clicks
 * go through QTest, after which pending events are processed so the test sees what followed; the
 * close box and message boxes are closed through the widget itself, and the timer is a QTimer
 * owned by the Impl.
 */
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include "platform/ui/qt/qt_windows.h"
#include "platform/ui/ui_platform.h"
#include "tests/support/window_probe.h"

namespace {

QWidget* WidgetOf(HWND window) { return tarvello_qt::WidgetForHandle(window); }

Qt::Key QtKey(TestKey key) {
  switch (key) {
    case TestKey::Return:
      return Qt::Key_Return;
    case TestKey::Enter:
      return Qt::Key_Enter;
    case TestKey::Space:
      return Qt::Key_Space;
    case TestKey::Escape:
      return Qt::Key_Escape;
  }
  // Reached only for a value outside the enum.
  return Qt::Key_unknown;
}

}  // namespace

void ActivateForTest(HWND dialog) { QApplication::setActiveWindow(WidgetOf(dialog)); }

void PressKeyOn(HWND target, TestKey key) {
  QTest::keyClick(WidgetOf(target), QtKey(key));
  UiPlatform::ProcessPendingEvents();
}

void ClickWithMouse(HWND control) {
  QTest::mouseClick(WidgetOf(control), Qt::LeftButton);
  UiPlatform::ProcessPendingEvents();
}

// Unlike a key or a click, this returns before any pending events are processed.
void PressCloseBox(HWND dialog) { WidgetOf(dialog)->close(); }

HWND FocusedWindow() { return tarvello_qt::HandleForWidget(QApplication::focusWidget()); }

bool ShownOnScreen(HWND window) {
  QWidget* widget = WidgetOf(window);
  // An unknown handle counts as not shown.
  return widget != nullptr && widget->isVisible();
}

RECT PlaceOf(HWND window) {
  QWidget* widget = WidgetOf(window);
  if (widget == nullptr) return RECT{};
  QRect r = widget->geometry();
  // Right and bottom lie just past the widget: left 10 and width 100 give right 110.
  return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

bool SaveWindowPicture(HWND window, const std::string& path) {
  QWidget* widget = WidgetOf(window);
  // Pending paints and layout run first, so the grab shows them.
  UiPlatform::ProcessPendingEvents();
  return widget != nullptr && widget->grab().save(QString::fromStdString(path), "PNG");
}

struct TestTimer::Impl {
  QTimer timer;
};

TestTimer::TestTimer(int milliseconds, std::function<void()> tick) : impl_(std::make_unique<Impl>()) {
  QObject::connect(&impl_->timer, &QTimer::timeout, std::move(tick));
  impl_->timer.start(milliseconds);
}

TestTimer::~TestTimer() = default;

bool DismissMessageBox() {
  QWidget* box = QApplication::activeModalWidget();
  if (box == nullptr) return false;
  box->close();
  return true;
}
