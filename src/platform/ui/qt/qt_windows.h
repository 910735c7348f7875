// The Qt side of windows: which widget a handle names and how a handle's messages are
// answered. Only the platform's Qt files and tests include this header.
#pragma once

#include <QtWidgets/QWidget>

#include "platform/ui/dialog_template.h"
#include "platform/core/win_types.h"

class CWnd;
class CDialog;

namespace tarvello_qt {

enum class WindowKind { Dialog, PushButton, Edit, GroupBox, ProgressBar, StaticText };

// Registers `widget` under a new handle. `owner` is the object whose WindowProc answers the
// handle's messages (the dialog object), or null for a control that answers by its kind.
HWND RegisterWindow(QWidget* widget, WindowKind kind, HWND parent, int id, CWnd* owner);

// Releases the handles of `window` and of every child registered under it. Calls waiting
// for them complete with 0. The widgets themselves are not deleted.
void UnregisterWindowTree(HWND window);

// The widget a live handle names, or null. User-interface thread only.
QWidget* WidgetForHandle(HWND window);
// The handle of a registered widget, or null.
HWND HandleForWidget(const QWidget* widget);
int ControlId(HWND window);

// Delivers a message on the user-interface thread: to the owner's WindowProc when there is
// one, else to the standard behaviour of the window's kind.
LRESULT DeliverMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The standard behaviour of a window's kind for a message.
LRESULT StandardWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Creates the widget for one template control as a child of `parent`.
QWidget* CreateControl(const DialogControlTemplate& control, QWidget* parent);

// Places and sizes. The coordinates of our window calls (GetWindowRect, GetClientRect,
// ScreenToClient, MoveWindow, MapDialogRect, the icon's size and place) are device pixels,
// as a program sees them that does its own scaling for the screen: dialog units grow with
// the screen's scale and a pixel offset stays that many pixels. Qt places widgets in
// logical pixels, device pixels divided by the window's device pixel ratio; at a ratio of
// 1 the two are the same. Device screen coordinates are logical screen coordinates times
// the ratio.

// The device pixel ratio of the window that `widget` shows in; before it is shown, the
// ratio Qt gives the application's screens.
qreal PixelRatio(const QWidget* widget);
// The device pixel ratio of the primary screen, the system's scale (1 without a screen).
qreal SystemPixelRatio();

// Whole pixels one way and the other, to the nearest, halves away from zero.
int ToDevicePixels(int logical, qreal ratio);
int ToLogicalPixels(int device, qreal ratio);

// Puts the registered window at `place`, device pixels in its parent's client area (for a
// top-level window, its client area on the screen). The widget goes to the nearest logical
// rectangle, edge by edge; reading the window's place back answers `place` exactly, its
// position as long as the widget keeps that logical position and its size as long as it
// keeps that logical size. Qt's own moves (centring, the user dragging the window) are
// read back from the logical place.
void PlaceWindow(HWND window, const RECT& place);
// Gives the registered top-level window the fixed client size `width` x `height` in device
// pixels, its position left as it is; read back as PlaceWindow's size.
void FixWindowSize(HWND window, int width, int height);

}  // namespace tarvello_qt
