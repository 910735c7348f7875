/*
 * Answers the framework's lookups of the main dialog's template and the application icon through
 * one ResourceModule of two lookup functions. Each lookup knows exactly one id and returns nothing
 * for any other. The dialog is built from a constant control table, and the icon's bytes are
 * embedded by the build.
 */
#include "app/resources.h"

#include "app/resource_ids.h"

// The icon file's bytes, embedded by the build from res/tarvello.ico.
extern const unsigned char kTarvelloIconData[];
extern const std::size_t kTarvelloIconSize;

namespace {

// Base style shared by every control in the table below, so each is created as a visible child.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The main dialog, in dialog units. The controls are in tab order.
constexpr DialogControlTemplate kMainDialogControls[] = {
    {IDC_DATA_BUTTON, ControlKind::PushButton, u"Download", 42, 20, 73, 14, kChild | WS_TABSTOP | BS_CENTER},
    {IDC_LOG_EDIT, ControlKind::Edit, nullptr, 7, 79, 271, 83,
     kChild | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_READONLY | WS_VSCROLL | WS_BORDER | WS_TABSTOP},
    {IDC_DATA_GROUP, ControlKind::GroupBox, u"Data download", 29, 7, 98, 36, kChild | BS_GROUPBOX},
    {IDC_PROGRESS_BAR, ControlKind::ProgressBar, nullptr, 7, 60, 271, 14, kChild | WS_BORDER},
    {IDC_PERCENT_LABEL, ControlKind::StaticText, u"100%", 7, 49, 20, 8, kChild | SS_LEFT | WS_GROUP},
    {IDC_FIRMWARE_GROUP, ControlKind::GroupBox, u"Firmware download", 155, 7, 98, 36, kChild | BS_GROUPBOX},
    {IDC_FIRMWARE_BUTTON, ControlKind::PushButton, u"Download", 169, 19, 72, 14, kChild | WS_TABSTOP},
};

// The last field counts the control table from its own size, so adding a row needs no other
// change.
constexpr DialogTemplate kMainDialog = {
    IDD_TARVELLO_DIALOG,
    0,
    0,
    285,
    169,
    u"Sentrixon Updater Ver. 20141022_01",
    u"MS Shell Dlg",
    9,
    0,
    false,
    1,
    DS_SETFONT | DS_FIXEDSYS | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU,
    WS_EX_APPWINDOW,
    kMainDialogControls,
    sizeof(kMainDialogControls) / sizeof(kMainDialogControls[0]),
};

const DialogTemplate* FindDialog(UINT id) { return id == IDD_TARVELLO_DIALOG ? &kMainDialog : nullptr; }

std::span<const unsigned char> FindIcon(UINT id) {
  // Any other id, such as the dialog's 102, gets an empty span.
  if (id != IDR_MAINFRAME) return {};
  return {kTarvelloIconData, kTarvelloIconSize};
}

const ResourceModule kModule{&FindDialog, &FindIcon};

}  // namespace

// The module is a namespace-scope constant, so the reference stays valid for the whole program.
const ResourceModule& TarvelloResources() { return kModule; }
