// The main window as a user first sees it: caption, labels, layout, focus, icons, keys.
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/resources.h"
#include "app/update_host.h"
#include "platform/qt/qt_windows.h"
#include "platform/ui_platform.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/served_run_fixture.h"
#include "tests/support/test_server.h"

void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

QWidget* Widget(const CTarvelloDlg& dialog, int id) {
  return tarvello_qt::WidgetForHandle(::GetDlgItem(dialog.m_hWnd, id));
}

std::string Text(const CTarvelloDlg& dialog, int id) {
  CString text;
  dialog.GetDlgItem(id)->GetWindowText(text);
  return ToUtf8(text.str());
}

// The control's place in the template, in pixels of the dialog's font.
QRect TemplatePlace(const CTarvelloDlg& dialog, int id) {
  const DialogTemplate* t = TarvelloResources().findDialog(IDD_TARVELLO_DIALOG);
  for (std::size_t i = 0; i < t->controlCount; ++i) {
    const DialogControlTemplate& c = t->controls[i];
    if (c.id != id) continue;
    // Position and size are each scaled on their own, as the dialog places its controls.
    RECT r{c.x, c.y, c.cx, c.cy};
    dialog.MapDialogRect(&r);
    return QRect(r.left, r.top, r.right, r.bottom);
  }
  return QRect();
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
  ASSERT_EQ(date.size(), 11u) << text;
  EXPECT_NE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(date.substr(0, 3)), std::string::npos) << text;
  EXPECT_TRUE(date[3] == ' ' && (date[4] == ' ' || (date[4] >= '1' && date[4] <= '3')) && std::isdigit(date[5]) &&
              date[6] == ' ' && std::isdigit(date[7]) && std::isdigit(date[10]))
      << text;
}

TEST_F(MainDialogTest, OnlyTheDataGroupShowsMovedRightWithChineseLabels) {
  EXPECT_EQ(Text(dialog, IDC_DATA_BUTTON), "開始下載");
  EXPECT_EQ(Text(dialog, IDC_FIRMWARE_BUTTON), "開始下載");
  EXPECT_EQ(Text(dialog, IDC_DATA_GROUP), "數據下載");
  EXPECT_EQ(Text(dialog, IDC_FIRMWARE_GROUP), "程序下載");

  EXPECT_TRUE(Widget(dialog, IDC_DATA_BUTTON)->isVisible());
  EXPECT_TRUE(Widget(dialog, IDC_DATA_GROUP)->isVisible());
  EXPECT_FALSE(Widget(dialog, IDC_FIRMWARE_BUTTON)->isVisible());
  EXPECT_FALSE(Widget(dialog, IDC_FIRMWARE_GROUP)->isVisible());

  for (int id : {IDC_DATA_BUTTON, IDC_DATA_GROUP}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Widget(dialog, id)->geometry(), TemplatePlace(dialog, id).translated(110, 0));
  }
  // The other controls stay where the template puts them.
  for (int id : {IDC_LOG_EDIT, IDC_PROGRESS_BAR, IDC_PERCENT_LABEL}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Widget(dialog, id)->geometry(), TemplatePlace(dialog, id));
  }
}

TEST_F(MainDialogTest, StartsWithFullLabelEmptyBarEmptyLogAndFocusOnTheDataButton) {
  EXPECT_EQ(Text(dialog, IDC_PERCENT_LABEL), "100%");
  EXPECT_EQ(dialog.progressBar.GetPos(), 0);
  EXPECT_EQ(dialog.progressBar.SendMessage(PBM_GETRANGE, TRUE), 0);
  EXPECT_EQ(dialog.progressBar.SendMessage(PBM_GETRANGE, FALSE), 100);
  EXPECT_EQ(LogText(), "");
  QApplication::setActiveWindow(tarvello_qt::WidgetForHandle(dialog.m_hWnd));
  EXPECT_EQ(QApplication::focusWidget(), Widget(dialog, IDC_DATA_BUTTON));
}

TEST_F(MainDialogTest, RecordHoldsItsFixedValues) {
  EXPECT_EQ(dialog.region, u"TW");
  EXPECT_EQ(dialog.regionBegin, u"<TW>");
  EXPECT_EQ(dialog.regionEnd, u"</TW>");
  EXPECT_EQ(dialog.dataConfigName, u"edog_config.ini");
  EXPECT_EQ(dialog.firmwareConfigName, u"edog_firmware.ini");
  EXPECT_EQ(dialog.serverUrl, ServerBaseUrl());
  EXPECT_FALSE(dialog.configFile.IsOpen());
  EXPECT_FALSE(dialog.deviceFile.IsOpen());
  EXPECT_TRUE(dialog.deviceName.IsEmpty());
}

TEST_F(MainDialogTest, BothWindowIconsAreTheApplicationIcon) {
  ASSERT_NE(dialog.icon, nullptr);
  EXPECT_EQ(dialog.GetIcon(TRUE), dialog.icon);
  EXPECT_EQ(dialog.GetIcon(FALSE), dialog.icon);
  EXPECT_EQ(reinterpret_cast<HICON>(dialog.SendMessage(WM_QUERYDRAGICON)), dialog.icon);
  QIcon shown = tarvello_qt::WidgetForHandle(dialog.m_hWnd)->windowIcon();
  ASSERT_FALSE(shown.isNull());
  EXPECT_TRUE(shown.availableSizes().contains(QSize(24, 24)));
}

TEST_F(MainDialogTest, WindowIsFixedSizeWithACloseBoxOnly) {
  QWidget* window = tarvello_qt::WidgetForHandle(dialog.m_hWnd);
  Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE((window->geometry().center() - screen.center()).manhattanLength(), 4);
}

TEST_F(MainDialogTest, MinimisedWindowPaintsTheIconInTheMiddle) {
  QWidget* window = tarvello_qt::WidgetForHandle(dialog.m_hWnd);
  window->showMinimized();
  ASSERT_TRUE(dialog.IsIconic());
  QImage image(window->size(), QImage::Format_ARGB32);
  image.fill(Qt::magenta);
  window->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  // The icon is drawn at its standard size, centred; the erased background is not magenta.
  int x = (window->width() - 32 + 1) / 2;
  int y = (window->height() - 32 + 1) / 2;
  EXPECT_NE(image.pixelColor(2, 2), QColor(Qt::magenta));
  // The arrow's green stands in the icon's lower half.
  QColor centre = image.pixelColor(x + 16, y + 22);
  EXPECT_GT(centre.green(), centre.red() + 60) << centre.name().toStdString();
}

// Records the commands that reach the dialog; while `forward` is off it keeps the data
// button's clicks from starting a run.
class RecordingDialog : public CTarvelloDlg {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND) {
      commands.push_back({LOWORD(wParam), HIWORD(wParam)});
      if (!forward && LOWORD(wParam) == IDC_DATA_BUTTON) return 0;
    }
    return CTarvelloDlg::WindowProc(message, wParam, lParam);
  }
  std::vector<std::pair<int, int>> commands;
  bool forward = false;
};

TEST(MainDialogCommands, ClickEnterAndSpaceOnTheDataButtonStartTheDataCommand) {
  EXPECT_EQ(RecordingDialog().FindHandler(WM_COMMAND, BN_CLICKED, IDC_DATA_BUTTON),
            (&VoidHandler<CTarvelloDlg, &CTarvelloDlg::OnDataDownload>));
  EXPECT_EQ(RecordingDialog().FindHandler(WM_COMMAND, BN_CLICKED, IDC_FIRMWARE_BUTTON),
            (&VoidHandler<CTarvelloDlg, &CTarvelloDlg::OnFirmwareDownload>));
  std::vector<std::string> boxes;
  MessageBoxHandler previous = SetMessageBoxHandler([&](const CString&, const CString& text, UINT) {
    boxes.push_back(ToUtf8(text.str()));
    return IDOK;
  });
  RecordingDialog dialog;
  theApp.m_pMainWnd = &dialog;
  ASSERT_TRUE(dialog.Create());
  QWidget* button = Widget(dialog, IDC_DATA_BUTTON);
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::keyClick(button, Qt::Key_Return);
  QTest::keyClick(button, Qt::Key_Enter);
  QTest::keyClick(button, Qt::Key_Space);
  std::vector<std::pair<int, int>> clicks(4, {IDC_DATA_BUTTON, BN_CLICKED});
  EXPECT_EQ(dialog.commands, clicks);

  // Let one through to the command, against a server that cannot be reached.
  dialog.forward = true;
  dialog.serverUrl = u"http://127.0.0.1:1/upload/";
  QTest::keyClick(button, Qt::Key_Return);
  CString log;
  dialog.logEdit.GetWindowText(log);
  EXPECT_EQ(log, u"Connecting to server, please waiting...\r\nDownload config file failed!\r\n");
  EXPECT_EQ(boxes, std::vector<std::string>{"數據下載失敗，請重試！<1004>"});
  dialog.DestroyWindow();
  theApp.m_pMainWnd = nullptr;
  SetMessageBoxHandler(previous);
}

// Runs the dialog modally and presses `key` on control `id` once it is up.
INT_PTR RunAndPress(int id, Qt::Key key) {
  struct Press {
    CTarvelloDlg* dialog;
    int id;
    Qt::Key key;
  };
  CTarvelloDlg dialog;
  Press press{&dialog, id, key};
  UiPlatform::PostIdle(
      [](void* context) {
        auto* p = static_cast<Press*>(context);
        QWidget* target = Widget(*p->dialog, p->id);
        QTest::keyClick(target, p->key);
      },
      &press);
  return dialog.DoModal();
}

TEST(MainDialogKeys, EnterOnTheLogEndsWithOkAndEscapeWithCancel) {
  EXPECT_EQ(RunAndPress(IDC_LOG_EDIT, Qt::Key_Return), IDOK);
  EXPECT_EQ(RunAndPress(IDC_DATA_BUTTON, Qt::Key_Escape), IDCANCEL);
  EXPECT_EQ(RunAndPress(IDC_LOG_EDIT, Qt::Key_Escape), IDCANCEL);
}

TEST(MainDialogKeys, CloseBoxEndsWithCancel) {
  CTarvelloDlg dialog;
  UiPlatform::PostIdle([](void* d) { tarvello_qt::WidgetForHandle(static_cast<CTarvelloDlg*>(d)->m_hWnd)->close(); },
                       &dialog);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  // The window is gone once the dialog has ended: its controls no longer answer.
  EXPECT_FALSE(IsWindow(dialog.logEdit.m_hWnd));
  EXPECT_EQ(dialog.logEdit.SendMessage(WM_GETTEXTLENGTH), 0);
}

struct NamedKey {
  Qt::Key key;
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
    window = tarvello_qt::WidgetForHandle(dialog.m_hWnd);
    QApplication::setActiveWindow(window);
  }

  // Presses `key` on the focused widget and handles what follows from it.
  void PressOnFocus(Qt::Key key) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr) << "nothing has the focus";
    QTest::keyClick(focused, key);
    UiPlatform::ProcessPendingEvents();
  }

  // The dialog has not ended: ending it hides the window.
  bool Open() const { return window->isVisible(); }

  QWidget* window = nullptr;
};

TEST_F(MainDialogRunKeysTest, WhileTheRunHoldsTheButtonEnterAndSpaceDoNothingAndEscapeStillCloses) {
  // The file stalls half way, so the run, and the button's disabled state, last until the
  // test lets it go on.
  server.Fail("/upload/TW/big.dat", TestServer::Failure::Stall);
  ASSERT_EQ(QApplication::focusWidget(), Widget(dialog, IDC_DATA_BUTTON));
  PressOnFocus(Qt::Key_Return);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server.StalledCount() == 0 && std::chrono::steady_clock::now() < limit) UiPlatform::WaitForEvents(20);
  ASSERT_EQ(server.StalledCount(), 1) << "the run did not reach the file";
  ASSERT_FALSE(dialog.dataButton.IsWindowEnabled());

  for (const NamedKey& key : {NamedKey{Qt::Key_Return, "Return"}, {Qt::Key_Enter, "Enter"}, {Qt::Key_Space, "Space"}}) {
    SCOPED_TRACE(key.name);
    PressOnFocus(key.key);
    EXPECT_TRUE(Open());
    EXPECT_TRUE(WorkerRunning());
    EXPECT_NE(QApplication::focusWidget(), Widget(dialog, IDC_LOG_EDIT));
  }

  PressOnFocus(Qt::Key_Escape);
  EXPECT_FALSE(Open());
  server.ReleaseStalls();
  ASSERT_TRUE(WaitForRunEnd());
}

TEST_F(MainDialogRunKeysTest, AtTheRunsEndTheFocusIsBackOnTheButtonAndItsKeysStartTheNextRun) {
  ASSERT_EQ(QApplication::focusWidget(), Widget(dialog, IDC_DATA_BUTTON));
  for (const NamedKey& key : {NamedKey{Qt::Key_Return, "Return"}, {Qt::Key_Return, "Return again"}, {Qt::Key_Space, "Space"}}) {
    SCOPED_TRACE(key.name);
    PressOnFocus(key.key);
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_TRUE(Open());
    EXPECT_EQ(QApplication::focusWidget(), Widget(dialog, IDC_DATA_BUTTON));
  }
  EXPECT_EQ(boxes, std::vector<std::string>(3, "數據更新成功！"));
  std::vector<std::string> oneRun{"/upload/edog_config.ini", "/upload/TW/big.dat"};
  std::vector<std::string> threeRuns;
  for (int run = 0; run < 3; ++run) threeRuns.insert(threeRuns.end(), oneRun.begin(), oneRun.end());
  EXPECT_EQ(server.RequestTargets(), threeRuns);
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
        QTest::keyClick(QApplication::activeWindow() ? QApplication::activeWindow()
                                                     : tarvello_qt::WidgetForHandle(theApp.m_pMainWnd->m_hWnd),
                        Qt::Key_Escape);
      },
      &seen);
  EXPECT_FALSE(theApp.InitInstance());
  EXPECT_NE(seen.mainWindow, nullptr);
  EXPECT_EQ(seen.caption.rfind("Updater Ver.", 0), 0u);
  EXPECT_EQ(theApp.RegistryKey(), u"应用程序向导生成的本地应用程序");
  EXPECT_EQ(theApp.m_pMainWnd, nullptr);
}

// Writes the window as a user sees it to the PNG named by TARVELLO_SCREENSHOT, for the
// project's documentation. Does nothing when the variable is not set.
TEST_F(MainDialogTest, Screenshot) {
  const char* path = std::getenv("TARVELLO_SCREENSHOT");
  if (path == nullptr) GTEST_SKIP() << "TARVELLO_SCREENSHOT is not set";
  QWidget* window = tarvello_qt::WidgetForHandle(dialog.m_hWnd);
  UiPlatform::ProcessPendingEvents();
  ASSERT_TRUE(window->grab().save(QString::fromUtf8(path), "PNG"));
}
