// The link object on Windows: the shell's link object (.lnk), filled through
// IShellLinkA and saved through IPersistFile.
#include "platform/ShellLink.h"

#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include "platform/Gbk.h"
#include "platform/Utf16_win.h"

namespace platform::shell
{

const char kLinkExtension[] = ".lnk";

namespace
{

std::string hresultText(HRESULT hr)
{
    return win::errorText(static_cast<unsigned long>(hr));
}

// COM on this thread for as long as the link object lives. The program
// initialises it at start-up already (single-threaded apartment); this only
// adds a reference then, and makes the object usable on its own otherwise.
class ComApartment
{
public:
    ComApartment()
    {
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // RPC_E_CHANGED_MODE: the thread is in the multi-threaded apartment
        // already, where the link object works as well; nothing to undo.
        initialised_ = SUCCEEDED(hr);
    }
    ~ComApartment()
    {
        if (initialised_)
            CoUninitialize();
    }
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;

private:
    bool initialised_ = false;
};

template <class T> class ComPtr
{
public:
    ComPtr() = default;
    ~ComPtr()
    {
        if (p_)
            p_->Release();
    }
    ComPtr(const ComPtr &) = delete;
    ComPtr &operator=(const ComPtr &) = delete;
    T *operator->() const { return p_; }
    T *get() const { return p_; }
    void **out() { return reinterpret_cast<void **>(&p_); }

private:
    T *p_ = nullptr;
};

class ComShellLink : public ShellLink
{
public:
    ComShellLink()
    {
        HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                      IID_IShellLinkA, link_.out());
        if (FAILED(hr))
            throw Error("Cannot create the shell link object: " + hresultText(hr));
        hr = link_->QueryInterface(IID_IPersistFile, file_.out());
        if (FAILED(hr))
            throw Error("The shell link object cannot be saved: " + hresultText(hr));
    }

    // The A-functions take text in the ANSI code page, 936. A text that it
    // cannot hold is an error rather than a link to a garbled path.
    void setPath(const std::string &targetPath) override
    {
        link_->SetPath(gbk::fromUtf8(targetPath).c_str());
    }
    void setArguments(const std::string &arguments) override
    {
        link_->SetArguments(gbk::fromUtf8(arguments).c_str());
    }
    void setDescription(const std::string &description) override
    {
        link_->SetDescription(gbk::fromUtf8(description).c_str());
    }

    // Saved under a temporary name in the link's folder and then moved over
    // the link path, so that a failed save never leaves a broken link there.
    bool save(const std::string &linkPath) override
    {
        std::wstring path;
        try {
            path = win::toUtf16(linkPath);
        } catch (const Error &) {
            return false;
        }
        const auto cut = path.find_last_of(L"\\/");
        const std::wstring folder = cut == std::wstring::npos ? std::wstring(L".") : path.substr(0, cut + 1);
        wchar_t temp[MAX_PATH + 1];
        if (GetTempFileNameW(folder.c_str(), L"lnk", 0, temp) == 0)
            return false;
        const bool ok = file_->Save(temp, TRUE) == S_OK &&
                        MoveFileExW(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (!ok)
            DeleteFileW(temp);
        return ok;
    }

private:
    ComApartment com_; // first in, last out: the interfaces go before COM
    ComPtr<IShellLinkA> link_;
    ComPtr<IPersistFile> file_;
};

} // namespace

std::unique_ptr<ShellLink> createShellLink()
{
    return std::make_unique<ComShellLink>();
}

} // namespace platform::shell
