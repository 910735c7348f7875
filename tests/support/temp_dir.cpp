#include "tests/support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives the owner full rights on `directory` and every folder below it, so that a tree a
// test locked down can still be removed. Symbolic links are never followed.
void UnlockTree(const fs::path& directory) {
  ::chmod(directory.c_str(), 0700);
  std::error_code ec;
  // Error-code forms throughout: a failure here must not throw out of a destructor.
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) UnlockTree(it->path());
  }
}

}  // namespace

ScopedTempDir::ScopedTempDir() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "tarvello-test-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return;
  // Resolve symbolic links (e.g. a /tmp that is a link) so that the path compares equal
  // to what the system reports as the current directory once inside it.
  fs::path created(name.data());
  fs::path resolved = fs::canonical(created, ec);
  path_ = ec ? fs::absolute(created, ec).string() : resolved.string();
  if (path_.empty()) ::rmdir(name.data());
}

ScopedTempDir::~ScopedTempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
  if (!ec) return;
  UnlockTree(path_);
  fs::remove_all(path_, ec);
  if (ec) std::fprintf(stderr, "ScopedTempDir: could not remove %s: %s\n", path_.c_str(), ec.message().c_str());
}

std::string ScopedTempDir::Join(std::string_view relative) const {
  std::string joined = path_;
  joined += '/';
  joined += relative;
  return joined;
}

ScopedCurrentDir::ScopedCurrentDir(const std::string& directory) {
  std::error_code ec;
  previous_ = fs::current_path(ec).string();
  if (ec || previous_.empty()) return;
  changed_ = ::chdir(directory.c_str()) == 0;
}

ScopedCurrentDir::~ScopedCurrentDir() {
  if (!changed_) return;
  if (::chdir(previous_.c_str()) != 0) {
    std::fprintf(stderr, "ScopedCurrentDir: could not return to %s\n", previous_.c_str());
  }
}

bool WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

bool WriteTreeFile(const std::string& root, std::string_view relative, std::string_view bytes) {
  std::filesystem::path file = std::filesystem::path(root) / std::filesystem::path(relative).relative_path();
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  return !error && WriteFileBytes(file.string(), bytes);
}

bool ReadFileBytes(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::string ReadTreeFile(const std::string& root, std::string_view relative) {
  std::string bytes;
  std::filesystem::path file = std::filesystem::path(root) / std::filesystem::path(relative).relative_path();
  return ReadFileBytes(file.string(), &bytes) ? bytes : "<missing>";
}

std::set<std::string> FolderEntries(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.insert(it->path().filename().string());
  return names;
}

std::vector<std::string> RunTemporaries(const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if ((name.starts_with(".") && name.ends_with(".part")) || name == "edog4406.tmp")
      found.push_back(fs::relative(it->path(), root, ec).generic_string());
  }
  return found;
}
