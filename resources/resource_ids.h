// Resource and command numbers shared by the .rc files and the code.
#pragma once

#define IDD_TESSEL_DIALOG 102
#define IDI_TESSEL_PROGRAM 128
#define IDI_TESSEL_SPECIAL 129
#define IDI_TESSEL_STANDARD 130
#define IDR_TRAY_MENU_FIRMWARE 131
#define IDR_TRAY_MENU_NO_FIRMWARE 132
#define IDC_DIALOG_PLACEHOLDER 1000
#define ID_MODE_STANDARD_ONLY 32772
#define ID_MODE_SPECIAL 32773
#define ID_MODE_STANDARD 32774
