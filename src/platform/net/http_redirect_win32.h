// Where a redirect leads, for the WinHTTP transport of the download service. That
// transport follows redirects itself rather than let the system do it, so that only http
// and https are followed and no Location is ever read as something else (the system's
// own following takes an "ftp://" or "file:" location for a path on the same server).
// Plain standard types, no system header. Internal to the platform layer.
#pragma once

#include <string>
#include <string_view>

namespace winhttp {

// The absolute URL that the Location value `location` of a reply to `base` names, as it
// goes on the wire. `base` is the absolute http or https URL the request was made for.
// A relative reference is resolved against it the standard way (a path relative to the
// base's folder, dot segments removed, a query of its own or none), the fragment is
// dropped and every byte that cannot stand in a URL (controls, space, bytes beyond ASCII,
// quotes and the like) is percent-encoded; '%' and everything else stay as the server
// wrote them. False, leaving `target` untouched, for an empty location, a scheme other
// than http or https, or an authority that is empty or holds anything but host[:port]
// (letters, digits and "-._~:[]": no user name).
[[nodiscard]] bool ResolveRedirect(std::string_view base, std::string_view location, std::string* target);

}  // namespace winhttp
