/*
 * Decodes the standard edit-control and progress-bar messages into calls on a backend's
 * EditControlView or ProgressRange, and copies window text into a caller's buffer. Edit insertions
 * are passed on to a per-window observer, held in a function-local map that SetEditInsertObserver
 * fills or clears and DropEditInsertObserver erases.
 */
#include "platform/ui/control_messages.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

#include "platform/ui/controls.h"
#include "platform/core/ui_thread.h"

namespace {

// Touched on the user-interface thread only.
std::unordered_map<HWND, std::function<void(std::u16string_view)>>& InsertObservers() {
  // Function-local static, so the map is built on first use whatever the order of static
  // initialisation.
  static std::unordered_map<HWND, std::function<void(std::u16string_view)>> observers;
  return observers;
}

// Going through intptr_t turns a -1 sent in the unsigned WPARAM back into -1, which SetSelection
// reads as collapsing the selection.
int SignedParameter(WPARAM value) { return static_cast<int>(static_cast<std::intptr_t>(value)); }

}  // namespace

LRESULT AnswerEditMessage(HWND window, EditControlView& edit, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case EM_GETSEL: {
      int start = 0;
      int end = 0;
      edit.GetSelection(&start, &end);
      if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(start);
      if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(end);
      // Packs start into the low word and end into the high one: start 5 and end 9 answer
      // 0x00090005.
      return static_cast<LRESULT>((static_cast<DWORD>(start) & 0xFFFF) | (static_cast<DWORD>(end) << 16));
    }
    case EM_SETSEL:
      edit.SetSelection(SignedParameter(wParam), static_cast<int>(lParam));
      return 0;
    case EM_SCROLLCARET:
      edit.ScrollCaretIntoView();
      return 1;
    case EM_REPLACESEL: {
      const char16_t* text = reinterpret_cast<const char16_t*>(lParam);
      // A null text still replaces the selection, so the selection is deleted, and the observer
      // then sees an empty insertion.
      std::u16string_view inserted = text == nullptr ? std::u16string_view() : std::u16string_view(text);
      edit.ReplaceSelection(inserted);
      auto observer = InsertObservers().find(window);
      if (observer != InsertObservers().end()) observer->second(inserted);
      return 0;
    }
    case EM_GETLINECOUNT:
      return edit.LineCount();
    default:
      return 0;
  }
}

LRESULT AnswerProgressMessage(ProgressRange& range, UINT message, WPARAM wParam, LPARAM lParam) {
  // Taken before the switch, so both set-range messages answer with the range as it was before the
  // change.
  const LRESULT previousRange = (range.Low() & 0xFFFF) | (range.High() << 16);
  switch (message) {
    case PBM_SETRANGE32:
      range.SetRange(SignedParameter(wParam), static_cast<int>(lParam));
      return previousRange;
    case PBM_SETRANGE:
      range.SetRange(LOWORD(static_cast<std::uintptr_t>(lParam)), HIWORD(static_cast<std::uintptr_t>(lParam)));
      return previousRange;
    case PBM_SETPOS:
      return range.SetPosition(SignedParameter(wParam));
    case PBM_GETPOS:
      return range.Position();
    case PBM_GETRANGE:
      // A nonzero wParam asks for the low end, zero for the high end.
      return wParam != 0 ? range.Low() : range.High();
    default:
      return 0;
  }
}

LRESULT CopyWindowText(std::u16string_view text, WPARAM room, LPARAM buffer) {
  auto* out = reinterpret_cast<char16_t*>(buffer);
  const auto size = static_cast<std::size_t>(room);
  if (out == nullptr || size == 0) return 0;
  // One unit is kept for the NUL: with room 4, the text "hello" copies "hel" and answers 3.
  const std::size_t n = std::min(text.size(), size - 1);
  std::copy_n(text.data(), n, out);
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

void DropEditInsertObserver(HWND edit) { InsertObservers().erase(edit); }

void SetEditInsertObserver(HWND edit, std::function<void(std::u16string_view text)> observer) {
  // The map is touched only on the user-interface thread, so the change runs there; an empty
  // observer removes the window's entry.
  CallOnUiThread(edit, [&]() -> LRESULT {
    if (observer)
      InsertObservers()[edit] = std::move(observer);
    else
      InsertObservers().erase(edit);
    return 0;
  });
}
