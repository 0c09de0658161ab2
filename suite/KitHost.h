// What the suite's window kit needs from the program that hosts it: the busy
// animation, the message box (tests replace it with a recorder) and the
// page host that pages report to.
#pragma once

#include <functional>
#include <string>

#include "win/afx.h"

class CDlgSubPage;

namespace suite {

// The busy animation is drawn by the front end, outside the UI thread, so
// that it keeps moving while a service call blocks that thread.
class IRadarSink {
public:
    virtual ~IRadarSink() = default;
    virtual void RadarShow(HWND owner) = 0;
    virtual void RadarClose(HWND owner) = 0;
};
void SetRadarSink(IRadarSink* sink);
IRadarSink* RadarSink();

struct MessageBoxCall {
    std::string text;
    unsigned style = 0;
    unsigned arg3 = 0;
    HWND parent = nullptr;
    std::string title, okText, cancelText;
};
// When a hook is set, VELKMessageBox hands the call to it instead of showing
// a box, and returns what the hook returns.
using MessageBoxHook = std::function<int(const MessageBoxCall&)>;
void SetMessageBoxHook(MessageBoxHook hook);

class IPageHost {
public:
    virtual ~IPageHost() = default;
    virtual void PageClose(CDlgSubPage* page, int code) = 0;
    virtual void PageBackhome(CDlgSubPage* page) = 0;
    virtual void PagePrevious(CDlgSubPage* page) = 0;
    virtual void PageMinimize(CDlgSubPage* page) = 0;
};
void SetPageHost(IPageHost* host);
IPageHost* PageHost();

// "<module name>/<id>": how the front end asks the host for a module's image.
std::string ImageRef(HINSTANCE module, UINT id);
// The suite resource module, loaded once by the kit.
HMODULE SuiteResourceModule();

// Image ids of the suite resource module used by the kit itself.
enum : UINT {
    IDP_TITLEDIALOG_BACK = 660,
    IDP_MSGBOX_WARNING = 661,
    IDP_MSGBOX_INFO = 662,
};

}  // namespace suite
