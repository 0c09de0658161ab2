// The module's resources: dialog templates (measured in dialog units) and
// the page's PNG images.
#include "plugin/resource.h"
#include "win/Resources.h"

// Defined in another source. The extern is needed because a const at namespace scope is otherwise
// private to its file. The array's bound is unknown here, so sizeof cannot give its length and the
// count comes as a separate symbol.
extern const win::ImageResource plugin_images[];
extern const std::size_t plugin_images_count;

namespace {

// WS_GROUP on every label means that a label also ends the group of the controls before it. The
// DNS radio pair relies on this, as a label follows it directly.
constexpr DWORD kStatic = WS_VISIBLE | SS_LEFT | WS_GROUP;
constexpr DWORD kIp = WS_VISIBLE | WS_TABSTOP;
// The automatic kind checks itself and unchecks the other buttons of its group, so correct groups
// are what keeps the IP pair and the DNS pair independent.
constexpr DWORD kRadio = WS_VISIBLE | BS_AUTORADIOBUTTON;
// The automatic kind toggles itself before it reports the click, so a handler that asks for the
// state gets the new one.
constexpr DWORD kCheck = WS_VISIBLE | BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kPush = WS_VISIBLE | BS_PUSHBUTTON | WS_TABSTOP;
// The first radio button of a pair starts its group, and the control after
// the pair starts the next one, so that the arrow keys move between the two
// only. Both are tab stops, so that the pair is reached while one of them is
// disabled; the dialog keyboard stops at a group of radio buttons once, at
// its checked button.
constexpr DWORD kFirstRadio = kRadio | WS_GROUP | WS_TABSTOP;
constexpr DWORD kNextRadio = kRadio | WS_TABSTOP;

// The order of the entries is the order of creation, and with it the Tab order and the extent of
// each group: moving an entry changes the keyboard behaviour even if its place on the page stays.
// IDC_IP_ADDRESS carries WS_GROUP to close the IP radio pair. Places and sizes are dialog units:
// at base units of 6 x 12 the adapter list's 222, 4 is pixel 222 * 6 / 4 = 333, 4 * 12 / 8 = 6.
// Its height of 66 includes the dropped-down list.
const win::DialogItemTemplate kPageItems[] = {
    {"COMBOBOX", "", WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, 222, 4, 269, 66, IDC_COMBO_ADAPTER},
    {"BUTTON", "自动获取IP地址", kFirstRadio, 0, 161, 53, 78, 10, IDC_RADIO_AUTO_IP},
    {"BUTTON", "使用下面的IP地址", kNextRadio, 0, 161, 71, 85, 10, IDC_RADIO_STATIC_IP},
    {WC_IPADDRESSA, "", kIp | WS_GROUP, 0, 221, 89, 120, 15, IDC_IP_ADDRESS},
    {WC_IPADDRESSA, "", kIp, 0, 221, 109, 120, 15, IDC_IP_MASK},
    {WC_IPADDRESSA, "", kIp, 0, 221, 129, 120, 15, IDC_IP_GATEWAY},
    {WC_IPADDRESSA, "", kIp, 0, 221, 212, 120, 15, IDC_IP_DNS1},
    {WC_IPADDRESSA, "", kIp, 0, 221, 231, 120, 15, IDC_IP_DNS2},
    {"STATIC", "IE代理服务器设置", kStatic, 0, 377, 60, 70, 12, IDC_STATIC_PROXY_HEADING},
    {"BUTTON", "启用该设置功能", kCheck, 0, 378, 76, 90, 10, IDC_CHECK_PROXY_SETTING},
    {"BUTTON", "使用代理服务器", kCheck | WS_DISABLED, 0, 378, 93, 114, 10, IDC_CHECK_USE_PROXY},
    {WC_IPADDRESSA, "", kIp, 0, 432, 112, 120, 15, IDC_IP_PROXY_ADDRESS},
    {"EDIT", "", WS_VISIBLE | ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_DISABLED, 0, 432, 131, 120, 15,
     IDC_EDIT_PROXY_PORT},
    {"STATIC", "多IP设置", kStatic, 0, 377, 173, 41, 12, IDC_STATIC_MULTI_IP},
    {WC_IPADDRESSA, "", kIp, 0, 432, 192, 120, 15, IDC_IP_ADDRESS2},
    {WC_IPADDRESSA, "", kIp, 0, 432, 212, 120, 15, IDC_IP_MASK2},
    {WC_IPADDRESSA, "", kIp, 0, 432, 231, 120, 15, IDC_IP_GATEWAY2},
    {"STATIC", "网络适配器：", kStatic, WS_EX_TRANSPARENT, 162, 6, 55, 14, IDC_STATIC_ADAPTER},
    {"STATIC", "IP 地址：", kStatic, 0, 173, 88, 43, 13, IDC_STATIC_IP},
    {"STATIC", "子网掩码：", kStatic, 0, 173, 108, 45, 15, IDC_STATIC_MASK},
    {"STATIC", "默认网关：", kStatic, 0, 173, 129, 49, 13, IDC_STATIC_GATEWAY},
    {"BUTTON", "自动获得DNS服务器地址", kFirstRadio, 0, 161, 174, 120, 10, IDC_RADIO_AUTO_DNS},
    {"BUTTON", "使用下面的DNS服务器设置", kNextRadio, 0, 161, 192, 113, 10, IDC_RADIO_STATIC_DNS},
    {"STATIC", "首选DNS：", kStatic, 0, 173, 211, 49, 14, IDC_STATIC_DNS1},
    {"STATIC", "备选DNS：", kStatic, 0, 173, 231, 53, 16, IDC_STATIC_DNS2},
    {"STATIC", "代理地址：", kStatic, 0, 377, 112, 48, 14, IDC_STATIC_PROXY_ADDRESS},
    {"STATIC", "代理端口：", kStatic, 0, 377, 132, 49, 13, IDC_STATIC_PROXY_PORT},
    {"STATIC", "IP 地址2：", kStatic, 0, 377, 191, 45, 16, IDC_STATIC_IP2},
    {"STATIC", "子网掩码2：", kStatic, 0, 377, 212, 53, 14, IDC_STATIC_MASK2},
    {"STATIC", "默认网关2：", kStatic, 0, 377, 233, 56, 16, IDC_STATIC_GATEWAY2},
    {"STATIC", "IP快速配置，帮您快速配置IP地址信息！", kStatic, 0, 37, 7, 264, 14, IDC_STATIC_TITLE},
    {"BUTTON", "启用网卡", BS_PUSHBUTTON | WS_TABSTOP, 0, 482, 34, 50, 18, IDC_BUTTON_ENABLE_NIC},
    {"BUTTON", "启用配置", kPush, 0, 479, 255, 54, 19, IDC_BUTTON_APPLY},
    {"STATIC", "返 回", kStatic | SS_NOTIFY, 0, 528, 5, 39, 11, IDC_STATIC_BACK},
    {"BUTTON", "", kPush, 0, 14, 165, 103, 23, IDC_BUTTON_NEW_CONFIG},
    {"STATIC", "TCP/IP配置", kStatic, 0, 162, 36, 74, 11, IDC_STATIC_TCPIP_HEADING},
    {"STATIC", "高级配置", kStatic, 0, 377, 37, 51, 13, IDC_STATIC_ADVANCED_HEADING},
    {"STATIC", "DNS配置", kStatic, 0, 162, 158, 51, 11, IDC_STATIC_DNS_HEADING},
    {"BUTTON", "删除配置", kPush, 0, 325, 255, 54, 19, IDC_BUTTON_DELETE},
    {"BUTTON", "保存配置", kPush, 0, 402, 255, 54, 19, IDC_BUTTON_SAVE},
    {"STATIC", "Static", kStatic, 0, 10, 3, 25, 8, IDC_STATIC_ICON},
};

// A child window without a frame of its own, with DS_CONTROL so that Tab moves between its
// controls and those of the parent dialog. At base units of 6 x 12 its 572 units come to 858
// pixels, but OnInitDialog() then sets the page's size to 870 x 433. The font matters for layout
// too: dialog units are derived from it.
const win::DialogTemplate kPage = {IDD_TCPIP_CONFIG,
                                   WS_CHILD | DS_SETFONT | DS_CONTROL,
                                   WS_EX_APPWINDOW,
                                   0,
                                   0,
                                   572,
                                   321,
                                   "",
                                   9,
                                   "宋体",
                                   GB2312_CHARSET,
                                   kPageItems,
                                   sizeof kPageItems / sizeof kPageItems[0]};

// Labels are no tab stops, so Tab goes from the name field to OK, Cancel and the close button, in
// the order given here.
const win::DialogItemTemplate kNameItems[] = {
    {"STATIC", "Static", kStatic, 0, 21, 44, 65, 13, IDC_STATIC_NAME_LABEL},
    {"STATIC", "Static", kStatic, 0, 6, 6, 161, 19, IDC_STATIC_NAME_CAPTION},
    {"EDIT", "", WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 0, 86, 45, 123, 14, IDC_EDIT_CONFIG_NAME},
    {"BUTTON", "确  定", kPush, 0, 29, 74, 50, 14, IDC_BUTTON_NAME_OK},
    {"BUTTON", "取  消", kPush, 0, 140, 74, 50, 14, IDC_BUTTON_NAME_CANCEL},
    {"STATIC", "建议不要超过六个汉字。", kStatic, 0, 22, 28, 173, 12, IDC_STATIC_NAME_HINT},
    {"BUTTON", "", kPush, 0, 211, 3, 18, 14, IDC_BUTTON_NAME_CLOSE},
};

// The style has neither WS_CAPTION nor WS_VISIBLE: the window has no title bar, so caption and
// close button are ordinary items above, and it stays hidden until it is shown explicitly.
const win::DialogTemplate kName = {IDD_CONFIG_NAME,
                                   0x80080040,  // pop-up, system menu, DS_SETFONT
                                   0,
                                   0,
                                   0,
                                   232,
                                   115,
                                   "",
                                   9,
                                   "宋体",
                                   GB2312_CHARSET,
                                   kNameItems,
                                   sizeof kNameItems / sizeof kNameItems[0]};

const win::DialogTemplate* const kDialogs[] = {&kPage, &kName};
// The 2 is the length of kDialogs and has to be raised by hand when a template is added; the item
// counts above follow their arrays by themselves.
const win::ModuleResources kResources = {kDialogs, 2, plugin_images, plugin_images_count};

}  // namespace

// Hands over the address only, which stays valid because kResources and all it points to have
// static storage.
DECLARE_MODULE_RESOURCES(&kResources)
