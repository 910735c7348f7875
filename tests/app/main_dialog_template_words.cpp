/*
 * Builds the main dialog's in-memory template words from the resource data; empty when the
 * resources hold no such dialog.
 */
#include "tests/app/main_dialog_template_words.h"

#include "app/resource_ids.h"
#include "app/resources.h"
#include "platform/ui/win32/win32_dialog_template.h"

std::vector<std::uint16_t> MainDialogTemplateInMemory() {
  const DialogTemplate* dialog = TarvelloResources().findDialog(IDD_TARVELLO_DIALOG);
  if (dialog == nullptr) return {};
  return tarvello_win32::BuildDialogTemplate(*dialog);
}
