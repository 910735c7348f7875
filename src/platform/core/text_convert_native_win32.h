// Windows side of the code-page conversions: the system's calls behind plain standard
// types, so that text_convert_win32.cpp, which implements our contract, never sees
// <windows.h> (text_convert_native_win32.cpp alone includes it).
#pragma once

#include <cstdint>

namespace tarvello_win32 {

// The system's ANSI code page.
[[nodiscard]] unsigned SystemAnsiCodePage();

// The system's MultiByteToWideChar and WideCharToMultiByte, with its conventions: a
// `destLength` of 0 asks for the size; 0 is a failure. `usedDefault` may be null.
[[nodiscard]] int SystemToWide(unsigned codePage, std::uint32_t flags, const char* source, int sourceLength,
                               char16_t* dest, int destLength);
[[nodiscard]] int SystemToNarrow(unsigned codePage, std::uint32_t flags, const char16_t* source, int sourceLength,
                                 char* dest, int destLength, const char* defaultChar, bool* usedDefault);

// The most bytes one character of `codePage` takes (1 for a single-byte code page, 2 for a
// double-byte one); 0 when the system does not know the code page.
[[nodiscard]] int MaxCharacterBytes(unsigned codePage);

// Whether `byte` starts a two-byte character of the double-byte `codePage`.
[[nodiscard]] bool IsLeadByte(unsigned codePage, unsigned char byte);

}  // namespace tarvello_win32
