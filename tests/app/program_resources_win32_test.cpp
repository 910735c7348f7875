// The resources of the Windows programs, read from their files as Explorer reads them: the
// window program's icon, manifest and dialog template, and both programs' version.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "tests/app/main_dialog_template_words.h"

namespace {

// The languages in which a program holds one resource.
std::vector<WORD> ResourceLanguages(HMODULE module, LPCWSTR type, LPCWSTR name) {
  std::vector<WORD> languages;
  (void)EnumResourceLanguagesW(
      module, type, name,
      [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR found) -> BOOL {
        reinterpret_cast<std::vector<WORD>*>(found)->push_back(language);
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&languages));
  return languages;
}

// A program's file loaded as data: its resources, none of its code.
class ProgramFile {
 public:
  explicit ProgramFile(const char* path)
      : module_(LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ProgramFile(const ProgramFile&) = delete;
  ProgramFile& operator=(const ProgramFile&) = delete;
  ~ProgramFile() {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  bool ok() const { return module_ != nullptr; }

  // The languages in which the program holds a resource.
  std::vector<WORD> Languages(LPCWSTR type, LPCWSTR name) const { return ResourceLanguages(module_, type, name); }

  // The bytes of a resource; empty when there is none.
  std::string Resource(LPCWSTR type, LPCWSTR name) const {
    HRSRC found = FindResourceW(module_, name, type);
    if (found == nullptr) return std::string();
    HGLOBAL loaded = LoadResource(module_, found);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) return std::string();
    return std::string(static_cast<const char*>(bytes), SizeofResource(module_, found));
  }

 private:
  HMODULE module_;
};

// An extended dialog template (DLGTEMPLATEEX and its items) read back as text, one field a
// line, as the system reads it: a class named by its atom and the same class named by its
// name (in any letter case) read alike, so that two templates that the system builds the
// same window from read the same.
class TemplateReader {
 public:
  explicit TemplateReader(std::vector<std::uint16_t> words) : words_(std::move(words)) {}

  std::string Describe() {
    std::string out;
    Field(&out, "version", Word());
    Field(&out, "signature", Word());
    Field(&out, "help id", Dword());
    Flags(&out, "extended style", Dword());
    const std::uint32_t style = Dword();
    Flags(&out, "style", style);
    const int items = Word();
    Field(&out, "items", static_cast<std::uint32_t>(items));
    Rectangle(&out);
    out += "menu: " + NameOrOrdinal(false) + "\n";
    out += "class: " + NameOrOrdinal(false) + "\n";
    out += "caption: " + Text() + "\n";
    if ((style & DS_SETFONT) != 0) {
      Field(&out, "points", Word());
      Field(&out, "weight", Word());
      const std::uint16_t italicAndCharset = Word();
      Field(&out, "italic", italicAndCharset & 0xFFu);
      Field(&out, "charset", italicAndCharset >> 8);
      out += "font: " + Text() + "\n";
    }
    for (int i = 0; i < items && !failed_; ++i) {
      if (at_ % 2 != 0) ++at_;  // each item starts on a 4-byte boundary
      out += "item " + std::to_string(i) + "\n";
      Field(&out, "  help id", Dword());
      Flags(&out, "  extended style", Dword());
      Flags(&out, "  style", Dword());
      Rectangle(&out);
      Field(&out, "  id", Dword());
      out += "  class: " + NameOrOrdinal(true) + "\n";
      out += "  text: " + NameOrOrdinal(false) + "\n";
      const std::uint16_t extra = Word();
      Field(&out, "  creation data bytes", extra);
      at_ += (extra + 1u) / 2u;
    }
    if (failed_) out += "(the template ends too soon)\n";
    return out;
  }

 private:
  std::uint16_t Word() {
    if (at_ >= words_.size()) {
      failed_ = true;
      return 0;
    }
    return words_[at_++];
  }
  std::uint32_t Dword() {
    const std::uint32_t low = Word();
    return low | (static_cast<std::uint32_t>(Word()) << 16);
  }
  static void Field(std::string* out, const char* name, std::uint32_t value) {
    *out += std::string(name) + ": " + std::to_string(value) + "\n";
  }
  static void Flags(std::string* out, const char* name, std::uint32_t value) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(value));
    *out += std::string(name) + ": " + hex + "\n";
  }
  void Rectangle(std::string* out) {
    const auto x = static_cast<short>(Word());
    const auto y = static_cast<short>(Word());
    const auto cx = static_cast<short>(Word());
    const auto cy = static_cast<short>(Word());
    *out += "  at " + std::to_string(x) + "," + std::to_string(y) + " size " + std::to_string(cx) + "x" +
            std::to_string(cy) + "\n";
  }
  // A zero-ended UTF-16 text, its ASCII as is and every other unit as U+XXXX.
  std::string Text(bool lowerCase = false) {
    std::string text;
    for (std::uint16_t unit = Word(); unit != 0 && !failed_; unit = Word()) {
      if (unit >= 0x20 && unit < 0x7F) {
        text += static_cast<char>(lowerCase ? std::towlower(unit) : unit);
      } else {
        char hex[12];
        std::snprintf(hex, sizeof hex, "U+%04X", unit);
        text += hex;
      }
    }
    return "\"" + text + "\"";
  }
  // 0xFFFF and an atom, or a text; the predefined classes' atoms read as their names.
  std::string NameOrOrdinal(bool isClass) {
    if (at_ < words_.size() && words_[at_] == 0xFFFF) {
      ++at_;
      const std::uint16_t atom = Word();
      if (isClass) {
        switch (atom) {
          case 0x80: return "\"button\"";
          case 0x81: return "\"edit\"";
          case 0x82: return "\"static\"";
          default: break;
        }
      }
      return "#" + std::to_string(atom);
    }
    return Text(isClass);
  }

  std::vector<std::uint16_t> words_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

// The version the version resource gives, as "major.minor.patch".
std::string FileVersion(const char* path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0) return std::string();
  std::vector<char> info(size);
  if (!GetFileVersionInfoA(path, 0, size, info.data())) return std::string();
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr)
    return std::string();
  return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(fixed->dwFileVersionLS));
}

// A value of the version resource's string table (English, Unicode), or empty.
std::string FileVersionString(const char* path, const char* name) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0) return std::string();
  std::vector<char> info(size);
  if (!GetFileVersionInfoA(path, 0, size, info.data())) return std::string();
  char* value = nullptr;
  UINT length = 0;
  const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) || value == nullptr)
    return std::string();
  return std::string(value, length > 0 ? length - 1 : 0);
}

// The project's version with a patch number, as the version resource writes it.
std::string ExpectedVersion() {
  std::string version = TARVELLO_VERSION;
  int dots = 0;
  for (char c : version) dots += c == '.' ? 1 : 0;
  for (; dots < 2; ++dots) version += ".0";
  return version;
}

}  // namespace

TEST(ProgramResources, TheWindowProgramCarriesItsIconGroup) {
  ProgramFile program(TARVELLO_GUI_PATH);
  ASSERT_TRUE(program.ok());
  const std::string group = program.Resource(MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(128));  // RT_GROUP_ICON
  // The group's header: reserved 0, type 1 (icon), and at least one image, each of which is
  // an icon resource of its own.
  ASSERT_GE(group.size(), 6u + 14u);
  EXPECT_EQ(group[0], 0);
  EXPECT_EQ(group[2], 1);
  const int count = static_cast<unsigned char>(group[4]) | (static_cast<unsigned char>(group[5]) << 8);
  ASSERT_GT(count, 0);
  ASSERT_GE(group.size(), 6u + 14u * static_cast<unsigned>(count));
  for (int i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 14 * static_cast<std::size_t>(i);
    const int id = static_cast<unsigned char>(group[entry + 12]) | (static_cast<unsigned char>(group[entry + 13]) << 8);
    EXPECT_FALSE(program.Resource(MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(id)).empty()) << "icon image " << id;
  }
}

TEST(ProgramResources, TheWindowProgramsManifestAsksForTheCurrentControlsAndPerMonitorScaling) {
  ProgramFile program(TARVELLO_GUI_PATH);
  ASSERT_TRUE(program.ok());
  const std::string manifest = program.Resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));  // RT_MANIFEST
  ASSERT_FALSE(manifest.empty());
  for (const char* part : {"Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\"", "PerMonitorV2, PerMonitor",
                           "true/pm"}) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
}

TEST(ProgramResources, BothProgramsGiveTheProjectsVersion) {
  for (const char* path : {TARVELLO_GUI_PATH, TARVELLO_CLI_PATH}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(FileVersion(path), ExpectedVersion());
    EXPECT_EQ(FileVersionString(path, "LegalCopyright"), "Copyright (c) 2026 The Tarvello developers. MIT License.");
  }
  // Each names its own file, as Explorer shows when the file was renamed.
  EXPECT_EQ(FileVersionString(TARVELLO_GUI_PATH, "OriginalFilename"), "tarvello.exe");
  EXPECT_EQ(FileVersionString(TARVELLO_CLI_PATH, "OriginalFilename"), "tarvello-cli.exe");
  // The application manifest names the same version, in four parts.
  ProgramFile program(TARVELLO_GUI_PATH);
  ASSERT_TRUE(program.ok());
  const std::string manifest = program.Resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));  // RT_MANIFEST
  EXPECT_NE(manifest.find("name=\"Tarvello.Updater\" version=\"" + ExpectedVersion() + ".0\""), std::string::npos)
      << manifest;
}

// The window program carries the main dialog's template as dialog resource 102, in Chinese
// (PRC) alone, and it is the template the program builds the window from.
TEST(ProgramResources, TheWindowProgramCarriesTheMainDialogsTemplate) {
  ProgramFile program(TARVELLO_GUI_PATH);
  ASSERT_TRUE(program.ok());
  EXPECT_EQ(program.Languages(RT_DIALOG, MAKEINTRESOURCEW(102)),
            std::vector<WORD>{MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED)});
  const std::string bytes = program.Resource(RT_DIALOG, MAKEINTRESOURCEW(102));
  ASSERT_FALSE(bytes.empty());
  std::vector<std::uint16_t> words(bytes.size() / 2);
  std::memcpy(words.data(), bytes.data(), words.size() * 2);
  const std::vector<std::uint16_t> inMemory = MainDialogTemplateInMemory();
  ASSERT_FALSE(inMemory.empty());
  const std::string resource = TemplateReader(words).Describe();
  EXPECT_EQ(resource, TemplateReader(inMemory).Describe());
  // The Part's frame and first control, read from the resource itself.
  for (const char* part : {"style: 0x90C808C8\n", "extended style: 0x00040000\n", "  at 0,0 size 285x169\n",
                           "caption: \"Sentrixon Updater Ver. 20141022_01\"\n", "points: 9\n", "charset: 1\n",
                           "font: \"MS Shell Dlg\"\n", "items: 7\n", "  class: \"msctls_progress32\"\n"}) {
    EXPECT_NE(resource.find(part), std::string::npos) << part << "\n" << resource;
  }
}
