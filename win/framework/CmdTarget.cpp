/*
 * Finds a message's handler by walking the maps from the most derived class towards the root, so a
 * derived row wins over a base row for the same message. The root map is empty and ends the walk.
 */
#include "win/framework/CmdTarget.h"

namespace {

bool matches(const MessageMapEntry& entry, UINT message, WPARAM wParam) {
  if (entry.message != message) return false;
  if (message != WM_COMMAND) return true;
  // A click on button 1003 has wParam 0x000003EB: code 0, id 1003.
  return entry.code == HIWORD(wParam) && entry.id == LOWORD(wParam);
}

}  // namespace

const MessageMap* CCmdTarget::GetMessageMap() const {
  static const MessageMap map{nullptr, nullptr, 0};
  return &map;
}

bool CCmdTarget::OnCmdMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base) {
    for (size_t i = 0; i < map->count; ++i) {
      if (matches(map->entries[i], message, wParam)) {
        result = map->entries[i].invoke(*this, wParam, lParam);
        return true;
      }
    }
  }
  return false;
}
