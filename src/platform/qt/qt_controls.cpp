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
  const int model = std::clamp(modelPosition, 0, static_cast<int>(text_.size()));
  // Pairs wholly before the position count once each; a position between the "\r" and
  // the "\n" of a pair lies before its line break.
  const auto before = std::upper_bound(pairs_.begin(), pairs_.end(), model - 2);
  const bool inside = before != pairs_.end() && *before == model - 1;
  return model - static_cast<int>(before - pairs_.begin()) - (inside ? 1 : 0);
}

int EditBox::ToModel(int displayPosition) const {
  const int display = std::max(displayPosition, 0);
  // The view shows pair k at pairs_[k] - k, a strictly increasing sequence: count the
  // pairs it shows before the position.
  size_t low = 0;
  size_t high = pairs_.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (pairs_[middle] - static_cast<int>(middle) < display) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  const int model = display + static_cast<int>(low);
  return std::min(model, static_cast<int>(text_.size()));
}

void EditBox::FindPairs() {
  pairs_.clear();
  for (size_t i = 0; i + 1 < text_.size(); ++i) {
    if (IsPairAt(text_, i)) pairs_.push_back(static_cast<int>(i++));
  }
}

void EditBox::ReplacePairs(size_t from, size_t to, std::u16string_view text) {
  // No pair crosses either edge of the edit (the caller rebuilds when one could), so the
  // pairs inside it go, the pairs after it move, and the new text brings its own.
  const auto first = std::lower_bound(pairs_.begin(), pairs_.end(), static_cast<int>(from));
  const auto last = std::lower_bound(first, pairs_.end(), static_cast<int>(to));
  const int shift = static_cast<int>(text.size()) - static_cast<int>(to - from);
  for (auto it = last; it != pairs_.end(); ++it) *it += shift;
  std::vector<int> added;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == u'\r' && text[i + 1] == u'\n') added.push_back(static_cast<int>(from + i++));
  }
  const auto at = pairs_.erase(first, last);
  pairs_.insert(at, added.begin(), added.end());
}

void EditBox::Rebuild(int caret) {
  FindPairs();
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
    ReplacePairs(from, to, text);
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
