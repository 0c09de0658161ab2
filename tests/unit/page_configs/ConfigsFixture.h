// The page with its real configuration file in the fixture's fresh
// application directory, and the name dialog as the user sees it.
#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "suite/SuiteConfigFile.h"
#include "tests/support/PageFixture.h"

namespace configstest {

using pagetest::Entry;
using pagetest::Fixed;

// Saved configurations "Net1" ... "NetN", each with its own fixed address
// 10.0.0.<i>.
inline std::vector<std::pair<std::string, std::string>> Saved(int n) {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 1; i <= n; ++i)
        out.push_back(
            {"Net" + std::to_string(i), "0,0,10.0.0." + std::to_string(i) + ",255.0.0.0,,,,,,,0,0,,,有线网卡"});
    return out;
}

inline const char* const kSavedInto = "已保存配置，您将来可使用该配置还原设置！";
inline const char* const kNameTaken = "该配置名称已经存在，请重新输入！";
inline const char* const kNameEmpty = "请先填写配置名称！";
inline const char* const kNameTooLong = "您输入的名称过长，请重新输入！";

class ConfigsFixture : public pagetest::PageFixture {
protected:
    std::string FilePath() const { return appDir + "UserConfig_Ip.dat"; }

    // The test's frame grows to hold the page, as the host's frame does for
    // a page that grew on a denser display (a frame smaller than the page
    // cuts off what lies outside it).
    void FrameHoldsThePage() {
        RECT p, f;
        GetWindowRect(page, &p);
        GetWindowRect(frame.m_hWnd, &f);
        SetWindowPos(frame.m_hWnd, nullptr, 0, 0, std::max(f.right, p.right + 15) - f.left,
                     std::max(f.bottom, p.bottom + 7) - f.top, SWP_NOMOVE | SWP_NOZORDER);
    }

    // Writes keys of section "IPCONFIG" as another program would, before the
    // page is opened.
    void PreFill(const std::vector<std::pair<std::string, std::string>>& entries) {
        CCryptConfigFile file;
        ASSERT_EQ(file.Open(FilePath(), ""), 0);
        for (auto& e : entries) ASSERT_EQ(file.WriteString("IPCONFIG", e.first, e.second), 0);
    }

    std::vector<std::string> StoredKeys() const {
        CCryptConfigFile file;
        file.Open(FilePath(), "");
        std::vector<std::string> keys;
        file.GetKeyNames("IPCONFIG", keys);
        return keys;
    }

    // The stored value, or "<none>" when the key is absent.
    std::string StoredValue(const std::string& name) const {
        CCryptConfigFile file;
        file.Open(FilePath(), "");
        std::string value;
        file.ReadString("IPCONFIG", name, "<none>", value);
        return value;
    }

    // Makes every later write of the file fail: its lock file becomes a
    // directory, which cannot be opened for locking. Reads that the page
    // serves from its cache still work; RepairWrites undoes it.
    void BreakWrites() {
        std::string lock = FilePath() + ".lock";
        unlink(lock.c_str());
        ASSERT_EQ(mkdir(lock.c_str(), 0700), 0);
    }
    void RepairWrites() { ASSERT_EQ(rmdir((FilePath() + ".lock").c_str()), 0); }

    std::vector<std::string> Captions() const {
        std::vector<std::string> out;
        for (HWND b : ConfigButtons()) out.push_back(Text(b));
        return out;
    }
    std::vector<bool> Checks() const {
        std::vector<bool> out;
        for (HWND b : ConfigButtons()) out.push_back(Prop(b, "checked") == "1");
        return out;
    }
    HWND Button(size_t i) const {
        auto b = ConfigButtons();
        return i < b.size() ? b[i] : nullptr;
    }
    // The user selects configuration button i.
    void Select(size_t i) {
        HWND b = Button(i);
        ASSERT_NE(b, nullptr) << "no configuration button " << i;
        ASSERT_TRUE(Click(b));
    }
    bool DeleteEnabledLook() const {
        return Prop(Item(IDC_BUTTON_DELETE), "img.normal").ends_with(pagetest::ImageSuffix(IDP_BUTTON_NORMAL));
    }
    bool DeleteDisabledLook() const {
        for (const char* look : {"img.normal", "img.over", "img.select"})
            if (!Prop(Item(IDC_BUTTON_DELETE), look).ends_with(pagetest::ImageSuffix(IDP_BUTTON_DISABLED)))
                return false;
        return true;
    }
    int ComboSelection() const { return static_cast<int>(SendMessageA(Item(IDC_COMBO_ADAPTER), CB_GETCURSEL, 0, 0)); }

    // ---- the name dialog ----
    // Replaces the name in the edit box as a user would: click, select all, type.
    void TypeName(const std::string& gbk) {
        HWND edit = NameItem(IDC_EDIT_CONFIG_NAME);
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(Click(edit));
        win::input::Select(edit, 0, GetWindowTextLengthA(edit));
        Pump();
        win::input::TypeText(gbk);
        Pump();
        ASSERT_EQ(Text(edit), gbk) << "the edit box did not take the typed name";
    }
    // Save, then the name typed and confirmed with OK.
    void SaveAsNew(const std::string& gbk) {
        ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
        ASSERT_TRUE(NameDialogShown()) << "no name dialog";
        TypeName(gbk);
        ASSERT_TRUE(Click(NameItem(IDC_BUTTON_NAME_OK)));
    }
};

}  // namespace configstest
