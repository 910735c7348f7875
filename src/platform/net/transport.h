// What each system's transport of the download service provides (url_download_posix.cpp on
// libcurl, url_download_win32.cpp on WinHTTP): the one call that the start of a download
// (download_start.cpp) hands over to. Internal to the platform layer.
#pragma once

#include <string>

#include "platform/core/win_types.h"
#include "platform/net/url_download.h"

class CardFile;

namespace download {

// Fetches `requestUrl` (as BuildRequestUrl made it), following redirects, and writes the
// final reply's body into `card`, created and still empty, sending progress to `callback`
// (may be null) and stopping when ShouldStop(owner) says so. Called by
// URLDownloadToCardFile, never while another download runs on the calling thread; any
// number of threads may call it at once, each with a connection of its own. S_OK once the
// whole body is in `card` (not yet committed); otherwise the failure code that
// URLDownloadToCardFile returns.
[[nodiscard]] HRESULT RunTransfer(const std::string& requestUrl, HWND owner, IBindStatusCallback* callback,
                                  CardFile* card);

}  // namespace download
