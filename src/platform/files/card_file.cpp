// What the card writer does the same on every system: the checks that a path names a
// file to write. The temporary, the writes and the rename are each system's own
// (card_file_posix.cpp, card_file_win32.cpp).
#include "platform/files/card_file.h"

#include <mutex>
#include <set>
#include <utility>

namespace {

struct AnnouncedNames {
  std::mutex mutex;
  std::multiset<std::u16string> names;  // guarded by mutex
};

AnnouncedNames& Announced() {
  static AnnouncedNames announced;
  return announced;
}

// Letter case folded as far as the sweeps need: over-sparing a stale temporary leaves only
// clutter, so ASCII is enough.
std::u16string Folded(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return folded;
}

}  // namespace

CardRunNames::CardRunNames(std::vector<std::u16string> names) : names_(std::move(names)) {
  AnnouncedNames& announced = Announced();
  std::lock_guard<std::mutex> lock(announced.mutex);
  for (std::u16string& name : names_) {
    name = Folded(name);
    announced.names.insert(name);
  }
}

CardRunNames::~CardRunNames() {
  AnnouncedNames& announced = Announced();
  std::lock_guard<std::mutex> lock(announced.mutex);
  for (const std::u16string& name : names_) {
    auto it = announced.names.find(name);
    if (it != announced.names.end()) announced.names.erase(it);
  }
}

bool CardRunNames::IsAnnounced(std::u16string_view name) {
  AnnouncedNames& announced = Announced();
  std::lock_guard<std::mutex> lock(announced.mutex);
  return announced.names.contains(Folded(name));
}

HRESULT CardFile::Create(const CString& localPath) {
  if (native_ != nullptr) return E_FAIL;
  const int length = localPath.GetLength();
  if (length == 0) return E_INVALIDARG;
  // A folder's path names no file to write.
  if (localPath[length - 1] == u'\\' || localPath[length - 1] == u'/') return STG_E_WRITEFAULT;
  return CreateTemporary(localPath);
}
