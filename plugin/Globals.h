// Module state of the TCP/IP configuration plug-in.
#pragma once

#include "win/afx.h"

extern AFX_EXTENSION_MODULE g_extModule;
extern HINSTANCE g_hInstance;  // this module; every PNG of the page is its resource
extern HWND g_hPageWnd;  // the page window, target of the private messages
