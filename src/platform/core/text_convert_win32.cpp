// The code-page conversions on Windows: every code page, the ANSI one included, is the
// system's, so that the log's 8-bit text reads as the system's own programs read it.
#include <string_view>

#include "platform/core/text_convert.h"
#include "platform/core/text_convert_native_win32.h"

namespace {

// CP_ACP named by its number, so that UTF-8 is known whichever way it is asked for.
UINT Resolved(UINT codePage) { return codePage == CP_ACP ? tarvello_win32::SystemAnsiCodePage() : codePage; }

}  // namespace

UINT GetACP() { return tarvello_win32::SystemAnsiCodePage(); }

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* source, int sourceLength, char16_t* dest,
                        int destLength) {
  if (source == nullptr || destLength < 0 || sourceLength == 0) return 0;
  const int needed = tarvello_win32::SystemToWide(codePage, flags, source, sourceLength, nullptr, 0);
  if (destLength == 0 || needed <= 0) return needed;
  // The system writes what fits before it fails; the contract is to write nothing then.
  if (dest == nullptr || needed > destLength) return 0;
  return tarvello_win32::SystemToWide(codePage, flags, source, sourceLength, dest, destLength);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* source, int sourceLength, char* dest,
                        int destLength, const char* defaultChar, BOOL* usedDefault) {
  if (usedDefault != nullptr) *usedDefault = FALSE;
  if (source == nullptr || destLength < 0 || sourceLength == 0) return 0;
  const int needed =
      tarvello_win32::SystemToNarrow(codePage, flags, source, sourceLength, nullptr, 0, defaultChar, nullptr);
  if (needed <= 0 || (destLength != 0 && (dest == nullptr || needed > destLength))) return 0;
  bool used = false;
  const int written = tarvello_win32::SystemToNarrow(codePage, flags, source, sourceLength, dest, destLength,
                                                     defaultChar, &used);
  if (usedDefault != nullptr) *usedDefault = used ? TRUE : FALSE;
  return written;
}

int WholeCharactersLength(UINT codePage, const char* text, int length) {
  if (text == nullptr || length <= 0) return 0;
  const UINT page = Resolved(codePage);
  if (page == CP_UTF8) return WholeUtf8CharactersLength(std::string_view(text, static_cast<size_t>(length)));
  // The ANSI code pages are single-byte or double-byte; in a double-byte one only a walk
  // from the start tells a lead byte from a trailing one.
  if (tarvello_win32::MaxCharacterBytes(page) != 2) return length;
  int i = 0;
  while (i < length) {
    const int size = tarvello_win32::IsLeadByte(page, static_cast<unsigned char>(text[i])) ? 2 : 1;
    if (i + size > length) return i;
    i += size;
  }
  return length;
}
