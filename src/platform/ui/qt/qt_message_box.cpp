/*
 * Shows the title and text in a modal Qt box over the active window with only an OK button;
 * however the box is closed, the answer is IDOK.
 */
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include "platform/core/cstring.h"
#include "platform/core/ui_thread.h"
#include "platform/ui/window_backend.h"

int ShowPlatformMessageBox(const CString& title, const CString& text, UINT type) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf16(title.GetString()), QString::fromUtf16(text.GetString()),
                  QMessageBox::Ok, QApplication::activeWindow());
  if (type & MB_ICONERROR) box.setIcon(QMessageBox::Critical);
  // This is applied last, so the information icon wins when the type carries both flags.
  if (type & MB_ICONINFORMATION) box.setIcon(QMessageBox::Information);
  // The box's own loop keeps serving calls queued by other threads.
  box.exec();
  return IDOK;
}
