// Modal dialogs built from templates held as data.
#pragma once

#include <memory>

#include "platform/ui/dialog_template.h"
#include "platform/core/message_map.h"
#include "platform/ui/window.h"

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
};

// Binds `control` to the dialog's child with this id. Defined by the shared window code.
void DDX_Control(CDataExchange* exchange, int id, CWnd& control);

class CDialog : public CWnd {
 public:
  // Defined by each window backend, with CreateFromTemplate below (their promises in
  // platform/ui/window_backend.h).

  CDialog(UINT templateId, CWnd* parent);
  ~CDialog() override;

  // Creates the window from the template, runs it until EndDialog, destroys it and
  // returns the code passed to EndDialog, or -1 when the window could not be created.
  virtual INT_PTR DoModal();
  void EndDialog(int result);

  // Makes the window from the template and initialises it without running a loop of its
  // own (a modeless dialog); the window shows once the caller's loop runs. FALSE when the
  // window could not be made. DestroyWindow destroys it again.
  BOOL Create();
  void DestroyWindow();

  // Converts a rectangle from dialog units of this dialog's font to pixels.
  void MapDialogRect(RECT* rect) const;

  // Defined by the shared window code (dialog.cpp), on the members above and on messages.

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void DoDataExchange(CDataExchange* exchange);
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  UINT TemplateId() const { return templateId_; }

 protected:
  // Defined by the shared window code (dialog.cpp).
  virtual void OnPaint();
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // Defined by each window backend: makes the window and runs WM_INITDIALOG; false when
  // there is no such template.
  bool CreateFromTemplate();

  UINT templateId_;
  CWnd* parent_;
  int modalResult_ = -1;
  // The backend's native state of the window, from CreateFromTemplate to DestroyWindow.
  struct Window;
  std::unique_ptr<Window> window_;
};

class CDialogEx : public CDialog {
 public:
  using CDialog::CDialog;
};
