#include "platform/ui/qt/qt_controls.h"

#include <QtGui/QTextCursor>

#include <optional>
#include <utility>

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

void EditBox::Rebuild(int caret) {
  setPlainText(DisplayText(text_.Text()));
  QTextCursor cursor = textCursor();
  cursor.setPosition(text_.ToView(caret));
  setTextCursor(cursor);
}

void EditBox::SetText(std::u16string text) {
  text_.Assign(std::move(text));
  Rebuild(0);
}

int EditBox::Caret() const { return text_.FromView(textCursor().position()); }

void EditBox::GetSelection(int* start, int* end) const {
  QTextCursor cursor = textCursor();
  *start = text_.FromView(cursor.selectionStart());
  *end = text_.FromView(cursor.selectionEnd());
}

void EditBox::SetSelection(int start, int end) {
  QTextCursor cursor = textCursor();
  if (std::optional<EditSelection> selection = RequestedSelection(start, end, text_.Length())) {
    cursor.setPosition(text_.ToView(selection->anchor));
    cursor.setPosition(text_.ToView(selection->caret), QTextCursor::KeepAnchor);
  } else {
    cursor.clearSelection();
  }
  setTextCursor(cursor);
}

void EditBox::ScrollCaretIntoView() { ensureCursorVisible(); }

void EditBox::ReplaceSelection(std::u16string_view text) {
  int start = 0;
  int end = 0;
  GetSelection(&start, &end);
  // An edit that makes or breaks a "\r\n" pair across its edges changes how the lines
  // around it show: the whole view is then rebuilt. Any other edit (a log line appended
  // after "\r\n", the usual case) changes only its own stretch of the view, which is
  // patched in place; rebuilding a long log for every line would make each append cost as
  // much as the whole text.
  const int viewStart = text_.ToView(start);
  const int viewEnd = text_.ToView(end);
  if (text_.Replace(start, end, text) == EditText::Reach::AcrossEdges) {
    Rebuild(start + static_cast<int>(text.size()));
  } else {
    QTextCursor cursor = textCursor();
    cursor.setPosition(viewStart);
    cursor.setPosition(viewEnd, QTextCursor::KeepAnchor);
    cursor.insertText(DisplayText(std::u16string(text)));
    setTextCursor(cursor);
  }
  ensureCursorVisible();
}

ProgressBox::ProgressBox(QWidget* parent) : QProgressBar(parent) {
  setTextVisible(false);
  Show(ProgressRange());
}

void ProgressBox::Show(const ProgressRange& range) {
  if (!range.IsEmpty()) {
    setRange(range.Low(), range.High());
    setValue(range.Position());
  } else {
    // An empty range shows an empty bar (the default widget would show a busy animation).
    setRange(0, 1);
    setValue(0);
  }
}

}  // namespace tarvello_qt
