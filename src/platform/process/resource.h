// The application's resource module: dialog templates and icons, looked up by id.
#pragma once

#include <cstddef>
#include <span>

#include "platform/ui/dialog_template.h"
#include "platform/core/win_types.h"

struct ResourceModule {
  const DialogTemplate* (*findDialog)(UINT id);
  // The bytes of an icon file (.ico) for this icon id; empty when there is none.
  std::span<const unsigned char> (*findIcon)(UINT id);
};

// The module that LoadIconW and dialog templates are read from. An HINSTANCE is a pointer
// to a ResourceModule.
void AfxSetResourceHandle(const ResourceModule* module);
HINSTANCE AfxGetResourceHandle();
HINSTANCE AfxGetInstanceHandle();

const DialogTemplate* FindDialogTemplate(UINT id);

// Resource ids are passed as text pointers that hold a number, as on Windows.
inline const char16_t* MAKEINTRESOURCEW(UINT id) {
  return reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(id));
}
