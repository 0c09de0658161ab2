// The checks of a checked build (win/Checks.h): a call that only the UI
// thread may make, made from another thread; a handle the layer trusts that
// names no window; a failed ASSERT. Each ends the program with a message
// naming the caller. In a build without checks they cost nothing: ASSERT
// does not even evaluate its expression.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "win/Checks.h"
#include "win/Internal.h"
#include "win/State.h"
#include "win/afx.h"
#include "win/windows.h"

namespace {

class ChecksTest : public ::testing::Test {
protected:
    void SetUp() override {
        win::ResetAll();
        // The checks abort in a thread of their own; the death test's child
        // runs this test afresh instead of forking a process with threads.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override { win::ResetAll(); }

    static HWND NewWindow() {
        return CreateWindowExA(0, "STATIC", "label", WS_VISIBLE, 0, 0, 40, 20, nullptr, nullptr, nullptr, nullptr);
    }
};

#if VELK_CHECKS

TEST_F(ChecksTest, UiCallsFromAnotherThreadEndTheProgramNamingTheCall) {
    HWND h = NewWindow();  // this thread is the UI thread now
    ASSERT_TRUE(h);
    EXPECT_DEATH(std::thread([h] { SetWindowTextA(h, "from elsewhere"); }).join(),
                 "SetWindowTextA.*is for the UI thread only");
    EXPECT_DEATH(std::thread([] { CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Sans"); }).join(),
                 "CreateFontIndirectA.*is for the UI thread only");
    EXPECT_DEATH(std::thread([] { win::StateReader().Snapshot(); }).join(), "is for the UI thread only");
    EXPECT_DEATH(std::thread([] { win::PumpPending(); }).join(), "PumpPending.*is for the UI thread only");
}

TEST_F(ChecksTest, AMessageLoopMakesItsThreadTheUiThread) {
    win::PumpPending();  // no window yet: the loop claims this thread
    EXPECT_DEATH(std::thread([] { NewWindow(); }).join(), "CreateWindowExA.*is for the UI thread only");
}

TEST_F(ChecksTest, PostingIsForEveryThread) {
    HWND h = NewWindow();
    ASSERT_TRUE(h);
    bool ran = false;
    std::thread([&] {
        PostMessageA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("posted"));
        win::PostTask([&] { ran = true; });
    }).join();
    win::PumpPending();
    EXPECT_TRUE(ran);
    char text[16] = {};
    GetWindowTextA(h, text, sizeof text);
    EXPECT_STREQ(text, "posted");
}

TEST_F(ChecksTest, AfterResetAnotherThreadMayBeTheUiThread) {
    ASSERT_TRUE(NewWindow());
    win::ResetAll();
    bool made = false;
    std::thread([&] {
        made = NewWindow() != nullptr;
        win::ResetAll();
    }).join();
    EXPECT_TRUE(made);
    EXPECT_TRUE(NewWindow());
}

TEST_F(ChecksTest, ATrustedHandleThatNamesNoWindowEndsTheProgramNamingTheCaller) {
    HWND h = NewWindow();
    ASSERT_TRUE(h);
    DestroyWindow(h);
    EXPECT_DEATH(win::detail::Get(h), "ChecksTest.*was given 0x[0-9a-f]+, a window that was destroyed");
    EXPECT_DEATH(win::detail::Get(reinterpret_cast<HWND>(uintptr_t(0x7))), "which never named a window");
    // The calls of the API take any handle, as the platform's do.
    EXPECT_FALSE(SetWindowTextA(h, "gone"));
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(ChecksTest, AFailedAssertEndsTheProgramNamingTheExpressionAndTheFunction) {
    int calls = 0;
    ASSERT(++calls == 1);  // holds: nothing happens, and it was evaluated once
    EXPECT_EQ(calls, 1);
    EXPECT_DEATH(ASSERT(calls == 2), "ASSERT\\(calls == 2\\) failed in .*TestBody.*ChecksTest.cpp");
    EXPECT_DEATH(VERIFY(calls > 1), "VERIFY\\(calls > 1\\) failed");
}

#else

TEST_F(ChecksTest, WithoutChecksAssertEvaluatesNothingAndVerifyEvaluatesItsExpression) {
    EXPECT_FALSE(win::kChecks);
    int calls = 0;
    ASSERT(++calls == 99);
    EXPECT_EQ(calls, 0);
    VERIFY(++calls == 99);
    EXPECT_EQ(calls, 1);
}

#endif

}  // namespace
