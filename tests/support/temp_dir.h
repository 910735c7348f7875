// Test support: a fresh folder per test, removed however the test ends, and a scoped
// change of the current directory. Neither class throws; check ok() in the test.
//
// When both are used, declare the ScopedTempDir first so that the previous current
// directory is restored before the folder is removed:
//   ScopedTempDir dir;
//   ASSERT_TRUE(dir.ok());
//   ScopedCurrentDir cwd(dir.path());
//   ASSERT_TRUE(cwd.ok());
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Paths here are UTF-8 text on every system (on Linux: the bytes of the name, whatever
// they are), with the system's separator: '/' on Linux, '\' on Windows.

class ScopedTempDir {
 public:
  // Creates a new, empty folder with a unique name under the system's temporary folder
  // ($TMPDIR, else /tmp; on Windows GetTempPath's, e.g. C:\users\<user>\Temp), that only
  // its owner may enter. On failure ok() is false and path() is empty.
  ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  // Removes the folder and everything below it, also entries whose permissions a test
  // took away.
  ~ScopedTempDir();

  [[nodiscard]] bool ok() const { return !path_.empty(); }
  // The folder's absolute path, symbolic links resolved (so it equals what the system
  // reports as the current directory once inside it), without a trailing separator.
  const std::string& path() const { return path_; }
  // path() + the separator + `relative`, a '/' in `relative` read as the separator.
  [[nodiscard]] std::string Join(std::string_view relative) const;

 private:
  std::string path_;
};

class ScopedCurrentDir {
 public:
  // Makes `directory` the current directory; the destructor goes back to the previous
  // one. ok() tells whether the change was made; on failure nothing changed.
  explicit ScopedCurrentDir(const std::string& directory);
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;
  ~ScopedCurrentDir();

  [[nodiscard]] bool ok() const { return changed_; }
  // The current directory when the object was made.
  const std::string& previous() const { return previous_; }

 private:
  std::string previous_;
  bool changed_ = false;
};

// The std::filesystem path of a UTF-8 path, and back: a std::string given to
// std::filesystem directly is read in the process's code page on Windows.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

// Writes `bytes` exactly (no line-end translation) to `path`, replacing any file there.
[[nodiscard]] bool WriteFileBytes(const std::string& path, std::string_view bytes);
// Writes `bytes` to the file `relative` below `root`, making its folders as needed.
[[nodiscard]] bool WriteTreeFile(const std::string& root, std::string_view relative, std::string_view bytes);
// The whole content of the file at `path`; false when it cannot be read.
[[nodiscard]] bool ReadFileBytes(const std::string& path, std::string* bytes);
// The content of the file `relative` below `root`, or "<missing>" when it cannot be read.
std::string ReadTreeFile(const std::string& root, std::string_view relative);
// The names in `folder` itself (nothing below it).
std::set<std::string> FolderEntries(const std::string& folder);
// What a run keeps below `root` only while it lasts: the download service's hidden
// ".<name>.XXXXXX.part" files and the manifest copy "edog4406.tmp", relative to `root`.
std::vector<std::string> RunTemporaries(const std::string& root);
