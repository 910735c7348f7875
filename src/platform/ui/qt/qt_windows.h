// The Qt side of windows: which widget a handle names, and the places of widgets in device
// pixels. Only the platform's Qt files and tests include this header.
#pragma once

#include <QtWidgets/QWidget>

#include "platform/core/win_types.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/window_table.h"

namespace tarvello_qt {

// Where PlaceWindow last put a window: the device rectangle asked for and the logical
// rectangle that stood for it at `ratio`. A ratio of 0: never placed.
struct DevicePlace {
  RECT device{};
  QRect logical;
  qreal ratio = 0;
};

}  // namespace tarvello_qt

// The native state of a window: its widget (owned by its dialog's widget, or for a dialog
// by the dialog's BackendDialog) and where the program last placed it.
struct BackendWindow {
  QWidget* widget = nullptr;
  tarvello_qt::DevicePlace place;
};

namespace tarvello_qt {

// The native state of a window shown by `widget`.
BackendWindowPtr MakeWindow(QWidget* widget);

// The widget a live handle names, or null. User-interface thread only.
QWidget* WidgetForHandle(HWND window);
// The handle of a registered widget, or null.
HWND HandleForWidget(const QWidget* widget);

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

// Puts the window at `place`, device pixels in its parent's client area (for a
// top-level window, its client area on the screen). The widget goes to the nearest logical
// rectangle, edge by edge; reading the window's place back answers `place` exactly, its
// position as long as the widget keeps that logical position and its size as long as it
// keeps that logical size. Qt's own moves (centring, the user dragging the window) are
// read back from the logical place.
void PlaceWindow(BackendWindow& window, const RECT& place);
// Gives the top-level window the fixed client size `width` x `height` in device
// pixels, its position left as it is; read back as PlaceWindow's size.
void FixWindowSize(BackendWindow& window, int width, int height);

}  // namespace tarvello_qt
