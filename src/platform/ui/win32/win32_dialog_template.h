// Our dialog templates as the system's in-memory form: the words of an extended dialog
// template (DLGTEMPLATEEX) and its items, with the same dialog units, font, styles, ids
// and texts as the template data, so that the system's dialog manager lays the window out
// as the template says.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/dialog_template.h"

namespace tarvello_win32 {

std::vector<std::uint16_t> BuildDialogTemplate(const DialogTemplate& t);

}  // namespace tarvello_win32
