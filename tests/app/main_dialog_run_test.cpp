// Keys pressed in the shown dialog while a data update runs against the test server, as
// the user presses them, on whatever has the focus.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/ui_platform.h"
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

