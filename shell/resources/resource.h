// Resource and command ids of the application shell.
#pragma once

#define IDS_APP_TITLE        102
#define IDD_ABOUTBOX         103
#define IDM_ABOUT            104
#define IDM_EXIT             105
#define IDI_TRVLICMAN        107
#define IDI_SMALL            108
// This one id names the menu, the accelerator table and the string resource of the class name.
#define IDC_TRVLICMAN        109
#define IDR_MAINFRAME        128
#define IDB_STATUS_PICTURE   130
#define IDM_STATUS           132
#define IDD_SERVER_STATUS    133
// Child window ids, passed in the HMENU argument when the panes are created.
#define IDC_STATUS_PANE      110
#define IDC_INFO_PANE        111
#define IDM_AUTO_START       1005
#define IDC_STATUS_TEXT      1013
#define IDM_HELP_CONTENTS    32780

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
