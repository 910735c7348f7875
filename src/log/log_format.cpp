#include "log/log_format.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/core/text_convert.h"

namespace {

// Appends bytes to the line, never beyond its text capacity.
class LineWriter {
 public:
  explicit LineWriter(char (&line)[kLogLineSize]) : line_(line) {}

  bool Full() const { return length_ >= kCapacity; }
  // Whether a byte did not fit: the line holds only the start of its text.
  bool Overflowed() const { return overflowed_; }
  int Length() const { return length_; }

  void Put(char byte) {
    if (Full()) {
      overflowed_ = true;
      return;
    }
    line_[length_++] = byte;
  }
  void Put(const char* text) {
    for (; *text != '\0' && !overflowed_; ++text) Put(*text);
  }

  // Cuts an overflowed line after its last whole character that leaves room for
  // `lineEnd`, and ends it with `lineEnd`.
  void CutKeeping(std::string_view lineEnd) {
    const int room = kCapacity - static_cast<int>(lineEnd.size());
    const int kept = WholeCharactersLength(CP_ACP, line_, length_ < room ? length_ : room);
    std::memset(line_ + kept, 0, static_cast<size_t>(kLogLineSize - kept));
    if (!lineEnd.empty()) std::memcpy(line_ + kept, lineEnd.data(), lineEnd.size());
    length_ = kept + static_cast<int>(lineEnd.size());
  }

  // Digits of `magnitude` in `base` (8, 10 or 16), most significant first, no leading zeros.
  void PutDigits(uint32_t magnitude, uint32_t base) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char scratch[11];  // 32 bits need at most 11 octal digits
    int count = 0;
    do {
      scratch[count++] = kDigits[magnitude % base];
      magnitude /= base;
    } while (magnitude != 0);
    while (count > 0) Put(scratch[--count]);
  }

 private:
  static constexpr int kCapacity = kLogLineSize - 1;  // the last byte stays the terminator
  char (&line_)[kLogLineSize];
  int length_ = 0;
  bool overflowed_ = false;
};

// The line end that the format closes with: "\r\n", "\n" or none.
std::string_view LineEndOf(const char* format) {
  const std::string_view text(format);
  if (text.ends_with("\r\n")) return "\r\n";
  if (text.ends_with('\n')) return "\n";
  return {};
}

// %d, %o and %x: sign, base prefix, then the magnitude. The magnitude is taken in unsigned
// arithmetic so that INT_MIN prints in full instead of overflowing.
void PutInteger(LineWriter& out, int value, uint32_t base, const char* prefix) {
  uint32_t magnitude = static_cast<uint32_t>(value);
  if (value < 0) {
    out.Put('-');
    magnitude = 0u - magnitude;
  }
  out.Put(prefix);
  out.PutDigits(magnitude, base);
}

// %f: integer part and four truncated fraction digits. Values whose integer part does not
// fit an int32 are written as words, because converting them would be undefined behaviour.
void PutFixed(LineWriter& out, double value) {
  if (std::isnan(value)) {
    out.Put("nan");
    return;
  }
  if (value < 0.0) {  // negative zero is not below zero and gets no sign
    out.Put('-');
    value = -value;
  }
  if (value >= 2147483648.0) {  // infinity included
    out.Put("inf");
    return;
  }
  // The digits come from plain double arithmetic: the integer part truncated, then the
  // rest times 10000, truncated. The product is rounded to the nearest double before it
  // is cut, so a stored value a hair below a decimal one prints as that decimal where the
  // product lands on it (0.3 gives "0.3000") and below it where it does not (2.675 gives
  // "2.6749"). The rest is below 1, so the product stays below 10000: four digits.
  const int whole = static_cast<int>(value);  // truncates; 0 for values below 1
  const int fraction = static_cast<int>((value - whole) * 10000.0);
  out.PutDigits(static_cast<uint32_t>(whole), 10);
  out.Put('.');
  char digits[4];
  int rest = fraction;
  for (int i = 3; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  for (char digit : digits) out.Put(digit);
}

}  // namespace

int FormatLogLine(char (&line)[kLogLineSize], const char* format, va_list args) {
  std::memset(line, 0, sizeof line);
  LineWriter out(line);
  for (const char* p = format; *p != '\0' && !out.Overflowed(); ++p) {
    if (*p != '%') {
      out.Put(*p);
      continue;
    }
    ++p;  // the conversion byte
    switch (*p) {
      case '\0':
        return out.Length();  // a lone '%' ends the format; never step past the terminator
      case 'c':
        out.Put(static_cast<char>(static_cast<unsigned>(va_arg(args, int)) & 0xFFu));
        break;
      case 'd':
        PutInteger(out, va_arg(args, int), 10, "");
        break;
      case 'o':
        PutInteger(out, va_arg(args, int), 8, "0");
        break;
      case 'x':
        PutInteger(out, va_arg(args, int), 16, "0x");
        break;
      case 's': {
        const char* text = va_arg(args, const char*);
        out.Put(text != nullptr ? text : "(null)");
        break;
      }
      case 'f':
        PutFixed(out, va_arg(args, double));
        break;
      default:
        break;  // unknown conversion: writes nothing and takes no argument
    }
  }
  if (out.Overflowed()) out.CutKeeping(LineEndOf(format));
  return out.Length();
}
