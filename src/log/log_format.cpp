#include "log/log_format.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Appends bytes to the line, never beyond its text capacity.
class LineWriter {
 public:
  explicit LineWriter(char (&line)[kLogLineSize]) : line_(line) {}

  bool Full() const { return length_ >= kCapacity; }
  int Length() const { return length_; }

  void Put(char byte) {
    if (!Full()) line_[length_++] = byte;
  }
  void Put(const char* text) {
    for (; *text != '\0' && !Full(); ++text) Put(*text);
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
};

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
  const int whole = static_cast<int>(value);  // truncates; 0 for values below 1
  // The product is rounded to the nearest double, which can carry a value just below a
  // whole number (0.3 is 0.29999...) up onto it; the exact product's error, from fma,
  // tells that case apart so that the digits are cut, never rounded. The difference
  // value - whole is exact.
  const double part = value - whole;
  const double scaled = part * 10000.0;
  int fraction = static_cast<int>(scaled);  // 0..9999
  if (scaled == fraction && fraction > 0 && std::fma(part, 10000.0, -scaled) < 0.0) --fraction;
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
  for (const char* p = format; *p != '\0' && !out.Full(); ++p) {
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
  return out.Length();
}
