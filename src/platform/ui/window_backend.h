// The whole contract of a window backend (qt/, headless/, win32/): everything a backend
// defines, grouped, each item with its promise. A new backend defines all of it and nothing
// else is asked of it. The rest of the window layer is shared: the window table and its
// rules (platform/ui/window_table.h), every CWnd and CDialog member (window.cpp, dialog.cpp),
// message boxes' front end, the controls' state and messages, the icon cache.
//
// What a backend supplies are native primitives: making a dialog and its controls, a
// window's text, state, place and focus, dialog units, the loop, icons and painting. Where
// the backends differ on purpose, the difference lives in one of these primitives: the
// focus that a dialog holds for a disabled control (EnableBackendWindow), what counts as
// visible (BackendWindowFlags, ShowBackendWindow), who gives a dialog its first focus
// (OpenBackendDialog's InitialFocus), what is closed before the main window on a stop
// (CloseBoxesForStop).
//
// Unless a promise says otherwise, every function here runs on the user-interface thread,
// and one that takes a WindowRecord is called for a live window whose native state the
// backend made.
#pragma once

#include <functional>
#include <memory>
#include <span>

#include "platform/core/cstring.h"
#include "platform/core/win_types.h"
#include "platform/ui/control_messages.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window_table.h"

// ---------------------------------------------------------------------------------------
// Types the backend completes (declared incomplete by the shared headers):
//   struct BackendWindow     - the native state of one window (window_table.h); made by the
//                              backend's OpenBackendDialog, owned by the window's record.
//   struct BackendDialog     - the native state of one dialog's window (dialog.h); exists
//                              from OpenBackendDialog to DestroyWindow.
//   struct UiPlatform::Impl  - the windowing system's state for the process (may be empty).
//   struct HICON__           - an icon made by CreateBackendIcon.
//   struct HDC__             - a painting context, owned by its CPaintDC.
// ---------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------
// Windows, 14: the primitives under the CWnd members and the standard window procedure.
// ---------------------------------------------------------------------------------------

// Frees a native state made by the backend; the native window itself, if any, is not
// destroyed here (a dialog's goes with DestroyBackendDialog, its controls with it).
void DestroyBackendWindow(BackendWindow* window);

// The text of a window that is no edit control and no progress bar: a dialog's caption, a
// button's, a group box's or a label's text. SetBackendWindowText replaces it (never null).
std::u16string BackendWindowText(const WindowRecord& record);
void SetBackendWindowText(WindowRecord& record, const char16_t* text);

// The edit control of a window of WindowKind::Edit, which holds its text and answers the
// edit messages.
EditControlView& BackendEditControl(WindowRecord& record);

// Shows record.progress on a window of WindowKind::ProgressBar as the standard control's
// rules leave it (an empty range shows an empty bar): once when the bar is registered and
// after every message it is sent.
void ShowBackendProgress(WindowRecord& record);

// Shows the icon just recorded in record.icons[slot] (0 small, 1 big) where the windowing
// system shows a window's icons; a backend that shows none does nothing.
void ShowBackendIcon(WindowRecord& record, std::size_t slot);

// Rectangles in pixels: the window's on the screen, and its client area's on the screen
// (GetClientRect answers its size from 0,0; ScreenToClient subtracts its top left corner).
RECT BackendWindowRect(const WindowRecord& record);
RECT BackendClientArea(const WindowRecord& record);

// Places the window in its parent's client area (a dialog on the screen), in pixels; with
// Repaint::Yes it is redrawn.
enum class Repaint { No, Yes };
void MoveBackendWindow(WindowRecord& record, const RECT& place, Repaint repaint);

// The window's state as the application reads it:
//   enabled - it takes input (a control of a disabled dialog does not);
//   visible - shown: a control by its own flag (a control of a dialog not yet shown counts
//             as it will show), a dialog by whether it is on screen;
//   iconic  - minimised.
struct WindowFlags {
  bool enabled = false;
  bool visible = false;
  bool iconic = false;
};
WindowFlags BackendWindowFlags(const WindowRecord& record);

// SW_HIDE hides, SW_MINIMIZE minimises, SW_RESTORE restores, anything else shows; true when
// the window was shown before (by its own state and its parents', as the user sees it).
bool ShowBackendWindow(WindowRecord& record, int command);

// Lets the window take input or not; true when it was disabled before. A control disabled
// while it has the focus leaves the focus with its dialog (Enter meant for it goes nowhere
// else) and takes it back once enabled, unless the user moved it meanwhile.
bool EnableBackendWindow(WindowRecord& record, bool enable);

// Gives the window the keyboard focus. FocusReason::TabOrder: as the dialog's first focus,
// the way the Tab key gives it.
enum class FocusReason { Program, TabOrder };
void FocusBackendWindow(WindowRecord& record, FocusReason reason);

// The window of ours with the keyboard focus, or null.
HWND FocusedBackendWindow();

// ---------------------------------------------------------------------------------------
// Dialogs, 6: the primitives under CDialog's members (dialog.cpp).
// ---------------------------------------------------------------------------------------

// Makes the native state of `owner`'s window and stores it in `window` before anything of
// the dialog runs; then makes the dialog's native window from the template `t` (its frame,
// font, caption, and its controls placed in dialog units of its font, in tab order), owned
// by the window `parent` (or none), and calls InitialiseDialog (window_table.h) once the
// controls exist and before the window is first shown. Every message for the dialog goes to
// owner's WindowProc: a click on a push button arrives as WM_COMMAND with BN_CLICKED, the
// close box as IDCANCEL, Enter as a click of the focused push button or IDOK, Escape as
// IDCANCEL. False when the window could not be made; the caller then destroys what was
// stored in `window`. WM_INITDIALOG's handler may destroy the dialog (`window` is then
// empty), after which nothing of it is touched.
bool OpenBackendDialog(CDialog& owner, const DialogTemplate& t, HWND parent, BackendDialogPtr& window);

// Shows a dialog made by OpenBackendDialog once the caller's loop runs (Create).
void ShowBackendDialog(BackendDialog& window);

// Shows the dialog and runs a modal loop that serves queued calls and requested stops
// until `open` answers false or EndBackendDialog is called. The loop's handlers may destroy
// the dialog (DestroyWindow), after which nothing of `window` is touched.
void RunBackendModalLoop(BackendDialog& window, const std::function<bool()>& open);

// Hides the dialog, as a closed one, and ends its modal loop; its window goes with
// DestroyBackendDialog.
void EndBackendDialog(BackendDialog& window, int result);

// Converts dialog units of the dialog's font, as its window was made with it, to pixels.
void MapBackendDialogUnits(const BackendDialog& window, RECT* rect);

// Destroys the dialog's native window, whose handles have been released already
// (ReleaseDialogWindows), and frees the state.
void DestroyBackendDialog(BackendDialog* window);

// ---------------------------------------------------------------------------------------
// The loop and the stop, 6.
// ---------------------------------------------------------------------------------------

// UiPlatform members (ui_platform.h), 5:
//   UiPlatform(argc, argv, chatter) - starts the windowing system, marks the calling thread
//                              as the user-interface thread (SetUiThread) and installs a wake
//                              hook (SetUiWakeHook) on which the loop, whichever is running,
//                              calls DrainUiCalls and, while a stop is requested,
//                              CloseForStop (window_table.h). A stop requested before it
//                              wakes the loop at once. UiChatter::Silenced drops the
//                              windowing system's diagnostics.
//   ~UiPlatform()            - removes the wake hook, runs the calls still queued and drops
//                              the idle actions that no loop will run.
//   ProcessPendingEvents(), WaitForEvents(ms), PostIdle(action, context) - as ui_platform.h
//                              promises; each pass also runs the queued calls.

// Ends, as the user would, every box and every dialog other than `mainWindow` that is still
// open (see CloseForStop). `mainWindow` may be null or gone.
void CloseBoxesForStop(HWND mainWindow);

// ---------------------------------------------------------------------------------------
// Icons, painting and boxes, 7.
// ---------------------------------------------------------------------------------------

// Makes the backend's icon from the bytes of an icon file (.ico); null when the bytes are
// no icon the backend can show. The bytes outlive the icon. DestroyBackendIcon frees one
// made here. Any thread.
HICON CreateBackendIcon(std::span<const unsigned char> bytes);
void DestroyBackendIcon(HICON icon);

// GetSystemMetrics(index) (icon.h) - SM_CXICON and SM_CYICON in pixels. Any thread.
// DrawIcon(dc, x, y, icon) (icon.h) - draws the icon at the SM_CXICON size with its top left
//                              corner at x, y; FALSE when nothing was drawn (an empty context
//                              or no icon).
// CPaintDC members (icon.h), 2:
//   CPaintDC(window)         - begins painting `window` inside its WM_PAINT; elsewhere (or
//                              where nothing is ever drawn) m_hDC stays null and drawing
//                              through it does nothing.
//   ~CPaintDC()              - ends the painting begun by the constructor.

// Shows a modal box of the windowing system with `title`, `text` and the icon that `type`
// names (MB_ICONERROR, MB_ICONINFORMATION), and returns the button chosen (IDOK) once it is
// dismissed; where nothing can be shown, answers IDOK at once. The loop it runs keeps
// serving queued calls. Called by AfxMessageBox (platform/ui/message_box.h) when no
// handler is installed.
int ShowPlatformMessageBox(const CString& title, const CString& text, UINT type);

// ---------------------------------------------------------------------------------------
// Kept elsewhere for the backends to call, besides the window table: the user-interface
// thread, its queue, the liveness of handles and the main window's record (SetUiThread,
// SetUiWakeHook, DrainUiCalls, CallOnUiThread, AllocateWindowHandle, ReleaseWindowHandle,
// MainWindowHandle, SetMainWindowHandle, ForgetMainWindow) in platform/core/ui_thread.h;
// the state and message rules of the edit and progress controls in
// platform/ui/control_state.h and platform/ui/control_messages.h; the dialog templates in
// platform/process/resource.h; the reading of icon files in platform/ui/icon_file.h;
// requested stops in platform/process/stop_signals.h.
// ---------------------------------------------------------------------------------------
