// Messages sent from a worker thread: they wait for the user-interface thread, are served
// by every loop it runs, and never hang once their window is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ui/message_box.h"
#include "platform/core/thread.h"
#include "platform/ui/ui_platform.h"
#include "platform/core/ui_thread.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/ui_wait.h"
#include "tests/support/window_probe.h"

namespace {

constexpr UINT kProbe = WM_USER + 77;

// A dialog that answers a probe message by recording the thread that handled it.
class ProbeDialog : public CTarvelloDlg {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kProbe) {
      handledOn = std::this_thread::get_id();
      handled.fetch_add(1);
      return static_cast<LRESULT>(wParam) * 2;
    }
    return CTarvelloDlg::WindowProc(message, wParam, lParam);
  }
  std::thread::id handledOn;
  std::atomic<int> handled{0};
};

class CrossThreadTest : public testing::Test {
 protected:
  void SetUp() override {
    theApp.m_pMainWnd = &dialog;
    ASSERT_TRUE(dialog.Create());
  }
  void TearDown() override {
    dialog.DestroyWindow();
    theApp.m_pMainWnd = nullptr;
  }
  ProbeDialog dialog;
};

}  // namespace

TEST_F(CrossThreadTest, WorkerSendReturnsTheAnswerAfterTheUiThreadHandledIt) {
  std::atomic<bool> done{false};
  LRESULT answer = 0;
  int handledWhenReturned = -1;
  std::thread worker([&] {
    answer = dialog.SendMessage(kProbe, 21);
    handledWhenReturned = dialog.handled.load();
    dialog.logEdit.SetWindowText(u"from the worker");
    done = true;
  });
  ASSERT_TRUE(ServeAndJoin(worker, done, dialog)) << "the worker's message was not served in time";
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(handledWhenReturned, 1);
  EXPECT_EQ(dialog.handledOn, std::this_thread::get_id());
  CString text;
  dialog.logEdit.GetWindowText(text);
  EXPECT_EQ(text, u"from the worker");
}

TEST_F(CrossThreadTest, SendsAreServedWhileTheUiThreadSitsInAMessageBox) {
  // The platform's own box, whose loop is the only one running while it is up.
  MessageBoxHandler previous = SetMessageBoxHandler(nullptr);
  std::atomic<bool> workerDone{false};
  int timerTicks = 0;
  TestTimer ticker(5, [&] { ++timerTicks; });
  int closerRounds = 0;
  TestTimer closer(10, [&] {
    // Bounded: the box is closed after the worker is done, or after about 20 s at most.
    if ((workerDone && timerTicks > 0) || ++closerRounds > 2000) (void)DismissMessageBox();
  });
  CWinThread worker(
      [](void* p) -> UINT {
        auto* self = static_cast<ProbeDialog*>(p);
        for (int i = 0; i < 50; ++i) self->SendMessage(kProbe, 1);
        return 0;
      },
      &dialog);
  ASSERT_TRUE(worker.Start());
  std::thread marker([&] {
    worker.Join();
    workerDone = true;
  });
  EXPECT_EQ(AfxMessageBox(u"模態"), IDOK);
  marker.join();
  SetMessageBoxHandler(previous);
  EXPECT_EQ(dialog.handled.load(), 50);
  EXPECT_GT(timerTicks, 0) << "the user-interface thread's own events stopped";
}

TEST_F(CrossThreadTest, MessageToADestroyedWindowReturnsZeroAtOnce) {
  HWND edit = dialog.logEdit.m_hWnd;
  dialog.DestroyWindow();
  LRESULT answer = -1;
  std::thread worker([&] { answer = ::SendMessage(edit, WM_GETTEXTLENGTH, 0, 0) + dialog.SendMessage(kProbe, 5); });
  worker.join();  // nothing runs the user-interface loop meanwhile
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(dialog.handled.load(), 0);
}

TEST_F(CrossThreadTest, MessageWaitingWhenItsWindowIsDestroyedReturnsZero) {
  LRESULT answer = -1;
  std::thread worker([&] { answer = dialog.SendMessage(kProbe, 5); });
  // Without serving the queue, wait (bounded) until the worker's message waits in it.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (PendingUiCallCount() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  ASSERT_EQ(PendingUiCallCount(), 1u);
  dialog.DestroyWindow();
  worker.join();
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(dialog.handled.load(), 0);
  EXPECT_EQ(PendingUiCallCount(), 0u);
}

TEST_F(CrossThreadTest, WorkerBoxAfterTheMainWindowIsGoneIsNotShown) {
  int shown = 0;
  MessageBoxHandler previous = SetMessageBoxHandler([&](const CString&, const CString&, UINT) {
    ++shown;
    return IDOK;
  });
  dialog.DestroyWindow();
  int result = -1;
  std::thread worker([&] { result = AfxMessageBox(u"too late"); });
  worker.join();
  SetMessageBoxHandler(previous);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(shown, 0);
}

TEST(WorkerThread, RunsTheProcedureWithItsParameterAndKeepsTheExitCode) {
  int value = 0;
  CWinThread* thread = AfxBeginThread(
      [](void* p) -> UINT {
        *static_cast<int*>(p) = 7;
        return 3;
      },
      &value, THREAD_PRIORITY_NORMAL, 0, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  thread->Join();
  EXPECT_TRUE(thread->Finished());
  EXPECT_EQ(thread->ExitCode(), 3u);
  EXPECT_EQ(value, 7);
}
