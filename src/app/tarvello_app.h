// The application object: starts the process and runs the main dialog modally.
#pragma once

#include "platform/process/app.h"

class CTarvelloApp : public CWinApp {
 public:
  CTarvelloApp();
  ~CTarvelloApp() override;

  const MessageMap* GetMessageMap() const override;
  BOOL InitInstance() override;
};

extern CTarvelloApp theApp;
