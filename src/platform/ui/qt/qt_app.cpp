// The windowing system's lifetime and the framework's entry point.
#include <QtCore/QCoreApplication>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtGui/QFont>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include <atomic>

#include "platform/process/app.h"
#include "platform/ui/qt/qt_windows.h"
#include "platform/process/stop_signals.h"
#include "platform/ui/ui_platform.h"
#include "platform/core/ui_thread.h"
#include "platform/ui/window_backend.h"

namespace {

QApplication* g_application = nullptr;

// Lives on the user-interface thread: drains the queued calls whenever it is woken, and
// acts on a requested stop, whichever loop is running at the moment.
class UiWaker : public QObject {
 public:
  static constexpr QEvent::Type kWake = QEvent::User;

  // Every event that reaches it is a wake-up, so the event itself is never read here: it
  // was made by another thread and handed over inside Qt.
  bool event(QEvent*) override {
    DrainUiCalls();
    if (StopRequested()) CloseForStop();
    return true;
  }
};

std::atomic<UiWaker*> g_waker{nullptr};

// Called from any thread: asks the user-interface loop, whichever loop it is running at
// the moment (a dialog's, a message box's), to drain the queued calls. A bare event is
// posted rather than a queued functor: the calls themselves cross threads through our
// own queue, and Qt carries nothing of ours.
void WakeUiLoop() {
  UiWaker* waker = g_waker.load(std::memory_order_acquire);
  if (waker != nullptr) QCoreApplication::postEvent(waker, new QEvent(UiWaker::kWake));
}

void DropQtMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

// A box still open (a message box, another dialog) is rejected, as its Escape key does.
void CloseBoxesForStop(HWND mainWindow) {
  QWidget* mainWidget = tarvello_qt::WidgetForHandle(mainWindow);
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QDialog*>(window);
    if (box != nullptr && window != mainWidget && box->isVisible()) box->reject();
  }
}

struct UiPlatform::Impl {
  Impl(int& argc, char** argv) : application(argc, argv) {}
  QApplication application;
  UiWaker waker;
};

UiPlatform::UiPlatform(int& argc, char** argv, UiChatter chatter) {
  if (chatter == UiChatter::Silenced) qInstallMessageHandler(DropQtMessage);
  // The dialogs name Windows' shell font; any installed face with the
  // Traditional Chinese glyphs that the labels need stands in for it.
  QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg"),
                             {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK TC"),
                              QStringLiteral("AR PL UMing TW"), QStringLiteral("DejaVu Sans")});
  impl_ = std::make_unique<Impl>(argc, argv);
  g_application = &impl_->application;
  QApplication::setQuitOnLastWindowClosed(false);
  // Qt's raster painter splits a fill of more than about a hundred rows (the log pane's
  // scroll bar) over its global thread pool, which grows lazily to one thread per core and
  // keeps them for half a minute. For a dialog this size that buys nothing and costs a
  // thread, an event descriptor and a stack per core; one helper keeps painting off no
  // one's critical path and makes the process the same size on every machine.
  QThreadPool::globalInstance()->setMaxThreadCount(1);
  SetUiThread();
  g_waker.store(&impl_->waker, std::memory_order_release);
  SetUiWakeHook(&WakeUiLoop);
  // A stop requested before there was a loop to wake is acted on as soon as one runs.
  if (StopRequested()) WakeUiLoop();
}

UiPlatform::~UiPlatform() {
  SetUiWakeHook(nullptr);
  g_waker.store(nullptr, std::memory_order_release);
  DrainUiCalls();
  g_application = nullptr;
}

void UiPlatform::ProcessPendingEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  DrainUiCalls();
}

void UiPlatform::WaitForEvents(int maxMilliseconds) {
  // processEvents with a time limit never blocks (it drops WaitForMoreEvents and returns
  // at once when nothing is pending), which would turn every wait loop into a busy spin
  // that takes a core from the downloading thread. The one-argument form blocks until an
  // event arrives; the timer bounds that wait.
  QTimer bound;
  bound.setSingleShot(true);
  bound.start(maxMilliseconds < 0 ? 0 : maxMilliseconds);
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  DrainUiCalls();
}

void UiPlatform::PostIdle(void (*action)(void* context), void* context) {
  QTimer::singleShot(0, QCoreApplication::instance(), [action, context] { action(context); });
}
