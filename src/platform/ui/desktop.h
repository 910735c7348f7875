// What the window program asks of the desktop before its window opens: whether there is a
// display to open it on, and the card's folder when the user is to choose it. Each window
// backend that shows windows defines both (qt/qt_desktop.cpp, win32/win32_native_desktop.cpp).
// (Plain standard types only: the Windows side includes the system's headers.)
#pragma once

#include <string>

// Whether a window can be shown. Asked before the windowing system is brought up, since on
// Linux Qt ends the process (SIGABRT) when it finds no display. On Linux: true when
// QT_QPA_PLATFORM names a platform that needs no display server (offscreen, vnc, eglfs,
// ...), else when the X display named by DISPLAY or the Wayland compositor named by
// WAYLAND_DISPLAY accepts a connection (an X display on another computer is taken as
// there). Always true on Windows.
[[nodiscard]] bool DisplayAvailable();

enum class FolderChoice {
  Entered,    // the chosen folder is the current directory now
  Cancelled,  // the user closed the chooser without choosing
  Refused     // the chosen folder could not be entered; the current directory is unchanged
};

// Shows the system's folder chooser, titled `title`, opening at ChooserStartFolder(), and
// makes the chosen folder the current directory. Needs the windowing system (a UiPlatform)
// and runs on its thread.
[[nodiscard]] FolderChoice ChooseCurrentFolder(const std::u16string& title);

// Where the chooser opens: on Linux where removable media are mounted for this user,
// `root` + /media/USER, else `root` + /run/media/USER, when it is a folder, else the home
// folder; `root` is empty but for tests. Empty on Windows, where the chooser opens at the
// system's own place (the computer's drives).
std::u16string ChooserStartFolder(const std::u16string& root = {});
