// Modules: a shared object loaded by its platform name, its entry point, its
// exports, and its dialog templates through the extension-module chain.
#include "tests/unit/win/WinTest.h"

namespace {
// Records what happens when a library is loaded and freed, and checks it against the handles and
// errors the loader returns. The library calls back into WinTestModuleEvent, which appends to
// g_moduleEvents, so the list's length and order show each attach and detach. The fixture empties
// the list before a test and keeps the handle in its module field, where TearDown can still
// release it if an assertion ends the test early. A test that frees the library itself sets that
// field back to null.
std::vector<std::pair<HINSTANCE, DWORD>> g_moduleEvents;
}

// Called by the test module's entry point.
extern "C" __attribute__((visibility("default"))) void WinTestModuleEvent(HINSTANCE instance, DWORD reason) {
    g_moduleEvents.emplace_back(instance, reason);
}

namespace wintest {
namespace {

constexpr UINT kModuleDialog = 7001;
constexpr const char* kModuleName = "WinTestModule.dll";
// The application's own dialog with the module dialog's id.
const win::DialogTemplate kOwnDialog = {kModuleDialog, WS_POPUP, 0, 0, 0, 50, 20, "own", 0, nullptr, 0, nullptr, 0};

class ModuleTest : public WinTest {
protected:
    void SetUp() override {
        WinTest::SetUp();
        g_moduleEvents.clear();
    }
    void TearDown() override {
        // FreeLibrary drops one reference a call, so the loop repeats until the name no longer
        // resolves: a test that stopped with two loads outstanding needs two passes. A null handle
        // or a failed free ends it at once.
        while (module && ::FreeLibrary(module) && ::GetModuleHandleA(kModuleName)) {}
        WinTest::TearDown();
    }
    HMODULE module = nullptr;
};

TEST_F(ModuleTest, LoadCallsTheEntryPointAndFreeDetachesIt) {
    module = ::LoadLibraryA(kModuleName);
    ASSERT_NE(module, nullptr) << "WinTestModule.so must lie beside the test program";
    ASSERT_EQ(g_moduleEvents.size(), 1u);
    EXPECT_EQ(g_moduleEvents[0].first, module);
    EXPECT_EQ(g_moduleEvents[0].second, static_cast<DWORD>(DLL_PROCESS_ATTACH));
    EXPECT_EQ(::GetModuleHandleA(kModuleName), module);
    EXPECT_STREQ(win::ModuleName(module), kModuleName);
    char path[4096];
    ASSERT_GT(::GetModuleFileNameA(module, path, sizeof path), 0u);
    EXPECT_NE(std::string(path).find("WinTestModule.so"), std::string::npos);

    // A second load shares the module; only the last free detaches it.
    EXPECT_EQ(::LoadLibraryA("winTESTmodule.DLL"), module);
    // Still one event, although the name was spelt in another letter case: the second load only
    // added a reference.
    EXPECT_EQ(g_moduleEvents.size(), 1u);
    EXPECT_TRUE(::FreeLibrary(module));
    EXPECT_EQ(g_moduleEvents.size(), 1u);
    EXPECT_TRUE(::FreeLibrary(module));
    ASSERT_EQ(g_moduleEvents.size(), 2u);
    EXPECT_EQ(g_moduleEvents[1].first, module);
    EXPECT_EQ(g_moduleEvents[1].second, static_cast<DWORD>(DLL_PROCESS_DETACH));
    EXPECT_EQ(::GetModuleHandleA(kModuleName), nullptr);
    // Both references are gone by now, so a third free has to fail instead of detaching again.
    EXPECT_FALSE(::FreeLibrary(module));
    module = nullptr;
}

TEST_F(ModuleTest, GetProcAddressFindsExportsOnly) {
    module = ::LoadLibraryA(kModuleName);
    ASSERT_NE(module, nullptr);
    auto answer = reinterpret_cast<int (*)()>(::GetProcAddress(module, "WinTestModuleAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    ::SetLastError(0);
    EXPECT_EQ(::GetProcAddress(module, "NoSuchExport"), nullptr);
    // The last error was zeroed before the call, so a code left over from earlier cannot satisfy
    // this.
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // A symbol of a library the module uses is none of its exports.
    EXPECT_EQ(::GetProcAddress(module, "AfxInitExtensionModule"), nullptr);
    EXPECT_EQ(::GetProcAddress(module, "dlsym"), nullptr);
}

TEST_F(ModuleTest, MissingModuleGivesNull) {
    // Besides an absent file: an empty name, a bare extension, and a path that contains the real
    // module's name but ends in a parent directory.
    for (const char* name : {"NoSuchModule.dll", "", "../WinTestModule.dll/..", ".dll"}) {
        SCOPED_TRACE(name);
        ::SetLastError(0);
        EXPECT_EQ(::LoadLibraryA(name), nullptr);
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    }
    EXPECT_TRUE(g_moduleEvents.empty());
    EXPECT_EQ(::GetProcAddress(nullptr, "WinTestModuleAnswer"), nullptr);
}

TEST_F(ModuleTest, DialogOfTheModuleIsFoundThroughTheResourceChainWhileItIsLoaded) {
    CDialog before(kModuleDialog);
    EXPECT_FALSE(before.Create(kModuleDialog));
    module = ::LoadLibraryA(kModuleName);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(AfxFindResourceHandle(MAKEINTRESOURCEA(kModuleDialog), RT_DIALOG), module);
    {
        // The dialog is created and destroyed inside this block, before the library that supplies
        // its template is freed.
        CDialog d(kModuleDialog);
        ASSERT_TRUE(d.Create(kModuleDialog));
        EXPECT_EQ(TextOf(::GetDlgItem(d.m_hWnd, 501)), "来自模块");
        EXPECT_EQ(TextOf(d.m_hWnd), "module");
        d.DestroyWindow();
    }
    // The application's own resources come first.
    RecordingDialog& own = Open(kOwnDialog);
    EXPECT_EQ(TextOf(own.m_hWnd), "own");
    // Both templates have the id 7001, so the application's must be out of the lookup before the
    // last Create can show that the module's went with the library.
    AfxSetResourceHandle(nullptr);

    ASSERT_TRUE(::FreeLibrary(module));
    module = nullptr;
    CDialog after(kModuleDialog);
    EXPECT_FALSE(after.Create(kModuleDialog));
    EXPECT_EQ(after.m_hWnd, nullptr);
}

}  // namespace
}  // namespace wintest
