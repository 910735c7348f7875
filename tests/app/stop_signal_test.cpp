// The window program stopped from outside. In-process: a stop requested while a run waits
// for a stalled answer ends the run the way closing the window does, and a box open at the
// time closes. As a whole process: the window program takes the system's stop signals and
// ends by the one it got.
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/tarvello_app.h"
#include "app/tarvello_dlg.h"
#include "app/update_host.h"
#include "platform/ui/message_box.h"
#include "platform/process/stop_signals.h"
#include "platform/ui/ui_platform.h"
#include "platform/core/ui_thread.h"
#include "platform/ui/window.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// How long a run may take to reach its stalled answer, and a stopped program to end.
constexpr auto kStallsBy = seconds(30);
constexpr auto kEndsBy = seconds(20);

// Whole runs of the window program's dialog (modal, as the program runs it) against the
// in-process server, with message boxes recorded instead of shown.
class StopRequestTest : public testing::TestWithParam<const char*> {
 protected:
  StopRequestTest() : server(serverRoot.path()), inCard(card.path()) {
    std::string error;
    EXPECT_TRUE(SetUpdateHost("127.0.0.1:" + std::to_string(server.Port()), &error)) << error;
  }

  void SetUp() override {
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(inCard.ok());
    previousHandler_ = SetMessageBoxHandler([this](const CString&, const CString& text, UINT) {
      boxes.push_back(ToUtf8(text.str()));
      return IDOK;
    });
  }

  void TearDown() override {
    ClearStopRequest();
    (void)SetMessageBoxHandler(previousHandler_);
  }

  static void Put(const std::string& root, const std::string& relative, const std::string& bytes) {
    ASSERT_TRUE(WriteTreeFile(root, relative, bytes)) << relative;
  }

  ScopedTempDir serverRoot;
  ScopedTempDir card;
  TestServer server;
  ScopedCurrentDir inCard;
  std::vector<std::string> boxes;

 private:
  MessageBoxHandler previousHandler_;
};

void ClickDataButton(void*) {
  CWnd* window = theApp.m_pMainWnd;
  if (window == nullptr) return;
  window->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IDC_DATA_BUTTON), BN_CLICKED),
                      reinterpret_cast<LPARAM>(window->GetDlgItem(IDC_DATA_BUTTON)->m_hWnd));
}

}  // namespace

// The stop comes from another thread, as the signal-taking thread sends it, once the
// server holds the answer in its stall. The stalled answer is the file's, or the
// manifest's, which the user-interface thread itself is fetching. Should the window not
// close after the stop, the helper sends it the Cancel command at the bound and says so,
// so the test ends either way.
TEST_P(StopRequestTest, EndsAStalledRunLikeClosingTheWindow) {
  Put(serverRoot.path(), "upload/edog_config.ini", "<TW>\n<Total>1</Total>\n<File>a:b.dat</File>\n</TW>\n");
  Put(serverRoot.path(), "upload/TW/a/b.dat", "the new version of the file");
  Put(card.path(), "a/b.dat", "the old version");
  server.Fail(GetParam(), TestServer::Failure::Stall);

  std::atomic<bool> ended{false};
  bool stalled = false;
  bool closedByTest = false;
  std::vector<std::string> inTheMaking;
  std::thread helper([&] {
    const auto stallEnd = Clock::now() + kStallsBy;
    while (server.StalledCount() == 0 && Clock::now() < stallEnd) std::this_thread::sleep_for(milliseconds(10));
    inTheMaking = RunTemporaries(card.path());
    stalled = server.StalledCount() == 1;
    RequestStop(StopCause::Terminate);
    const auto endBy = Clock::now() + kEndsBy;
    while (!ended && Clock::now() < endBy) std::this_thread::sleep_for(milliseconds(10));
    if (!ended) {
      closedByTest = true;
      (void)SendMessageW(MainWindowHandle(), WM_COMMAND, IDCANCEL, 0);
    }
  });
  UiPlatform::PostIdle(&ClickDataButton, nullptr);
  EXPECT_FALSE(theApp.InitInstance());
  ended = true;
  helper.join();

  ASSERT_TRUE(stalled) << "the run never reached the stalled answer";
  // The stop must meet a file in the making, or "no temporary left" would prove nothing.
  EXPECT_FALSE(inTheMaking.empty());
  // The bound is below the download's own stall limit (30 s): a run that only the limit
  // ended would be closed by the test here.
  EXPECT_FALSE(closedByTest) << "the window stayed open after the stop";
  EXPECT_EQ(theApp.m_pMainWnd, nullptr);
  EXPECT_EQ(boxes, std::vector<std::string>{});
  EXPECT_EQ(ReadTreeFile(card.path(), "a/b.dat"), "the old version");
  EXPECT_EQ(RunTemporaries(card.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Stalls, StopRequestTest, testing::Values("/upload/TW/a/b.dat", "/upload/edog_config.ini"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.index == 0 ? "InTheFile" : "InTheManifest");
                         });

// A box on screen when the stop comes (the run's last box, say) closes, so that nothing
// keeps the program waiting for a click; a box asked for after the stop is not shown.
TEST(StopRequest, ClosesTheBoxOnScreenAndShowsNoneAfter) {
  MessageBoxHandler recording = SetMessageBoxHandler(nullptr);
  // Should the box stay open, the test closes it itself at the bound and says so.
  bool closedByTest = false;
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, [&closedByTest] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(window); box != nullptr && box->isVisible()) {
        closedByTest = true;
        box->reject();
      }
    }
  });
  bound.start(kEndsBy);
  UiPlatform::PostIdle([](void*) { RequestStop(StopCause::Interrupt); }, nullptr);
  (void)AfxMessageBox(u"數據更新成功！", MB_OK);
  bound.stop();
  EXPECT_FALSE(closedByTest) << "the box stayed open after the stop";

  std::vector<std::string> shown;
  (void)SetMessageBoxHandler([&shown](const CString&, const CString& text, UINT) {
    shown.push_back(ToUtf8(text.str()));
    return IDOK;
  });
  EXPECT_EQ(AfxMessageBox(u"數據下載失敗，請重試！<1001>", MB_OK), 0);
  EXPECT_EQ(shown, std::vector<std::string>{});
  ClearStopRequest();
  (void)SetMessageBoxHandler(recording);
}

// The window program itself, idle with its window open, for each stop signal. It is
// started with the signals blocked, as a launcher may leave them: it must take them all
// the same, and the signal can be sent at once, with no race against the program's start.
TEST(WindowProgram, EndsByTheStopSignalItGets) {
  ScopedTempDir cardFolder;
  ASSERT_TRUE(cardFolder.ok());
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    ChildOptions options;
    options.program = TARVELLO_GUI_PATH;
    options.directory = cardFolder.path();
    options.environment = {{"QT_QPA_PLATFORM", "offscreen"}, {"TARVELLO_UPDATE_HOST", "127.0.0.1:1"}};
    options.unsetEnvironment = {"DISPLAY"};
    options.blockedSignals = {SIGTERM, SIGINT, SIGHUP};
    ChildProcess child(options);
    ASSERT_TRUE(child.ok());
    ASSERT_TRUE(child.Signal(signal));
    ASSERT_TRUE(child.WaitForExit(kEndsBy)) << "still running after the signal";
    EXPECT_EQ(child.TermSignal(), signal) << child.Describe() << "\n" << child.err();
  }
}
