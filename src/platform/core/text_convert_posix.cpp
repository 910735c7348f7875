// The code-page conversions on POSIX, where the ANSI code page is UTF-8.
#include "platform/core/text_convert.h"

#include <cstring>

UINT GetACP() { return CP_UTF8; }

int MultiByteToWideChar(UINT codePage, DWORD /*flags*/, const char* source, int sourceLength,
                        char16_t* dest, int destLength) {
  if (source == nullptr || (codePage != CP_ACP && codePage != CP_UTF8) || destLength < 0)
    return 0;
  // A length of -1 takes the terminating zero byte too, so the result ends in a u'\0' unit: "ab"
  // with -1 gives 3 units.
  size_t length = sourceLength < 0 ? std::strlen(source) + 1 : static_cast<size_t>(sourceLength);
  std::u16string wide = Utf8ToUtf16(std::string_view(source, length));
  // This is the size query: the whole text is converted anyway, only its length is returned and
  // dest is not touched.
  if (destLength == 0) return static_cast<int>(wide.size());
  // All or nothing: a buffer one unit too small gets no bytes written, and the result is 0.
  if (dest == nullptr || wide.size() > static_cast<size_t>(destLength)) return 0;
  std::memcpy(dest, wide.data(), wide.size() * sizeof(char16_t));
  return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, const char16_t* source, int sourceLength,
                        char* dest, int destLength, const char* /*defaultChar*/,
                        BOOL* usedDefault) {
  // Cleared first and never set, because UTF-8 holds every character; defaultChar is ignored for
  // the same reason.
  if (usedDefault != nullptr) *usedDefault = FALSE;
  if (source == nullptr || (codePage != CP_ACP && codePage != CP_UTF8) || destLength < 0)
    return 0;
  size_t length = sourceLength < 0 ? std::char_traits<char16_t>::length(source) + 1
                                   : static_cast<size_t>(sourceLength);
  std::string narrow = Utf16ToUtf8(std::u16string_view(source, length));
  if (destLength == 0) return static_cast<int>(narrow.size());
  if (dest == nullptr || narrow.size() > static_cast<size_t>(destLength)) return 0;
  std::memcpy(dest, narrow.data(), narrow.size());
  return static_cast<int>(narrow.size());
}

int WholeCharactersLength(UINT codePage, const char* text, int length) {
  if (text == nullptr || length <= 0) return 0;
  // Any other code page is not known here, so every byte counts as whole and the length comes back
  // unchanged.
  if (codePage != CP_ACP && codePage != CP_UTF8) return length;
  return WholeUtf8CharactersLength(std::string_view(text, static_cast<size_t>(length)));
}
