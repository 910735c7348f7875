// Widgets that behave as the standard controls the application expects.
#pragma once

#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>

#include <string>
#include <string_view>

#include "platform/ui/control_messages.h"
#include "platform/ui/control_state.h"

namespace tarvello_qt {

// A multi-line edit control. Its text is held as the application gave it, with the
// positions and line breaks of EditText; a lone "\n" or "\r" shows as nothing. Read-only
// for the user, who can still move the caret and select.
class EditBox : public QPlainTextEdit, public EditControlView {
 public:
  explicit EditBox(QWidget* parent);

  const std::u16string& Text() const override { return text_.Text(); }
  // Replaces the whole text and puts the caret at 0.
  void SetText(std::u16string text) override;
  // The selection as start and end positions, start <= end.
  void GetSelection(int* start, int* end) const override;
  // start -1 collapses the selection at the caret without moving it; 0 and -1 select
  // everything; otherwise selects start..end (clamped), caret at end.
  void SetSelection(int start, int end) override;
  void ScrollCaretIntoView() override;
  // Inserts `text` in place of the selection, caret after the inserted text.
  void ReplaceSelection(std::u16string_view text) override;
  int LineCount() const override { return text_.LineCount(); }
  int Caret() const;

 private:
  // Shows the whole text afresh, caret at `caret`.
  void Rebuild(int caret);

  EditText text_;
};

// A progress bar that shows a range and position as the standard control's rules leave them
// (ProgressRange): an empty range shows an empty bar.
class ProgressBox : public QProgressBar {
 public:
  explicit ProgressBox(QWidget* parent);

  // Shows `range` and its position.
  void Show(const ProgressRange& range);
};

}  // namespace tarvello_qt
