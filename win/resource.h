// Resource ids of updater-win, shared by the resource script and the code.
#pragma once

#define IDD_UPDATER_DIALOG 102
#define IDR_MAINFRAME 128
#define IDR_UPDATERINFO 129

#define IDC_EDIT_PATH 1000
#define IDC_BUTTON_BROWSE 1001
#define IDC_LIST_LOG 1002
#define IDC_BUTTON_UPDATE 1003
#define IDC_PROGRESS 1004
#define IDC_STATIC_TIME 1005
#define IDC_BUTTON_CONNECT 1006
