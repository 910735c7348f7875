// Formatting of one log line from a printf-like format. This is deliberately not printf: it
// knows a handful of conversions, has no flags, widths or precisions, and can never write
// past its fixed-size line, so a malformed format or an oversized argument cannot corrupt
// memory.
#pragma once

#include <cstdarg>

constexpr int kLogLineSize = 500;  // bytes of the line buffer, terminator included

// Formats `format` with `args` into `line`: zero-fills all kLogLineSize bytes first, writes at
// most kLogLineSize - 1 (499) bytes of text, so the last byte always stays 0. Returns the
// number of bytes written (0..499), embedded zero bytes included.
//
// The format is walked byte by byte up to its zero byte. Any byte but '%' is copied. A '%'
// and the byte after it are consumed together; that byte selects:
//   %c  int: its low 8 bits as one byte (0 writes a zero byte, which ends the shown line)
//   %d  int: optional '-', then decimal digits                 (0 -> "0")
//   %o  int: optional '-', then '0' and octal digits           (0 -> "00")
//   %x  int: optional '-', then "0x" and lowercase hex digits  (0 -> "0x0")
//       INT_MIN prints its full magnitude ("-2147483648", "-0x80000000").
//   %s  const char*: the text up to its zero byte; a null pointer writes "(null)".
//   %f  double: optional '-', the integer part, '.', then exactly four fraction digits,
//       truncated and never rounded (2.675 -> "2.6749", -0.5 -> "-0.5000", -0.0 -> "0.0000").
//       NaN writes "nan". A magnitude of 2147483648 or more, infinities included, writes
//       "inf" after the sign ("inf", "-inf"), since its integer part does not fit 32 bits.
// Any other byte after '%' (other letters, upper case, digits, '%' itself) writes nothing and
// takes no argument: "%%" writes nothing, "%5d" writes "d", "%ld" writes "d". A '%' that ends
// the format ends the walk; nothing beyond the terminator is read.
//
// A line whose text does not fit 499 bytes is cut, and the walk stops there, taking no
// further arguments. The cut falls after the last whole character of the ANSI code page
// (the line is text in that code page) that leaves room for the format's own line end, its
// closing "\r\n" or "\n", which the cut line then ends with: a long line never ends in half
// a character and never runs into the next one.
//
// `args` is consumed: afterwards the caller may only va_end it. The function keeps no state
// between calls and is safe to call from several threads at once.
int FormatLogLine(char (&line)[kLogLineSize], const char* format, va_list args);
