// The manifest parsers against manifests written as exact bytes: for each one the result
// code, the whole log and every row of the file table are checked. Before each parse the
// table holds what an earlier run left there, so that a row written where it should not be,
// or half written, shows.
#include "manifest/config_parser.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/dialog_fixture.h"
#include "tests/support/sample_manifests.h"
#include "tests/support/temp_dir.h"

namespace {

// Picks the parser Run calls: ConfigFileParse for kData, FirmwareConfigFileParse for kFirmware.
enum class Variant { kData, kFirmware };

// A parse's return code and the log pane's whole text after it.
struct ParseResult {
  int code;
  std::string log;
};

// What an earlier run left in the record.
constexpr int kOldCount = 17;
// The text Run puts in part k of every row, "old0" to "old9"; Describe counts a part still holding
// it as not written.
std::string OldPart(int k) { return "old" + std::to_string(k); }

// A row as the tests compare it: name, separatorCount, then the parts up to the last one
// that no longer holds what the earlier run left ("[]" when the parse wrote no part).
std::string Describe(const FileEntry& row) {
  // written ends one past the last part that differs from its old text, and every part below it is
  // listed, so a row the parse wrote only partly shows its old parts beside the new ones.
  // "data:speed.dat" gives written 2 and "[data|speed.dat]"; a row left alone gives "[]".
  int written = 0;
  for (int k = 0; k < 10; ++k)
    if (ToUtf8(row.parts[k].str()) != OldPart(k)) written = k + 1;
  std::string text = ToUtf8(row.name.str()) + " sep " + std::to_string(row.separatorCount) + " [";
  for (int k = 0; k < written; ++k) text += (k > 0 ? "|" : "") + ToUtf8(row.parts[k].str());
  return text + "]";
}

// What Describe gives for a row the parse never touched: Run's name "untouched", separatorCount 0,
// all ten parts old.
const std::string kUntouched = "untouched sep 0 []";

// Each line followed by "\n" (a manifest) or "\r\n" (the log).
std::string Join(std::initializer_list<std::string_view> lines, std::string_view end) {
  // Every line gets its ending, the last one included, so Manifest({"a"}) is "a\n" and Log({"a"})
  // is "a\r\n".
  std::string text;
  for (std::string_view line : lines) (text += line) += end;
  return text;
}
std::string Manifest(std::initializer_list<std::string_view> lines) { return Join(lines, "\n"); }
std::string Log(std::initializer_list<std::string_view> lines) { return Join(lines, "\r\n"); }

// No line end is added here; the callers add it, so an entry can also sit inside a longer line.
std::string File(std::string_view entry) { return "<File>" + std::string(entry) + "</File>"; }

// One parse and what it must give.
struct Case {
  const char* name;
  std::string bytes;
  // code is what the parser returns; fileCount is dialog.fileCount after the parse, which stays
  // kOldCount when the parse fails before its count line is accepted.
  int code;
  std::string log;
  int fileCount;
  // Rows 0 onwards as Describe gives them; every later row must be untouched.
  std::vector<std::string> rows;
};

// The data manifest of `count` plain entries f0.bin, f1.bin, ... under `totalLine`, and the
// case of its successful parse.
Case PlainDataCase(const char* name, const std::string& totalLine, int count) {
  // `totalLine` may write the count oddly while `count` is what the parser must read from it:
  // "<Total>007</Total>" with 7 gives entries f0.bin to f6.bin and seven rows.
  Case c{name, "<TW>\n" + totalLine + "\n", kConfigParseOk, "", count, {}};
  // The data parser logs the count twice, as total and as <fileCount>, then one folder line per
  // entry.
  c.log = ">>ConfigFileParse total: " + std::to_string(count) + "\r\n<fileCount>: " + std::to_string(count) + "!\r\n";
  for (int i = 0; i < count; ++i) {
    const std::string file = "f" + std::to_string(i) + ".bin";
    c.bytes += File(file) + "\n";
    c.log += ">>ConfigFileParse file folder: 0, name: " + file + "\r\n";
    // A name with no ':' has no separator, and the parser writes none of its parts, hence "[]".
    c.rows.push_back(file + " sep 0 []");
  }
  c.bytes += "</TW>\n";
  c.log += ">>ConfigFileParse success!\r\n";
  return c;
}

// Each test gets the dialog from DialogFixture, a temporary folder for its manifests, and a
// counter that gives every parse a file of its own.
class ConfigParserTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    // ASSERT ends the test here when the folder could not be made, since every Run writes its
    // manifest into it.
    ASSERT_TRUE(dir_.ok());
  }

  // The parser leaves the reader open; closed here, before the folder goes, since on
  // Windows an open file keeps its folder from being removed.
  void TearDown() override {
    dialog.configFile.Close();
    DialogFixture::TearDown();
  }

  // Writes `bytes` to a new manifest, opens configFile on it, fills the record as an earlier
  // run would and resets separatorCount as the commands do, clears the log and parses.
  // The reader is left open where the parser left it.
  ParseResult Run(std::string_view bytes, Variant variant) {
    // runs_ numbers the files, so each parse in a test reads a manifest of its own.
    const std::string path = dir_.Join("manifest" + std::to_string(++runs_) + ".ini");
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    // Opened read-only in text mode; the LF, CRLF and no-final-end cases expect the same table
    // from it.
    EXPECT_TRUE(dialog.configFile.Open(FromUtf8(path).GetString(), CStdioFile::modeRead | CStdioFile::typeText));
    // Old values everywhere let Check tell what the parse wrote from what it left: a count or row
    // the parse should not touch must still hold them.
    dialog.fileCount = kOldCount;
    for (FileEntry& row : dialog.fileList) {
      row.name = u"untouched";
      for (int k = 0; k < 10; ++k) row.parts[k] = FromUtf8(OldPart(k));
      row.separatorCount = 0;
    }
    dialog.logEdit.SetWindowText(u"");
    const int code = variant == Variant::kData ? ConfigFileParse(&dialog) : FirmwareConfigFileParse(&dialog);
    return {code, LogText()};
  }

  // Checks code, log and count, then all kFileListSize rows: rows past c.rows must read
  // kUntouched, so a write anywhere in the table fails the case.
  void Check(const Case& c, Variant variant) {
    SCOPED_TRACE(c.name);
    const ParseResult result = Run(c.bytes, variant);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.log, c.log);
    EXPECT_EQ(dialog.fileCount, c.fileCount);
    for (int i = 0; i < kFileListSize; ++i) {
      const std::string expected = i < static_cast<int>(c.rows.size()) ? c.rows[static_cast<size_t>(i)] : kUntouched;
      EXPECT_EQ(Describe(dialog.fileList[i]), expected) << "row " << i;
    }
    EXPECT_TRUE(dialog.configFile.IsOpen()) << "the parser never closes the reader";
  }

  void CheckAll(const std::vector<Case>& cases, Variant variant) {
    for (const Case& c : cases) Check(c, variant);
  }

  // The next line of the manifest after the parse.
  std::string NextLine() {
    // Reads the line after the one the parser took last, to show where it left the reader.
    CString line;
    dialog.configFile.ReadString(line);
    return ToUtf8(line.str());
  }

  ScopedTempDir dir_;
  int runs_ = 0;
};

// A header line, then a section of three entries: a plain name, one folder and two folders.
// "data:maps:north.dat" splits at each ':' into parts data, maps and north.dat, separatorCount 2,
// name north.dat. The three spellings of the line ends must give one table and one log.
TEST_F(ConfigParserTest, DataManifestGivesItsTableAndLogByteForByte) {
  const std::string lines[] = {"any header text",        "<TW>",
                               "<Total>3</Total>",       "<File>readme.txt</File>",
                               "<File>data:speed.dat</File>", "<File>data:maps:north.dat</File>",
                               "</TW>"};
  std::string lf, crlf;
  for (const std::string& line : lines) {
    lf += line + "\n";
    crlf += line + "\r\n";
  }
  const std::string log = kWorkedExampleParseLog;
  const std::vector<std::string> rows = {"readme.txt sep 0 []", "speed.dat sep 1 [data|speed.dat]",
                                         "north.dat sep 2 [data|maps|north.dat]"};
  // The last case drops only the file's final '\n', so "</TW>" ends the file and must still be
  // read as the end tag.
  CheckAll({{"LF line ends", lf, kConfigParseOk, log, 3, rows},
            {"CRLF line ends", crlf, kConfigParseOk, log, 3, rows},
            {"no final line end", lf.substr(0, lf.size() - 1), kConfigParseOk, log, 3, rows}},
           Variant::kData);
}

// The <DEV01> section comes first and would parse too, so its count and entry must be passed over;
// the firmware log shows no line per entry, only the count and success.
TEST_F(ConfigParserTest, FirmwareManifestReadsOnlyTheDeviceSectionAndStopsAfterIt) {
  dialog.deviceBegin = u"<DEV02>";
  dialog.deviceEnd = u"</DEV02>";
  Check({"device DEV02",
         Manifest({"<DEV01>", "<Total>1</Total>", File("update.bin"), "</DEV01>", "<DEV02>", "<Total>2</Total>",
                   File("update.bin"), File("boot:loader.bin"), "</DEV02>", "<DEV03>"}),
         kConfigParseOk, Log({">>ConfigFileParse total: 2", ">>ConfigFileParse success!"}), 2,
         {"update.bin sep 0 []", "loader.bin sep 1 [boot|loader.bin]"}},
        Variant::kFirmware);
  EXPECT_EQ(NextLine(), "<DEV03>") << "the reader stands right after the end tag's line";
}

// Failures before the count is accepted leave fileCount at kOldCount and every row untouched;
// later ones set it and keep only rows for entries accepted before them. In the tag errors s and e
// are the positions of the start and end tags in the line, -1 when absent: "update.bin</File>"
// gives s: -1, e: 10.
TEST_F(ConfigParserTest, FirmwareManifestLogsEveryFailure) {
  dialog.deviceBegin = u"<DEV02>";
  dialog.deviceEnd = u"</DEV02>";
  const std::string head = "<DEV02>\n<Total>1</Total>\n";
  CheckAll(
      {{"no section for the device, read to the end",
        Manifest({"<DEV01>", "<Total>1</Total>", File("update.bin"), "</DEV01>"}), kConfigAreaError,
        "ConfigFileParse area error!\r\n", kOldCount, {}},
       {"count line missing", "<DEV02>\n", kConfigTotalMissing, ">>ConfigFileParse total error 01!\r\n", kOldCount, {}},
       {"no </Total>", "<DEV02>\n<Total>1\n", kConfigTotalTagsError, ">>ConfigFileParse total error s: 0, e: -1!\r\n",
        kOldCount, {}},
       {"count 0", "<DEV02>\n<Total>0</Total>\n", kConfigTotalCountError,
        ">>ConfigFileParse total error count: 0\r\n", kOldCount, {}},
       {"no end tag", head + File("update.bin") + "\n</DEV01>\n", kConfigEndError,
        Log({">>ConfigFileParse total: 1", ">>ConfigFileParse end error!"}), 1, {"update.bin sep 0 []"}},
       {"no <File>", head + "update.bin</File>\n", kConfigFileTagsError,
        Log({">>ConfigFileParse total: 1", ">>ConfigFileParse file error s: -1, e: 10!"}), 1, {}},
       {"empty entry", head + File("") + "\n", kConfigFileEmpty,
        Log({">>ConfigFileParse total: 1", ">>ConfigFileParse file null!"}), 1, {}},
       {"entry refused", head + File("../x") + "\n", kConfigFileRefused,
        Log({">>ConfigFileParse total: 1", ">>ConfigFileParse file refused: ../x"}), 1, {}},
       {"entry naming an earlier entry's file",
        "<DEV02>\n<Total>2</Total>\n" + File("update.bin") + "\n" + File("UPDATE.BIN") + "\n", kConfigFileRefused,
        Log({">>ConfigFileParse total: 2", ">>ConfigFileParse file refused: UPDATE.BIN"}), 2, {"update.bin sep 0 []"}}},
      Variant::kFirmware);
}

TEST_F(ConfigParserTest, DeviceTagsHoldingANulMatchOnlyWhole) {
  // A damaged identity file can name the device "R7\0". Matched only up to the NUL, its tags
  // would pick the section of device R70.
  dialog.deviceBegin = CString(u"<R7\0>", 5);
  dialog.deviceEnd = CString(u"</R7\0>", 6);
  // The start tag as raw bytes, NUL included; written by Manifest it is a line holding the whole
  // tag, which the second case must find.
  const std::string_view start("<R7\0>", 5);
  CheckAll({{"no line holds the whole start tag",
             Manifest({"<R70>", "<Total>1</Total>", File("other.bin"), "</R70>"}), kConfigAreaError,
             "ConfigFileParse area error!\r\n", kOldCount, {}},
            {"no line holds the whole end tag", Manifest({start, "<Total>1</Total>", File("a.bin"), "</R70>"}),
             kConfigEndError, Log({">>ConfigFileParse total: 1", ">>ConfigFileParse end error!"}), 1,
             {"a.bin sep 0 []"}}},
           Variant::kFirmware);
}

// The search reads line by line until a line holds "<TW>" as written: an empty line stops it with
// the area error, a line of spaces does not, the tag may sit between other text, and "<tw>" is no
// match.
TEST_F(ConfigParserTest, SectionStartsAtTheFirstLineHoldingTheExactTag) {
  const std::string section = Manifest({"<Total>1</Total>", File("f0.bin"), "</TW>"});
  const std::string area = "ConfigFileParse area error!\r\n";
  // Used only for its log and rows: every successful case here parses the same one-entry section.
  const Case found = PlainDataCase("", "<Total>1</Total>", 1);
  CheckAll({{"empty line before the tag ends the search", "header\n\n<TW>\n" + section, kConfigAreaError, area,
             kOldCount, {}},
            {"line of spaces skipped", "   \n<TW>\n" + section, kConfigParseOk, found.log, 1, found.rows},
            {"tag inside a line", "x <TW> y\n" + section, kConfigParseOk, found.log, 1, found.rows},
            {"tag of another case", "<tw>\n" + section, kConfigAreaError, area, kOldCount, {}},
            {"end of file before the tag", "header\nmore\n", kConfigAreaError, area, kOldCount, {}},
            {"empty file", "", kConfigAreaError, area, kOldCount, {}}},
           Variant::kData);
}

// The count is read as a decimal integer after "<Total>": leading blanks, a '+' and leading zeros
// are taken, and reading stops at the first non-digit, so "7 files" gives 7.
TEST_F(ConfigParserTest, CountIsTheNumberRightAfterTheTotalTag) {
  // Worked numbers for the cut: in "a</Total><Total>12" the end tag stands at 1, so one character,
  // "1", is read; in "abc</Total><Total>12" it stands at 3, room for "12"; "99999999999" cut to
  // one character gives 9 before any clamp.
  CheckAll({PlainDataCase("12", "<Total>12</Total>", 12), PlainDataCase("49", "<Total>49</Total>", 49),
            PlainDataCase("leading spaces", "<Total> 7</Total>", 7),
            PlainDataCase("leading tab", "<Total>\t7</Total>", 7), PlainDataCase("plus sign", "<Total>+7</Total>", 7),
            PlainDataCase("leading zeros", "<Total>007</Total>", 7),
            PlainDataCase("text after the digits", "<Total>7 files</Total>", 7),
            PlainDataCase("text around the tags", "count <Total>3</Total> end", 3),
            // Where "</Total>" comes first, the text after "<Total>" is cut to as many
            // characters as the end tag's position.
            PlainDataCase("end tag before the start tag", "x</Total><Total>7", 7),
            PlainDataCase("end tag first cuts the number to its position", "a</Total><Total>12", 1),
            PlainDataCase("the cut comes before the clamp", "x</Total><Total>99999999999", 9),
            PlainDataCase("end tag first, far enough for the number", "abc</Total><Total>12", 12)},
           Variant::kData);
}

// Each line fails before a row is written, so fileCount stays kOldCount and all rows stay
// untouched.
TEST_F(ConfigParserTest, CountLineFailuresKeepTheOldCount) {
  auto bad = [](const char* name, const std::string& totalLine, int code, const std::string& log) {
    return Case{name, "<TW>\n" + totalLine + "\n" + File("a.bin") + "\n</TW>\n", code, log, kOldCount, {}};
  };
  auto count = [&](const char* name, const std::string& totalLine, const std::string& shown) {
    return bad(name, totalLine, kConfigTotalCountError, ">>ConfigFileParse total error count: " + shown + "\r\n");
  };
  auto tags = [&](const char* name, const std::string& totalLine, const std::string& shown) {
    return bad(name, totalLine, kConfigTotalTagsError, ">>ConfigFileParse total error " + shown + "!\r\n");
  };
  // The count error shows the number read, clamped to int's range; 0, 50 and negative counts fail.
  // "</Total><Total>5" fails as tags with s: 8, e: 0, while "a</Total><Total> 7" cuts the text
  // after "<Total>" to its one space and reads 0. A byte that is not an ASCII digit, such as the
  // superscript two, reads as no number.
  CheckAll({count("zero", "<Total>0</Total>", "0"), count("nothing between the tags", "<Total></Total>", "0"),
            count("no digits", "<Total>x</Total>", "0"), count("fifty", "<Total>50</Total>", "50"),
            count("negative", "<Total>-3</Total>", "-3"),
            count("superscript two is no digit", "<Total>\xB2</Total>", "0"),
            count("huge clamps high", "<Total>99999999999999999999</Total>", "2147483647"),
            count("huge negative clamps low", "<Total>-99999999999999999999</Total>", "-2147483648"),
            count("end tag first leaves only a space", "a</Total><Total> 7", "0"),
            tags("end tag at the start", "</Total><Total>5", "s: 8, e: 0"),
            tags("no start tag", "5</Total>", "s: -1, e: 1"), tags("no end tag", "<Total>5", "s: 0, e: -1"),
            tags("spaces only", "   ", "s: -1, e: -1"),
            bad("empty count line", "", kConfigTotalMissing, ">>ConfigFileParse total error 01!\r\n"),
            {"end of file after the tag", "<TW>\n", kConfigTotalMissing, ">>ConfigFileParse total error 01!\r\n",
             kOldCount, {}}},
           Variant::kData);
}

TEST_F(ConfigParserTest, EntryLineFailuresKeepTheRowsBeforeThem) {
  // A section of count 2 whose first entry, a.bin, is accepted; the cases put the failing line
  // second.
  const std::string head2 = "<TW>\n<Total>2</Total>\n" + File("a.bin") + "\n";
  const std::string logA = Log({">>ConfigFileParse total: 2", "<fileCount>: 2!", ">>ConfigFileParse file folder: 0, name: a.bin"});
  const std::vector<std::string> rowA = {"a.bin sep 0 []"};
  // fileCount is 2 from the count line, and only row 0 is written before the failure.
  auto second = [&](const char* name, const std::string& line, int code, const std::string& failure) {
    return Case{name, head2 + line + "\n</TW>\n", code, logA + failure + "\r\n", 2, rowA};
  };
  // When the count is more than the entries, "</TW>" is read as an entry without tags, giving s:
  // -1, e: -1; when it is less, the surplus entry is read where the end tag should be. An end tag
  // at position 0 ahead of the start tag is a tag error; elsewhere ahead of it the entry is empty.
  CheckAll(
      {{"fewer entries than the count: the end line is read as an entry",
        "<TW>\n<Total>3</Total>\n" + File("a.bin") + "\n" + File("b.bin") + "\n</TW>\n", kConfigFileTagsError,
        Log({">>ConfigFileParse total: 3", "<fileCount>: 3!", ">>ConfigFileParse file folder: 0, name: a.bin",
             ">>ConfigFileParse file folder: 0, name: b.bin", ">>ConfigFileParse file error s: -1, e: -1!"}),
        3, {"a.bin sep 0 []", "b.bin sep 0 []"}},
       {"more entries than the count", head2 + File("b.bin") + "\n" + File("c.bin") + "\n</TW>\n", kConfigEndError,
        logA + Log({">>ConfigFileParse file folder: 0, name: b.bin", ">>ConfigFileParse end error!"}), 2,
        {"a.bin sep 0 []", "b.bin sep 0 []"}},
       {"end of file after the entries", head2 + File("b.bin"), kConfigEndError,
        logA + Log({">>ConfigFileParse file folder: 0, name: b.bin", ">>ConfigFileParse end error!"}), 2,
        {"a.bin sep 0 []", "b.bin sep 0 []"}},
       {"end of file inside the entries", head2, kConfigFileTagsError,
        logA + ">>ConfigFileParse file error s: -1, e: -1!\r\n", 2, rowA},
       second("empty entry", File(""), kConfigFileEmpty, ">>ConfigFileParse file null!"),
       second("end tag before the start tag", "x</File><File>y", kConfigFileEmpty, ">>ConfigFileParse file null!"),
       second("end tag at the start", "</File><File>y", kConfigFileTagsError, ">>ConfigFileParse file error s: 7, e: 0!"),
       second("no end tag", "<File>y", kConfigFileTagsError, ">>ConfigFileParse file error s: 0, e: -1!")},
      Variant::kData);
}

// An entry splits at each ':' into parts stored in order, its last part being the name; with at
// least one ':' each part gets a log line before the separatorCount and name line. Text is kept as
// written: spaces, dots, '%', an empty part from a leading or trailing ':', and Latin-1 bytes read
// as their characters. Text outside the first pair of tags is ignored.
TEST_F(ConfigParserTest, EntryTextIsStoredAndLoggedAsWritten) {
  // One entry `line`, with the log lines it gives and the row it fills.
  auto one = [](const char* name, const std::string& line, std::initializer_list<std::string_view> entryLog,
                const std::string& row) {
    return Case{name,
                "<TW>\n<Total>1</Total>\n" + line + "\n</TW>\n",
                kConfigParseOk,
                Log({">>ConfigFileParse total: 1", "<fileCount>: 1!"}) + Log(entryLog) + Log({">>ConfigFileParse success!"}),
                1,
                {row}};
  };
  const std::string f = ">>ConfigFileParse file folder: ";
  CheckAll(
      {one("leading and inner spaces kept in every part", File(" a b: c d.bin"),
           {f + " a b", f + " c d.bin", f + "1, name:  c d.bin"}, " c d.bin sep 1 [ a b| c d.bin]"),
       one("trailing ':' gives an empty name", File("a:"), {f + "a", f, f + "1, name: "}, " sep 1 [a|]"),
       one("leading ':' gives an empty folder", File(":b"), {f, f + "b", f + "1, name: b"}, "b sep 1 [|b]"),
       one("nine separators stored whole", File("a:b:c:d:e:f:g:h:i:j.bin"),
           {f + "a", f + "b", f + "c", f + "d", f + "e", f + "f", f + "g", f + "h", f + "i", f + "j.bin",
            f + "9, name: j.bin"},
           "j.bin sep 9 [a|b|c|d|e|f|g|h|i|j.bin]"),
       one("leading and inner dots kept", File(".x:a..b"), {f + ".x", f + "a..b", f + "1, name: a..b"},
           "a..b sep 1 [.x|a..b]"),
       one("names that only begin like a device", File("CONSOLE:com10.bin"),
           {f + "CONSOLE", f + "com10.bin", f + "1, name: com10.bin"}, "com10.bin sep 1 [CONSOLE|com10.bin]"),
       one("'%' shown as it is", File("100%:%s%d%x.bin"), {f + "100%", f + "%s%d%x.bin", f + "1, name: %s%d%x.bin"},
           "%s%d%x.bin sep 1 [100%|%s%d%x.bin]"),
       one("text around the tags ignored", "x " + File("a.bin") + " y", {f + "0, name: a.bin"}, "a.bin sep 0 []"),
       one("only the first tags count", File("a.bin") + File("b.bin"), {f + "0, name: a.bin"}, "a.bin sep 0 []"),
       one("the manifest copy's name in a folder is an ordinary file", File("d:edog4406.tmp"),
           {f + "d", f + "edog4406.tmp", f + "1, name: edog4406.tmp"}, "edog4406.tmp sep 1 [d|edog4406.tmp]"),
       one("Latin-1 bytes read as their characters, logged as UTF-8", File("caf\xE9:r\xE9sum\xE9.txt"),
           {f + "caf\xC3\xA9", f + "r\xC3\xA9sum\xC3\xA9.txt", f + "1, name: r\xC3\xA9sum\xC3\xA9.txt"},
           "r\xC3\xA9sum\xC3\xA9.txt sep 1 [caf\xC3\xA9|r\xC3\xA9sum\xC3\xA9.txt]")},
      Variant::kData);
  EXPECT_EQ(dialog.fileList[0].name.str(), u"r\u00E9sum\u00E9.txt") << "the last case's row, as UTF-16";
}

// Every refusal leaves fileCount at 2 from the count line, row 0 as written and row 1 untouched.
// The rows show what is refused: more than nine separators, "." or ".." as a part, '/' or '\', the
// manifest copy's name at the top in any case, a part ending in a dot or space, a device name as
// any part, and characters a FAT card or Windows cannot store.
TEST_F(ConfigParserTest, UnsafeEntriesAreRefusedWithNothingStored) {
  // A good first entry, then the refused one: the first row stays written, the second as it was.
  auto refused = [](const char* name, const std::string& entry, const std::string& shown) {
    return Case{name,
                "<TW>\n<Total>2</Total>\n" + File("keep.bin") + "\n" + File(entry) + "\n</TW>\n",
                kConfigFileRefused,
                Log({">>ConfigFileParse total: 2", "<fileCount>: 2!", ">>ConfigFileParse file folder: 0, name: keep.bin",
                     ">>ConfigFileParse file refused: " + shown}),
                2,
                {"keep.bin sep 0 []"}};
  };
  // Most refused entries are logged exactly as written; `refused` takes a separate shown text for
  // the escaped ones.
  auto same = [&](const char* name, const std::string& entry) { return refused(name, entry, entry); };
  CheckAll({same("ten separators", "a:b:c:d:e:f:g:h:i:j:k.bin"), same("parent folder", "..:x.bin"),
            same("current folder", ".:x"), same("parent as the name after a good folder", "a:.."),
            same("parent alone", ".."), same("backslash in a folder", "a\\b:x.bin"),
            same("slash without folders", "a/b"), same("'%' in a refused entry shown as it is", "%s/%d"),
            // The run deletes its manifest copy at the card's top when it ends.
            same("the manifest copy's name", "edog4406.tmp"), same("that name in capitals", "EDOG4406.TMP"),
            same("that name after an empty folder", ":edog4406.tmp"),
            // Windows and a FAT card drop a name's trailing dots and spaces: these would be
            // the file or folder without them.
            same("a trailing dot", "a."), same("a trailing space", "a "), same("dots and spaces", "a. ."),
            same("a folder with a trailing dot", "d.:x.bin"), same("dots only", "..."),
            same("spaces around the parts", " a : b.bin "),
            // Windows opens a device for these, in any folder and with any extension.
            same("a device", "CON"), same("a device with an extension", "nul.bin"), same("a port", "COM1"),
            same("a printer port with an extension", "LPT1.dat"), same("a device as a folder", "AUX:x.bin"),
            // Characters that neither stores in a name.
            same("'<'", "a<b"), same("'>'", "a>b"), same("'\"'", "a\"b"), same("'|'", "a|b"), same("'?'", "a?b"),
            same("'*'", "d:*.bin"),
            // The line shows the whole entry, its control characters escaped.
            refused("NUL in the name", std::string("a\0b.bin", 7), "a\\x00b.bin"),
            refused("TAB and ESC", "d:a\tb\x1b[2J.bin", "d:a\\tb\\x1b[2J.bin"),
            refused("a CR, and DEL and U+009B beside a control", "x\r\x01\x7f\x9b.bin", "x\\r\\x01\\x7f\\u009b.bin")},
           Variant::kData);
}

// Two entries whose paths give one card key must be spelled alike: the later spelling is refused,
// checked against every earlier entry, while the same spelling again is fetched twice. A folder
// spelled two ways with different names under it is two files and passes.
TEST_F(ConfigParserTest, EntriesThatNameOneFileOnTheCardMustBeSpelledAlike) {
  // A section of `entries`, with the log lines that follow the count's and the rows it fills.
  auto run = [](const char* name, std::initializer_list<std::string_view> entries, int code,
                std::initializer_list<std::string_view> entryLog, std::vector<std::string> rows) {
    // The count line always matches the number of entries, so a failure here can only come from an
    // entry.
    std::string bytes = "<TW>\n<Total>" + std::to_string(entries.size()) + "</Total>\n";
    for (std::string_view entry : entries) bytes += File(entry) + "\n";
    const std::string count = std::to_string(entries.size());
    return Case{name,
                bytes + "</TW>\n",
                code,
                Log({">>ConfigFileParse total: " + count, "<fileCount>: " + count + "!"}) + Log(entryLog),
                static_cast<int>(entries.size()),
                std::move(rows)};
  };
  const std::string f = ">>ConfigFileParse file folder: ";
  const std::string no = ">>ConfigFileParse file refused: ";
  const std::string ok = ">>ConfigFileParse success!";
  CheckAll(
      {run("letter case differs", {"map.dat", "Map.dat"}, kConfigFileRefused, {f + "0, name: map.dat", no + "Map.dat"},
           {"map.dat sep 0 []"}),
       run("a folder's and the name's case differ", {"a:b.bin", "A:B.BIN"}, kConfigFileRefused,
           {f + "a", f + "b.bin", f + "1, name: b.bin", no + "A:B.BIN"}, {"b.bin sep 1 [a|b.bin]"}),
       run("an empty folder between", {"d:x", "d::x"}, kConfigFileRefused, {f + "d", f + "x", f + "1, name: x", no + "d::x"},
           {"x sep 1 [d|x]"}),
       run("an empty folder before", {"x", ":x"}, kConfigFileRefused, {f + "0, name: x", no + ":x"}, {"x sep 0 []"}),
       run("Latin-1 letters of another case", {"caf\xE9.dat", "CAF\xC9.dat"}, kConfigFileRefused,
           {f + "0, name: caf\xC3\xA9.dat", no + "CAF\xC3\x89.dat"}, {"caf\xC3\xA9.dat sep 0 []"}),
       run("against an earlier entry than the last", {"map.dat", "other.bin", "MAP.DAT"}, kConfigFileRefused,
           {f + "0, name: map.dat", f + "0, name: other.bin", no + "MAP.DAT"}, {"map.dat sep 0 []", "other.bin sep 0 []"}),
       run("the same spelling twice is fetched twice", {"map.dat", "map.dat"}, kConfigParseOk,
           {f + "0, name: map.dat", f + "0, name: map.dat", ok}, {"map.dat sep 0 []", "map.dat sep 0 []"}),
       run("another spelling after the same one twice", {"map.dat", "map.dat", "MAP.dat"}, kConfigFileRefused,
           {f + "0, name: map.dat", f + "0, name: map.dat", no + "MAP.dat"}, {"map.dat sep 0 []", "map.dat sep 0 []"}),
       run("one folder spelled two ways, two files", {"Data:a.bin", "data:b.bin"}, kConfigParseOk,
           {f + "Data", f + "a.bin", f + "1, name: a.bin", f + "data", f + "b.bin", f + "1, name: b.bin", ok},
           {"a.bin sep 1 [Data|a.bin]", "b.bin sep 1 [data|b.bin]"}),
       // The signs U+00D7 and U+00F7 sit where a letter pair would; U+00FF's capital is
       // outside ISO 8859-1, U+00DF has none.
       run("characters that fold onto no other", {"\xD7.bin", "\xF7.bin", "\xDF.bin", "\xFF.bin"}, kConfigParseOk,
           {f + "0, name: \xC3\x97.bin", f + "0, name: \xC3\xB7.bin", f + "0, name: \xC3\x9F.bin",
            f + "0, name: \xC3\xBF.bin", ok},
           {"\xC3\x97.bin sep 0 []", "\xC3\xB7.bin sep 0 []", "\xC3\x9F.bin sep 0 []", "\xC3\xBF.bin sep 0 []"})},
      Variant::kData);
}

// With the reader closed the parser gets no line, so the start tag search ends as for an empty
// file and the count stays kOldCount.
TEST_F(ConfigParserTest, ReaderThatIsNotOpenReadsAsAnEmptyManifest) {
  dialog.configFile.Close();
  dialog.fileCount = kOldCount;
  EXPECT_EQ(ConfigFileParse(&dialog), kConfigAreaError);
  EXPECT_EQ(LogText(), "ConfigFileParse area error!\r\n");
  EXPECT_EQ(dialog.fileCount, kOldCount);
}

}  // namespace
