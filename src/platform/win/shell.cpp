#include "platform/win/shell.h"

#include "platform/win/wide.h"
#include "platform/win/win32.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <vector>

namespace platform::win {

namespace {

// COM for the calling thread for the duration of one call, unless the thread has it already.
class ComScope {
public:
    ComScope() {
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        owned_ = SUCCEEDED(hr);  // S_FALSE too: the call must be balanced
    }
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;
    ~ComScope() {
        if (owned_) {
            CoUninitialize();
        }
    }

private:
    bool owned_ = false;
};

template <class T>
void release(T *&p) {
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

}  // namespace

std::optional<std::string> shortcut_target(const std::string &lnk_path) {
    ComScope com;
    IShellLinkW *link = nullptr;
    IPersistFile *file = nullptr;
    std::optional<std::string> target;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void **>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file))) &&
        SUCCEEDED(file->Load(widen(lnk_path).c_str(), STGM_READ))) {
        std::vector<wchar_t> buffer(32768, L'\0');
        if (link->GetPath(buffer.data(), static_cast<int>(buffer.size()), nullptr, 0) == S_OK &&
            buffer[0] != L'\0') {
            target = narrow(std::wstring(buffer.data()));
        }
    }
    release(file);
    release(link);
    return target;
}

bool create_shortcut(const std::string &lnk_path, const std::string &target) {
    ComScope com;
    IShellLinkW *link = nullptr;
    IPersistFile *file = nullptr;
    bool saved = false;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void **>(&link))) &&
        SUCCEEDED(link->SetPath(widen(target).c_str())) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))) {
        saved = SUCCEEDED(file->Save(widen(lnk_path).c_str(), TRUE));
    }
    release(file);
    release(link);
    return saved;
}

std::string environment(const std::string &name) {
    const std::wstring wide = widen(name);
    const DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (n == 0) {
        return {};
    }
    std::vector<wchar_t> buffer(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(wide.c_str(), buffer.data(), n);
    return got > 0 && got < n ? narrow(buffer.data(), got) : std::string();
}

std::string home_folder() {
    std::string home = environment("USERPROFILE");
    if (!home.empty()) {
        return home;
    }
    wchar_t *path = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path)) && path != nullptr) {
        home = narrow(std::wstring(path));
    }
    CoTaskMemFree(path);
    return home;
}

bool open_folder(const std::string &folder) {
    const std::wstring wide = widen(folder);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (wide.empty() || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return false;
    }
    ComScope com;
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

}  // namespace platform::win
