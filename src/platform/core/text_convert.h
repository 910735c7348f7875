// Code-page conversions. The ANSI code page (CP_ACP) is UTF-8 on POSIX; on Windows it is the
// system's own (1252 on a Western system, 950 on a Traditional Chinese one, ...).
#pragma once

#include <string>
#include <string_view>

#include "platform/core/win_types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

// The number of the ANSI code page: CP_UTF8 on POSIX, the system's on Windows.
UINT GetACP();

// Converts `sourceLength` bytes of `source` (or, with -1, the bytes up to and including its
// zero byte) from `codePage` to UTF-16. With `destLength` 0 it returns the number of units
// needed and writes nothing; otherwise it writes at most `destLength` units and returns the
// number written, or 0 when they do not fit. Malformed sequences become a replacement
// character (U+FFFD in UTF-8). On POSIX only CP_ACP and CP_UTF8 are known (0 for any other
// code page); on Windows every code page of the system is, through the system's tables.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* source, int sourceLength,
                        char16_t* dest, int destLength);

// The reverse conversion, with the same conventions for lengths and results. A character
// that the code page cannot hold becomes `defaultChar` (null: the code page's own, "?"),
// and then `usedDefault`, when given, is set; UTF-8 holds every character.
int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* source, int sourceLength,
                        char* dest, int destLength, const char* defaultChar, BOOL* usedDefault);

// The length of the longest start of the `length` bytes of `text` that ends with a whole
// character of `codePage` (CP_ACP or CP_UTF8 on every system): a character that the end of
// the text cuts in two is left out, so that text cut to a size can be cut there. Bytes
// that are no character at all count as one character each.
int WholeCharactersLength(UINT codePage, const char* text, int length);

// Whole-text conversions. Malformed input becomes U+FFFD; a lone surrogate becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// WholeCharactersLength for UTF-8: a sequence that the end of `text` cuts short is left out.
int WholeUtf8CharactersLength(std::string_view text);

// Appends the UTF-16 or UTF-8 form of one code point (at most U+10FFFF, not a surrogate).
void AppendUtf16(std::u16string* out, char32_t codePoint);
void AppendUtf8(std::string* out, char32_t codePoint);

// ASCII's letters in lower case, every other byte as it is: for the parts of protocols
// (URL schemes, host names, header names) that ignore the case of ASCII letters alone.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}
