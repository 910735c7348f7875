// Code-page conversions. The ANSI code page of this platform is UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

// Converts `sourceLength` bytes of `source` (or, with -1, the bytes up to and including its
// zero byte) from `codePage` to UTF-16. With `destLength` 0 it returns the number of units
// needed and writes nothing; otherwise it writes at most `destLength` units and returns the
// number written, or 0 when they do not fit. Malformed sequences become U+FFFD.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* source, int sourceLength,
                        char16_t* dest, int destLength);

// The reverse conversion, with the same conventions for lengths and results.
int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* source, int sourceLength,
                        char* dest, int destLength, const char* defaultChar, BOOL* usedDefault);

// Whole-text conversions. Malformed input becomes U+FFFD; a lone surrogate becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Appends the UTF-16 or UTF-8 form of one code point (at most U+10FFFF, not a surrogate).
void AppendUtf16(std::u16string* out, char32_t codePoint);
void AppendUtf8(std::string* out, char32_t codePoint);
