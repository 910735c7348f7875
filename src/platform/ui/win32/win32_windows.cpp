// Windows and controls on the system's windows: the window primitives on the native
// window of each handle, each run on the user-interface thread.
#include "platform/ui/win32/win32_windows.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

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

  const std::u16string& Text() const override { return text_.Text(); }

  void SetText(std::u16string text) override {
    text_.Assign(std::move(text));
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

}  // namespace

}  // namespace tarvello_win32

struct BackendWindow {
  tarvello_win32::NativeWindow native = nullptr;
  std::optional<tarvello_win32::NativeEdit> edit;
  // A dialog's control that was disabled while it had the focus: the dialog holds the focus
  // for it until it is enabled again.
  HWND focusHeldFor = nullptr;
};

namespace tarvello_win32 {

namespace {

HWND g_painting = nullptr;

}  // namespace

BackendWindowPtr MakeWindow(NativeWindow native, WindowKind kind) {
  BackendWindowPtr window(new BackendWindow);
  window->native = native;
  if (kind == WindowKind::Edit) {
    window->edit.emplace(native);
    // A multi-line edit control takes 30000 units unless told otherwise and silently drops
    // the rest: a long log would stop growing.
    (void)SendNativeMessage(native, kSetLimitTextMessage, 0, 0);
  }
  return window;
}

NativeWindow NativeOf(HWND window) {
  WindowRecord* record = FindWindowRecord(window);
  return record == nullptr ? nullptr : record->native->native;
}

HWND HandleOf(NativeWindow native) {
  if (native == nullptr) return nullptr;
  const std::vector<HWND> found = FindWindows([native](const WindowRecord& r) { return r.native->native == native; });
  return found.empty() ? nullptr : found.front();
}

bool FilterDialogKey(NativeWindow dialogNative, NativeWindow target, Key key) {
  WindowRecord* record = FindWindowRecord(HandleOf(dialogNative));
  if (record == nullptr || record->owner == nullptr) return false;
  CWnd* owner = record->owner;
  if (key == Key::Escape) {
    (void)owner->WindowProc(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IDCANCEL), 0), 0);
    return true;
  }
  // While the dialog holds the focus for a disabled control, Enter does nothing, as it would
  // on that control.
  if (target == dialogNative && record->native->focusHeldFor != nullptr) return true;
  HWND control = HandleOf(target);
  const WindowRecord* controlRecord = FindWindowRecord(control);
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
  const WindowRecord* record = FindWindowRecord(dialog);
  return record != nullptr && record->native->focusHeldFor != nullptr;
}

HWND PaintingWindow() { return g_painting; }

PaintScope::PaintScope(HWND window) : previous_(g_painting) { g_painting = window; }

PaintScope::~PaintScope() { g_painting = previous_; }

}  // namespace tarvello_win32

using tarvello_win32::NativeWindow;

void DestroyBackendWindow(BackendWindow* window) { delete window; }

std::u16string BackendWindowText(const WindowRecord& record) {
  return tarvello_win32::NativeWindowText(record.native->native);
}

void SetBackendWindowText(WindowRecord& record, const char16_t* text) {
  tarvello_win32::SetNativeWindowText(record.native->native, text);
}

EditControlView& BackendEditControl(WindowRecord& record) { return *record.native->edit; }

// Shows the range and position as the standard control's rules leave them: an empty range
// shows an empty bar.
void ShowBackendProgress(WindowRecord& record) {
  const ProgressRange& range = record.progress;
  const int high = range.IsEmpty() ? 1 : range.High();
  const int low = range.IsEmpty() ? 0 : range.Low();
  NativeWindow native = record.native->native;
  (void)tarvello_win32::SendNativeMessage(native, PBM_SETRANGE32, static_cast<std::uintptr_t>(low), high);
  (void)tarvello_win32::SendNativeMessage(native, PBM_SETPOS,
                                          static_cast<std::uintptr_t>(range.IsEmpty() ? 0 : range.Position()), 0);
}

void ShowBackendIcon(WindowRecord& record, std::size_t slot) {
  HICON icon = record.icons[slot];
  const tarvello_win32::IconSize size = slot == 1 ? tarvello_win32::IconSize::Big : tarvello_win32::IconSize::Small;
  NativeWindow window = record.native->native;
  tarvello_win32::NativeIcon native = icon == nullptr ? nullptr : tarvello_win32::NativeIconFor(icon, size, window);
  (void)tarvello_win32::SendNativeMessage(window, WM_SETICON, slot == 1 ? ICON_BIG : ICON_SMALL,
                                          reinterpret_cast<std::intptr_t>(native));
}

RECT BackendWindowRect(const WindowRecord& record) {
  const tarvello_win32::NativeRect r = tarvello_win32::NativeWindowRect(record.native->native);
  return RECT{r.left, r.top, r.right, r.bottom};
}

RECT BackendClientArea(const WindowRecord& record) {
  NativeWindow native = record.native->native;
  const tarvello_win32::NativeRect client = tarvello_win32::NativeClientRect(native);
  // The client area's top left corner on the screen is where the screen's origin lands
  // negated.
  const tarvello_win32::NativePoint origin = tarvello_win32::NativeScreenToClient(native, {0, 0});
  return RECT{-origin.x + client.left, -origin.y + client.top, -origin.x + client.right, -origin.y + client.bottom};
}

void MoveBackendWindow(WindowRecord& record, const RECT& place, Repaint repaint) {
  tarvello_win32::NativeMoveWindow(record.native->native, place.left, place.top, place.right - place.left,
                                   place.bottom - place.top, repaint == Repaint::Yes);
}

WindowFlags BackendWindowFlags(const WindowRecord& record) {
  NativeWindow native = record.native->native;
  // Visible by its own flag: a control of a dialog not yet shown counts as it will show
  // once the dialog does.
  return WindowFlags{tarvello_win32::NativeIsEnabled(native), tarvello_win32::NativeHasVisibleStyle(native),
                     tarvello_win32::NativeIsIconic(native)};
}

bool ShowBackendWindow(WindowRecord& record, int command) {
  return tarvello_win32::NativeShowWindow(record.native->native, command);
}

bool EnableBackendWindow(WindowRecord& record, bool enable) {
  NativeWindow native = record.native->native;
  WindowRecord* dialog = FindWindowRecord(record.parent);
  const bool hadFocus = tarvello_win32::NativeFocus() == native;
  const bool wasDisabled = tarvello_win32::NativeEnableWindow(native, enable);
  if (dialog != nullptr && dialog->kind == WindowKind::Dialog) {
    BackendWindow& held = *dialog->native;
    if (!enable && hadFocus) {
      // The system takes the focus from a control it disables, and the next Enter meant
      // for the button that started a run would go elsewhere. The dialog holds the focus
      // for the control instead, as a dialog of the Windows framework leaves it there.
      held.focusHeldFor = record.handle;
      tarvello_win32::NativeSetFocus(held.native);
    } else if (enable && held.focusHeldFor == record.handle) {
      // The control takes the focus back, unless the user has put it elsewhere meanwhile.
      held.focusHeldFor = nullptr;
      NativeWindow focus = tarvello_win32::NativeFocus();
      if ((focus == held.native || focus == nullptr) && tarvello_win32::NativeHasVisibleStyle(native))
        tarvello_win32::NativeSetFocus(native);
    }
  }
  return wasDisabled;
}

void FocusBackendWindow(WindowRecord& record, FocusReason /*reason: the system draws no difference*/) {
  tarvello_win32::NativeSetFocus(record.native->native);
}

HWND FocusedBackendWindow() { return tarvello_win32::HandleOf(tarvello_win32::NativeFocus()); }
