#include "platform/desktop_shell_win.h"

// shellapi.h first, whichever header would bring it: its ShellExecute macro then renames
// IShellDispatch2's method of that name in the declaration and in the call alike.
#include <shellapi.h>

#include <exdisp.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlobj.h>

#include <string>

#include "platform/system_library_win.h"
#include "platform/unique_handle_win.h"

namespace mendlet {
namespace {

template <class Interface>
UniqueCom<Interface> Query(IUnknown* object) {
    Interface* found = nullptr;
    if (FAILED(object->QueryInterface(IID_PPV_ARGS(&found)))) return UniqueCom<Interface>();
    return UniqueCom<Interface>(found);
}

// oleaut32 is no import of ours (scripts/check_imports.sh): taken from System32, and kept
// loaded, so that its functions stay valid for the program's life.
using SysAllocStringLenFn = BSTR(WINAPI*)(const OLECHAR*, UINT);
using SysFreeStringFn = void(WINAPI*)(BSTR);
HMODULE Automation() {
    static const HMODULE automation = LoadSystemLibrary("oleaut32.dll");
    return automation;
}
// Only strings that SysAllocStringLen made are freed: the module has both functions then.
void FreeBstr(BSTR text) { SystemFunction<SysFreeStringFn>(Automation(), "SysFreeString")(text); }
using UniqueBstr = UniqueHandle<BSTR, &FreeBstr>;

UniqueBstr MakeBstr(const std::string& text) {
    auto allocate = SystemFunction<SysAllocStringLenFn>(Automation(), "SysAllocStringLen");
    auto release = SystemFunction<SysFreeStringFn>(Automation(), "SysFreeString");
    const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (!allocate || !release || size <= 0) return UniqueBstr();
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return UniqueBstr(allocate(wide.data(), static_cast<UINT>(wide.size())));
}

// COM on this thread for one call, apartment-threaded as a window's thread needs. S_FALSE
// (started here before) is ended like S_OK; after RPC_E_CHANGED_MODE the thread keeps the
// model it has, which serves as well, and its end is not ours to call.
class ComForThisCall {
public:
    ComForThisCall() : started_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComForThisCall() {
        if (SUCCEEDED(started_)) CoUninitialize();
    }
    ComForThisCall(const ComForThisCall&) = delete;
    ComForThisCall& operator=(const ComForThisCall&) = delete;
    bool Usable() const { return SUCCEEDED(started_) || started_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT started_;
};

// The desktop's folder view, in the shell's process, and from it the shell's own dispatch
// object, whose ShellExecute runs there. Every object is released before COM ends.
bool AskShell(const std::string& address, const CLSID& shellWindows) {
    IShellWindows* found = nullptr;
    // Only the running shell's object: one made in this process would start the browser here.
    if (FAILED(CoCreateInstance(shellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_PPV_ARGS(&found))) || !found)
        return false;
    UniqueCom<IShellWindows> windows(found);

    VARIANT desktop{};
    V_VT(&desktop) = VT_I4;
    V_I4(&desktop) = CSIDL_DESKTOP;
    VARIANT noRoot{};
    LONG window = 0;
    IDispatch* desktopDispatch = nullptr;
    // S_FALSE: no desktop window.
    const HRESULT located =
        windows->FindWindowSW(&desktop, &noRoot, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, &desktopDispatch);
    UniqueCom<IDispatch> desktopWindow(desktopDispatch);
    if (located != S_OK || !desktopWindow) return false;

    auto services = Query<IServiceProvider>(desktopWindow.get());
    if (!services) return false;
    IShellBrowser* browserFound = nullptr;
    if (FAILED(services->QueryService(SID_STopLevelBrowser, IID_PPV_ARGS(&browserFound))) || !browserFound)
        return false;
    UniqueCom<IShellBrowser> browser(browserFound);
    IShellView* viewFound = nullptr;
    if (FAILED(browser->QueryActiveShellView(&viewFound)) || !viewFound) return false;
    UniqueCom<IShellView> view(viewFound);
    IDispatch* backgroundFound = nullptr;
    if (FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_PPV_ARGS(&backgroundFound))) || !backgroundFound)
        return false;
    UniqueCom<IDispatch> background(backgroundFound);
    auto folderView = Query<IShellFolderViewDual>(background.get());
    if (!folderView) return false;
    IDispatch* applicationFound = nullptr;
    if (FAILED(folderView->get_Application(&applicationFound)) || !applicationFound) return false;
    UniqueCom<IDispatch> application(applicationFound);
    auto shell = Query<IShellDispatch2>(application.get());
    if (!shell) return false;

    UniqueBstr file = MakeBstr(address);
    if (!file) return false;
    // The player's click made this the foreground process; the shell, in the background, may
    // only bring the browser to the front with its leave.
    CoAllowSetForegroundWindow(shell.get(), nullptr);
    VARIANT none{};
    return SUCCEEDED(shell->ShellExecute(file.get(), none, none, none, none));
}

}  // namespace

bool OpenInDesktopShell(const std::string& address, const CLSID& shellWindows) {
    ComForThisCall com;
    return com.Usable() && AskShell(address, shellWindows);
}

}  // namespace mendlet
