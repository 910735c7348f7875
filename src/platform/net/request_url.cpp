// The request URL of the download service (see request_url.h).
#include "platform/net/request_url.h"

#include "platform/core/text_convert.h"
#include "platform/net/url_download.h"

namespace download {
namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// host[:port], IPv6 literals in brackets included; nothing that could carry a user name,
// a second authority or the start of a path, query or fragment.
bool IsAuthorityChar(char16_t c) {
  return c < 0x80 && (IsUnreserved(static_cast<unsigned char>(c)) || c == u':' || c == u'[' || c == u']');
}

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// False for a lone surrogate: it has no UTF-8 form, and two different names would
// otherwise end up as the same request.
bool IsValidUtf16(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace

HRESULT BuildRequestUrl(std::u16string_view url, std::string* request) {
  size_t schemeEnd = url.find(u"://");
  if (schemeEnd == std::u16string_view::npos) return INET_E_INVALID_URL;
  std::string scheme;
  for (char16_t c : url.substr(0, schemeEnd)) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c > 0x7F) return INET_E_INVALID_URL;
    scheme.push_back(static_cast<char>(c));
  }
  if (scheme != "http" && scheme != "https") return INET_E_INVALID_URL;

  std::u16string_view rest = url.substr(schemeEnd + 3);
  size_t pathStart = rest.find(u'/');
  std::u16string_view authority = rest.substr(0, pathStart);
  if (authority.empty()) return INET_E_INVALID_URL;
  std::string out = scheme + "://";
  for (char16_t c : authority) {
    if (!IsAuthorityChar(c)) return INET_E_INVALID_URL;
    out.push_back(static_cast<char>(c));
  }

  std::u16string_view path =
      pathStart == std::u16string_view::npos ? std::u16string_view() : rest.substr(pathStart);
  if (!IsValidUtf16(path)) return INET_E_INVALID_URL;
  std::u16string joined(1, u'/');
  for (char16_t c : path) {
    if (!IsSeparator(c)) {
      joined.push_back(c);
    } else if (joined.back() != u'/') {
      joined.push_back(u'/');
    }
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char byte : Utf16ToUtf8(joined)) {
    auto c = static_cast<unsigned char>(byte);
    if (IsUnreserved(c) || c == '/') {
      out.push_back(byte);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  *request = std::move(out);
  return S_OK;
}

}  // namespace download
