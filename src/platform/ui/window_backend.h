// The whole contract of a window backend (qt/, headless/, win32/) with the window code that
// the backends share. The first part lists everything a backend defines, each item with
// its promise; a new backend defines all of it and nothing else is asked of it. The second
// part is the bookkeeping that the shared code keeps for the backends to call, so that
// sending messages, finding controls, the main window and the loaded icons are written
// once.
//
// Members of classes cannot be declared twice, so those are listed here by name and
// declared in their class (window.h, dialog.h, icon.h, ui_platform.h); window.h, dialog.h
// and ui_platform.h say at each group of members which side defines it. The free functions
// that only the window code calls are declared here, the others in their public header.
//
// Unless a promise says otherwise: a CWnd member may be called from any thread, runs on
// the user-interface thread (CallOnUiThread(m_hWnd, ...), see platform/core/ui_thread.h) and on
// a window that is gone does nothing and answers 0, FALSE or an empty rectangle.
#pragma once

#include <span>

#include "platform/core/cstring.h"
#include "platform/core/win_types.h"

// ---------------------------------------------------------------------------------------
// Defined by each backend: 34 functions in five groups, and four types.
// ---------------------------------------------------------------------------------------

// Types the backend completes (declared incomplete by the shared headers):
//   struct CDialog::Window   - the native state of one dialog's window; exists from
//                              CreateFromTemplate to DestroyWindow.
//   struct UiPlatform::Impl  - the windowing system's state for the process (may be empty).
//   struct HICON__           - an icon made by CreateBackendIcon.
//   struct HDC__             - a painting context, owned by its CPaintDC.

// CWnd members (window.h), 12:
//   GetDlgCtrlID()           - the control id the window was made with; 0 for a dialog.
//   GetWindowRect(rect)      - the window's rectangle in screen coordinates.
//   GetClientRect(rect)      - the client area's rectangle, from 0,0.
//   ScreenToClient(point)    - converts a screen point to the window's client coordinates;
//                              the point stays as it is for a window that is gone.
//   MoveWindow(x, y, w, h, repaint) - places the window in its parent's client area (a
//                              dialog on the screen), in pixels; `repaint` asks for a redraw.
//   ShowWindow(command)      - SW_HIDE hides, SW_MINIMIZE minimises, SW_RESTORE restores,
//                              anything else shows; TRUE when the window was visible before.
//   EnableWindow(enable)     - lets the window take input or not; TRUE when it was disabled
//                              before. A control disabled while it has the focus leaves the
//                              focus with its dialog (Enter meant for it goes nowhere else)
//                              and takes it back once enabled, unless the user moved it.
//   IsWindowEnabled()        - TRUE when the window takes input.
//   IsWindowVisible()        - TRUE when shown: a control by its own flag (a control of a
//                              dialog not yet shown counts as it will show), a dialog by
//                              whether it is on screen.
//   IsIconic()               - TRUE when the window is minimised.
//   SetFocus()               - gives the window the keyboard focus; answers null (the window
//                              that had it is not reported).
//   DefWindowProc(message, wParam, lParam) - the standard behaviour of the window's kind:
//                              WM_SETTEXT, WM_GETTEXTLENGTH and WM_GETTEXT (CopyWindowText),
//                              WM_SETICON and WM_GETICON (the small and big icon; the
//                              previous one answered), BM_CLICK (an enabled push button
//                              sends WM_COMMAND with BN_CLICKED to its parent), the edit and
//                              progress messages (AnswerEditMessage, AnswerProgressMessage
//                              in platform/ui/control_messages.h); 0 for anything else.

// CDialog members (dialog.h), 8:
//   CDialog(templateId, parent) - records the template and the parent; makes no window.
//   ~CDialog()               - destroys the window, as DestroyWindow.
//   CreateFromTemplate()     - makes the dialog and its controls from
//                              FindDialogTemplate(templateId) with live handles
//                              (AllocateWindowHandle), records each control with
//                              AddChildWindow and, when the dialog is AfxGetApp()'s
//                              m_pMainWnd, the main window with SetMainWindowHandle; then
//                              sends WM_INITDIALOG to WindowProc before the window is first
//                              shown, and on a nonzero answer gives the focus to the first
//                              tab stop that can take it. Every message for the dialog goes
//                              to its WindowProc; a click on a push button arrives as
//                              WM_COMMAND with BN_CLICKED, the close box as IDCANCEL.
//                              False when there is no such template or a window exists.
//   DoModal()                - creates the window, shows it and runs a loop that serves
//                              queued calls and requested stops until EndDialog or until the
//                              window is destroyed; then destroys it and answers the code
//                              given to EndDialog, or -1 when the window could not be made.
//   Create()                 - creates the window and shows it once the caller's loop runs,
//                              without a loop of its own; FALSE when it could not be made.
//   DestroyWindow()          - forgets the main window (ForgetMainWindow) and releases the
//                              handles of the dialog and its controls (RemoveChildWindow,
//                              ReleaseWindowHandle) before their native windows go, so a call
//                              waiting on another thread completes with 0. Nothing without a
//                              window.
//   EndDialog(result)        - records `result` and hides the window, which ends DoModal's
//                              loop; the window itself goes with DestroyWindow.
//   MapDialogRect(rect)      - converts dialog units of the dialog's font to pixels. Before
//                              the window exists, the Qt and headless backends convert with
//                              the template's font and the Win32 backend leaves the
//                              rectangle as it is.

// CPaintDC members (icon.h), 2:
//   CPaintDC(window)         - begins painting `window` inside its WM_PAINT; elsewhere (or
//                              where nothing is ever drawn) m_hDC stays null and drawing
//                              through it does nothing.
//   ~CPaintDC()              - ends the painting begun by the constructor.

// UiPlatform members (ui_platform.h), 5:
//   UiPlatform(argc, argv, chatter) - starts the windowing system, marks the calling thread
//                              as the user-interface thread (SetUiThread) and installs a wake
//                              hook (SetUiWakeHook) on which the loop, whichever is running,
//                              calls DrainUiCalls and acts on a requested stop: the open boxes
//                              go first, then the main window as its close box does, once per
//                              main window. A stop requested before it wakes the loop at once.
//                              UiChatter::Silenced drops the windowing system's diagnostics.
//   ~UiPlatform()            - removes the wake hook, runs the calls still queued and drops
//                              the idle actions that no loop will run.
//   ProcessPendingEvents(), WaitForEvents(ms), PostIdle(action, context) - as ui_platform.h
//                              promises; each pass also runs the queued calls.

// Free functions, 7: DeliverWindowMessage, CreateBackendIcon, DestroyBackendIcon and
// ShowPlatformMessageBox, declared below, and:
//   GetFocus() (window.h)    - the window of ours with the keyboard focus; null when there is
//                              none or off the user-interface thread.
//   GetSystemMetrics(index) (icon.h) - SM_CXICON and SM_CYICON in pixels.
//   DrawIcon(dc, x, y, icon) (icon.h) - draws the icon at the SM_CXICON size with its top left
//                              corner at x, y; FALSE when nothing was drawn (an empty context
//                              or no icon).

// Delivers a message to a live window and answers for it: the CWnd that owns the window
// (a dialog) gets it through WindowProc, a control without one gets its kind's standard
// behaviour; 0 for a window that is gone. User-interface thread only.
LRESULT DeliverWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Makes the backend's icon from the bytes of an icon file (.ico); null when the bytes are
// no icon the backend can show. The bytes outlive the icon. DestroyBackendIcon frees one
// made here.
HICON CreateBackendIcon(std::span<const unsigned char> bytes);
void DestroyBackendIcon(HICON icon);

// Shows a modal box of the windowing system with `title`, `text` and the icon that `type`
// names (MB_ICONERROR, MB_ICONINFORMATION), and returns the button chosen (IDOK) once it is
// dismissed; where nothing can be shown, answers IDOK at once. The loop it runs keeps
// serving queued calls. Called by AfxMessageBox (platform/ui/message_box.h) on the
// user-interface thread when no handler is installed.
int ShowPlatformMessageBox(const CString& title, const CString& text, UINT type);

// ---------------------------------------------------------------------------------------
// Kept by the shared code, for the backends to call.
// ---------------------------------------------------------------------------------------
//
// Besides the functions below: the user-interface thread, its queue, the liveness of
// handles and the main window's record (SetUiThread, SetUiWakeHook, DrainUiCalls,
// CallOnUiThread, AllocateWindowHandle, ReleaseWindowHandle, MainWindowHandle,
// SetMainWindowHandle, ForgetMainWindow) in platform/core/ui_thread.h; the state and
// message rules of the edit and progress controls in platform/ui/control_state.h and
// platform/ui/control_messages.h; the dialog templates in platform/process/resource.h; the
// reading of icon files in platform/ui/icon_file.h; requested stops in
// platform/process/stop_signals.h.

// Records that `child` is the control `id` of `parent`, so that GetDlgItem finds it from
// any thread; the first child recorded with an id is the one found. RemoveChildWindow
// forgets it again, if it is still the one recorded.
void AddChildWindow(HWND parent, int id, HWND child);
void RemoveChildWindow(HWND parent, int id, HWND child);

// The child of `parent` with the control id `id`, or null. Any thread.
HWND FindChildWindow(HWND parent, int id);

