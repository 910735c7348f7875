// The request URL of the download service: the caller's text as it goes on the wire, the
// same on both systems. Internal to the platform layer.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/win_types.h"

namespace download {

// The URL as it goes on the wire: scheme (http or https, lower case) "://" authority, then
// the path with '\' read as '/', runs of separators as one and every byte outside the
// URL-safe set of its UTF-8 form percent-encoded. S_OK or INET_E_INVALID_URL, leaving
// `request` untouched.
[[nodiscard]] HRESULT BuildRequestUrl(std::u16string_view url, std::string* request);

}  // namespace download
