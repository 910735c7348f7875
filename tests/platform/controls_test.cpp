// The standard controls as the application drives them by messages, the same for every
// window backend; what each backend's control shows is checked beside its backend.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/dialog_fixture.h"

namespace {

class EditControlTest : public DialogFixture {
 protected:
  void Insert(const char16_t* text) {
    dialog.logEdit.SendMessage(EM_SETSEL, static_cast<WPARAM>(-1), -1);
    dialog.logEdit.SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text));
  }
  std::pair<DWORD, DWORD> Selection() {
    DWORD start = 0;
    DWORD end = 0;
    dialog.logEdit.SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return {start, end};
  }
  CString Text() {
    CString text;
    dialog.logEdit.GetWindowText(text);
    return text;
  }
  LRESULT Lines() { return dialog.logEdit.SendMessage(EM_GETLINECOUNT); }
};

}  // namespace

TEST_F(EditControlTest, PositionsCountCrLfAsTwoAndOnlyCrLfBreaksALine) {
  dialog.logEdit.SetWindowText(u"ab\r\ncd\nef\rgh");
  EXPECT_EQ(Selection(), std::make_pair(0u, 0u)) << "setting the text puts the caret at 0";
  EXPECT_EQ(Lines(), 2);
  dialog.logEdit.SendMessage(EM_SETSEL, 4, 4);
  EXPECT_EQ(Selection(), std::make_pair(4u, 4u));
  dialog.logEdit.SendMessage(EM_SETSEL, 0, -1);
  EXPECT_EQ(Selection(), std::make_pair(0u, 12u));
}

// Edits anywhere in the text, with line breaks of every kind in them and around them:
// after each, every caret position maps to the view and back as the text says, a position
// between the "\r" and the "\n" of a pair being taken as the one before the pair.
TEST_F(EditControlTest, EveryPositionMapsBackAfterEditsAnywhere) {
  struct Edit {
    int start;
    int end;
    const char16_t* text;
  };
  const Edit edits[] = {
      {0, 0, u"one\r\ntwo\r\n"},  {-1, -1, u"three\r\n"}, {3, 3, u"\r"},     {4, 4, u"x"},
      {0, 0, u"\n\r\n"},         {6, 9, u"\r\n\r\n"},  {2, 2, u"a\rb\nc"}, {-1, -1, u"\r"},
      {-1, -1, u"\n"},            {0, 5, u""},            {1, 1, u"\r\n"},  {-1, -1, u"end"},
  };
  std::u16string model;
  auto insidePair = [&](size_t k) { return k > 0 && k < model.size() && model[k - 1] == u'\r' && model[k] == u'\n'; };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(ToUtf8(edit.text));
    dialog.logEdit.SendMessage(EM_SETSEL, static_cast<WPARAM>(edit.start), edit.end);
    if (edit.start == -1) {
      dialog.logEdit.SendMessage(EM_SETSEL, static_cast<WPARAM>(model.size()), static_cast<LPARAM>(model.size()));
      model += edit.text;
    } else {
      // An edge between the halves of a pair stands before the pair.
      size_t start = static_cast<size_t>(edit.start) - (insidePair(edit.start) ? 1 : 0);
      size_t end = static_cast<size_t>(edit.end) - (insidePair(edit.end) ? 1 : 0);
      model.replace(start, end - start, edit.text);
    }
    dialog.logEdit.SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(edit.text));
    ASSERT_EQ(Text().str(), model);
    for (size_t k = 0; k <= model.size(); ++k) {
      dialog.logEdit.SendMessage(EM_SETSEL, k, static_cast<LPARAM>(k));
      const DWORD expected = static_cast<DWORD>(insidePair(k) ? k - 1 : k);
      EXPECT_EQ(Selection(), std::make_pair(expected, expected)) << "position " << k;
    }
  }
}

TEST_F(EditControlTest, InsertionGoesToTheCaretAndCollapsesASelection) {
  Insert(u"one\r\n");
  Insert(u"two");
  Insert(u"\n");  // a lone "\n" does not end the line
  Insert(u"three\r\n");
  EXPECT_EQ(Text(), u"one\r\ntwo\nthree\r\n");
  EXPECT_EQ(Lines(), 3);
  EXPECT_EQ(Selection(), std::make_pair(16u, 16u));

  // The user moves the caret to the start of "two": the next line goes in there.
  dialog.logEdit.SendMessage(EM_SETSEL, 5, 5);
  Insert(u"X");
  EXPECT_EQ(Text(), u"one\r\nXtwo\nthree\r\n");
  EXPECT_EQ(Selection(), std::make_pair(6u, 6u));

  // A selection is collapsed at the caret (its moving end), not replaced.
  dialog.logEdit.SendMessage(EM_SETSEL, 0, 3);
  Insert(u"Y");
  EXPECT_EQ(Text(), u"oneY\r\nXtwo\nthree\r\n");
  dialog.logEdit.SendMessage(EM_SETSEL, 3, 0);
  Insert(u"Z");
  EXPECT_EQ(Text(), u"ZoneY\r\nXtwo\nthree\r\n");
  dialog.logEdit.SendMessage(EM_SETSEL, 19, 19);
  Insert(u"\r");  // completes no pair: nothing follows it
  Insert(u"end");
  EXPECT_EQ(Text(), u"ZoneY\r\nXtwo\nthree\r\n\rend");
  EXPECT_EQ(Lines(), 3);
}

TEST_F(EditControlTest, AnInsertionCanCompleteALineBreak) {
  Insert(u"a\r");
  EXPECT_EQ(Lines(), 1);
  Insert(u"\nb");
  EXPECT_EQ(Text(), u"a\r\nb");
  EXPECT_EQ(Lines(), 2);
}

// A long run's log outgrows what an edit control takes by default (30000 units, past which
// the standard control drops text without a word): every line stays.
TEST_F(EditControlTest, ALongLogKeepsEveryLine) {
  const std::u16string line = u"Download OK: data\\TW\\file.dat 100%\r\n";
  std::u16string expected;
  while (expected.size() <= 32768) {
    Insert(line.c_str());
    expected += line;
  }
  EXPECT_EQ(Text().str(), expected);
  EXPECT_EQ(Lines(), static_cast<LRESULT>(expected.size() / line.size() + 1));
}

TEST_F(DialogFixture, ProgressBarKeepsItsPositionWithinItsRange) {
  struct Row {
    const char* name;
    int high;
    int position;
    int expected;
  };
  const Row rows[] = {
      {"inside", 1000, 333, 333},
      {"above the range", 100, 150, 100},
      {"empty range", 0, 10, 0},
      {"negative position", 100, -5, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dialog.progressBar.SendMessage(PBM_SETRANGE32, 0, row.high);
    dialog.progressBar.SendMessage(PBM_SETPOS, static_cast<WPARAM>(row.position));
    EXPECT_EQ(dialog.progressBar.GetPos(), row.expected);
    EXPECT_EQ(dialog.progressBar.SendMessage(PBM_GETRANGE, FALSE), row.high);
  }
}

TEST_F(DialogFixture, MovingTheGroupBoxLeavesTheButtonInItsPlace) {
  CWnd* group = dialog.GetDlgItem(IDC_DATA_GROUP);
  CWnd* button = dialog.GetDlgItem(IDC_DATA_BUTTON);
  RECT before;
  button->GetWindowRect(&before);
  RECT rect;
  group->GetWindowRect(&rect);
  dialog.ScreenToClient(&rect);
  group->MoveWindow(rect.left + 30, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  RECT after;
  button->GetWindowRect(&after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
}
