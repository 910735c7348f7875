// Widgets that behave as the standard controls the application expects.
#pragma once

#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>

#include <string>
#include <string_view>
#include <vector>

namespace tarvello_qt {

// A multi-line edit control. Its text is held as the application gave it; positions count
// every UTF-16 unit, so "\r\n" counts as two, and only "\r\n" breaks a line: a lone "\n"
// or "\r" is kept in the text but breaks nothing and shows as nothing. Read-only for the
// user, who can still move the caret and select.
class EditBox : public QPlainTextEdit {
 public:
  explicit EditBox(QWidget* parent);

  const std::u16string& Text() const { return text_; }
  // Replaces the whole text and puts the caret at 0.
  void SetText(std::u16string text);
  // The selection as start and end positions, start <= end.
  void GetSelection(int* start, int* end) const;
  // start -1 collapses the selection at the caret without moving it; 0 and -1 select
  // everything; otherwise selects start..end (clamped), caret at end.
  void SetSelection(int start, int end);
  void ScrollCaretIntoView();
  // Inserts `text` in place of the selection, caret after the inserted text.
  void ReplaceSelection(std::u16string_view text);
  int Caret() const;

 private:
  int ToModel(int displayPosition) const;
  int ToDisplay(int modelPosition) const;
  void Rebuild(int caret);
  // Where a "\r\n" pair starts in text_, in order: each pair takes two positions of the
  // text and one of the view, so positions map by a search instead of a walk of the text.
  void FindPairs();
  void ReplacePairs(size_t from, size_t to, std::u16string_view text);

  std::u16string text_;
  std::vector<int> pairs_;
};

// A progress bar with the standard control's range and position rules: the position stays
// within the range, and an empty range shows an empty bar.
class ProgressBox : public QProgressBar {
 public:
  explicit ProgressBox(QWidget* parent);

  void SetRange32(int low, int high);
  // Returns the previous position.
  int SetPosition(int position);
  int Position() const { return position_; }
  int Low() const { return low_; }
  int High() const { return high_; }

 private:
  void Apply();

  int low_ = 0;
  int high_ = 100;
  int position_ = 0;
};

}  // namespace tarvello_qt
