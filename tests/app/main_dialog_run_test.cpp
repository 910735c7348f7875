// Keys pressed in the shown dialog while a data update runs against the test server, as
// the user presses them, on whatever has the focus.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/ui_platform.h"
#include "tests/support/sample_manifests.h"
#include "tests/support/served_run_fixture.h"
#include "tests/support/test_server.h"
#include "tests/support/window_probe.h"

namespace {

HWND Control(const CTarvelloDlg& dialog, int id) { return ::GetDlgItem(dialog.m_hWnd, id); }

}  // namespace

struct NamedKey {
  TestKey key;
  const char* name;
};

// Keys pressed as the user presses them, on whatever has the focus, in the shown dialog
// while a data update runs against the test server. The manifest names one file.
class MainDialogRunKeysTest : public ServedRunFixture {
 protected:
  void SetUp() override {
    ServedRunFixture::SetUp();
    Put(serverRoot.path(), "upload/edog_config.ini", "<TW>\n<Total>1</Total>\n<File>big.dat</File>\n</TW>\n");
    Put(serverRoot.path(), "upload/TW/big.dat", std::string(64 << 10, 'n'));
    ActivateForTest(dialog.m_hWnd);
  }

  // Presses `key` on the focused window and handles what follows from it.
  void PressOnFocus(TestKey key) {
    HWND focused = FocusedWindow();
    ASSERT_NE(focused, nullptr) << "nothing has the focus";
    PressKeyOn(focused, key);
    UiPlatform::ProcessPendingEvents();
  }

  // The dialog has not ended: ending it hides the window.
  bool Open() const { return ShownOnScreen(dialog.m_hWnd); }
};

TEST_F(MainDialogRunKeysTest, WhileTheRunHoldsTheButtonEnterAndSpaceDoNothingAndEscapeStillCloses) {
  // The file stalls half way, so the run, and the button's disabled state, last until the
  // test lets it go on.
  server.Fail("/upload/TW/big.dat", TestServer::Failure::Stall);
  ASSERT_EQ(FocusedWindow(), Control(dialog, IDC_DATA_BUTTON));
  PressOnFocus(TestKey::Return);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server.StalledCount() == 0 && std::chrono::steady_clock::now() < limit) UiPlatform::WaitForEvents(20);
  ASSERT_EQ(server.StalledCount(), 1) << "the run did not reach the file";
  ASSERT_FALSE(dialog.dataButton.IsWindowEnabled());

  for (const NamedKey& key : {NamedKey{TestKey::Return, "Return"}, {TestKey::Enter, "Enter"}, {TestKey::Space, "Space"}}) {
    SCOPED_TRACE(key.name);
    PressOnFocus(key.key);
    EXPECT_TRUE(Open());
    EXPECT_TRUE(WorkerRunning());
    EXPECT_NE(FocusedWindow(), Control(dialog, IDC_LOG_EDIT));
  }

  PressOnFocus(TestKey::Escape);
  EXPECT_FALSE(Open());
  server.ReleaseStalls();
  ASSERT_TRUE(WaitForRunEnd());
}

TEST_F(MainDialogRunKeysTest, AtTheRunsEndTheFocusIsBackOnTheButtonAndItsKeysStartTheNextRun) {
  ASSERT_EQ(FocusedWindow(), Control(dialog, IDC_DATA_BUTTON));
  for (const NamedKey& key : {NamedKey{TestKey::Return, "Return"}, {TestKey::Return, "Return again"}, {TestKey::Space, "Space"}}) {
    SCOPED_TRACE(key.name);
    PressOnFocus(key.key);
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_TRUE(Open());
    EXPECT_EQ(FocusedWindow(), Control(dialog, IDC_DATA_BUTTON));
  }
  EXPECT_EQ(boxes, std::vector<std::string>(3, "數據更新成功！"));
  std::vector<std::string> oneRun{"/upload/edog_config.ini", "/upload/TW/big.dat"};
  std::vector<std::string> threeRuns;
  for (int run = 0; run < 3; ++run) threeRuns.insert(threeRuns.end(), oneRun.begin(), oneRun.end());
  EXPECT_EQ(server.RequestTargets(), threeRuns);
}


// The run's end box, here the platform's own, takes the focus while it is up; once it is
// dismissed and the run has ended, the focus is back on the button, so that Enter starts
// the next run and never ends the dialog.
TEST_F(MainDialogRunKeysTest, AfterThePlatformsOwnBoxTheFocusIsBackOnTheButton) {
  MessageBoxHandler recording = SetMessageBoxHandler(nullptr);
  bool dismissed = false;
  int rounds = 0;
  // Bounded: about 20 s at most.
  TestTimer closer(20, [&] {
    if (++rounds < 1000 && DismissMessageBox()) dismissed = true;
  });
  ASSERT_EQ(FocusedWindow(), Control(dialog, IDC_DATA_BUTTON));
  PressOnFocus(TestKey::Return);
  ASSERT_TRUE(WaitForRunEnd());
  SetMessageBoxHandler(recording);
  EXPECT_TRUE(dismissed);
  EXPECT_TRUE(Open());
  // The window is the active one again, as the box's end leaves it on a desktop (the
  // offscreen platform has no window manager to do it).
  ActivateForTest(dialog.m_hWnd);
  EXPECT_EQ(FocusedWindow(), Control(dialog, IDC_DATA_BUTTON));
  PressOnFocus(TestKey::Return);
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_TRUE(Open());
  EXPECT_EQ(boxes, std::vector<std::string>{"數據更新成功！"}) << "the second run's box is recorded again";
}

// One whole data update as the user makes it: the window shown, the data button started
// from the keyboard, the files fetched from the server into their folders on the card, and
// the window left as the user then sees it. With TARVELLO_SCREENSHOT set, that window is
// written to the PNG it names, for the project's documentation.
class WholeUpdateTest : public ServedRunFixture {};

TEST_F(WholeUpdateTest, ADataUpdateStartedFromTheKeyboardFillsTheCardAndShowsItsLog) {
  Put(serverRoot.path(), "upload/edog_config.ini", kWorkedExampleManifest);
  Put(serverRoot.path(), "upload/TW/readme.txt", "read me");
  Put(serverRoot.path(), "upload/TW/data/speed.dat", std::string(200 << 10, 's'));
  Put(serverRoot.path(), "upload/TW/data/maps/north.dat", "north");
  Put(card.path(), "data/speed.dat", "old speed");
  ActivateForTest(dialog.m_hWnd);
  ASSERT_EQ(FocusedWindow(), Control(dialog, IDC_DATA_BUTTON));

  PressKeyOn(FocusedWindow(), TestKey::Space);
  ASSERT_TRUE(WaitForRunEnd());

  EXPECT_EQ(LogText(), kWorkedExampleRunLog);
  EXPECT_EQ(boxes, std::vector<std::string>{"數據更新成功！"});
  EXPECT_EQ(ReadTreeFile(card.path(), "readme.txt"), "read me");
  EXPECT_EQ(ReadTreeFile(card.path(), "data/speed.dat"), std::string(200 << 10, 's'));
  EXPECT_EQ(ReadTreeFile(card.path(), "data/maps/north.dat"), "north");
  EXPECT_TRUE(ShownOnScreen(dialog.m_hWnd));
  EXPECT_TRUE(ButtonsEnabled());
  EXPECT_EQ(FocusedWindow(), Control(dialog, IDC_DATA_BUTTON));
  CString percent;
  dialog.GetDlgItem(IDC_PERCENT_LABEL)->GetWindowText(percent);
  EXPECT_EQ(percent, u"100%");
  EXPECT_EQ(dialog.progressBar.GetPos(), dialog.progressBar.SendMessage(PBM_GETRANGE, FALSE));

  if (const char* path = std::getenv("TARVELLO_SCREENSHOT")) {
    EXPECT_TRUE(SaveWindowPicture(dialog.m_hWnd, path));
  }
}
