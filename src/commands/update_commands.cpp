#include "app/tarvello_dlg.h"

// The update commands start with the download engine; until then a click does nothing.
void CTarvelloDlg::OnDataDownload() {}

void CTarvelloDlg::OnFirmwareDownload() {}
