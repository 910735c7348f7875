// Ids of the application's resources and of the main dialog's controls.
#pragma once

constexpr unsigned IDD_TARVELLO_DIALOG = 102;
constexpr unsigned IDR_MAINFRAME = 128;

constexpr int IDC_DATA_BUTTON = 1000;
constexpr int IDC_LOG_EDIT = 1001;
constexpr int IDC_FIRMWARE_BUTTON = 1002;
constexpr int IDC_DATA_GROUP = 1003;
constexpr int IDC_FIRMWARE_GROUP = 1004;
constexpr int IDC_PROGRESS_BAR = 1005;
constexpr int IDC_PERCENT_LABEL = 1006;
