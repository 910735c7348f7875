// Loading the application's icons, for every backend: an icon is made once per module and
// id from its icon file's bytes, and lives as long as the process.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/ui/icon.h"
#include "platform/process/resource.h"
#include "platform/ui/window_backend.h"

namespace {

struct IconDeleter {
  void operator()(HICON icon) const { DestroyBackendIcon(icon); }
};

}  // namespace

HICON LoadIconW(HINSTANCE module, const char16_t* name) {
  auto* resources = reinterpret_cast<const ResourceModule*>(module);
  if (resources == nullptr || resources->findIcon == nullptr) return nullptr;
  auto id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name));
  // Loaded icons live as long as the process, as shared icons do on Windows;
  // loading the same one again gives the same handle.
  static std::mutex mutex;
  static std::map<std::pair<const ResourceModule*, UINT>, std::unique_ptr<HICON__, IconDeleter>> loaded;
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = loaded[{resources, id}];
  if (slot != nullptr) return slot.get();
  std::span<const unsigned char> bytes = resources->findIcon(id);
  if (bytes.empty()) return nullptr;
  slot.reset(CreateBackendIcon(bytes));
  return slot.get();
}
