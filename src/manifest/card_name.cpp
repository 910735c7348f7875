#include "manifest/card_name.h"

#include <array>

namespace {

// One letter as the card compares it: upper-cased over ISO 8859-1, the range manifest text
// is read in. U+00FF and U+00B5 have their capitals outside that range, and no other
// character of the range folds onto those capitals, so they stay as they are.
char16_t FoldedLetter(char16_t ch) {
  if (ch >= u'a' && ch <= u'z') return static_cast<char16_t>(ch - 0x20);
  if (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7) return static_cast<char16_t>(ch - 0x20);
  return ch;
}

bool SameLetters(std::u16string_view text, std::u16string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (FoldedLetter(text[i]) != upper[i]) return false;
  }
  return true;
}

bool IsDeviceDigit(char16_t ch) { return (ch >= u'1' && ch <= u'9') || ch == 0xB9 || ch == 0xB2 || ch == 0xB3; }

// Windows opens a device for such a name in any folder: it looks only at the text before
// the first dot, without the spaces at its end.
bool IsDeviceName(std::u16string_view name) {
  std::u16string_view stem = name.substr(0, name.find(u'.'));
  while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
  constexpr std::array<std::u16string_view, 4> kDevices = {u"CON", u"PRN", u"AUX", u"NUL"};
  for (std::u16string_view device : kDevices) {
    if (SameLetters(stem, device)) return true;
  }
  if (stem.size() != 4 || !IsDeviceDigit(stem[3])) return false;
  return SameLetters(stem.substr(0, 3), u"COM") || SameLetters(stem.substr(0, 3), u"LPT");
}

bool IsRefusedCharacter(char16_t ch) {
  constexpr std::u16string_view kReserved = u"<>:\"/\\|?*";
  return ch < 0x20 || kReserved.find(ch) != std::u16string_view::npos;
}

}  // namespace

bool IsHeldUnderItsOwnName(std::u16string_view name) { return CardNameFaultOf(name) == CardNameFault::kHeld; }

CardNameFault CardNameFaultOf(std::u16string_view name, char16_t* character) {
  if (name.empty()) return CardNameFault::kHeld;
  if (name.size() > kMaxCardNameLength) return CardNameFault::kTooLong;
  if (name == u"." || name == u"..") return CardNameFault::kDotName;
  if (name.back() == u'.' || name.back() == u' ') return CardNameFault::kTrailingDotOrSpace;
  for (char16_t ch : name) {
    if (!IsRefusedCharacter(ch)) continue;
    if (character != nullptr) *character = ch;
    return CardNameFault::kRefusedCharacter;
  }
  return IsDeviceName(name) ? CardNameFault::kDeviceName : CardNameFault::kHeld;
}

std::u16string CardPathKey(std::span<const CString> parts) {
  std::u16string key;
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::u16string& part = parts[k].str();
    const bool isName = k + 1 == parts.size();
    if (part.empty() && !isName) continue;
    for (char16_t ch : part) key += FoldedLetter(ch);
    if (!isName) key += u'\\';
  }
  return key;
}
