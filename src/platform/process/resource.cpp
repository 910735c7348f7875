/*
 * Keeps the process's one resource module in an atomic pointer that the handle getters and the
 * dialog lookup all read, so a module set later serves every reader.
 */
#include "platform/process/resource.h"

#include <atomic>

namespace {
std::atomic<const ResourceModule*> g_module{nullptr};
}  // namespace

void AfxSetResourceHandle(const ResourceModule* module) { g_module.store(module, std::memory_order_release); }

HINSTANCE AfxGetResourceHandle() {
  return reinterpret_cast<HINSTANCE>(const_cast<ResourceModule*>(g_module.load(std::memory_order_acquire)));
}

HINSTANCE AfxGetInstanceHandle() { return AfxGetResourceHandle(); }

const DialogTemplate* FindDialogTemplate(UINT id) {
  const ResourceModule* module = g_module.load(std::memory_order_acquire);
  // Null until a module has been set, or when the module offers no dialog lookup.
  return module == nullptr || module->findDialog == nullptr ? nullptr : module->findDialog(id);
}
