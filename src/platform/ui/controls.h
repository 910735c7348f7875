// Wrappers of the standard controls. Each is a CWnd attached to a control of a dialog;
// the dialog window owns the control itself.
#pragma once

#include <functional>
#include <string_view>

#include "platform/ui/window.h"

class CButton : public CWnd {};

class CEdit : public CWnd {
 public:
  void SetSel(int start, int end) { SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end); }
  void ReplaceSel(const char16_t* text, BOOL canUndo = FALSE) {
    SendMessage(EM_REPLACESEL, static_cast<WPARAM>(canUndo), reinterpret_cast<LPARAM>(text));
  }
};

class CProgressCtrl : public CWnd {
 public:
  void SetRange32(int low, int high) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(low), high); }
  int SetPos(int position) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(position))); }
  int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
};

// Calls `observer` on the user-interface thread with every text inserted into the edit
// control `edit` by EM_REPLACESEL, right after it stands in the control. An empty observer
// removes it. For tools that show a dialog's log elsewhere.
void SetEditInsertObserver(HWND edit, std::function<void(std::u16string_view text)> observer);
