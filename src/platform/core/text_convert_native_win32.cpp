/*
 * Passes each code-page query straight to the Windows API and converts only at the boundary:
 * char16_t pointers are reinterpreted as wchar_t, which is 16-bit there, and BOOL results become
 * bool.
 */
#include "platform/core/text_convert_native_win32.h"

#include <windows.h>

namespace tarvello_win32 {

unsigned SystemAnsiCodePage() { return GetACP(); }

int SystemToWide(unsigned codePage, std::uint32_t flags, const char* source, int sourceLength, char16_t* dest,
                 int destLength) {
  // UTF-16 units are wchar_t on Windows.
  return MultiByteToWideChar(codePage, flags, source, sourceLength, reinterpret_cast<wchar_t*>(dest), destLength);
}

int SystemToNarrow(unsigned codePage, std::uint32_t flags, const char16_t* source, int sourceLength, char* dest,
                   int destLength, const char* defaultChar, bool* usedDefault) {
  // Starts false so that *usedDefault reads false whenever the system is not asked, which is for
  // UTF-8, for UTF-7 or for a null usedDefault.
  BOOL used = FALSE;
  // UTF-8 and UTF-7 hold every character: the system refuses a default character for them.
  const bool holdsAll = codePage == CP_UTF8 || codePage == CP_UTF7;
  const int result = WideCharToMultiByte(codePage, flags, reinterpret_cast<const wchar_t*>(source), sourceLength,
                                         dest, destLength, holdsAll ? nullptr : defaultChar,
                                         holdsAll || usedDefault == nullptr ? nullptr : &used);
  if (usedDefault != nullptr) *usedDefault = used != FALSE;
  return result;
}

int MaxCharacterBytes(unsigned codePage) {
  CPINFO info{};
  // A failed GetCPInfo, as for a code page the system lacks, gives 0 instead of a size.
  return GetCPInfo(codePage, &info) ? static_cast<int>(info.MaxCharSize) : 0;
}

bool IsLeadByte(unsigned codePage, unsigned char byte) { return IsDBCSLeadByteEx(codePage, byte) != FALSE; }

}  // namespace tarvello_win32
