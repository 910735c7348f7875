// The main window as a user first sees it: caption, labels, layout, focus, icons, keys.
// Written against our window layer and the window probe, so that every window backend
// runs the same cases.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/resources.h"
#include "app/update_host.h"
#include "platform/ui/ui_platform.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/window_probe.h"

// Lets EXPECT_EQ compare places: two rects are equal only when all four edges match.
bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Prints a rect in failure messages as left,top then width x height, so {10, 20, 110, 45} prints
// as 10,20 100x25.
void PrintTo(const RECT& r, std::ostream* os) {
  *os << r.left << "," << r.top << " " << (r.right - r.left) << "x" << (r.bottom - r.top);
}

namespace {

// The control's handle, found by id through the global GetDlgItem rather than the dialog's member
// of that name, which hands back a CWnd pointer.
HWND Control(const CTarvelloDlg& dialog, int id) { return ::GetDlgItem(dialog.m_hWnd, id); }

// Reads a control's text as UTF-8 so that it can be compared with the narrow literals below.
std::string Text(const CTarvelloDlg& dialog, int id) {
  CString text;
  dialog.GetDlgItem(id)->GetWindowText(text);
  return ToUtf8(text.str());
}

}  // namespace

class MainDialogTest : public DialogFixture {};

TEST_F(MainDialogTest, CaptionIsUpdaterVersionFollowedByTheBuildDate) {
  CString caption;
  dialog.GetWindowText(caption);
  std::string text = ToUtf8(caption.str());
  // "Updater Ver." and then the date as the compiler writes it: "Feb 25 2015", "Mar  1 2016".
  const std::string prefix = "Updater Ver.";
  ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
  std::string date = text.substr(prefix.size());
  // The date is always eleven characters: "Mar  1 2016" is three letters, a space, a day padded
  // with a space to two places, a space and four year digits.
  ASSERT_EQ(date.size(), 11u) << text;
  EXPECT_NE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(date.substr(0, 3)), std::string::npos) << text;
  // Position 3 and position 6 are spaces, position 4 is a space or a tens digit from 1 to 3,
  // positions 5 and 7 are digits, and position 10 is the year's last digit.
  EXPECT_TRUE(date[3] == ' ' && (date[4] == ' ' || (date[4] >= '1' && date[4] <= '3')) && std::isdigit(date[5]) &&
              date[6] == ' ' && std::isdigit(date[7]) && std::isdigit(date[10]))
      << text;
}

// Only the data pair is visible, at its template place shifted by the 110 passed to TemplatePlace;
// the firmware pair exists but stays hidden.
TEST_F(MainDialogTest, OnlyTheDataGroupShowsMovedRightWithChineseLabels) {
  EXPECT_EQ(Text(dialog, IDC_DATA_BUTTON), "開始下載");
  EXPECT_EQ(Text(dialog, IDC_FIRMWARE_BUTTON), "開始下載");
  EXPECT_EQ(Text(dialog, IDC_DATA_GROUP), "數據下載");
  EXPECT_EQ(Text(dialog, IDC_FIRMWARE_GROUP), "程序下載");

  EXPECT_TRUE(ShownOnScreen(Control(dialog, IDC_DATA_BUTTON)));
  EXPECT_TRUE(ShownOnScreen(Control(dialog, IDC_DATA_GROUP)));
  EXPECT_FALSE(ShownOnScreen(Control(dialog, IDC_FIRMWARE_BUTTON)));
  EXPECT_FALSE(ShownOnScreen(Control(dialog, IDC_FIRMWARE_GROUP)));

  for (int id : {IDC_DATA_BUTTON, IDC_DATA_GROUP}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(PlaceOf(Control(dialog, id)), TemplatePlace(dialog, id, 110));
  }
  // The other controls stay where the template puts them.
  for (int id : {IDC_LOG_EDIT, IDC_PROGRESS_BAR, IDC_PERCENT_LABEL}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(PlaceOf(Control(dialog, id)), TemplatePlace(dialog, id));
  }
}

TEST_F(MainDialogTest, StartsWithFullLabelEmptyBarEmptyLogAndFocusOnTheDataButton) {
  // The label reads 100% before any run, although the bar stands at 0 of a 0 to 100 range.
  EXPECT_EQ(Text(dialog, IDC_PERCENT_LABEL), "100%");
  EXPECT_EQ(dialog.progressBar.GetPos(), 0);
  // PBM_GETRANGE with TRUE answers the low end of the range and with FALSE the high end.
  EXPECT_EQ(dialog.progressBar.SendMessage(PBM_GETRANGE, TRUE), 0);
  EXPECT_EQ(dialog.progressBar.SendMessage(PBM_GETRANGE, FALSE), 100);
  EXPECT_EQ(LogText(), "");
  // The window is made active first, so that the focus check reads the dialog's own focused
  // control.
  ActivateForTest(dialog.m_hWnd);
  EXPECT_EQ(FocusedWindow(), Control(dialog, IDC_DATA_BUTTON));
}

TEST_F(MainDialogTest, RecordHoldsItsFixedValues) {
  EXPECT_EQ(dialog.region, u"TW");
  EXPECT_EQ(dialog.regionBegin, u"<TW>");
  EXPECT_EQ(dialog.regionEnd, u"</TW>");
  EXPECT_EQ(dialog.dataConfigName, u"edog_config.ini");
  EXPECT_EQ(dialog.firmwareConfigName, u"edog_firmware.ini");
  EXPECT_EQ(dialog.serverUrl, ServerBaseUrl());
  // Before any run no configuration or device file is open and no device name is set.
  EXPECT_FALSE(dialog.configFile.IsOpen());
  EXPECT_FALSE(dialog.deviceFile.IsOpen());
  EXPECT_TRUE(dialog.deviceName.IsEmpty());
}

TEST_F(MainDialogTest, BothWindowIconsAreTheApplicationIcon) {
  ASSERT_NE(dialog.icon, nullptr);
  EXPECT_EQ(dialog.GetIcon(TRUE), dialog.icon);
  EXPECT_EQ(dialog.GetIcon(FALSE), dialog.icon);
  // WM_QUERYDRAGICON answers the same handle as the big and small icons, so the minimised window
  // drags with the application icon too.
  EXPECT_EQ(reinterpret_cast<HICON>(dialog.SendMessage(WM_QUERYDRAGICON)), dialog.icon);
}

// Records the commands that reach the dialog; while `forward` is off it keeps the data
// button's clicks from starting a run.
class RecordingDialog : public CTarvelloDlg {
 public:
  // Records each WM_COMMAND as its id and notification code before passing it on; a data button
  // command is swallowed while forward is false, so no run starts.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND) {
      commands.push_back({LOWORD(wParam), HIWORD(wParam)});
      if (!forward && LOWORD(wParam) == IDC_DATA_BUTTON) return 0;
    }
    return CTarvelloDlg::WindowProc(message, wParam, lParam);
  }
  // Commands seen, as (control id, notification code) pairs in the order they arrived.
  std::vector<std::pair<int, int>> commands;
  bool forward = false;
};

TEST(MainDialogCommands, ClickEnterAndSpaceOnTheDataButtonStartTheDataCommand) {
  // Fresh dialogs are enough here: BN_CLICKED from each button maps to that button's download
  // handler, wrapped by VoidHandler.
  EXPECT_EQ(RecordingDialog().FindHandler(WM_COMMAND, BN_CLICKED, IDC_DATA_BUTTON),
            (&VoidHandler<CTarvelloDlg, &CTarvelloDlg::OnDataDownload>));
  EXPECT_EQ(RecordingDialog().FindHandler(WM_COMMAND, BN_CLICKED, IDC_FIRMWARE_BUTTON),
            (&VoidHandler<CTarvelloDlg, &CTarvelloDlg::OnFirmwareDownload>));
  std::vector<std::string> boxes;
  // Boxes are answered with IDOK and their text recorded, so that the failing run below shows no
  // box and its message can be checked.
  MessageBoxHandler previous = SetMessageBoxHandler([&](const CString&, const CString& text, UINT) {
    boxes.push_back(ToUtf8(text.str()));
    return IDOK;
  });
  RecordingDialog dialog;
  theApp.m_pMainWnd = &dialog;
  ASSERT_TRUE(dialog.Create());
  HWND button = Control(dialog, IDC_DATA_BUTTON);
  // A mouse click and Return, Enter and Space each make one BN_CLICKED, four in all, while forward
  // keeps them from reaching OnDataDownload.
  ClickWithMouse(button);
  PressKeyOn(button, TestKey::Return);
  PressKeyOn(button, TestKey::Enter);
  PressKeyOn(button, TestKey::Space);
  std::vector<std::pair<int, int>> clicks(4, {IDC_DATA_BUTTON, BN_CLICKED});
  EXPECT_EQ(dialog.commands, clicks);

  // Let one through to the command, against a server that cannot be reached.
  dialog.forward = true;
  // Nothing is expected to answer on port 1 of the loopback address, so the run ends at the config
  // file with the log and box checked below.
  dialog.serverUrl = u"http://127.0.0.1:1/upload/";
  PressKeyOn(button, TestKey::Return);
  CString log;
  dialog.logEdit.GetWindowText(log);
  EXPECT_EQ(log, u"Connecting to server, please waiting...\r\nDownload config file failed!\r\n");
  EXPECT_EQ(boxes, std::vector<std::string>{"數據下載失敗，請重試！<1004>"});
  dialog.DestroyWindow();
  theApp.m_pMainWnd = nullptr;
  SetMessageBoxHandler(previous);
}

// Runs the dialog modally and presses `key` on control `id` once it is up.
INT_PTR RunAndPress(int id, TestKey key) {
  // The idle callback gets Press through a void pointer; it lives on this frame, which DoModal
  // keeps alive until the dialog has ended.
  struct Press {
    CTarvelloDlg* dialog;
    int id;
    TestKey key;
  };
  CTarvelloDlg dialog;
  Press press{&dialog, id, key};
  UiPlatform::PostIdle(
      [](void* context) {
        auto* p = static_cast<Press*>(context);
        PressKeyOn(Control(*p->dialog, p->id), p->key);
      },
      &press);
  return dialog.DoModal();
}

TEST(MainDialogKeys, EnterOnTheLogEndsWithOkAndEscapeWithCancel) {
  // Return on the log is not taken by it and ends the dialog with IDOK; Escape ends it with
  // IDCANCEL whether the button or the log has the focus.
  EXPECT_EQ(RunAndPress(IDC_LOG_EDIT, TestKey::Return), IDOK);
  EXPECT_EQ(RunAndPress(IDC_DATA_BUTTON, TestKey::Escape), IDCANCEL);
  EXPECT_EQ(RunAndPress(IDC_LOG_EDIT, TestKey::Escape), IDCANCEL);
}

TEST(MainDialogKeys, CloseBoxEndsWithCancel) {
  CTarvelloDlg dialog;
  // The close box is pressed from an idle callback, once DoModal has put the window up.
  UiPlatform::PostIdle([](void* d) { PressCloseBox(static_cast<CTarvelloDlg*>(d)->m_hWnd); }, &dialog);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  // The window is gone once the dialog has ended: its controls no longer answer.
  EXPECT_FALSE(IsWindow(dialog.logEdit.m_hWnd));
  // Sent to the destroyed log, WM_GETTEXTLENGTH answers 0 rather than the length of its old text.
  EXPECT_EQ(dialog.logEdit.SendMessage(WM_GETTEXTLENGTH), 0);
}

TEST(Application, StartsTheDialogAndEndsWhenItCloses) {
  EXPECT_EQ(theApp.m_dwRestartManagerSupportFlags, AFX_RESTART_MANAGER_SUPPORT_RESTART);
  EXPECT_TRUE(theApp.OnCmdMsg(ID_HELP, 0));
  struct Seen {
    CWnd* mainWindow = nullptr;
    std::string caption;
  } seen;
  UiPlatform::PostIdle(
      [](void* context) {
        auto* s = static_cast<Seen*>(context);
        s->mainWindow = theApp.m_pMainWnd;
        CString caption;
        theApp.m_pMainWnd->GetWindowText(caption);
        s->caption = ToUtf8(caption.str());
        HWND focus = FocusedWindow();
        // Escape goes to the focused control, or to the main window itself when nothing has the
        // focus, so that the dialog always ends and InitInstance returns.
        PressKeyOn(focus != nullptr ? focus : theApp.m_pMainWnd->m_hWnd, TestKey::Escape);
      },
      &seen);
  // InitInstance runs the dialog modally and returns false once it has ended; the callback has by
  // then recorded the main window and its caption.
  EXPECT_FALSE(theApp.InitInstance());
  EXPECT_NE(seen.mainWindow, nullptr);
  EXPECT_EQ(seen.caption.rfind("Updater Ver.", 0), 0u);
  EXPECT_EQ(theApp.RegistryKey(), u"应用程序向导生成的本地应用程序");
  // Once the dialog has ended, the application no longer names a main window.
  EXPECT_EQ(theApp.m_pMainWnd, nullptr);
}

// Writes the window as a user sees it to the PNG named by TARVELLO_SCREENSHOT, for the
// project's documentation. Does nothing when the variable is not set.
TEST_F(MainDialogTest, Screenshot) {
  const char* path = std::getenv("TARVELLO_SCREENSHOT");
  // Without the variable the test is reported as skipped rather than passed.
  if (path == nullptr) GTEST_SKIP() << "TARVELLO_SCREENSHOT is not set";
  ASSERT_TRUE(SaveWindowPicture(dialog.m_hWnd, path));
}
