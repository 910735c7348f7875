#include "platform/ui/control_state.h"

#include <algorithm>
#include <utility>

namespace {

bool IsPairAt(std::u16string_view text, std::size_t i) {
  return i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n';
}

}  // namespace

void EditText::Assign(std::u16string text) {
  text_ = std::move(text);
  FindPairs();
}

void EditText::FindPairs() {
  pairs_.clear();
  for (std::size_t i = 0; i + 1 < text_.size(); ++i) {
    if (IsPairAt(text_, i)) pairs_.push_back(static_cast<int>(i++));
  }
}

EditText::Reach EditText::Replace(int from, int to, std::u16string_view text) {
  const auto first = static_cast<std::size_t>(from);
  const auto last = static_cast<std::size_t>(to);
  const bool acrossEdges = (first > 0 && text_[first - 1] == u'\r') || (last < text_.size() && text_[last] == u'\n');
  text_.replace(first, last - first, text);
  if (acrossEdges) {
    FindPairs();
    return Reach::AcrossEdges;
  }
  // No pair crosses either edge of the edit, so the pairs inside it go, the pairs after it
  // move, and the new text brings its own.
  const auto gone = std::lower_bound(pairs_.begin(), pairs_.end(), from);
  const auto kept = std::lower_bound(gone, pairs_.end(), to);
  const int shift = static_cast<int>(text.size()) - (to - from);
  for (auto it = kept; it != pairs_.end(); ++it) *it += shift;
  std::vector<int> added;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (IsPairAt(text, i)) added.push_back(from + static_cast<int>(i++));
  }
  const auto at = pairs_.erase(gone, kept);
  pairs_.insert(at, added.begin(), added.end());
  return Reach::Inside;
}

int EditText::ToView(int position) const {
  const int model = std::clamp(position, 0, Length());
  // Pairs wholly before the position count once each; a position between the "\r" and
  // the "\n" of a pair lies before its line break.
  const auto before = std::upper_bound(pairs_.begin(), pairs_.end(), model - 2);
  const bool inside = before != pairs_.end() && *before == model - 1;
  return model - static_cast<int>(before - pairs_.begin()) - (inside ? 1 : 0);
}

int EditText::FromView(int viewPosition) const {
  const int view = std::max(viewPosition, 0);
  // The view shows pair k at pairs_[k] - k, a strictly increasing sequence: count the
  // pairs it shows before the position.
  std::size_t low = 0;
  std::size_t high = pairs_.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (pairs_[middle] - static_cast<int>(middle) < view) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return std::min(view + static_cast<int>(low), Length());
}

std::optional<EditSelection> RequestedSelection(int start, int end, int length) {
  if (start == -1) return std::nullopt;
  if (end < 0) end = length;
  return EditSelection{std::clamp(start, 0, length), std::clamp(end, 0, length)};
}

void ProgressRange::SetRange(int low, int high) {
  low_ = low;
  high_ = high;
  Clamp();
}

int ProgressRange::SetPosition(int position) {
  const int previous = position_;
  position_ = position;
  Clamp();
  return previous;
}

void ProgressRange::Clamp() { position_ = IsEmpty() ? low_ : std::clamp(position_, low_, high_); }
