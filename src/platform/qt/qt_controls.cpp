#include "platform/qt/qt_controls.h"

#include <QtGui/QTextCursor>
#include <algorithm>

namespace tarvello_qt {

namespace {

bool IsPairAt(const std::u16string& text, size_t i) {
  return i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n';
}

QString DisplayText(const std::u16string& text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsPairAt(text, i)) {
      out += QChar(u'\n');
      ++i;
    } else if (text[i] == u'\r' || text[i] == u'\n' || text[i] == 0) {
      // A break that is not a "\r\n" pair, or a NUL, takes a place but shows nothing.
      out += QChar(0x200B);
    } else {
      out += QChar(text[i]);
    }
  }
  return out;
}

}  // namespace

EditBox::EditBox(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setUndoRedoEnabled(false);
}

int EditBox::ToDisplay(int modelPosition) const {
  int display = 0;
  size_t end = std::min(static_cast<size_t>(std::max(modelPosition, 0)), text_.size());
  for (size_t i = 0; i < end; ++i) {
    if (IsPairAt(text_, i)) {
      if (i + 1 == end) break;  // inside a pair: before its line break
      ++i;
    }
    ++display;
  }
  return display;
}

int EditBox::ToModel(int displayPosition) const {
  int display = 0;
  size_t i = 0;
  while (i < text_.size() && display < displayPosition) {
    i += IsPairAt(text_, i) ? 2 : 1;
    ++display;
  }
  return static_cast<int>(i);
}

void EditBox::Rebuild(int caret) {
  setPlainText(DisplayText(text_));
  QTextCursor cursor = textCursor();
  cursor.setPosition(ToDisplay(caret));
  setTextCursor(cursor);
}

void EditBox::SetText(std::u16string text) {
  text_ = std::move(text);
  Rebuild(0);
}

int EditBox::Caret() const { return ToModel(textCursor().position()); }

void EditBox::GetSelection(int* start, int* end) const {
  QTextCursor cursor = textCursor();
  *start = ToModel(cursor.selectionStart());
  *end = ToModel(cursor.selectionEnd());
}

void EditBox::SetSelection(int start, int end) {
  QTextCursor cursor = textCursor();
  int length = static_cast<int>(text_.size());
  if (start == -1) {
    cursor.clearSelection();
  } else {
    if (end < 0) end = length;
    start = std::clamp(start, 0, length);
    end = std::clamp(end, 0, length);
    cursor.setPosition(ToDisplay(start));
    cursor.setPosition(ToDisplay(end), QTextCursor::KeepAnchor);
  }
  setTextCursor(cursor);
}

void EditBox::ScrollCaretIntoView() { ensureCursorVisible(); }

void EditBox::ReplaceSelection(std::u16string_view text) {
  int start = 0;
  int end = 0;
  GetSelection(&start, &end);
  // An edit right after a "\r" or right before a "\n" can make or break a "\r\n" pair
  // across its edges, which changes how the lines around it show: the whole view is then
  // rebuilt. Any other edit (a log line appended after "\r\n", the usual case) changes
  // only its own stretch of the view, which is patched in place; rebuilding a long log
  // for every line would make each append cost as much as the whole text.
  const size_t from = static_cast<size_t>(start);
  const size_t to = static_cast<size_t>(end);
  const bool touchesPair = (from > 0 && text_[from - 1] == u'\r') || (to < text_.size() && text_[to] == u'\n');
  if (touchesPair) {
    text_.replace(from, to - from, text);
    Rebuild(start + static_cast<int>(text.size()));
  } else {
    QTextCursor cursor = textCursor();
    cursor.setPosition(ToDisplay(start));
    cursor.setPosition(ToDisplay(end), QTextCursor::KeepAnchor);
    text_.replace(from, to - from, text);
    cursor.insertText(DisplayText(std::u16string(text)));
    setTextCursor(cursor);
  }
  ensureCursorVisible();
}

ProgressBox::ProgressBox(QWidget* parent) : QProgressBar(parent) {
  setTextVisible(false);
  Apply();
}

void ProgressBox::SetRange32(int low, int high) {
  low_ = low;
  high_ = high;
  Apply();
}

int ProgressBox::SetPosition(int position) {
  int previous = position_;
  position_ = position;
  Apply();
  return previous;
}

void ProgressBox::Apply() {
  if (high_ > low_) {
    position_ = std::clamp(position_, low_, high_);
    setRange(low_, high_);
    setValue(position_);
  } else {
    // An empty range shows an empty bar (the default widget would show a busy animation).
    position_ = low_;
    setRange(0, 1);
    setValue(0);
  }
}

}  // namespace tarvello_qt
