// Dialog templates as data: the dialog's frame and font, and its controls in tab order.
// Coordinates and sizes are in dialog units of the dialog's font.
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"

enum class ControlKind { PushButton, Edit, GroupBox, ProgressBar, StaticText };

struct DialogControlTemplate {
  int id;
  ControlKind kind;
  const char16_t* text;
  short x, y, cx, cy;
  DWORD style;  // WS_CHILD and WS_VISIBLE included
};

struct DialogTemplate {
  UINT id;
  short x, y, cx, cy;
  const char16_t* caption;
  const char16_t* fontFace;
  int pointSize;
  int fontWeight;
  bool italic;
  int charset;
  DWORD style;
  DWORD exStyle;
  const DialogControlTemplate* controls;
  std::size_t controlCount;
};
