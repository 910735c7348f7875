// CString: the UTF-16 text value used everywhere in the application.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/win_types.h"

class CString {
 public:
  CString() = default;
  CString(const char16_t* text);  // NOLINT(google-explicit-constructor): text literals read as CString
  CString(const char16_t* text, int length);
  explicit CString(std::u16string text) : text_(std::move(text)) {}

  int GetLength() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }

  // Character at a 0-based position; the position must lie within the text.
  char16_t GetAt(int index) const { return text_[static_cast<size_t>(index)]; }
  char16_t operator[](int index) const { return GetAt(index); }

  // Position of the first occurrence at or after `start`, or -1. A text pointer ends at
  // its first NUL; a CString is looked for whole, NULs included, so a tag made from
  // outside input that holds a NUL never matches a shorter one.
  int Find(const char16_t* sub, int start = 0) const;
  int Find(const CString& sub, int start = 0) const;
  int Find(char16_t ch, int start = 0) const;
  // Position of the last occurrence of `ch`, or -1.
  int ReverseFind(char16_t ch) const;

  // Sub-strings; out-of-range arguments are clamped to the text, as the framework does.
  CString Mid(int start, int count) const;
  CString Mid(int start) const;
  CString Left(int count) const;
  CString Right(int count) const;

  // printf-style formatting of this text. Conversions take the C library's arguments:
  // numbers as usual, "%s" an 8-bit UTF-8 text.
  void Format(const char16_t* format, ...);

  const char16_t* GetString() const { return text_.c_str(); }
  operator const char16_t*() const { return text_.c_str(); }  // NOLINT(google-explicit-constructor)
  const std::u16string& str() const { return text_; }

  CString& operator+=(const CString& other) {
    text_ += other.text_;
    return *this;
  }
  CString& operator+=(const char16_t* other);
  CString& operator+=(char16_t ch) {
    text_ += ch;
    return *this;
  }

  friend CString operator+(const CString& a, const CString& b) { return CString(a.text_ + b.text_); }
  friend CString operator+(const CString& a, const char16_t* b);
  friend CString operator+(const char16_t* a, const CString& b);
  friend CString operator+(const CString& a, char16_t b) { return CString(a.text_ + b); }

  friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
  friend bool operator==(const CString& a, const char16_t* b) { return a.text_ == std::u16string_view(b); }

 private:
  std::u16string text_;
};

// Conversions between CString and 8-bit text for the platform's own use.
std::string ToUtf8(std::u16string_view text);
CString FromUtf8(std::string_view text);
// Each byte becomes the character of the same code (ISO 8859-1).
CString FromLatin1(std::string_view bytes);
