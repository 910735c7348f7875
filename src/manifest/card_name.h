// Names as the card holds them. The card is a FAT file system (exFAT on the larger cards)
// that Windows reads as well, and the tool itself runs on Windows too, so a name listed in a
// manifest must be one that both store exactly as it is written, and two listed paths must
// differ the way the card compares names; otherwise one listed file lands on another, or on
// a device, without any error to show it. The rules are the same on every system the tool
// runs on, so that a manifest is taken or refused alike everywhere.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/cstring.h"

// The most UTF-16 units a name may hold on a FAT card (long names) and on Windows.
constexpr std::size_t kMaxCardNameLength = 255;

// Whether `name`, one folder or file name without separators, is stored by a FAT card and
// by Windows under exactly this name, as an ordinary file or folder. It is not when it
//   - is longer than kMaxCardNameLength: neither can store it at all;
//   - ends in '.' or ' ' ("." and ".." included): both drop trailing dots and spaces, so
//     "a." and "a " are the file "a";
//   - holds a control character U+0000..U+001F, or one of < > : " / \ | ? *, which neither
//     stores in a name (DEL and U+0080..U+009F they do store);
//   - is a device name of Windows, in any letter case, alone or before an extension, with
//     or without spaces before the extension's dot: CON, PRN, AUX, NUL, COM1..COM9 and
//     LPT1..LPT9 (Windows counts the superscript digits U+00B9, U+00B2, U+00B3 as digits
//     there too), so "nul.bin", "LPT1.dat" and "Aux .txt" name devices.
// The empty text passes: it names nothing of its own (an empty folder of a path is no
// folder, and a path that ends in a separator names no file, which the card writer refuses).
[[nodiscard]] bool IsHeldUnderItsOwnName(std::u16string_view name);

// Which of the rules above a name breaks, the first in this order; kHeld when it breaks none.
enum class CardNameFault {
  kHeld,
  kTooLong,
  kDotName,             // "." or ".."
  kTrailingDotOrSpace,  // any other name ending in '.' or ' '
  kRefusedCharacter,    // a control character or one of < > : " / \ | ? *
  kDeviceName,
};

// The fault of `name`, as IsHeldUnderItsOwnName judges it; for kRefusedCharacter
// `*character` (when given) receives the first such character of the name.
[[nodiscard]] CardNameFault CardNameFaultOf(std::u16string_view name, char16_t* character = nullptr);

// The key under which the card finds the file whose path is `parts`: its folders, outermost
// first, then its name. Two paths name the same file on the card exactly when their keys
// are equal: letter case is folded as FAT's long names fold it (Windows compares them
// upper-cased; over ISO 8859-1 that joins A..Z with a..z and U+00C0..U+00DE with
// U+00E0..U+00FE, apart from the signs U+00D7 and U+00F7), and empty folders are dropped,
// since the card reads a run of separators as one. Meant for names that pass
// IsHeldUnderItsOwnName.
[[nodiscard]] std::u16string CardPathKey(std::span<const CString> parts);
