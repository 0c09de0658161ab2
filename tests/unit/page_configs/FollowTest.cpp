// A save or delete changes one button of the list instead of rebuilding it;
// the list then is exactly what a fresh read of the file shows, and a change
// another program made to the file meanwhile is in it too.
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "ConfigsFixture.h"

using namespace configstest;

namespace {

class ConfigFollowTest : public ConfigsFixture {
protected:
    void SetUp() override {
        ConfigsFixture::SetUp();
        adapters.Add("eth0", "有线网卡", Fixed("10.0.0.2", "255.0.0.0", "10.0.0.1", {"10.0.0.1"}));
    }

    // What the list shows: captions, each button's place relative to the
    // first, and the new-configuration button's. (Which one is checked
    // depends on the step: a fresh page checks "我的配置".)
    struct Shown {
        std::vector<std::string> captions;
        std::vector<RECT> places;
        RECT newConfig{};
    };
    Shown Look() const {
        Shown s;
        s.captions = Captions();
        RECT first = ClientRectInPage(Button(0));
        for (HWND b : ConfigButtons()) {
            RECT r = ClientRectInPage(b);
            s.places.push_back(RECT{r.left, r.top - first.top, r.right, r.bottom - first.top});
        }
        RECT n = ClientRectInPage(Item(IDC_BUTTON_NEW_CONFIG));
        s.newConfig = RECT{n.left, n.top - first.top, n.right, n.bottom - first.top};
        return s;
    }
    static void ExpectSame(const Shown& have, const Shown& want) {
        EXPECT_EQ(have.captions, want.captions);
        ASSERT_EQ(have.places.size(), want.places.size());
        for (size_t i = 0; i < have.places.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(have.places[i].top, want.places[i].top);
            EXPECT_EQ(have.places[i].left, want.places[i].left);
            EXPECT_EQ(have.places[i].bottom, want.places[i].bottom);
        }
        EXPECT_EQ(have.newConfig.top, want.newConfig.top);
        EXPECT_EQ(have.newConfig.left, want.newConfig.left);
    }
    // The same file read by a page window of its own.
    Shown Fresh() {
        ClosePage();
        OpenPage();
        return Look();
    }
    // Another program writes the file.
    void Outside(const std::string& key, const std::string& value) {
        CCryptConfigFile file;
        ASSERT_EQ(file.Open(FilePath(), ""), 0);
        ASSERT_EQ(file.WriteString("IPCONFIG", key, value), 0);
    }
};

TEST_F(ConfigFollowTest, SavesAndDeletesLeaveTheListAsAFreshReadShowsIt) {
    PreFill(Saved(14));
    OpenPage();
    FrameHoldsThePage();
    // Deleting from the middle, the first and the last; saving new ones and
    // into one; each step against a fresh read.
    struct Step {
        const char* what;
        std::function<void()> run;
    };
    const std::vector<Step> steps = {
        {"delete the 7th",
         [&] {
             Select(7);
             ASSERT_TRUE(Click(IDC_BUTTON_DELETE));
         }},
        {"delete the first",
         [&] {
             Select(1);
             ASSERT_TRUE(Click(IDC_BUTTON_DELETE));
         }},
        {"save a new one", [&] { SaveAsNew("新的"); }},
        {"save another and delete it, the last",
         [&] {
             SaveAsNew("末");
             ASSERT_EQ(Checks().back(), true);
             ASSERT_TRUE(Click(IDC_BUTTON_DELETE));
         }},
        {"save into the 3rd",
         [&] {
             Select(3);
             SetText(IDC_IP_ADDRESS, "10.7.7.7");
             ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const HWND myConfig = Button(0);
        step.run();
        EXPECT_EQ(Button(0), myConfig) << "the list followed the change instead of being built anew";
        Shown after = Look();
        EXPECT_EQ(Captions(), [&] {
            std::vector<std::string> want{"我的配置"};
            for (const std::string& k : StoredKeys()) want.push_back(k);
            return want;
        }());
        ExpectSame(after, Fresh());
        FrameHoldsThePage();
    }
    // The value saved into the 3rd is what selecting it shows.
    Select(3);
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.7.7.7");
}

// A key another program added meanwhile, and a value it changed, are in the
// list after the page's own save or delete, as a fresh read shows them.
TEST_F(ConfigFollowTest, WhatAnotherProgramChangedMeanwhileIsInTheList) {
    struct Case {
        const char* what;
        std::function<void()> own;
    };
    const std::vector<Case> cases = {
        {"save new", [&] { SaveAsNew("C"); }},
        {"save into",
         [&] {
             Select(2);
             ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
         }},
        {"delete",
         [&] {
             Select(2);
             ASSERT_TRUE(Click(IDC_BUTTON_DELETE));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(FilePath().c_str());
        PreFill({{"A", "0,0,10.1.1.1,255.0.0.0,,,,,,,0,0,,,有线网卡"},
                 {"B", "0,0,10.2.2.2,255.0.0.0,,,,,,,0,0,,,有线网卡"}});
        OpenPage();
        if (std::string(c.what) != "save new") Select(2);
        Outside("X", "0,0,10.9.9.9,255.0.0.0,,,,,,,0,0,,,有线网卡");
        Outside("A", "0,0,10.5.5.5,255.0.0.0,,,,,,,0,0,,,有线网卡");
        c.own();
        std::vector<std::string> want{"我的配置"};
        for (const std::string& k : StoredKeys()) want.push_back(k);
        EXPECT_EQ(Captions(), want);
        EXPECT_NE(std::find(want.begin(), want.end(), "X"), want.end());
        Select(1);
        EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.5.5.5") << "A as the other program left it";
        ClosePage();
    }
}

}  // namespace
