#pragma once

#include "win/framework/WinApp.h"

// The application: runs the main dialog modally; the program ends when the
// dialog closes.
class CTalvornApp : public CWinAppEx {
 public:
  CTalvornApp();

  BOOL InitInstance() override;

 protected:
  const MessageMap* GetMessageMap() const override;
};
