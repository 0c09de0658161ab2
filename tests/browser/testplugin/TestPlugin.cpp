// A plug-in page with one of every control the front end draws, built like
// the real page: an MFC extension module with PlugCreate, a CDlgSubPage
// from a dialog template, kit controls bound with DDX_Control.
//
// VELKPLUG_TEST_EXTRA=N adds N plain controls (for the snapshot benchmark).
#include <time.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "suite/SuiteMessageBox.h"
#include "suite/SuitePageBase.h"
#include "suite/SuiteRadar.h"
#include "suite/SuiteVisual.h"
#include "win/Resources.h"

namespace {

// These numbers tie the template, the data exchange and the message map together, so a control
// keeps one id in all three. The two radio ids must stay adjacent, because CheckRadioButton clears
// everything from the first id to the last. Ids from 2000 up are left to the extra controls, which
// use at most 2000 to 2199.
enum : int {
    IDD_TEST_PAGE = 100,
    IDC_MSGBOX = 1001,
    IDC_EDIT = 1002,
    IDC_IP = 1003,
    IDC_COMBO = 1004,
    IDC_BUSY = 1005,
    IDC_COUNT_TEXT = 1006,
    IDC_COUNT = 1007,
    IDC_NUMBER = 1008,
    IDC_TITLE = 1010,
    IDC_CHECK = 1011,
    IDC_RADIO_AUTO = 1012,
    IDC_RADIO_FIXED = 1013,
    IDC_IMAGE_BUTTON = 1014,
    IDC_PICTURE = 1015,
    IDC_DISABLED = 1017,
    IDC_ECHO = 1018,
    IDC_BACK = 1019,
    IDC_COMBO_TEXT = 1020,
    IDC_EXTRA_FIRST = 2000,
};

enum : UINT {
    IDP_BACKGROUND = 13302,
    IDP_BUTTON_PRESSED = 13389,
    IDP_BUTTON_HOVER = 13390,
    IDP_BUTTON_NORMAL = 13391,
    IDP_ADAPTER = 13393,
};

// Positions and sizes are in dialog units, not pixels, and the order of the entries is also the
// tab order. The combo box's height of 80 includes its dropped list.
const win::DialogItemTemplate kItems[] = {
    {"STATIC", "测试页面：每种控件一个", WS_VISIBLE | SS_LEFT, 0, 44, 10, 220, 12, IDC_TITLE},
    {"BUTTON", "消息框", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 14, 30, 56, 16, IDC_MSGBOX},
    {"BUTTON", "忙碌", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 76, 30, 56, 16, IDC_BUSY},
    {"BUTTON", "计数", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 138, 30, 56, 16, IDC_COUNT},
    {"STATIC", "点击：0", WS_VISIBLE | SS_LEFT, 0, 202, 33, 90, 12, IDC_COUNT_TEXT},
    {"STATIC", "", WS_VISIBLE | SS_LEFT, 0, 300, 26, 22, 22, IDC_PICTURE},
    {"EDIT", "", WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 14, 56, 140, 14, IDC_EDIT},
    {"EDIT", "", WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_NUMBER, 0, 162, 56, 60, 14, IDC_NUMBER},
    {"EDIT", "不可用", WS_VISIBLE | WS_DISABLED | WS_BORDER, 0, 230, 56, 70, 14, IDC_DISABLED},
    {"STATIC", "输入：", WS_VISIBLE | SS_LEFT, 0, 14, 74, 290, 12, IDC_ECHO},
    {"SysIPAddress32", "", WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 14, 90, 110, 14, IDC_IP},
    {"COMBOBOX", "", WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 0, 132, 90, 110, 80, IDC_COMBO},
    {"STATIC", "选择：", WS_VISIBLE | SS_LEFT, 0, 250, 92, 120, 12, IDC_COMBO_TEXT},
    {"BUTTON", "使用代理服务器", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 14, 112, 100, 12, IDC_CHECK},
    {"BUTTON", "自动获得", WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, 14, 128, 70, 12, IDC_RADIO_AUTO},
    {"BUTTON", "使用下面的地址", WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 90, 128, 90, 12, IDC_RADIO_FIXED},
    {"BUTTON", "启用配置", WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0, 14, 146, 67, 24, IDC_IMAGE_BUTTON},
    {"STATIC", "返回", WS_VISIBLE | SS_NOTIFY | SS_LEFT, 0, 540, 10, 30, 12, IDC_BACK},
};

// With a base unit of 6 by 12 pixels, 580 x 289 units come to 580 * 6 / 4 = 870 by 289 * 12 / 8 =
// 433.5 pixels, which matches the size OnInitDialog sets. The item count follows the table by
// itself.
const win::DialogTemplate kPage = {
    IDD_TEST_PAGE, WS_CHILD | DS_CONTROL | DS_SETFONT, 0, 0, 0, 580, 289, "", 9, "宋体", GB2312_CHARSET,
    kItems,        sizeof kItems / sizeof kItems[0]};

}  // namespace

// Declared outside the unnamed namespace so that they have external linkage; inside it they could
// not refer to a table defined in another source file.
extern const win::ImageResource test_images[];
extern const std::size_t test_images_count;

namespace {

const win::DialogTemplate* const kDialogs[] = {&kPage};
// The 1 is the length of kDialogs, written by hand: a second dialog needs it raised.
const win::ModuleResources kResources = {kDialogs, 1, test_images, test_images_count};

// Set by DllMain before PlugCreate can run; OnInitDialog passes it with each picture id to say
// which module holds the picture.
HINSTANCE g_hInstance = nullptr;
AFX_EXTENSION_MODULE g_extModule;

class CTestPage : public CDlgSubPage {
    DECLARE_MESSAGE_MAP()
public:
    CTestPage() : CDlgSubPage(IDD_TEST_PAGE, nullptr) {}

    // The base call comes first because MFC runs the data exchange there, and the bound members
    // used below have no window until then.
    BOOL OnInitDialog() override {
        CDlgSubPage::OnInitDialog();
        SetWindowPos(nullptr, 0, 0, 870, 433, SWP_NOMOVE | SWP_NOZORDER);
        SetWindowText("测试页面");
        SetBackPicture(ImageDialog_Stretch, IDP_BACKGROUND, g_hInstance, true);

        m_font.CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, "微软雅黑");
        m_boldFont.CreateFont(-16, 0, 0, 0, FW_BOLD, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, "微软雅黑");
        // Visits the template's controls only, since the extra ones do not exist yet and get the
        // font when they are made. A negative font height asks for character height in pixels.
        for (CWnd* c = CWnd::FromHandle(::GetWindow(m_hWnd, GW_CHILD)); c;
             c = CWnd::FromHandle(::GetWindow(c->m_hWnd, GW_HWNDNEXT)))
            c->SetFont(&m_font);
        // Has to follow the loop, which would otherwise put the plain font back on the title.
        m_title.SetFont(&m_boldFont);
        m_title.SetTextColor(RGB(0x1E, 0x88, 0xE5));
        m_title.SetBold(true);
        m_back.SetTextColor(RGB(0x15, 0x65, 0xC0));
        m_back.SetCursor(LoadCursorA(nullptr, IDC_HAND));
        m_picture.SetPicture(IDP_ADAPTER, g_hInstance);

        m_imageButton.SetNormalImage(IDP_BUTTON_NORMAL, g_hInstance);
        m_imageButton.SetOverImage(IDP_BUTTON_HOVER, g_hInstance);
        m_imageButton.SetSelectImage(IDP_BUTTON_PRESSED, g_hInstance);
        m_imageButton.SetShowText(true);
        m_imageButton.SetTextColor(ImageButtonX_Normal, RGB(255, 255, 255));
        m_imageButton.SetTextFontBold(ImageButtonX_Normal, true);
        m_imageButton.SetTextFontSize(ImageButtonX_Normal, 14);
        m_imageButton.SetTextAligns(5);
        m_imageButton.SetAuotSize(true);
        m_imageButton.SetCursor(LoadCursorA(nullptr, IDC_HAND));

        m_combo.AddString("本地连接");
        m_combo.AddString("无线网络连接");
        m_combo.AddString("Ethernet 2");
        // Selecting from code sends no CBN_SELCHANGE, so the text beside the combo box stays bare
        // until the user picks an entry.
        m_combo.SetCurSel(0);
        m_ip.SetAddress(192, 168, 1, 10);
        CheckRadioButton(IDC_RADIO_AUTO, IDC_RADIO_FIXED, IDC_RADIO_AUTO);
        // The page object is static and outlives its window, so a page created again must start
        // from the 0 that the template shows.
        m_count = 0;

        AddExtraControls();
        return TRUE;
    }

    void DoDataExchange(CDataExchange* dx) override {
        CDlgSubPage::DoDataExchange(dx);
        DDX_Control(dx, IDC_TITLE, m_title);
        DDX_Control(dx, IDC_BACK, m_back);
        DDX_Control(dx, IDC_PICTURE, m_picture);
        DDX_Control(dx, IDC_IMAGE_BUTTON, m_imageButton);
        DDX_Control(dx, IDC_COMBO, m_combo);
        DDX_Control(dx, IDC_IP, m_ip);
    }

    // The extra controls were allocated with new, so they are destroyed and deleted here while
    // their parent still exists. Emptying the list keeps a second call from deleting them twice.
    BOOL DestroyWindow() override {
        for (auto* w : m_extra) {
            w->DestroyWindow();
            delete w;
        }
        m_extra.clear();
        return CDlgSubPage::DestroyWindow();
    }

    afx_msg void OnMsgBox() { VELKMessageBox("这是一条测试消息。", 0x30, 0, this, "", "", ""); }

    afx_msg void OnBusy() {
        CRadar radar(m_hWnd);
        radar.Show();
        // Blocks the UI thread like a long service call (<chrono> does not
        // compile with GBK as execution character set).
        timespec t{1, 500 * 1000 * 1000};
        // When a signal interrupts the sleep, nanosleep stores the time left in t, so the loop
        // sleeps just the remainder and the total stays at 1.5 seconds.
        while (nanosleep(&t, &t) != 0) {}
        radar.Close();
        SetDlgItemText(IDC_COUNT_TEXT, "忙碌结束");
    }

    afx_msg void OnCount() {
        ++m_count;
        SetDlgItemText(IDC_COUNT_TEXT, ("点击：" + std::to_string(m_count)).c_str());
    }

    afx_msg void OnEditChange() {
        CString text;
        GetDlgItemText(IDC_EDIT, text);
        SetDlgItemText(IDC_ECHO, ("输入：" + text.str()).c_str());
    }

    // Reads the entry from the list by index: choosing the third one, index 2, shows "选择：Ethernet
    // 2".
    afx_msg void OnComboChange() {
        CString text;
        m_combo.GetLBText(m_combo.GetCurSel(), text);
        SetDlgItemText(IDC_COMBO_TEXT, ("选择：" + text.str()).c_str());
    }

    // A static control reports clicks only with SS_NOTIFY, which the template gives this one.
    afx_msg void OnBack() { CloseDialog(1); }

private:
    // An unset, non-numeric or negative value adds nothing, and the loop stops at 200 whatever the
    // variable says.
    void AddExtraControls() {
        const char* env = std::getenv("VELKPLUG_TEST_EXTRA");
        int n = env ? std::atoi(env) : 0;
        for (int i = 0; i < n && i < 200; ++i) {
            // Eight columns 104 pixels apart, each control 96 wide, in rows 22 apart and 20 high.
            // For i = 9, column 1 of row 1, the rectangle is 124, 312, 220, 332.
            CRect r(20 + (i % 8) * 104, 290 + (i / 8) * 22, 20 + (i % 8) * 104 + 96, 290 + (i / 8) * 22 + 20);
            UINT id = static_cast<UINT>(IDC_EXTRA_FIRST + i);
            std::string label = "控件" + std::to_string(i + 1);
            CWnd* w = nullptr;
            // Cycles through text, edit and button: i = 4 gives an edit with id 2004 and the text
            // "控件5".
            switch (i % 3) {
            case 0: {
                auto* s = new CStatic;
                s->Create(label.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, r, this, id);
                w = s;
                break;
            }
            case 1: {
                auto* e = new CEdit;
                e->Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, r, this, id);
                // CEdit::Create takes no caption, so the text is set afterwards.
                e->SetWindowText(label.c_str());
                w = e;
                break;
            }
            default: {
                auto* b = new CButton;
                b->Create(label.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, r, this, id);
                w = b;
                break;
            }
            }
            w->SetFont(&m_font);
            m_extra.push_back(w);
        }
    }

    // Controls keep only the font's handle, so the fonts must outlive them; declared first, they
    // are destroyed last.
    CFont m_font, m_boldFont;
    CStaticText m_title, m_back;
    CPNGPicture m_picture;
    CImageButtonX m_imageButton;
    CComboBox m_combo;
    CIPAddressCtrl m_ip;
    // Owns its controls; DestroyWindow frees them.
    std::vector<CWnd*> m_extra;
    int m_count = 0;
};

// Controls without an entry, such as the check box, the radio buttons and the image button,
// trigger no code of this page.
BEGIN_MESSAGE_MAP(CTestPage, CDlgSubPage)
ON_BN_CLICKED(IDC_MSGBOX, OnMsgBox)
ON_BN_CLICKED(IDC_BUSY, OnBusy)
ON_BN_CLICKED(IDC_COUNT, OnCount)
ON_EN_CHANGE(IDC_EDIT, OnEditChange)
ON_CBN_SELCHANGE(IDC_COMBO, OnComboChange)
ON_STN_CLICKED(IDC_BACK, OnBack)
END_MESSAGE_MAP()

}  // namespace

DECLARE_MODULE_RESOURCES(&kResources)

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    g_hInstance = instance;
    if (reason == DLL_PROCESS_ATTACH) {
        if (!AfxInitExtensionModule(g_extModule, instance)) return FALSE;
        // The pointer is not kept: the object enters itself in MFC's list of modules searched for
        // resources, and AfxTermExtensionModule removes it.
        new CDynLinkLibrary(g_extModule);
    } else if (reason == DLL_PROCESS_DETACH) {
        AfxTermExtensionModule(g_extModule);
    }
    return TRUE;
}

extern "C" __attribute__((visibility("default"))) void PlugCreate(CWnd* parent) {
    // Built on the first call and reused by later ones, so state that must start afresh is reset
    // in OnInitDialog, not in the constructor.
    static CTestPage page;
    page.CreateSubWindow(IDD_TEST_PAGE, parent);
}
