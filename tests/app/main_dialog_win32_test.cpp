// What the Windows window shows that our window layer does not tell: its frame, its place,
// the icons the system shows for it, the controls of the system's own classes and the
// dialog's font at the screen's scale.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ui/win32/win32_windows.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/win32_probe_native.h"

namespace {

// The system's style bits that the frame is read by.
constexpr std::uint32_t kCaption = 0x00C00000u;
constexpr std::uint32_t kSystemMenu = 0x00080000u;
constexpr std::uint32_t kSizingFrame = 0x00040000u;
constexpr std::uint32_t kMinimiseBox = 0x00020000u;
constexpr std::uint32_t kMaximiseBox = 0x00010000u;
constexpr std::uint32_t kModalFrame = 0x00000001u;   // WS_EX_DLGMODALFRAME
constexpr std::uint32_t kAppWindow = 0x00040000u;    // WS_EX_APPWINDOW
constexpr std::uint32_t kButtonKind = 0x0000000Fu;  // BS_TYPEMASK

void* Native(HWND window) { return tarvello_win32::NativeOf(window); }

}  // namespace

class MainDialogWin32Test : public DialogFixture {};

TEST_F(MainDialogWin32Test, FrameHasACaptionAndACloseBoxOnlyAndShowsOnTheTaskbar) {
  const std::uint32_t style = WindowStyleOf(Native(dialog.m_hWnd));
  EXPECT_EQ(style & kCaption, kCaption);
  EXPECT_NE(style & kSystemMenu, 0u);
  EXPECT_EQ(style & (kSizingFrame | kMinimiseBox | kMaximiseBox), 0u);
  const std::uint32_t extended = ExtendedStyleOf(Native(dialog.m_hWnd));
  EXPECT_NE(extended & kModalFrame, 0u);
  EXPECT_NE(extended & kAppWindow, 0u);
}

TEST_F(MainDialogWin32Test, WindowIsCentredOnTheScreen) {
  RECT window;
  dialog.GetWindowRect(&window);
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  WorkAreaOf(Native(dialog.m_hWnd), &left, &top, &right, &bottom);
  EXPECT_LE(std::abs((window.left + window.right) - (left + right)) / 2, 4);
  EXPECT_LE(std::abs((window.top + window.bottom) - (top + bottom)) / 2, 4);
}

TEST_F(MainDialogWin32Test, TheSystemShowsTheApplicationIconAtBothOfItsSizes) {
  const int dpi = DpiOf(Native(dialog.m_hWnd));
  struct Row {
    const char* name;
    bool big;
  };
  for (const Row& row : {Row{"big", true}, Row{"small", false}}) {
    SCOPED_TRACE(row.name);
    int width = 0;
    int height = 0;
    ASSERT_TRUE(ShownIconSize(Native(dialog.m_hWnd), row.big, &width, &height));
    EXPECT_EQ(width, IconMetric(row.big, dpi));
    EXPECT_EQ(height, IconMetric(row.big, dpi));
  }
}

TEST_F(MainDialogWin32Test, ControlsAreTheSystemsOwnWithTheTemplatesIdsAndStyles) {
  struct Row {
    int id;
    const char16_t* className;
  };
  const Row rows[] = {
      {IDC_DATA_BUTTON, u"Button"},   {IDC_LOG_EDIT, u"Edit"},      {IDC_DATA_GROUP, u"Button"},
      {IDC_PROGRESS_BAR, u"msctls_progress32"}, {IDC_PERCENT_LABEL, u"Static"}, {IDC_FIRMWARE_GROUP, u"Button"},
      {IDC_FIRMWARE_BUTTON, u"Button"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    CWnd* control = dialog.GetDlgItem(row.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(ClassNameOf(Native(control->m_hWnd)), row.className);
    EXPECT_EQ(control->GetDlgCtrlID(), row.id);
  }
  EXPECT_EQ(WindowStyleOf(Native(dialog.GetDlgItem(IDC_DATA_GROUP)->m_hWnd)) & kButtonKind, BS_GROUPBOX);
  EXPECT_EQ(WindowStyleOf(Native(dialog.GetDlgItem(IDC_DATA_BUTTON)->m_hWnd)) & kButtonKind, BS_PUSHBUTTON);
  const std::uint32_t edit = WindowStyleOf(Native(dialog.logEdit.m_hWnd));
  EXPECT_EQ(edit & (ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | WS_VSCROLL),
            ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | WS_VSCROLL);
}

// The window has the screen's DPI (TARVELLO_SCREEN_DPI, else 96: 100 %). Windows gives a
// program that its manifest does not declare aware of the scale 96 and stretches a blurred
// picture of its window; Wine gives every program the screen's DPI, so under Wine the
// manifest itself is read by the program resources' tests.
TEST_F(MainDialogWin32Test, TheWindowHasTheScreensDpi) {
  const char* configured = std::getenv("TARVELLO_SCREEN_DPI");
  EXPECT_EQ(DpiOf(Native(dialog.m_hWnd)), configured != nullptr ? std::atoi(configured) : 96);
}

// The dialog units are those of the template's 9-point font as the system makes it for the
// screen's DPI, so that the whole layout scales with the screen.
TEST_F(MainDialogWin32Test, TheDialogsFontIsTheTemplatesAtTheScreensScale) {
  int height = 0;
  std::u16string face;
  ASSERT_TRUE(FontOf(Native(dialog.m_hWnd), &height, &face));
  const int dpi = DpiOf(Native(dialog.m_hWnd));
  EXPECT_EQ(height, -((9 * dpi + 36) / 72)) << "at " << dpi << " DPI";
  // The template asks for the shell's dialog face, which a system may name by its current
  // version.
  EXPECT_TRUE(face == u"MS Shell Dlg" || face == u"MS Shell Dlg 2") << ToUtf8(face);
}
