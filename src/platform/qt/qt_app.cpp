// The windowing system's lifetime and the framework's entry point.
#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QFont>
#include <QtWidgets/QApplication>

#include "platform/app.h"
#include "platform/ui_platform.h"
#include "platform/ui_thread.h"

namespace {

QApplication* g_application = nullptr;

// Called from any thread: asks the user-interface loop, whichever loop it is running at
// the moment (a dialog's, a message box's), to drain the queued calls.
void WakeUiLoop() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app != nullptr) QMetaObject::invokeMethod(app, [] { DrainUiCalls(); }, Qt::QueuedConnection);
}

void DropQtMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

struct UiPlatform::Impl {
  Impl(int& argc, char** argv) : application(argc, argv) {}
  QApplication application;
};

UiPlatform::UiPlatform(int& argc, char** argv, UiChatter chatter) {
  if (chatter == UiChatter::Silenced) qInstallMessageHandler(DropQtMessage);
  // The dialogs name the original platform's shell font; any installed face with the
  // Traditional Chinese glyphs that the labels need stands in for it.
  QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg"),
                             {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK TC"),
                              QStringLiteral("AR PL UMing TW"), QStringLiteral("DejaVu Sans")});
  impl_ = std::make_unique<Impl>(argc, argv);
  g_application = &impl_->application;
  QApplication::setQuitOnLastWindowClosed(false);
  SetUiThread();
  SetUiWakeHook(&WakeUiLoop);
}

UiPlatform::~UiPlatform() {
  SetUiWakeHook(nullptr);
  DrainUiCalls();
  g_application = nullptr;
}

void UiPlatform::ProcessPendingEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  DrainUiCalls();
}

void UiPlatform::WaitForEvents(int maxMilliseconds) {
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, maxMilliseconds);
  DrainUiCalls();
}

void UiPlatform::PostIdle(void (*action)(void* context), void* context) {
  QTimer::singleShot(0, QCoreApplication::instance(), [action, context] { action(context); });
}

int AfxWinMain(int argc, char** argv) {
  UiPlatform platform(argc, argv);
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return 1;
  // The application runs its whole life inside InitInstance (a modal dialog); its answer
  // says whether a loop of the framework's own should follow, and none is needed here.
  if (app->InitInstance()) QCoreApplication::exec();
  return app->ExitInstance();
}
