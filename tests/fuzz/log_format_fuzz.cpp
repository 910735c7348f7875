// Fuzz target: the log line formatter (FormatLogLine) with a format and arguments taken from
// the input.
//
// Input: the format is the bytes up to the first zero byte (all of them when there is
// none). The bytes after that zero give the arguments, in the order the format's
// conversions take them, each read from where the previous one stopped (missing bytes
// read as 0):
//   %c %d %o %x  an int: 4 bytes, little-endian;
//   %s           a 2-byte little-endian length L, then L bytes (fewer when the input ends
//                first); L = 0xFFFF passes a null pointer;
//   %f           one mode byte, then: mode even, 8 bytes that are the double's bits
//                (NaNs, infinities, subnormals, -0.0); mode odd, a 4-byte int n and the
//                double n / 10^((mode >> 1) % 10), the nearest double to a decimal, as a
//                program's own values mostly are.
// Arguments are passed with their exact types, so every call is well-defined. A format
// whose conversions would take more than kMaxArguments arguments is cut right after the
// last conversion that still gets one. The format and each text lie in heap blocks of
// exactly their size, terminator included, so a read past a terminator is an overrun.
//
// Checked beyond what the sanitizers catch: the line equals a reference built from the
// C library's snprintf (%d as "%d", %x as an optional '-' then "0x%x" of the magnitude,
// %o likewise with "0%o", %s as "%s" or "(null)", %c the low byte, %f in double
// arithmetic: the magnitude's integer part t and (magnitude - t) * 10000.0, each cut
// toward zero by std::trunc and printed by "%.0f", the second as four digits; "nan", and
// "inf" from 2^31 up), cut at 499 bytes; the count returned is the length of that text,
// zero bytes included; every byte after it, up to and including the last, is zero, though
// the line held other bytes before the call.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "log/log_format.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr int kMaxArguments = 6;
constexpr size_t kLineText = kLogLineSize - 1;
constexpr uint16_t kNullText = 0xFFFF;
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

enum class Kind { kInt, kText, kReal };

struct Argument {
  Kind kind = Kind::kInt;
  int integer = 0;
  double real = 0.0;
  const char* text = nullptr;
};

// Reads the argument bytes in order; past the end every byte reads as 0.
class ArgumentBytes {
 public:
  explicit ArgumentBytes(std::string_view bytes) : bytes_(bytes) {}

  uint64_t Unsigned(int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value |= uint64_t{Byte()} << (8 * i);
    return value;
  }
  std::string_view Take(size_t count) {
    const size_t taken = std::min(count, bytes_.size() - position_);
    const std::string_view part = bytes_.substr(position_, taken);
    position_ += taken;
    return part;
  }

 private:
  uint8_t Byte() { return position_ < bytes_.size() ? static_cast<uint8_t>(bytes_[position_++]) : 0; }

  std::string_view bytes_;
  size_t position_ = 0;
};

// What argument, if any, the byte after a '%' takes.
bool TakesArgument(char conversion, Kind* kind) {
  switch (conversion) {
    case 'c':
    case 'd':
    case 'o':
    case 'x':
      *kind = Kind::kInt;
      return true;
    case 's':
      *kind = Kind::kText;
      return true;
    case 'f':
      *kind = Kind::kReal;
      return true;
    default:
      return false;
  }
}

// An exact-size copy of `text` with its terminator.
std::unique_ptr<char[]> ExactCopy(std::string_view text) {
  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int needed = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  FUZZ_CHECK(needed >= 0);
  std::string text(static_cast<size_t>(needed) + 1, '\0');
  const int n = std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  FUZZ_CHECK(n == needed);
  text.resize(static_cast<size_t>(n));
  return text;
}

unsigned Magnitude(int value) { return value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value); }

std::string Reference(char conversion, const Argument& argument) {
  const int value = argument.integer;
  const std::string sign = value < 0 ? "-" : "";
  switch (conversion) {
    case 'c':
      return std::string(1, static_cast<char>(static_cast<unsigned>(value) & 0xFFu));
    case 'd':
      return Printed("%d", value);
    case 'o':
      return sign + Printed("0%o", Magnitude(value));
    case 'x':
      return sign + Printed("0x%x", Magnitude(value));
    case 's':
      return argument.text != nullptr ? Printed("%s", argument.text) : "(null)";
    default: {  // 'f'
      const double real = argument.real;
      if (std::isnan(real)) return "nan";
      const std::string realSign = real < 0.0 ? "-" : "";
      const double magnitude = std::fabs(real);
      if (magnitude >= 2147483648.0) return realSign + "inf";
      // The product is rounded to a double before it is cut, as in the formatter:
      // 0.3 gives "0.3000" although the double nearest 0.3 lies below it.
      const double whole = std::trunc(magnitude);
      const double fraction = std::trunc((magnitude - whole) * 10000.0);
      FUZZ_CHECK(fraction >= 0.0 && fraction < 10000.0);
      return realSign + Printed("%.0f.%04.0f", whole, fraction);
    }
  }
}

// `text` with every byte outside printable ASCII (and '\\', '"') as \xHH, for a report.
std::string Shown(std::string_view text) {
  std::string shown;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte < 0x7F && ch != '\\' && ch != '"') {
      shown += ch;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown;
}

int FormatWith(char (&line)[kLogLineSize], const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = FormatLogLine(line, format, args);
  va_end(args);
  return n;
}

// Calls the formatter with `arguments` passed as their own types: each step adds the next
// argument to the call's list, so every list of up to kMaxArguments of the three types
// has its own, well-defined call.
template <typename... Taken>
int Call(char (&line)[kLogLineSize], const char* format, const Argument* arguments, size_t count, Taken... taken) {
  if constexpr (sizeof...(Taken) < kMaxArguments) {
    if (count > 0) {
      switch (arguments->kind) {
        case Kind::kInt:
          return Call(line, format, arguments + 1, count - 1, taken..., arguments->integer);
        case Kind::kText:
          return Call(line, format, arguments + 1, count - 1, taken..., arguments->text);
        case Kind::kReal:
          return Call(line, format, arguments + 1, count - 1, taken..., arguments->real);
      }
    }
  }
  return FormatWith(line, format, taken...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = AsText(data, size);
  const size_t formatEnd = std::min(input.find('\0'), input.size());
  std::string_view format = input.substr(0, formatEnd);
  ArgumentBytes bytes(input.substr(std::min(formatEnd + 1, input.size())));

  // Walk the format as the formatter does, reading each argument and building the
  // reference text.
  std::vector<Argument> arguments;
  std::vector<std::unique_ptr<char[]>> texts;
  std::string expected;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      expected += format[i];
      continue;
    }
    if (++i == format.size()) break;  // a '%' that ends the format
    Kind kind = Kind::kInt;
    if (!TakesArgument(format[i], &kind)) continue;
    if (arguments.size() == kMaxArguments) {
      format = format.substr(0, i - 1);
      break;
    }
    Argument argument;
    argument.kind = kind;
    if (kind == Kind::kInt) {
      argument.integer = static_cast<int>(static_cast<uint32_t>(bytes.Unsigned(4)));
    } else if (kind == Kind::kText) {
      const auto length = static_cast<uint16_t>(bytes.Unsigned(2));
      if (length != kNullText) {
        texts.push_back(ExactCopy(bytes.Take(length)));
        argument.text = texts.back().get();
      }
    } else {
      const auto mode = static_cast<uint8_t>(bytes.Unsigned(1));
      if ((mode & 1u) == 0) {
        const uint64_t bits = bytes.Unsigned(8);
        std::memcpy(&argument.real, &bits, sizeof bits);
      } else {
        const auto numerator = static_cast<int>(static_cast<uint32_t>(bytes.Unsigned(4)));
        argument.real = numerator / kPowersOfTen[(mode >> 1) % 10];
      }
    }
    arguments.push_back(argument);
    expected += Reference(format[i], argument);
  }
  // A text longer than the line is cut after its last whole character (UTF-8 here) that
  // leaves room for the format's own line end, which then closes the line.
  if (expected.size() > kLineText) {
    const std::string_view lineEnd = format.ends_with("\r\n") ? "\r\n" : format.ends_with('\n') ? "\n" : "";
    size_t kept = kLineText - lineEnd.size();
    // The start of the last sequence that the cut may split: its lead byte and how many
    // bytes that lead asks for. A split sequence is left out whole.
    size_t lead = kept;
    while (lead > 0 && kept - lead < 3 && (static_cast<unsigned char>(expected[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0) {
      const auto byte = static_cast<unsigned char>(expected[lead - 1]);
      const size_t wanted = byte >= 0xF0 && byte <= 0xF4 ? 4 : byte >= 0xE0 && byte <= 0xEF ? 3 : byte >= 0xC2 && byte <= 0xDF ? 2 : 1;
      if (lead - 1 + wanted > kept) kept = lead - 1;
    }
    expected = expected.substr(0, kept) + std::string(lineEnd);
  }

  const std::unique_ptr<char[]> exactFormat = ExactCopy(format);
  char line[kLogLineSize];
  std::memset(line, 0x5A, sizeof line);
  const int n = Call(line, exactFormat.get(), arguments.data(), arguments.size());

  FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) <= kLineText);
  const std::string_view written(line, static_cast<size_t>(n));
  if (written != expected) {
    std::fprintf(stderr, "format:   \"%s\"\nexpected: \"%s\"\nwritten:  \"%s\"\n", Shown(format).c_str(),
                 Shown(expected).c_str(), Shown(written).c_str());
  }
  FUZZ_CHECK(written == expected);
  for (size_t i = static_cast<size_t>(n); i < sizeof line; ++i) FUZZ_CHECK(line[i] == '\0');
  return 0;
}
