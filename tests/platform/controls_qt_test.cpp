// What the Qt edit control shows for the text the application gives it.
#include <QtWidgets/QPlainTextEdit>

#include <gtest/gtest.h>

#include "platform/ui/qt/qt_windows.h"
#include "tests/support/dialog_fixture.h"

namespace {

// Each test sends the log edit the same messages the application does, then reads the Qt widget
// behind it.
class EditViewTest : public DialogFixture {
 protected:
  void Insert(const char16_t* text) {
    // A start of -1 collapses any selection at the caret instead of moving the caret, so the text
    // goes in where the caret is.
    dialog.logEdit.SendMessage(EM_SETSEL, static_cast<WPARAM>(-1), -1);
    dialog.logEdit.SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text));
  }
  QPlainTextEdit* View() {
    return static_cast<QPlainTextEdit*>(tarvello_qt::WidgetForHandle(dialog.logEdit.m_hWnd));
  }
};

}  // namespace

TEST_F(EditViewTest, OnlyCrLfBreaksAShownLine) {
  // One "\r\n", a lone "\n" and a lone "\r": only the pair splits, giving two blocks.
  dialog.logEdit.SetWindowText(u"ab\r\ncd\nef\rgh");
  EXPECT_EQ(View()->document()->blockCount(), 2);
}

TEST_F(EditViewTest, WhatShowsIsWhatAFreshViewOfTheSameTextShows) {
  Insert(u"one\r\n");
  Insert(u"two");
  Insert(u"\n");
  Insert(u"three\r\n");
  // "one\r\ntwo\nthree\r\n" holds two pairs, so three blocks, the last one empty.
  EXPECT_EQ(View()->document()->blockCount(), 3);
  dialog.logEdit.SendMessage(EM_SETSEL, 5, 5);
  Insert(u"X");
  dialog.logEdit.SendMessage(EM_SETSEL, 0, 3);
  Insert(u"Y");
  // The caret is the moving end, here 0, so "Z" goes in first.
  dialog.logEdit.SendMessage(EM_SETSEL, 3, 0);
  Insert(u"Z");
  // Only "\r\n" breaks a line and a lone break takes a place without showing.
  EXPECT_EQ(View()->toPlainText(), QString::fromUtf16(u"ZoneY\nXtwo\u200Bthree\n"));
  // 19 is the end of "ZoneY\r\nXtwo\nthree\r\n": 5+2+4+1+5+2.
  dialog.logEdit.SendMessage(EM_SETSEL, 19, 19);
  Insert(u"\r");  // completes no pair: nothing follows it
  Insert(u"end");
  EXPECT_EQ(View()->toPlainText(), QString::fromUtf16(u"ZoneY\nXtwo\u200Bthree\n\u200Bend"));
  EXPECT_EQ(View()->document()->blockCount(), 3);
}

TEST_F(EditViewTest, AnInsertionCanCompleteAShownLineBreak) {
  Insert(u"a\r");
  EXPECT_EQ(View()->document()->blockCount(), 1);
  // The "\n" pairs with the "\r" already shown, which now breaks the line.
  Insert(u"\nb");
  EXPECT_EQ(View()->document()->blockCount(), 2);
}

TEST_F(EditViewTest, IsReadOnlyButKeepsACaretTheUserCanMove) {
  QPlainTextEdit* view = View();
  EXPECT_TRUE(view->isReadOnly());
  EXPECT_TRUE(view->textInteractionFlags() & Qt::TextSelectableByKeyboard);
  EXPECT_EQ(view->lineWrapMode(), QPlainTextEdit::NoWrap);
}
