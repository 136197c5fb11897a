#pragma once

#include <windows.h>

#include "win/framework/MessageMap.h"

// Root of the framework classes; only gives them a virtual destructor.
class CObject {
 public:
  virtual ~CObject() = default;
};

// Anything that receives messages through a message map. A derived class
// overrides GetMessageMap with its own rows, chained to its base's map.
class CCmdTarget : public CObject {
 public:
  // Looks for the first row for this message along the chain of maps and
  // runs its handler. Returns false when no row matches.
  bool OnCmdMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

 protected:
  virtual const MessageMap* GetMessageMap() const;
};
