// The main dialog's template in the system's in-memory form, as the window program builds it
// from the template data, for tests that include <windows.h> and so cannot include the
// application's headers.
#pragma once

#include <cstdint>
#include <vector>

// The words of the extended dialog template that the window program gives the system.
std::vector<std::uint16_t> MainDialogTemplateInMemory();
