// The state of the standard controls that every window backend keeps the same way, apart
// from how it is shown: the edit control's text and positions, the selection that
// EM_SETSEL asks for, and the progress bar's range and position. Only the platform's
// backends and their tests include this header.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text of a multi-line edit control. Positions count every UTF-16 unit, so "\r\n"
// counts as two, and only "\r\n" breaks a line: a lone "\n" or "\r" is kept in the text but
// breaks nothing. A view of the text shows each pair as one line break and so has one
// position fewer per pair before it; the text maps positions both ways. A position between
// the "\r" and the "\n" of a pair has no place in the view: it maps to the one before the
// pair.
class EditText {
 public:
  // How far an edit may have changed the line breaks: only inside the replaced stretch, or
  // also across its edges, where it made or broke a "\r\n" pair with the text around it
  // (an edit right after a "\r" or right before a "\n").
  enum class Reach { Inside, AcrossEdges };

  const std::u16string& Text() const { return text_; }
  int Length() const { return static_cast<int>(text_.size()); }

  void Assign(std::u16string text);
  // Replaces the positions from..to with `text`; 0 <= from <= to <= Length(), neither
  // position between the halves of a pair.
  Reach Replace(int from, int to, std::u16string_view text);

  // The view's position for a position of the text (clamped to the text), and back (clamped
  // to the view).
  int ToView(int position) const;
  int FromView(int viewPosition) const;

  // The number of lines: one more than the "\r\n" pairs.
  int LineCount() const { return static_cast<int>(pairs_.size()) + 1; }

 private:
  void FindPairs();

  std::u16string text_;
  // Where each "\r\n" pair starts, in order: positions map by a search of this list
  // instead of a walk of the text, which matters for a long log.
  std::vector<int> pairs_;
};

// A selection as anchor (the end that stays) and caret (the end that moves).
struct EditSelection {
  int anchor = 0;
  int caret = 0;
};

// The selection that EM_SETSEL(start, end) asks for in a text of `length` units: anchor at
// start and caret at end, a negative end standing for the end of the text, both clamped to
// the text (so 0, -1 selects everything). Nothing for start -1, which asks to drop the
// selection and leave the caret where it is.
std::optional<EditSelection> RequestedSelection(int start, int end, int length);

// A progress bar's range and position: the position stays within the range, and an empty
// range (high <= low) holds it at low.
class ProgressRange {
 public:
  void SetRange(int low, int high);
  // Returns the previous position.
  int SetPosition(int position);

  int Low() const { return low_; }
  int High() const { return high_; }
  int Position() const { return position_; }
  bool IsEmpty() const { return high_ <= low_; }

 private:
  void Clamp();

  int low_ = 0;
  int high_ = 100;
  int position_ = 0;
};
