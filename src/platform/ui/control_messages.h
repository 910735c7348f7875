// The standard controls' messages, decoded once for every window backend: what each
// message asks of an edit control or a progress bar and what it answers, the copying of a
// window's text into a caller's buffer, and the observers of a log pane's insertions. Only
// the platform's backends include this header.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/control_state.h"
#include "platform/core/win_types.h"

// What a backend's multi-line edit control does for the messages the application sends it.
// Positions are those of the control's text (EditText).
class EditControlView {
 public:
  // The whole text as the application gave it, and its replacement (caret at 0).
  virtual const std::u16string& Text() const = 0;
  virtual void SetText(std::u16string text) = 0;
  // The selection as start and end positions, start <= end.
  virtual void GetSelection(int* start, int* end) const = 0;
  // As EM_SETSEL asks (see RequestedSelection).
  virtual void SetSelection(int start, int end) = 0;
  // Inserts `text` in place of the selection, caret after the inserted text.
  virtual void ReplaceSelection(std::u16string_view text) = 0;
  virtual void ScrollCaretIntoView() = 0;
  virtual int LineCount() const = 0;

 protected:
  ~EditControlView() = default;
};

// Answers EM_GETSEL, EM_SETSEL, EM_SCROLLCARET, EM_REPLACESEL and EM_GETLINECOUNT for the
// edit control `window`; 0 for any other message. An insertion is passed on to the
// window's insert observer (SetEditInsertObserver) once it stands in the control.
LRESULT AnswerEditMessage(HWND window, EditControlView& edit, UINT message, WPARAM wParam, LPARAM lParam);

// Answers PBM_SETRANGE, PBM_SETRANGE32, PBM_SETPOS, PBM_GETPOS and PBM_GETRANGE on `range`;
// 0 for any other message. The backend shows the range afterwards.
LRESULT AnswerProgressMessage(ProgressRange& range, UINT message, WPARAM wParam, LPARAM lParam);

// WM_GETTEXT: copies as much of `text` as fits, with a terminating NUL, into the buffer of
// `room` units at `buffer`, and returns the number of units copied without the NUL.
LRESULT CopyWindowText(std::u16string_view text, WPARAM room, LPARAM buffer);

// Drops the insert observer of a window that is going. User-interface thread.
void DropEditInsertObserver(HWND edit);
