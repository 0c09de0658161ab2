// The suite's busy animation over a window.
#pragma once

#include "win/windows.h"

class CRadar {
public:
    explicit CRadar(HWND owner);
    ~CRadar();
    CRadar(const CRadar&) = delete;
    CRadar& operator=(const CRadar&) = delete;

    // Returns at once; the animation runs until Close, also while the UI
    // thread is blocked.
    void Show();
    void Close();
    bool IsShown() const { return m_bShown; }

private:
    HWND m_hOwner;
    bool m_bShown = false;
};
