#include "platform/ui/headless/headless_controls.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace tarvello_headless {

void EditControl::SetText(std::u16string text) {
  text_.Assign(std::move(text));
  anchor_ = 0;
  caret_ = 0;
}

void EditControl::GetSelection(int* start, int* end) const {
  *start = text_.FromView(std::min(anchor_, caret_));
  *end = text_.FromView(std::max(anchor_, caret_));
}

void EditControl::SetSelection(int start, int end) {
  if (std::optional<EditSelection> selection = RequestedSelection(start, end, text_.Length())) {
    anchor_ = text_.ToView(selection->anchor);
    caret_ = text_.ToView(selection->caret);
  } else {
    anchor_ = caret_;
  }
}

void EditControl::ReplaceSelection(std::u16string_view text) {
  int start = 0;
  int end = 0;
  GetSelection(&start, &end);
  text_.Replace(start, end, text);
  // Where a view's cursor ends after typing the text in: right after it, unless the text
  // ends with the "\r" of a pair it has just completed, which leaves it before that pair.
  caret_ = text_.ToView(start + static_cast<int>(text.size()));
  anchor_ = caret_;
}

}  // namespace tarvello_headless
