// The headless window backend where it has logic of its own: its event loop (a wait that
// another thread's call or stop request ends, and that otherwise sleeps its time), the
// edit control's selection, the controls' messages and places, and its icons. Built
// against the headless backend, with the application's real dialog.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <future>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/resources.h"
#include "app/tarvello_app.h"
#include "app/tarvello_dlg.h"
#include "platform/ui/icon.h"
#include "platform/process/resource.h"
#include "platform/process/stop_signals.h"
#include "platform/ui/ui_platform.h"
#include "platform/core/ui_thread.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Far longer than a wait that is woken takes: a wait that lasted this long was not woken.
constexpr milliseconds kLongWait = seconds(20);

// The main dialog with its commands recorded. A click starts no run here.
class RecordingDialog : public CTarvelloDlg {
 public:
  using Command = std::tuple<int, WORD, LPARAM>;  // id, notification, control

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND) {
      commands.emplace_back(LOWORD(wParam), HIWORD(wParam), lParam);
      if (LOWORD(wParam) == IDCANCEL && commands.size() == 1) cancelled.set_value();
      if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL) return 0;
    }
    return CTarvelloDlg::WindowProc(message, wParam, lParam);
  }

  // Written on the user-interface thread only.
  std::vector<Command> commands;
  // Kept when the first command is Cancel.
  std::promise<void> cancelled;
};

class HeadlessTest : public testing::Test {
 protected:
  void SetUp() override { theApp.m_pMainWnd = &dialog; }
  void TearDown() override {
    dialog.DestroyWindow();
    theApp.m_pMainWnd = nullptr;
    ClearStopRequest();
  }

  std::u16string EditText() {
    CString text;
    dialog.logEdit.GetWindowText(text);
    return text.str();
  }
  std::pair<DWORD, DWORD> Selection() {
    DWORD start = 0;
    DWORD end = 0;
    dialog.logEdit.SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return {start, end};
  }
  void Insert(const char16_t* text) {
    dialog.logEdit.SendMessage(EM_SETSEL, static_cast<WPARAM>(-1), -1);
    dialog.logEdit.SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text));
  }

  int argc_ = 1;
  char name_[16] = "headless_tests";
  char* argv_[2] = {name_, nullptr};
  UiPlatform platform_{argc_, argv_};
  RecordingDialog dialog;
};

std::chrono::nanoseconds ThreadCpuTime() {
  timespec now{};
  (void)clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

// With nothing to do the wait lasts its time and sleeps through it: a wait that returned
// at once, or spun, would turn the runner's wait for its worker into a busy loop that
// takes a core from the download.
TEST_F(HeadlessTest, AWaitWithNothingToDoSleepsItsTime) {
  const auto start = Clock::now();
  const auto cpuStart = ThreadCpuTime();
  UiPlatform::WaitForEvents(200);
  const auto elapsed = Clock::now() - start;
  const auto cpu = ThreadCpuTime() - cpuStart;
  EXPECT_GE(elapsed, milliseconds(200)) << "returned with nothing to do";
  EXPECT_LT(cpu, elapsed / 4) << "spun instead of sleeping";
}

TEST_F(HeadlessTest, AWaitEndsWhenAnotherThreadSendsAMessage) {
  ASSERT_TRUE(dialog.Create());
  const HWND edit = dialog.logEdit.m_hWnd;
  std::thread worker([edit] { (void)SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"from the worker")); });
  const auto start = Clock::now();
  UiPlatform::WaitForEvents(static_cast<int>(kLongWait.count()));
  const auto elapsed = Clock::now() - start;
  EXPECT_EQ(EditText(), u"from the worker");
  // A call still waiting completes with 0 once its window is gone, so the join never hangs.
  dialog.DestroyWindow();
  worker.join();
  EXPECT_LT(elapsed, kLongWait) << "woke only at its time-out";
}

// A stop requested by another thread while the modal loop waits closes the main window as
// its close box does: with the Cancel command, which ends the dialog.
TEST_F(HeadlessTest, AStopFromAnotherThreadClosesTheModalMainWindowAsItsCloseBox) {
  struct Worker {
    RecordingDialog* dialog;
    std::thread thread;
    bool closedByStop = false;
  } worker{&dialog, {}, false};
  // Started from inside the modal loop, once the window exists.
  UiPlatform::PostIdle(
      [](void* context) {
        auto* w = static_cast<Worker*>(context);
        w->thread = std::thread([w, cancelled = w->dialog->cancelled.get_future()] {
          RequestStop(StopCause::Terminate);
          w->closedByStop = cancelled.wait_for(kLongWait) == std::future_status::ready;
          // Should the stop not close the window, the dialog is ended from an idle action
          // instead (which wakes the loop by itself), so that the test fails rather than
          // hangs.
          if (!w->closedByStop)
            UiPlatform::PostIdle([](void* d) { static_cast<CDialog*>(d)->EndDialog(IDOK); }, w->dialog);
        });
      },
      &worker);

  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  worker.thread.join();
  EXPECT_TRUE(worker.closedByStop) << "the stop did not close the window";
  EXPECT_EQ(dialog.commands, (std::vector<RecordingDialog::Command>{{IDCANCEL, 0, 0}}));
}

// A control is found from any thread without a trip to the user-interface thread, which
// here is busy waiting for that very thread.
TEST_F(HeadlessTest, AControlIsFoundFromAnotherThreadWithoutTheUserInterfaceLoop) {
  ASSERT_TRUE(dialog.Create());
  const HWND window = dialog.m_hWnd;
  std::future<HWND> found = std::async(std::launch::async, [window] { return GetDlgItem(window, IDC_LOG_EDIT); });
  const bool answered = found.wait_for(kLongWait) == std::future_status::ready;
  // A lookup that went to this thread anyway is served now, so the worker ends.
  for (int i = 0; i < 100 && found.wait_for(milliseconds(0)) != std::future_status::ready; ++i)
    UiPlatform::WaitForEvents(100);
  ASSERT_TRUE(answered) << "the lookup waited for the user-interface thread";
  EXPECT_EQ(found.get(), dialog.logEdit.m_hWnd);
}

// What the shared controls cases (controls_test.cpp) leave unchecked of the edit control:
// the selection as the message's result, a selection replaced, and the caret never left
// between the halves of a line break.
TEST_F(HeadlessTest, EditReplacesASelectionAndNeverLeavesTheCaretInsideALineBreak) {
  ASSERT_TRUE(dialog.Create());
  dialog.logEdit.SetWindowText(u"ZoneY\r\nXtwo\nthree\r\n");
  dialog.logEdit.SendMessage(EM_SETSEL, 16, 16);
  EXPECT_EQ(dialog.logEdit.SendMessage(EM_GETSEL), 16 | (16 << 16));

  // Selected text is replaced; 0, -1 selects everything.
  dialog.logEdit.SendMessage(EM_SETSEL, 0, -1);
  EXPECT_EQ(Selection(), std::make_pair(0u, 19u));
  dialog.logEdit.SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"x\ny"));
  EXPECT_EQ(Selection(), std::make_pair(3u, 3u));

  // A "\r" that completes a pair leaves the caret before the pair: between its halves is
  // no place.
  dialog.logEdit.SendMessage(EM_SETSEL, 1, 1);
  Insert(u"\r");
  EXPECT_EQ(EditText(), u"x\r\ny");
  EXPECT_EQ(Selection(), std::make_pair(1u, 1u));
  Insert(u"A");
  EXPECT_EQ(EditText(), u"xA\r\ny");
}

TEST_F(HeadlessTest, AClickOnAnEnabledButtonSendsItsCommandToTheDialog) {
  ASSERT_TRUE(dialog.Create());
  const HWND button = dialog.dataButton.m_hWnd;
  dialog.dataButton.SendMessage(BM_CLICK);
  EXPECT_EQ(dialog.commands,
            (std::vector<RecordingDialog::Command>{{IDC_DATA_BUTTON, BN_CLICKED, reinterpret_cast<LPARAM>(button)}}));
  dialog.commands.clear();
  dialog.dataButton.EnableWindow(FALSE);
  dialog.dataButton.SendMessage(BM_CLICK);
  dialog.dataButton.EnableWindow(TRUE);
  dialog.EnableWindow(FALSE);
  dialog.dataButton.SendMessage(BM_CLICK);
  EXPECT_TRUE(dialog.commands.empty()) << "a button that takes no input was clicked";
}

// Places are pixels in the parent's client area: what MoveWindow sets is what the
// window's screen rectangle gives back in the dialog's client coordinates, and moving one
// control leaves the others where they are.
TEST_F(HeadlessTest, AControlIsPlacedInItsDialogsClientArea) {
  ASSERT_TRUE(dialog.Create());
  CWnd* group = dialog.GetDlgItem(IDC_DATA_GROUP);
  CWnd* button = dialog.GetDlgItem(IDC_DATA_BUTTON);
  RECT buttonBefore;
  button->GetWindowRect(&buttonBefore);
  group->MoveWindow(12, 34, 56, 78);
  RECT rect;
  group->GetWindowRect(&rect);
  dialog.ScreenToClient(&rect);
  EXPECT_EQ(std::make_tuple(rect.left, rect.top, rect.right, rect.bottom), std::make_tuple(12, 34, 68, 112));
  RECT client;
  group->GetClientRect(&client);
  EXPECT_EQ(std::make_tuple(client.left, client.top, client.right, client.bottom), std::make_tuple(0, 0, 56, 78));
  RECT buttonAfter;
  button->GetWindowRect(&buttonAfter);
  EXPECT_EQ(std::make_tuple(buttonAfter.left, buttonAfter.top), std::make_tuple(buttonBefore.left, buttonBefore.top));
}

namespace {

// One icon resource per id, for LoadIconW to read.
std::vector<std::vector<unsigned char>> g_icons;

std::span<const unsigned char> FindTestIcon(UINT id) {
  return id < g_icons.size() ? std::span<const unsigned char>(g_icons[id]) : std::span<const unsigned char>();
}

}  // namespace

// The application's icon loads, once, from its resource; bytes that are no icon file, or
// whose images lie outside it, give no icon.
TEST_F(HeadlessTest, AnIconLoadsFromItsResourceAndBrokenBytesGiveNone) {
  ASSERT_NE(dialog.icon, nullptr);
  EXPECT_EQ(LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME)), dialog.icon);
  ASSERT_TRUE(dialog.Create());
  EXPECT_EQ(dialog.GetIcon(TRUE), dialog.icon);

  std::span<const unsigned char> real = TarvelloResources().findIcon(IDR_MAINFRAME);
  ASSERT_GT(real.size(), 22u);
  const std::vector<unsigned char> whole(real.begin(), real.end());
  std::vector<unsigned char> cursor = whole;
  cursor[2] = 2;  // a cursor file, not an icon
  std::vector<unsigned char> noImages = whole;
  noImages[4] = 0;
  noImages[5] = 0;
  const std::vector<unsigned char> cut(whole.begin(), whole.end() - 1);
  struct Row {
    const char* name;
    std::vector<unsigned char> bytes;
    bool loads;
  };
  const Row rows[] = {
      {"the application's icon", whole, true},
      {"a cursor file", cursor, false},
      {"no images", noImages, false},
      {"the last image cut short", cut, false},
      {"no bytes", {}, false},
  };
  g_icons.clear();
  for (const Row& row : rows) g_icons.push_back(row.bytes);
  const ResourceModule module{nullptr, &FindTestIcon};
  auto* instance = reinterpret_cast<HINSTANCE>(const_cast<ResourceModule*>(&module));
  for (UINT id = 0; id < std::size(rows); ++id) {
    SCOPED_TRACE(rows[id].name);
    EXPECT_EQ(LoadIconW(instance, MAKEINTRESOURCEW(id)) != nullptr, rows[id].loads);
  }
}
