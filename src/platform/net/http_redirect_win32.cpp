// Resolving a redirect's location (see http_redirect_win32.h).
#include "platform/net/http_redirect_win32.h"

#include <optional>

#include "platform/core/text_convert.h"

namespace winhttp {
namespace {

bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// host[:port], IPv6 literals in brackets included, as the service accepts it in a URL of
// its own.
bool IsAuthorityChar(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == ':' || c == '[' ||
         c == ']';
}

// The bytes a URL may hold as they are: the unreserved ones, the delimiters and '%'.
bool MayStandInUrl(unsigned char c) {
  if (IsAlpha(static_cast<char>(c)) || IsDigit(static_cast<char>(c))) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':                                         // unreserved
    case ':': case '/': case '?': case '#': case '[': case ']': case '@':           // delimiters
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
    case ',': case ';': case '=':
    case '%':
      return true;
    default:
      return false;
  }
}

// A URL reference taken apart; a part that is absent differs from one that is empty.
struct Reference {
  std::optional<std::string> scheme;  // lower case
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
};

Reference Split(std::string_view text) {
  Reference reference;
  text = text.substr(0, text.find('#'));
  // A scheme is a letter, then letters, digits, '+', '-' or '.', up to a ':' that comes
  // before any '/', '?' (a ':' further on is part of a path or query).
  size_t colon = text.find(':');
  if (colon != std::string_view::npos && colon > 0 && IsAlpha(text[0]) &&
      text.substr(0, colon).find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") ==
          std::string_view::npos) {
    std::string scheme;
    for (char c : text.substr(0, colon)) scheme.push_back(AsciiLower(c));
    reference.scheme = std::move(scheme);
    text.remove_prefix(colon + 1);
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    size_t end = text.find_first_of("/?");
    reference.authority = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end);
  }
  size_t question = text.find('?');
  reference.path = text.substr(0, question);
  if (question != std::string_view::npos) reference.query = text.substr(question + 1);
  return reference;
}

// The path with its "." and ".." segments applied, as a browser or HTTP library does
// before it asks.
std::string WithoutDotSegments(std::string_view path) {
  std::string out;
  while (!path.empty()) {
    if (path.starts_with("../")) {
      path.remove_prefix(3);
    } else if (path.starts_with("./")) {
      path.remove_prefix(2);
    } else if (path.starts_with("/./")) {
      path.remove_prefix(2);
    } else if (path == "/.") {
      path = "/";
    } else if (path.starts_with("/../") || path == "/..") {
      path = path.size() == 3 ? std::string_view("/") : path.substr(3);
      size_t last = out.rfind('/');
      out.erase(last == std::string::npos ? 0 : last);
    } else if (path == "." || path == "..") {
      path = {};
    } else {
      size_t next = path.find('/', 1);
      out.append(path.substr(0, next));
      path = next == std::string_view::npos ? std::string_view() : path.substr(next);
    }
  }
  return out;
}

}  // namespace

bool ResolveRedirect(std::string_view base, std::string_view location, std::string* target) {
  while (!location.empty() && (location.front() == ' ' || location.front() == '\t')) location.remove_prefix(1);
  while (!location.empty() && (location.back() == ' ' || location.back() == '\t')) location.remove_suffix(1);
  if (location.empty()) return false;

  const Reference from = Split(base);
  const Reference to = Split(location);
  if (!from.scheme || !from.authority) return false;

  std::string scheme = to.scheme ? *to.scheme : *from.scheme;
  if (scheme != "http" && scheme != "https") return false;
  std::string_view authority;
  std::string path;
  std::optional<std::string_view> query = to.query;
  if (to.scheme || to.authority) {
    // "http:x" names no server of its own: there is no base to lend it one.
    if (!to.authority) return false;
    authority = *to.authority;
    path = WithoutDotSegments(to.path);
  } else {
    authority = *from.authority;
    if (to.path.empty()) {
      path = std::string(from.path);
      if (!query) query = from.query;
    } else if (to.path.front() == '/') {
      path = WithoutDotSegments(to.path);
    } else {
      std::string_view folder = from.path.substr(0, from.path.rfind('/') + 1);
      path = WithoutDotSegments(std::string(folder.empty() ? "/" : folder) + std::string(to.path));
    }
  }
  if (authority.empty()) return false;
  for (char c : authority) {
    if (!IsAuthorityChar(c)) return false;
  }
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');

  // Appended piece by piece: GCC 12 at -O2 sees an overlapping copy (-Wrestrict) in the
  // inlined `"?" + std::string` that is not there.
  std::string url = scheme;
  url.append("://").append(authority).append(path);
  if (query) url.append("?").append(*query);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char byte : url) {
    auto c = static_cast<unsigned char>(byte);
    if (MayStandInUrl(c)) {
      out.push_back(byte);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  *target = std::move(out);
  return true;
}

}  // namespace winhttp
