/*
 * Resolves messages through the chained static tables: FindHandler walks from the object's own
 * table, reached through the virtual GetMessageMap, back to the empty root, so a derived class's
 * entry hides its base's.
 */
#include "platform/core/message_map.h"

const MessageMap* CCmdTarget::GetThisMessageMap() {
  static const MessageMap kRoot{nullptr, nullptr, 0};
  return &kRoot;
}

const MessageMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

MessageHandler CCmdTarget::FindHandler(UINT message, UINT code, UINT id) const {
  for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base) {
    for (std::size_t i = 0; i < map->count; ++i) {
      const MessageMapEntry& entry = map->entries[i];
      if (entry.message != message) continue;
      // Only commands match on code and id; any other message takes the first entry with that
      // message.
      if (message == WM_COMMAND && (entry.code != code || entry.id != id)) continue;
      return entry.handler;
    }
  }
  return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, UINT code) {
  MessageHandler handler = FindHandler(WM_COMMAND, code, id);
  if (handler == nullptr) return FALSE;
  handler(this, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code)), 0);
  return TRUE;
}
