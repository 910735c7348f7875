// Windows and controls on the system's windows: the handle registry, the standard
// behaviour of each control kind, and the CWnd operations, each run on the user-interface
// thread.
#include "platform/ui/win32/win32_windows.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/core/cstring.h"
#include "platform/core/ui_thread.h"
#include "platform/ui/window.h"
#include "platform/ui/window_backend.h"

namespace tarvello_win32 {

namespace {

// The native edit control with the text kept beside it, as the application gave it, so
// that positions, line breaks and the text read back follow EditText exactly. The user
// cannot change the text (the control is read-only), so the two never part.
class NativeEdit : public EditControlView {
 public:
  explicit NativeEdit(NativeWindow native) : native_(native) {}

  const std::u16string& Text() const { return text_.Text(); }

  void SetText(const char16_t* text) {
    text_.Assign(text == nullptr ? std::u16string() : std::u16string(text));
    SetNativeWindowText(native_, text_.Text().c_str());
    (void)SendNativeMessage(native_, EM_SETSEL, 0, 0);
  }

  void GetSelection(int* start, int* end) const override {
    DWORD from = 0;
    DWORD to = 0;
    (void)SendNativeMessage(native_, EM_GETSEL, reinterpret_cast<std::uintptr_t>(&from),
                            reinterpret_cast<std::intptr_t>(&to));
    *start = static_cast<int>(from);
    *end = static_cast<int>(to);
  }

  void SetSelection(int start, int end) override {
    std::optional<EditSelection> selection = RequestedSelection(start, end, text_.Length());
    if (!selection) {
      (void)SendNativeMessage(native_, EM_SETSEL, static_cast<std::uintptr_t>(-1), 0);
      return;
    }
    // A position between the halves of a "\r\n" pair stands before the pair, as it does in
    // every backend; the system's control would split the pair.
    const int anchor = text_.FromView(text_.ToView(selection->anchor));
    const int caret = text_.FromView(text_.ToView(selection->caret));
    (void)SendNativeMessage(native_, EM_SETSEL, static_cast<std::uintptr_t>(anchor), caret);
  }

  void ReplaceSelection(std::u16string_view text) override {
    int start = 0;
    int end = 0;
    GetSelection(&start, &end);
    const std::u16string inserted(text);
    (void)SendNativeMessage(native_, EM_REPLACESEL, FALSE, reinterpret_cast<std::intptr_t>(inserted.c_str()));
    text_.Replace(start, end, inserted);
  }

  void ScrollCaretIntoView() override { (void)SendNativeMessage(native_, EM_SCROLLCARET, 0, 0); }

  int LineCount() const override { return text_.LineCount(); }

 private:
  NativeWindow native_;
  EditText text_;
};

struct WindowRecord {
  NativeWindow native = nullptr;
  WindowKind kind = WindowKind::Dialog;
  HWND parent = nullptr;
  int id = 0;
  CWnd* owner = nullptr;
  HICON icons[2] = {nullptr, nullptr};  // small, big
  std::optional<NativeEdit> edit;
  ProgressRange progress;
  // A dialog's control that was disabled while it had the focus: the dialog holds the focus
  // for it until it is enabled again.
  HWND focusHeldFor = nullptr;
};

// Touched on the user-interface thread only.
std::unordered_map<HWND, WindowRecord>& Records() {
  static std::unordered_map<HWND, WindowRecord> records;
  return records;
}

std::unordered_map<NativeWindow, HWND>& ByNative() {
  static std::unordered_map<NativeWindow, HWND> handles;
  return handles;
}

WindowRecord* Find(HWND window) {
  auto it = Records().find(window);
  return it == Records().end() ? nullptr : &it->second;
}

HWND g_painting = nullptr;

// Shows the range and position as the standard control's rules leave them: an empty range
// shows an empty bar.
void ShowProgress(const WindowRecord& record) {
  const ProgressRange& range = record.progress;
  const int high = range.IsEmpty() ? 1 : range.High();
  const int low = range.IsEmpty() ? 0 : range.Low();
  (void)SendNativeMessage(record.native, PBM_SETRANGE32, static_cast<std::uintptr_t>(low), high);
  (void)SendNativeMessage(record.native, PBM_SETPOS, static_cast<std::uintptr_t>(range.IsEmpty() ? 0 : range.Position()),
                          0);
}

LRESULT SetIcon(WindowRecord& record, WPARAM which, HICON icon) {
  const std::size_t slot = which == ICON_BIG ? 1 : 0;
  HICON previous = record.icons[slot];
  record.icons[slot] = icon;
  const IconSize size = slot == 1 ? IconSize::Big : IconSize::Small;
  NativeIcon native = icon == nullptr ? nullptr : NativeIconFor(icon, size, record.native);
  (void)SendNativeMessage(record.native, WM_SETICON, which, reinterpret_cast<std::intptr_t>(native));
  return reinterpret_cast<LRESULT>(previous);
}

// Runs `action(record)` on the user-interface thread for a live window; 0 otherwise.
template <class Action>
LRESULT WithRecord(HWND window, Action action) {
  return CallOnUiThread(window, [&]() -> LRESULT {
    WindowRecord* record = Find(window);
    return record == nullptr ? 0 : action(*record);
  });
}

}  // namespace

HWND RegisterWindow(NativeWindow native, WindowKind kind, HWND parent, int id, CWnd* owner) {
  HWND handle = AllocateWindowHandle();
  WindowRecord& record = Records()[handle];
  record.native = native;
  record.kind = kind;
  record.parent = parent;
  record.id = id;
  record.owner = owner;
  if (kind == WindowKind::Edit) {
    record.edit.emplace(native);
    // A multi-line edit control takes 30000 units unless told otherwise and silently drops
    // the rest: a long log would stop growing.
    (void)SendNativeMessage(native, kSetLimitTextMessage, 0, 0);
  }
  if (kind == WindowKind::ProgressBar) ShowProgress(record);
  ByNative()[native] = handle;
  if (parent != nullptr) AddChildWindow(parent, id, handle);
  return handle;
}

void UnregisterWindowTree(HWND window) {
  std::vector<HWND> doomed;
  for (const auto& [handle, record] : Records())
    if (record.parent == window) doomed.push_back(handle);
  for (HWND child : doomed) UnregisterWindowTree(child);
  if (WindowRecord* record = Find(window); record != nullptr) {
    if (record->parent != nullptr) RemoveChildWindow(record->parent, record->id, window);
    auto native = ByNative().find(record->native);
    if (native != ByNative().end() && native->second == window) ByNative().erase(native);
  }
  Records().erase(window);
  DropEditInsertObserver(window);
  ReleaseWindowHandle(window);
}

NativeWindow NativeOf(HWND window) {
  WindowRecord* record = Find(window);
  return record == nullptr ? nullptr : record->native;
}

HWND HandleOf(NativeWindow native) {
  auto it = ByNative().find(native);
  return it == ByNative().end() ? nullptr : it->second;
}

LRESULT DeliverMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* record = Find(window);
  if (record == nullptr) return 0;
  if (record->owner != nullptr) return record->owner->WindowProc(message, wParam, lParam);
  return StandardWindowProc(window, message, wParam, lParam);
}

LRESULT StandardWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* record = Find(window);
  if (record == nullptr) return 0;
  switch (message) {
    case WM_SETTEXT:
      if (record->edit) {
        record->edit->SetText(reinterpret_cast<const char16_t*>(lParam));
      } else if (record->kind != WindowKind::ProgressBar) {
        SetNativeWindowText(record->native, reinterpret_cast<const char16_t*>(lParam));
      }
      return TRUE;
    case WM_GETTEXTLENGTH:
      if (record->edit) return static_cast<LRESULT>(record->edit->Text().size());
      return record->kind == WindowKind::ProgressBar ? 0 : static_cast<LRESULT>(NativeWindowText(record->native).size());
    case WM_GETTEXT:
      if (record->edit) return CopyWindowText(record->edit->Text(), wParam, lParam);
      return CopyWindowText(record->kind == WindowKind::ProgressBar ? std::u16string() : NativeWindowText(record->native),
                            wParam, lParam);
    case WM_SETICON:
      return SetIcon(*record, wParam, reinterpret_cast<HICON>(lParam));
    case WM_GETICON:
      return reinterpret_cast<LRESULT>(record->icons[wParam == ICON_BIG ? 1 : 0]);
    case BM_CLICK:
      // A click on a button that takes no input does nothing. The parent's handler may
      // destroy the button, so nothing of its record is read after the command.
      if (record->kind == WindowKind::PushButton && NativeIsEnabled(record->native)) {
        const int id = record->id;
        (void)DeliverMessage(record->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                             reinterpret_cast<LPARAM>(window));
      }
      return 0;
    default:
      break;
  }
  if (record->edit) return AnswerEditMessage(window, *record->edit, message, wParam, lParam);
  if (record->kind == WindowKind::ProgressBar) {
    const LRESULT result = AnswerProgressMessage(record->progress, message, wParam, lParam);
    ShowProgress(*record);
    return result;
  }
  return 0;
}

bool FilterDialogKey(NativeWindow dialogNative, NativeWindow target, Key key) {
  HWND dialog = HandleOf(dialogNative);
  WindowRecord* record = Find(dialog);
  if (record == nullptr || record->owner == nullptr) return false;
  CWnd* owner = record->owner;
  if (key == Key::Escape) {
    (void)owner->WindowProc(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IDCANCEL), 0), 0);
    return true;
  }
  // While the dialog holds the focus for a disabled control, Enter does nothing, as it would
  // on that control.
  if (target == dialogNative && record->focusHeldFor != nullptr) return true;
  HWND control = HandleOf(target);
  const WindowRecord* controlRecord = Find(control);
  if (controlRecord != nullptr && controlRecord->kind == WindowKind::PushButton) {
    if (NativeIsEnabled(target)) {
      (void)owner->WindowProc(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(controlRecord->id), BN_CLICKED),
                              reinterpret_cast<LPARAM>(control));
    }
    return true;
  }
  (void)owner->WindowProc(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IDOK), 0), 0);
  return true;
}

bool HoldsFocusForControl(HWND dialog) {
  const WindowRecord* record = Find(dialog);
  return record != nullptr && record->focusHeldFor != nullptr;
}

HWND PaintingWindow() { return g_painting; }

PaintScope::PaintScope(HWND window) : previous_(g_painting) { g_painting = window; }

PaintScope::~PaintScope() { g_painting = previous_; }

}  // namespace tarvello_win32

using tarvello_win32::Find;
using tarvello_win32::WindowRecord;

LRESULT DeliverWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return tarvello_win32::DeliverMessage(window, message, wParam, lParam);
}

HWND GetFocus() {
  if (!IsUiThread()) return nullptr;
  return tarvello_win32::HandleOf(tarvello_win32::NativeFocus());
}

namespace {

RECT FromNative(const tarvello_win32::NativeRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

}  // namespace

int CWnd::GetDlgCtrlID() const {
  return static_cast<int>(tarvello_win32::WithRecord(m_hWnd, [](WindowRecord& r) { return static_cast<LRESULT>(r.id); }));
}

void CWnd::GetWindowRect(RECT* rect) const {
  *rect = RECT{};
  tarvello_win32::WithRecord(m_hWnd, [&](WindowRecord& r) {
    *rect = FromNative(tarvello_win32::NativeWindowRect(r.native));
    return 1;
  });
}

void CWnd::GetClientRect(RECT* rect) const {
  *rect = RECT{};
  tarvello_win32::WithRecord(m_hWnd, [&](WindowRecord& r) {
    *rect = FromNative(tarvello_win32::NativeClientRect(r.native));
    return 1;
  });
}

void CWnd::ScreenToClient(POINT* point) const {
  tarvello_win32::WithRecord(m_hWnd, [&](WindowRecord& r) {
    tarvello_win32::NativePoint p = tarvello_win32::NativeScreenToClient(r.native, {point->x, point->y});
    *point = POINT{p.x, p.y};
    return 1;
  });
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  tarvello_win32::WithRecord(m_hWnd, [&](WindowRecord& r) {
    tarvello_win32::NativeMoveWindow(r.native, x, y, width, height, repaint != FALSE);
    return 1;
  });
}

BOOL CWnd::ShowWindow(int command) {
  return static_cast<BOOL>(tarvello_win32::WithRecord(
      m_hWnd, [&](WindowRecord& r) { return tarvello_win32::NativeShowWindow(r.native, command) ? 1 : 0; }));
}

BOOL CWnd::EnableWindow(BOOL enable) {
  return static_cast<BOOL>(tarvello_win32::WithRecord(m_hWnd, [&](WindowRecord& r) {
    WindowRecord* dialog = Find(r.parent);
    const bool hadFocus = tarvello_win32::NativeFocus() == r.native;
    const bool wasDisabled = tarvello_win32::NativeEnableWindow(r.native, enable != FALSE);
    if (dialog != nullptr && dialog->kind == tarvello_win32::WindowKind::Dialog) {
      if (enable == FALSE && hadFocus) {
        // The system takes the focus from a control it disables, and the next Enter meant
        // for the button that started a run would go elsewhere. The dialog holds the focus
        // for the control instead, as a dialog of the Windows framework leaves it there.
        dialog->focusHeldFor = m_hWnd;
        tarvello_win32::NativeSetFocus(dialog->native);
      } else if (enable != FALSE && dialog->focusHeldFor == m_hWnd) {
        // The control takes the focus back, unless the user has put it elsewhere meanwhile.
        dialog->focusHeldFor = nullptr;
        tarvello_win32::NativeWindow focus = tarvello_win32::NativeFocus();
        if ((focus == dialog->native || focus == nullptr) && tarvello_win32::NativeHasVisibleStyle(r.native))
          tarvello_win32::NativeSetFocus(r.native);
      }
    }
    return wasDisabled ? 1 : 0;
  }));
}

BOOL CWnd::IsWindowEnabled() const {
  return static_cast<BOOL>(
      tarvello_win32::WithRecord(m_hWnd, [](WindowRecord& r) { return tarvello_win32::NativeIsEnabled(r.native) ? 1 : 0; }));
}

BOOL CWnd::IsWindowVisible() const {
  // By its own flag: a control of a dialog not yet shown counts as it will show once the
  // dialog does.
  return static_cast<BOOL>(tarvello_win32::WithRecord(
      m_hWnd, [](WindowRecord& r) { return tarvello_win32::NativeHasVisibleStyle(r.native) ? 1 : 0; }));
}

BOOL CWnd::IsIconic() const {
  return static_cast<BOOL>(
      tarvello_win32::WithRecord(m_hWnd, [](WindowRecord& r) { return tarvello_win32::NativeIsIconic(r.native) ? 1 : 0; }));
}

CWnd* CWnd::SetFocus() {
  tarvello_win32::WithRecord(m_hWnd, [](WindowRecord& r) {
    tarvello_win32::NativeSetFocus(r.native);
    return 1;
  });
  return nullptr;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return tarvello_win32::StandardWindowProc(m_hWnd, message, wParam, lParam);
}
