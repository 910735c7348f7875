// The Qt side of windows: which widget a handle names and how a handle's messages are
// answered. Only the platform's Qt files and tests include this header.
#pragma once

#include <QtWidgets/QWidget>

#include "platform/dialog_template.h"
#include "platform/win_types.h"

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

}  // namespace tarvello_qt
