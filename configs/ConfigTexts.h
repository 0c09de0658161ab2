// What the saved configurations tell the user, and the rule of a
// configuration's name: shared by the page (saving, the name dialog,
// deleting) and the command line (config import), so that both say the
// same.
#pragma once

#include <cstddef>

namespace configtext {

// Longest name, in bytes of GBK text; an empty name is refused too.
inline constexpr size_t kMaxNameBytes = 12;

inline constexpr const char* kNameMissing = "请先填写配置名称！";
inline constexpr const char* kNameTooLong = "您输入的名称过长，请重新输入！";
inline constexpr const char* kNameTaken = "该配置名称已经存在，请重新输入！";
inline constexpr const char* kSavedInto = "已保存配置，您将来可使用该配置还原设置！";
inline constexpr const char* kSaveFailed = "保存配置失败，配置文件无法写入，请稍后重试！";
inline constexpr const char* kDeleteFailed = "删除配置失败，配置文件无法写入，请稍后重试！";

}  // namespace configtext
