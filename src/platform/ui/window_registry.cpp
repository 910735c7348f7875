// The index of controls that the window table keeps: which child of which window has
// which id, read from any thread.
#include <map>
#include <mutex>
#include <utility>

#include "platform/core/ui_thread.h"
#include "platform/ui/window_table.h"

namespace {

struct ChildTable {
  std::mutex mutex;
  std::map<std::pair<HWND, int>, HWND> children;
};

ChildTable& Children() {
  static ChildTable table;
  return table;
}


}  // namespace

void AddChildWindow(HWND parent, int id, HWND child) {
  std::lock_guard<std::mutex> lock(Children().mutex);
  // The first child with an id is the one found, as a dialog's lookup of a control by id does.
  Children().children.emplace(std::make_pair(parent, id), child);
}

void RemoveChildWindow(HWND parent, int id, HWND child) {
  std::lock_guard<std::mutex> lock(Children().mutex);
  auto it = Children().children.find(std::make_pair(parent, id));
  if (it != Children().children.end() && it->second == child) Children().children.erase(it);
}

HWND FindChildWindow(HWND parent, int id) {
  std::lock_guard<std::mutex> lock(Children().mutex);
  auto it = Children().children.find(std::make_pair(parent, id));
  return it == Children().children.end() ? nullptr : it->second;
}
