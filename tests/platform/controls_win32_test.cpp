// The system's controls behind our edit control and progress bar hold what our messages
// gave them: the text, the selection and the bar's range and position.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/win32/win32_api.h"
#include "platform/ui/win32/win32_windows.h"
#include "tests/support/dialog_fixture.h"

namespace {

void* Native(HWND window) { return tarvello_win32::NativeOf(window); }

class SystemControlTest : public DialogFixture {
 protected:
  void Insert(const char16_t* text) {
    dialog.logEdit.SendMessage(EM_SETSEL, static_cast<WPARAM>(-1), -1);
    dialog.logEdit.SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text));
  }
  std::u16string Shown() { return tarvello_win32::NativeWindowText(Native(dialog.logEdit.m_hWnd)); }
  CString Text() {
    CString text;
    dialog.logEdit.GetWindowText(text);
    return text;
  }
};

}  // namespace

TEST_F(SystemControlTest, EditShowsTheTextAfterEditsAnywhere) {
  struct Edit {
    int start;
    int end;
    const char16_t* text;
  };
  // Appends, insertions inside a "\r\n" pair (which go before the pair) and replacements.
  const Edit edits[] = {
      {-1, -1, u"one\r\ntwo\r\n"}, {4, 4, u"X"},    {0, 3, u"ONE"}, {-1, -1, u"a\rb\nc"},
      {10, 14, u"\r\n\r\n"},       {-1, -1, u"\r"}, {-1, -1, u"\nend"},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(ToUtf8(edit.text));
    if (edit.start == -1) {
      Insert(edit.text);
    } else {
      dialog.logEdit.SendMessage(EM_SETSEL, static_cast<WPARAM>(edit.start), edit.end);
      dialog.logEdit.SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(edit.text));
    }
    EXPECT_EQ(Shown(), Text().str());
  }
  dialog.logEdit.SetWindowText(u"fresh\r\ntext");
  EXPECT_EQ(Shown(), u"fresh\r\ntext");
}

TEST_F(SystemControlTest, ProgressBarShowsTheRangeAndPositionOurRulesLeave) {
  struct Row {
    const char* name;
    int high;
    int position;
    int shownHigh;
    int shownPosition;
  };
  const Row rows[] = {
      {"inside", 1000, 333, 1000, 333},
      {"above the range", 100, 150, 100, 100},
      // An empty range shows an empty bar.
      {"empty range", 0, 10, 1, 0},
  };
  void* bar = Native(dialog.progressBar.m_hWnd);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dialog.progressBar.SendMessage(PBM_SETRANGE32, 0, row.high);
    dialog.progressBar.SendMessage(PBM_SETPOS, static_cast<WPARAM>(row.position));
    EXPECT_EQ(tarvello_win32::SendNativeMessage(bar, PBM_GETRANGE, FALSE, 0), row.shownHigh);
    EXPECT_EQ(tarvello_win32::SendNativeMessage(bar, PBM_GETPOS, 0, 0), row.shownPosition);
  }
}
