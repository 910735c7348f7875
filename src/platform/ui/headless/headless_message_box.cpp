#include "platform/core/cstring.h"
#include "platform/core/win_types.h"
#include "platform/ui/window_backend.h"

// The default box without a display: nothing can be shown, so it is taken as dismissed
// with its one button at once. The headless runner and the tests install handlers of
// their own that show the text where they want it.
int ShowPlatformMessageBox(const CString& /*title*/, const CString& /*text*/, UINT /*type*/) { return IDOK; }
