// The standard controls of the headless backend, kept as plain state.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/control_messages.h"
#include "platform/ui/control_state.h"

namespace tarvello_headless {

// A multi-line edit control: the text with its positions and line breaks (EditText), and a
// selection that behaves as the Qt backend's: its ends are held where a view of the text
// would hold them, so a position between the halves of a "\r\n" pair is taken as the one
// before the pair.
class EditControl : public EditControlView {
 public:
  const std::u16string& Text() const override { return text_.Text(); }
  int LineCount() const override { return text_.LineCount(); }

  // Replaces the whole text and puts the caret at 0.
  void SetText(std::u16string text) override;
  // The selection as start and end positions, start <= end.
  void GetSelection(int* start, int* end) const override;
  // As EM_SETSEL asks (see RequestedSelection): start -1 drops the selection and leaves the
  // caret; otherwise selects start..end, caret at end.
  void SetSelection(int start, int end) override;
  // Inserts `text` in place of the selection, caret after the inserted text.
  void ReplaceSelection(std::u16string_view text) override;
  // Nothing is shown, so there is nothing to scroll.
  void ScrollCaretIntoView() override {}

 private:
  EditText text_;
  // Positions of a view of the text (EditText::ToView).
  int anchor_ = 0;
  int caret_ = 0;
};

}  // namespace tarvello_headless
