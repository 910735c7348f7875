// The headless side of windows: the native state of a window is plain data, holding what a
// window of each kind keeps (its text, state and place). Only the headless backend's files
// include this header.
#pragma once

#include <string>

#include "platform/core/win_types.h"
#include "platform/ui/headless/headless_controls.h"
#include "platform/ui/window_table.h"

struct BackendWindow {
  // In pixels, relative to the parent's client area (to the screen for a dialog). Nothing
  // is drawn, so a dialog has no frame: its client area is the whole rectangle.
  RECT rect;
  bool visible = false;
  bool enabled = true;
  bool minimized = false;
  // A push button's, a group box's or a label's text, or a dialog's caption; the edit
  // control holds its text itself and a progress bar has none.
  std::u16string text;
  tarvello_headless::EditControl edit;
};

namespace tarvello_headless {

// The native state of a window of a template, as `state` says.
BackendWindowPtr MakeWindow(BackendWindow state);

}  // namespace tarvello_headless
