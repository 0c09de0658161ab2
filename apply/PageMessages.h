// The texts that applying settings shows or logs, and the one way the page
// tells the user something: the suite's message box with the page as parent.
#pragma once

#include <string>

#include "suite/SuiteMessageBox.h"

namespace applytext {

inline constexpr const char* kInvalidAddress = "您输入的不是一个有效的ＩＰ地址！";
inline constexpr const char* kInvalidMask = "您输入的不是一个有效的子网掩码！";
inline constexpr const char* kGatewayOutsideSubnet = "您输入的IP地址与网关不在同一网段！";
inline constexpr const char* kApplyFailed = "修改电脑网络配置失败！";
inline constexpr const char* kApplySucceeded = "修改电脑网络配置成功！";
inline constexpr const char* kAddressConflict = "您所配置的IP地址与其他机子相同，请重新修改配置！";
inline constexpr const char* kProxyFailed = "修改IE代理配置失败！";
inline constexpr const char* kAdapterFailed = "修改IP配置失败！";

inline constexpr unsigned kStyleError = 0x30;
inline constexpr unsigned kStylePlain = 0;

// The box is modal; its answer means nothing to the page.
inline void Show(CWnd* page, const char* text, unsigned style) {
    VELKMessageBox(text, style, 0, page, std::string(), std::string(), std::string());
}

}  // namespace applytext
