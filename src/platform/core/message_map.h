// Message maps: each class that handles messages keeps a static table of the messages,
// notification codes and control ids it answers, chained to its base class's table.
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"

class CCmdTarget;

using MessageHandler = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

struct MessageMapEntry {
  UINT message;  // WM_COMMAND for commands and notifications, else the window message
  UINT code;     // notification code of a WM_COMMAND (BN_CLICKED, 0 for menu commands)
  UINT id;       // control or command id of a WM_COMMAND; 0 for window messages
  MessageHandler handler;
};

struct MessageMap {
  const MessageMap* base;  // the base class's table, or null at the root
  const MessageMapEntry* entries;
  std::size_t count;
};

// Adapters from member functions to table handlers.
template <class T, void (T::*Method)()>
LRESULT VoidHandler(CCmdTarget* target, WPARAM, LPARAM) {
  (static_cast<T*>(target)->*Method)();
  return 0;
}

template <class T, class R, R (T::*Method)()>
LRESULT ResultHandler(CCmdTarget* target, WPARAM, LPARAM) {
  return reinterpret_cast<LRESULT>((static_cast<T*>(target)->*Method)());
}

class CCmdTarget {
 public:
  virtual ~CCmdTarget() = default;
  virtual const MessageMap* GetMessageMap() const;
  // The root of every table chain: no entries.
  static const MessageMap* GetThisMessageMap();

  // Finds the handler for a message in this object's table chain; null when none.
  MessageHandler FindHandler(UINT message, UINT code, UINT id) const;

  // Routes a command (WM_COMMAND with this id and code) to its handler. Returns TRUE when
  // a handler took it.
  BOOL OnCmdMsg(UINT id, UINT code);
};
