// The resources of the Windows programs, read from their files as Explorer reads them: the
// window program's icon and manifest, and both programs' version.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
  }
}
