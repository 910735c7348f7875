// The system calls of the native Windows window backend, in plain standard types, so that
// the files implementing our window contracts never meet <windows.h>: those include our
// headers and this one; win32_native*.cpp include <windows.h> and this one alone. Native
// handles travel as void*. Message numbers, styles and command ids have the same values on
// both sides. Every call here runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarvello_win32 {

using NativeWindow = void*;
using NativeIcon = void*;
using NativeDc = void*;

struct NativeRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

struct NativePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// System message numbers that our win_types.h has no name for.
constexpr unsigned kActivateMessage = 0x0006;    // WM_ACTIVATE
constexpr unsigned kSetFocusMessage = 0x0007;    // WM_SETFOCUS
constexpr unsigned kNcDestroyMessage = 0x0082;   // WM_NCDESTROY
constexpr unsigned kSetLimitTextMessage = 0x00C5;  // EM_SETLIMITTEXT

// The native dialog's messages that our layer answers. OnMessage returns true when it took
// the message, with the answer in *result; false leaves it to the system's dialog handling.
class DialogSink {
 public:
  virtual bool OnMessage(NativeWindow dialog, unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                         std::intptr_t* result) = 0;

 protected:
  ~DialogSink() = default;
};

// Start-up: registers the common controls' classes (the progress bar's among them).
bool InitCommonControls();

// Makes a modeless dialog from an in-memory extended dialog template (the words of a
// DLGTEMPLATEEX and its items) owned by `owner` (or none). The sink receives the dialog's
// messages from WM_INITDIALOG on, which it is sent before this returns. Null on failure.
NativeWindow CreateDialogFromTemplate(const std::vector<std::uint16_t>& words, NativeWindow owner, DialogSink* sink);
void DestroyNativeWindow(NativeWindow window);
NativeWindow NativeDialogItem(NativeWindow dialog, int id);
// Dialog units of the dialog's font to pixels, in place.
void NativeMapDialogRect(NativeWindow dialog, NativeRect* rect);
// The id of a dialog's control (GetDlgCtrlID).
int NativeControlId(NativeWindow window);
// The native children of a window, in the system's order (their tab order for a dialog).
std::vector<NativeWindow> NativeChildren(NativeWindow parent);

std::intptr_t SendNativeMessage(NativeWindow window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
std::u16string NativeWindowText(NativeWindow window);
void SetNativeWindowText(NativeWindow window, const char16_t* text);

NativeRect NativeWindowRect(NativeWindow window);
NativeRect NativeClientRect(NativeWindow window);
NativePoint NativeScreenToClient(NativeWindow window, NativePoint point);
void NativeMoveWindow(NativeWindow window, int x, int y, int width, int height, bool repaint);
// ShowWindow with the command's value; true when the window was visible before.
bool NativeShowWindow(NativeWindow window, int command);
// EnableWindow; true when the window was disabled before.
bool NativeEnableWindow(NativeWindow window, bool enable);
bool NativeIsEnabled(NativeWindow window);
// The window's own WS_VISIBLE flag, whatever its parent's.
bool NativeHasVisibleStyle(NativeWindow window);
bool NativeIsIconic(NativeWindow window);
void NativeSetFocus(NativeWindow window);
NativeWindow NativeFocus();
// Brings a top-level window to the front and makes it the active window.
void NativeActivate(NativeWindow window);
// Posts a message to the window, to be handled when the thread's loop next runs.
void PostNativeMessage(NativeWindow window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
// Whether the window shows on the screen: its own state and its parents' (IsWindowVisible).
bool NativeIsShown(NativeWindow window);
// The window's rectangle in its parent's client area; on the screen for a top-level one.
NativeRect NativePlaceInParent(NativeWindow window);

// The user-interface loop. `onWake` runs, on the user-interface thread in whichever loop
// it runs (ours, a message box's), for every PostWake from any thread; it is made a
// message of a hidden window, since a message posted to the thread alone is dropped by the
// system's own modal loops.
bool StartWaker(void (*onWake)());
void StopWaker();
// Any thread.
void PostWake();

// What a key pressed in one of our dialogs does before the dialog's keyboard handling
// sees it; true when the filter took it. `target` is the window the key went to.
enum class Key { Enter, Escape };
using KeyFilter = bool (*)(NativeWindow dialog, NativeWindow target, Key key);
void SetKeyFilter(KeyFilter filter);
// Marks a native dialog as ours, for the loop's keyboard handling, until it is destroyed.
void AddDialog(NativeWindow dialog);
void RemoveDialog(NativeWindow dialog);

// Handles every message waiting for the thread; with `waitMilliseconds` > 0 (or -1 for no
// limit) it first waits that long for one to arrive, returning early when one does.
void PumpMessages(int waitMilliseconds);

// Ends every message box that the user-interface thread shows, as its OK button does, and
// returns how many there were.
int CloseMessageBoxes();

// Message boxes: MessageBoxW with the type's value, owned by `owner` (or none). The
// button chosen.
int ShowNativeMessageBox(NativeWindow owner, const std::u16string& title, const std::u16string& text, unsigned type);

// Icons: one native icon of the size that fits `width` x `height` best, made from the
// images of an icon file (the image's own bytes, as the file holds them). Null when none.
struct IconImageBytes {
  int width;
  int height;
  int bitCount;
  std::span<const unsigned char> bytes;
};
NativeIcon CreateNativeIcon(const std::vector<IconImageBytes>& images, int width, int height);
void DestroyNativeIcon(NativeIcon icon);
// GetSystemMetrics for the index, at the window's scale when a window is given.
int NativeSystemMetric(int index, NativeWindow window);
enum class IconSize { Big, Small };
int NativeIconSize(IconSize size, NativeWindow window);

// Painting: BeginPaint and EndPaint of one WM_PAINT.
NativeDc BeginNativePaint(NativeWindow window, void* paintStruct, std::size_t paintStructSize);
void EndNativePaint(NativeWindow window, void* paintStruct);
// Room for the system's PAINTSTRUCT.
constexpr std::size_t kPaintStructSize = 128;
bool DrawNativeIcon(NativeDc dc, int x, int y, NativeIcon icon, int size);

}  // namespace tarvello_win32
