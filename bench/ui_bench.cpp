// ui_bench: how live the window stays while a data update runs. Runs one data update into
// the current directory (the card) from TARVELLO_UPDATE_HOST with the real dialog, commands
// and worker on Qt's offscreen platform, inside a Qt event loop as the window runs it, and
// measures on the user-interface thread:
//   - how late a 10 ms timer fires (each tick's gap minus 10 ms; the largest and the 99th
//     percentile), the user-interface thread's own responsiveness;
//   - how many progress-bar updates and log lines reach the window, per second of transfer;
//   - how many times the bar's shown state (its range and position) changes during the run:
//     the changes the window has to draw, whatever number of messages carried them.
// Prints one line of key=value pairs. Exit status 0 when the update succeeded.
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QProgressBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/tarvello_app.h"
#include "app/tarvello_dlg.h"
#include "app/update_host.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/qt_windows.h"
#include "platform/ui/ui_platform.h"

namespace {

constexpr int kTickMilliseconds = 10;

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[index];
}

// Counts the changes of a progress bar's shown state, its range and position. Look()
// compares the bar with what it held at the previous look and counts one change when
// either differs. It runs whenever the bar's value changes, so that every new position is
// counted, and before every event the user-interface thread handles, so that a change of
// the range alone (which QProgressBar signals nowhere) is counted before the loop can draw
// it; two changes of the range alone within one event count as one.
class BarWatch {
 public:
  explicit BarWatch(const QProgressBar* bar) : bar_(bar), shown_(Now()) {}

  void Look() {
    const State now = Now();
    const bool position = now.value != shown_.value;
    const bool range = now.minimum != shown_.minimum || now.maximum != shown_.maximum;
    if (position) ++positionChanges;
    if (range) ++rangeChanges;
    if (position || range) ++changes;
    shown_ = now;
  }

  long changes = 0;
  long positionChanges = 0;
  long rangeChanges = 0;

 private:
  struct State {
    int minimum;
    int maximum;
    int value;
  };
  State Now() const { return State{bar_->minimum(), bar_->maximum(), bar_->value()}; }

  const QProgressBar* bar_;
  State shown_;
};

// Calls `look` before each event delivered on the user-interface thread.
class EventSpy : public QObject {
 public:
  explicit EventSpy(std::function<void()> look) : look_(std::move(look)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    look_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> look_;
};

}  // namespace

int main(int argc, char** argv) {
  (void)argc;
  std::string error;
  if (!ConfigureUpdateHost(&error)) {
    std::fprintf(stderr, "ui_bench: %s\n", error.c_str());
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  UiPlatform platform(qtArgc, argv, UiChatter::Silenced);

  bool succeeded = false;
  bool boxShown = false;
  (void)SetMessageBoxHandler([&](const CString&, const CString& text, UINT) {
    succeeded = text == u"數據更新成功！";
    boxShown = true;
    return IDOK;
  });

  CTarvelloDlg dialog;
  theApp.m_pMainWnd = &dialog;
  if (!dialog.Create()) {
    std::fputs("ui_bench: the dialog could not be made\n", stderr);
    return 1;
  }
  long logLines = 0;
  SetEditInsertObserver(dialog.logEdit.m_hWnd, [&](std::u16string_view) { ++logLines; });
  auto* bar = static_cast<QProgressBar*>(tarvello_qt::WidgetForHandle(dialog.progressBar.m_hWnd));
  long barUpdates = 0;
  BarWatch barWatch(bar);
  QObject::connect(bar, &QProgressBar::valueChanged, [&](int) {
    ++barUpdates;
    barWatch.Look();
  });
  EventSpy spy([&] { barWatch.Look(); });

  std::vector<double> lateness;  // milliseconds, one per tick
  QElapsedTimer clock;
  QEventLoop loop;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  qint64 lastTick = 0;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    qint64 now = clock.nsecsElapsed();
    lateness.push_back(static_cast<double>(now - lastTick) / 1e6 - kTickMilliseconds);
    lastTick = now;
    bool ended = boxShown || (dialog.workerThread != nullptr && dialog.workerThread->Finished());
    if (ended) loop.quit();
  });

  clock.start();
  ticker.start(kTickMilliseconds);
  QCoreApplication::instance()->installEventFilter(&spy);
  dialog.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IDC_DATA_BUTTON), BN_CLICKED),
                     reinterpret_cast<LPARAM>(dialog.dataButton.m_hWnd));
  loop.exec();
  double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  ticker.stop();
  QCoreApplication::instance()->removeEventFilter(&spy);
  barWatch.Look();

  dialog.DestroyWindow();
  theApp.m_pMainWnd = nullptr;

  double worst = lateness.empty() ? 0 : *std::max_element(lateness.begin(), lateness.end());
  std::printf(
      "seconds=%.3f ticks=%zu late_max_ms=%.2f late_p99_ms=%.2f bar_updates=%ld bar_updates_per_s=%.1f "
      "bar_changes=%ld bar_position_changes=%ld bar_range_changes=%ld log_lines=%ld ok=%d\n",
      seconds, lateness.size(), worst, Percentile(lateness, 0.99), barUpdates,
      seconds > 0 ? static_cast<double>(barUpdates) / seconds : 0.0, barWatch.changes, barWatch.positionChanges,
      barWatch.rangeChanges, logLines, succeeded ? 1 : 0);
  return succeeded ? 0 : 1;
}
