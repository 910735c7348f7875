/*
 * Out-of-line members of the UTF-16 text value: searches turn npos into -1, every sub-string goes
 * through Mid's clamping, and Format works in UTF-8 and converts the result back, with the 8-bit
 * conversions handed to the shared UTF-8/UTF-16 routines.
 */
#include "platform/core/cstring.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/core/text_convert.h"

CString::CString(const char16_t* text) {
  if (text != nullptr) text_ = text;
}

// A null pointer or a length of zero or less leaves the text empty; otherwise exactly `length`
// units are copied, NULs included.
CString::CString(const char16_t* text, int length) {
  if (text != nullptr && length > 0) text_.assign(text, static_cast<size_t>(length));
}

int CString::Find(const char16_t* sub, int start) const {
  // A start past the end answers -1 before find runs; a start equal to the length is allowed,
  // where only an empty `sub` is found.
  if (sub == nullptr || start < 0 || start > GetLength()) return -1;
  size_t pos = text_.find(sub, static_cast<size_t>(start));
  return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(const CString& sub, int start) const {
  if (start < 0 || start > GetLength()) return -1;
  size_t pos = text_.find(sub.text_, static_cast<size_t>(start));
  return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(char16_t ch, int start) const {
  if (start < 0 || start > GetLength()) return -1;
  size_t pos = text_.find(ch, static_cast<size_t>(start));
  return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(char16_t ch) const {
  size_t pos = text_.rfind(ch);
  return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

CString CString::Mid(int start, int count) const {
  start = std::clamp(start, 0, GetLength());
  // Start is clamped first so that count is bounded by what is left: in a 5-unit text Mid(3, 10)
  // takes 2 units and Mid(-2, 3) starts at 0.
  count = std::clamp(count, 0, GetLength() - start);
  return CString(text_.substr(static_cast<size_t>(start), static_cast<size_t>(count)));
}

CString CString::Mid(int start) const { return Mid(start, GetLength()); }

CString CString::Left(int count) const { return Mid(0, count); }

CString CString::Right(int count) const {
  count = std::clamp(count, 0, GetLength());
  return Mid(GetLength() - count, count);
}

void CString::Format(const char16_t* format, ...) {
  std::string narrow = ToUtf8(format == nullptr ? u"" : format);
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // Measuring consumes `args`, so the writing pass below uses the copy made before it.
  int needed = std::vsnprintf(nullptr, 0, narrow.c_str(), args);
  va_end(args);
  if (needed < 0) {
    va_end(again);
    text_.clear();
    return;
  }
  // One byte more for the NUL that vsnprintf writes; the conversion back reads only `needed`
  // bytes.
  std::vector<char> out(static_cast<size_t>(needed) + 1);
  std::vsnprintf(out.data(), out.size(), narrow.c_str(), again);
  va_end(again);
  *this = FromUtf8(std::string_view(out.data(), static_cast<size_t>(needed)));
}

CString& CString::operator+=(const char16_t* other) {
  if (other != nullptr) text_ += other;
  return *this;
}

CString operator+(const CString& a, const char16_t* b) {
  CString result(a);
  result += b;
  return result;
}

CString operator+(const char16_t* a, const CString& b) {
  CString result(a);
  result += b;
  return result;
}

std::string ToUtf8(std::u16string_view text) { return Utf16ToUtf8(text); }

CString FromUtf8(std::string_view text) { return CString(Utf8ToUtf16(text)); }

CString FromLatin1(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char c : bytes) out += static_cast<char16_t>(static_cast<unsigned char>(c));
  return CString(std::move(out));
}
