// Modules: shared objects loaded at run time by their platform name
// ("X.dll" is the shared object X.so or libX.so beside the program or in
// its module folder), each with an entry point called on load and unload,
// and with its resources.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "base/Files.h"
#include "win/Internal.h"
#include "win/Resources.h"

namespace {

// A null dl marks a static module: FreeLibrary and GetProcAddress refuse it, so it stays
// registered and its entry gets no detach call.
struct Module {
    std::string name;  // as asked for, e.g. "VELKResource_V9.dll"
    std::string path;  // the shared object, empty for a static module
    void* dl = nullptr;
    int refs = 0;
    const win::ModuleResources* resources = nullptr;
    DLLMAINPROC entry = nullptr;
};

// Modules are loaded and freed on the UI thread; images and names are also
// looked up from the web server's thread, hence the lock.
struct Registry {
    // Recursive because module entry points run with the lock held and may call back into these
    // functions on the same thread.
    std::recursive_mutex lock;
    std::map<uintptr_t, std::unique_ptr<Module>> modules;
    // Handles are made-up keys, not addresses: 0x400000, then 0x410000 and so on. None is handed
    // out twice, so the handle of a freed module finds nothing.
    uintptr_t next = 0x400000;
    std::vector<std::string> searchDirs;
};

Registry& R() {
    static Registry* r = new Registry;
    return *r;
}

// The caller holds the lock; the pointer is good until the module's entry is erased.
Module* FindModule(HMODULE h) {
    auto it = R().modules.find(reinterpret_cast<uintptr_t>(h));
    return it == R().modules.end() ? nullptr : it->second.get();
}

std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// The symbol `name` of this very shared object, not of one it depends on.
void* OwnSymbol(void* dl, const std::string& path, const char* name) {
    void* sym = dlsym(dl, name);
    if (!sym) return nullptr;
    Dl_info info;
    // dlsym also searches the libraries dl depends on, so dladdr tells which object really defines
    // the symbol. Both paths go through realpath because links can spell one file in two ways.
    if (!dladdr(sym, &info) || !info.dli_fname) return nullptr;
    char a[PATH_MAX], b[PATH_MAX];
    if (!realpath(info.dli_fname, a) || !realpath(path.c_str(), b)) return nullptr;
    return strcmp(a, b) == 0 ? sym : nullptr;
}

// Returns the path of a readable shared object, or "" when there is none. "VELKResource_V9.dll"
// becomes VELKResource_V9, tried as VELKResource_V9.so and then libVELKResource_V9.so in each
// folder. The exact spelling is tried in every folder before another case is accepted in any.
std::string Resolve(const std::string& name) {
    std::string base = name;
    auto slash = base.find_last_of("/\\");
    std::string dir;
    if (slash != std::string::npos) {
        dir = base.substr(0, slash);
        base = base.substr(slash + 1);
    }
    // A name that is just ".dll" keeps its four characters rather than becoming empty.
    if (Lower(base).size() > 4 && Lower(base).substr(base.size() - 4) == ".dll") base = base.substr(0, base.size() - 4);
    // Only plain names: the name never walks out of the searched folders.
    if (base.empty() || base == "." || base == ".." || base.find('\0') != std::string::npos) return "";
    std::vector<std::string> dirs;
    // Only an absolute folder in the name is searched, ahead of the others. With "mods/X.dll" the
    // folder is dropped and X is looked for in the usual places.
    if (!dir.empty() && name[0] == '/') dirs.push_back(dir);
    dirs.push_back(base::ProgramDir());
    if (win::Installed()) dirs.push_back(win::ModuleDir());
    for (auto& d : R().searchDirs) dirs.push_back(d);
    for (auto& d : dirs) {
        for (const std::string& file : {d + "/" + base + ".so", d + "/lib" + base + ".so"}) {
            if (access(file.c_str(), R_OK) == 0) return file;
        }
    }
    // Module names are not case-sensitive: a folder may hold the file under
    // another case.
    std::string want = Lower(base) + ".so", wantLib = "lib" + want;
    for (auto& d : dirs) {
        DIR* dir = opendir(d.c_str());
        if (!dir) continue;
        std::string found;
        while (dirent* e = readdir(dir)) {
            std::string n = Lower(e->d_name);
            if (n == want || n == wantLib) {
                found = d + "/" + e->d_name;
                if (access(found.c_str(), R_OK) == 0) break;
                // An unreadable match is forgotten so that the scan goes on to another candidate,
                // and so that it isn't returned after the loop.
                found.clear();
            }
        }
        closedir(dir);
        if (!found.empty()) return found;
    }
    return "";
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR name) {
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    if (!name || !*name) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::string path = Resolve(name);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Modules are matched by resolved path, so two spellings of one file share a handle. A
    // repeated load only adds a reference: the entry point isn't called again and the first name
    // is kept.
    for (auto& [h, m] : R().modules) {
        if (m->path == path) {
            ++m->refs;
            return reinterpret_cast<HMODULE>(h);
        }
    }
    // RTLD_NOW makes a missing function symbol fail here instead of at its first call; RTLD_LOCAL
    // keeps the module's symbols from satisfying libraries loaded later.
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto m = std::make_unique<Module>();
    m->name = name;
    m->path = path;
    m->dl = dl;
    m->refs = 1;
    if (void* res = OwnSymbol(dl, path, VELK_MODULE_RESOURCES_SYMBOL))
        m->resources = reinterpret_cast<const win::ModuleResources* (*)()>(res)();
    // Without the ownership check, a module with no DllMain could run one belonging to a library
    // it depends on.
    m->entry = reinterpret_cast<DLLMAINPROC>(OwnSymbol(dl, path, "DllMain"));
    uintptr_t h = R().next;
    R().next += 0x10000;
    Module* raw = m.get();
    // Registered before the entry point runs, so that DllMain can already use its own handle to
    // find its resources. A refused attach takes the entry out again.
    R().modules[h] = std::move(m);
    if (raw->entry && !raw->entry(reinterpret_cast<HINSTANCE>(h), DLL_PROCESS_ATTACH, nullptr)) {
        R().modules.erase(h);
        dlclose(dl);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(h);
}

BOOL FreeLibrary(HMODULE module) {
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    Module* m = FindModule(module);
    if (!m || !m->dl) return FALSE;
    // After two loads the first call only lowers the count to 1; the second detaches and unloads.
    if (--m->refs > 0) return TRUE;
    if (m->entry) m->entry(module, DLL_PROCESS_DETACH, nullptr);
    // Copied out because erasing the entry destroys the Module. The entry point has to run before
    // dlclose, which may unmap its code.
    void* dl = m->dl;
    R().modules.erase(reinterpret_cast<uintptr_t>(module));
    dlclose(dl);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    Module* m = FindModule(module);
    if (!m || !m->dl || !name) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* sym = OwnSymbol(m->dl, m->path, name);
    if (!sym) SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(sym);
}

HMODULE GetModuleHandleA(LPCSTR name) {
    if (!name) return nullptr;
    return win::ModuleByName(name);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    // A null module means the program itself; an unknown handle leaves the string empty.
    std::string p = module ? "" : base::ProgramDir() + "/velk-client";
    if (Module* m = FindModule(module)) p = m->path.empty() ? m->name : m->path;
    if (!buffer || size == 0) return 0;
    // One byte is kept for the terminator: with size 5, an eight-character path is cut to four
    // characters and 4 is returned.
    DWORD n = static_cast<DWORD>(std::min<size_t>(p.size(), size - 1));
    memcpy(buffer, p.data(), n);
    buffer[n] = 0;
    return n;
}

namespace win {

// The template belongs to the module's own table, so the pointer must not be used after the module
// is freed. If an id occurs twice, the first one wins.
const DialogTemplate* FindDialogTemplate(HMODULE module, UINT id) {
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    Module* m = FindModule(module);
    if (!m || !m->resources) return nullptr;
    for (size_t i = 0; i < m->resources->dialogCount; ++i)
        if (m->resources->dialogs[i]->id == id) return m->resources->dialogs[i];
    return nullptr;
}

const ImageResource* FindImage(HMODULE module, UINT id) {
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    Module* m = FindModule(module);
    if (!m || !m->resources) return nullptr;
    for (size_t i = 0; i < m->resources->imageCount; ++i)
        if (m->resources->images[i].id == id) return &m->resources->images[i];
    return nullptr;
}

bool ImageSize(const ImageResource& image, int& width, int& height) {
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The width and height end at byte 24, so a shorter image can't hold them.
    if (image.size < 24 || memcmp(image.data, sig, 8) != 0 || memcmp(image.data + 12, "IHDR", 4) != 0) return false;
    auto be32 = [&](size_t o) {
        return (static_cast<uint32_t>(image.data[o]) << 24) | (static_cast<uint32_t>(image.data[o + 1]) << 16) |
               (static_cast<uint32_t>(image.data[o + 2]) << 8) | image.data[o + 3];
    };
    // PNG stores numbers with the high byte first: 00 00 01 02 is 258. A value with the top bit
    // set turns negative and is refused below, as zero is.
    width = static_cast<int>(be32(16));
    height = static_cast<int>(be32(20));
    return width > 0 && height > 0;
}

// The name is copied but the resources pointer is kept, so the table must outlive the
// registration. Names aren't checked for duplicates.
HMODULE RegisterStaticModule(const char* name, const ModuleResources* resources, DLLMAINPROC entry) {
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    auto m = std::make_unique<Module>();
    m->name = name ? name : "";
    m->resources = resources;
    m->entry = entry;
    m->refs = 1;
    uintptr_t h = R().next;
    R().next += 0x10000;
    R().modules[h] = std::move(m);
    if (entry && !entry(reinterpret_cast<HINSTANCE>(h), DLL_PROCESS_ATTACH, nullptr)) {
        R().modules.erase(h);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(h);
}

// The text belongs to the Module and the lock is released on return, so copy it if the module may
// be freed meanwhile.
const char* ModuleName(HMODULE module) {
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    Module* m = FindModule(module);
    return m ? m->name.c_str() : "";
}

HMODULE ModuleByName(const char* name) {
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    if (!name) return nullptr;
    // The whole name is compared as it was given at load, ending included: "X" doesn't match
    // "X.dll". Among equal names the oldest registration wins, since handles grow and the map is
    // ordered.
    std::string want = Lower(name);
    for (auto& [h, m] : R().modules)
        if (Lower(m->name) == want) return reinterpret_cast<HMODULE>(h);
    return nullptr;
}

std::string ModuleDir() {
    // This function's own shared object: found by the program through its
    // run path, wherever the layout puts it.
    static const std::string dir = [] {
        Dl_info info{};
        char buf[PATH_MAX];
        if (dladdr(reinterpret_cast<void*>(&ModuleDir), &info) == 0 || !info.dli_fname ||
            !realpath(info.dli_fname, buf))
            return base::ProgramDir();
        std::string p(buf);
        auto slash = p.rfind('/');
        return slash == std::string::npos || slash == 0 ? base::ProgramDir() : p.substr(0, slash);
    }();
    return dir;
}

// Real paths are compared, so a link to the same folder doesn't count as an installation. A path
// that can't be resolved gives false.
bool Installed() {
    char a[PATH_MAX], b[PATH_MAX];
    if (!realpath(base::ProgramDir().c_str(), a) || !realpath(ModuleDir().c_str(), b)) return false;
    return strcmp(a, b) != 0;
}

void AddModuleSearchDir(const char* dir) {
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    if (dir && *dir) R().searchDirs.push_back(dir);
}

}  // namespace win

HWND CreateDialogIndirectParamA(HINSTANCE instance, const win::DialogTemplate* tmpl, HWND parent, DLGPROC proc,
                                LPARAM param) {
    return win::detail::CreateDialogFromTemplate(instance, tmpl, parent, proc, param);
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    // Only numeric ids are supported; a text name gives null without setting an error.
    if (!IS_INTRESOURCE(name)) return nullptr;
    const win::DialogTemplate* t =
        win::FindDialogTemplate(instance, static_cast<UINT>(reinterpret_cast<uintptr_t>(name)));
    if (!t) {
        SetLastError(ERROR_RESOURCE_NOT_FOUND);
        return nullptr;
    }
    // The lookup's lock is already released here, so the module must stay loaded while the dialog
    // is built from its template.
    return CreateDialogIndirectParamA(instance, t, parent, proc, param);
}
