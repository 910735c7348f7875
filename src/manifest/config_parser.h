// The manifest parsers: they read the file table of one update from the manifest the
// server sends. A manifest is ISO 8859-1 text holding sections; the section of this run
// looks like
//
//   <TW>
//   <Total>3</Total>
//   <File>readme.txt</File>
//   <File>data:speed.dat</File>
//   <File>data:maps:north.dat</File>
//   </TW>
//
// Lines before the section's start tag are skipped. Each entry names one file; ':' separates
// the folders above it, outermost first.
//
// Reading. Both parsers read dialog->configFile line by line from where it stands; they never
// open, close or rewind it, and after a success the reader stands right after the end tag's
// line. An empty line and the end of the file are the same thing to the parser; a read error,
// and a reader that is not open, read as the end of the file. Lines may be of any length: each
// is read in pieces and searched whole, and only as much of it is kept as an entry can hold,
// so the memory a parse takes is bounded whatever the manifest holds.
//
// Tags match exactly, case included, anywhere in their line (an empty tag matches any line).
//
// The count line. The count is read from the text right after "<Total>", cut to as many
// characters as the position of "</Total>", as strtol reads base 10: leading white space
// skipped, an optional sign, ASCII digits up to the first other character; no digits reads
// as 0, and a number outside the 32-bit signed range reads as INT_MIN or INT_MAX. The line
// also needs a "</Total>" that is not at its start. On a line in order the cut never reaches
// the number; where "</Total>" stands before "<Total>" it does: "a</Total><Total>12" reads
// only "1" (the end tag is at position 1), and "x</Total><Total>7" reads 7.
//
// Entries. The entry is the text between the first "<File>" and the first "</File>" of its
// line. An entry is refused (code 8, logged as ">>ConfigFileParse file refused: <entry>")
// when the path built from it could leave the download folder, or name on the card another
// file than the one listed:
//   - it has more than 9 ':';
//   - one of its ':'-separated parts is not a name that a FAT card and Windows hold as
//     written (card_name.h): one longer than 255 characters (so an entry longer than 2559
//     characters is always refused), "." and "..", a name ending in '.' or ' ', one holding a
//     control character U+0000..U+001F or one of < > " | ? * \ /, a device name such as
//     "CON", "nul.bin" or "LPT1.dat";
//   - it names the run's own manifest copy at the card's top ("edog4406.tmp" in any letter
//     case, also after empty folders);
//   - it names the same file on the card as an earlier entry of the section that is spelled
//     otherwise: "Map.dat" after "map.dat", "a::b" after "A:b" (the card compares names
//     without letter case and reads a run of separators as one). An entry spelled exactly as
//     an earlier one is taken again, and its file is fetched twice.
// The refused entry is shown whole, as far as the log's line reaches, its control characters
// escaped: TAB as \t, CR as \r, any other C0 control and DEL as \xHH (NUL \x00),
// U+0080..U+009F as \u00HH, hex digits in lower case. A refused entry writes nothing to its
// row; every part is checked before any is stored. The refusal ends the parse, so the manifest
// as a whole is not used.
//
// Results. 0 on success. On failure the line of that failure is logged and the code returned:
//   1  no start tag before an empty line or the end of the file  "ConfigFileParse area error!"
//   2  the count line is missing                    ">>ConfigFileParse total error 01!"
//   3  "<Total>" missing, or "</Total>" missing or at position 0
//                                                   ">>ConfigFileParse total error s: S, e: E!"
//   4  the count is below 1 or above 49             ">>ConfigFileParse total error count: N"
//   5  the line after the entries lacks the end tag ">>ConfigFileParse end error!"
//   6  an entry line lacks "<File>", or "</File>" is missing or at position 0
//                                                   ">>ConfigFileParse file error s: B, e: A!"
//   7  the entry text is empty                      ">>ConfigFileParse file null!"
//   8  the entry is refused (see above)             ">>ConfigFileParse file refused: <entry>"
// (S, E, B, A are the 0-based positions of the tags, -1 when absent; every line ends "\r\n".)
//
// What is written. After codes 1 to 4 fileCount and the table are as they were. Otherwise
// fileCount holds the new count, and rows 0 up to the failing one hold their entries: name
// (the last part), separatorCount (the number of ':') and, when that is above 0, parts[0] to
// parts[separatorCount]; an entry without ':' leaves parts as they were. The failing row and
// every row after it, up to row 49, are not touched. The caller resets separatorCount of every
// row before the call.
//
// Causes. While a program wants the causes of failures (DiagnosticsWanted), each failure
// also tells one line of its cause: the manifest's name, the number of the line on which the
// parse failed (none where the manifest had ended) and what that line lacked or held, such as
// "manifest edog_config.ini, line 5: </TW> ends the section after 2 of the 3 files that
// <Total> counts" or, for a refused entry, which rule it breaks. Results, log and table are
// the same either way.
//
// Logging. Manifest text reaches the log converted to the log's 8-bit text (UTF-8) and always
// as an argument, never as a format, so any '%' in it shows as it is.
#pragma once

class CTarvelloDlg;

// The result codes listed above.
enum ConfigParseCode : int {
  kConfigParseOk = 0,
  kConfigAreaError = 1,
  kConfigTotalMissing = 2,
  kConfigTotalTagsError = 3,
  kConfigTotalCountError = 4,
  kConfigEndError = 5,
  kConfigFileTagsError = 6,
  kConfigFileEmpty = 7,
  kConfigFileRefused = 8,
};

// The data manifest: the section between dialog->regionBegin and dialog->regionEnd. Logs
// ">>ConfigFileParse total: N" and "<fileCount>: N!" once the count is read, then for each
// entry its parts (">>ConfigFileParse file folder: <part>", when it has ':') and a summary
// (">>ConfigFileParse file folder: <separatorCount>, name: <name>"), and at the end
// ">>ConfigFileParse success!".
[[nodiscard]] int ConfigFileParse(CTarvelloDlg* dialog);

// The firmware manifest: the section between dialog->deviceBegin and dialog->deviceEnd.
// Fills the table in the same way, but of the progress lines logs only
// ">>ConfigFileParse total: N" and ">>ConfigFileParse success!"; failures are logged as above.
[[nodiscard]] int FirmwareConfigFileParse(CTarvelloDlg* dialog);
