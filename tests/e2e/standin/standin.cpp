// A tiny stand-in for mendlet.exe with the same window classes and control ids, used to try
// the driver before the real screens exist. Not part of any build target.
#include <windows.h>
#include <commctrl.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ui/control_ids.h"

namespace ids = mendlet::ui;

// Shows two windows in turn: a notice filled from data\Update.txt, then, once its Ok is pressed, a
// main form that may ask for confirmation. WinMain creates both up front and hidden, so the window
// procedures only show, hide or destroy them through these shared handles. The notice's window
// lives until the end, even while hidden, because destroying it is what ends the message loop.
static HWND g_form3, g_form1;

static LRESULT CALLBACK Form3Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_COMMAND && LOWORD(wp) == ids::kForm3Ok) {
        ShowWindow(w, SW_HIDE);
        ShowWindow(g_form1, SW_SHOW);
        // The path is relative, so the result depends on the current directory. A failed open only
        // brings up the message; the main form stays open behind it.
        std::ifstream probe("data.bin");
        if (!probe) MessageBoxA(g_form1, "Can not find data.bin", "Error", MB_OK | MB_ICONERROR);
        return 0;
    }
    if (m == WM_COMMAND && LOWORD(wp) == ids::kForm3Cancel) {
        DestroyWindow(w);
        return 0;
    }
    // Only this procedure posts the quit message, which is why the main form's Cancel and a No to
    // its warning destroy g_form3 rather than their own window.
    if (m == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

static LRESULT CALLBACK Form1Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_COMMAND && LOWORD(wp) == ids::kForm1Cancel) {
        DestroyWindow(g_form3);
        return 0;
    }
    if (m == WM_COMMAND && LOWORD(wp) == ids::kForm1Ok) {
        if (MessageBoxA(w, "Applying this update will make all current savegames useless.\nDo you wish to continue?",
                        "Warning", MB_YESNO | MB_ICONWARNING) == IDNO)
            DestroyWindow(g_form3);
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    InitCommonControls();
    // Loading this library registers the RichEdit20A class; without it the status control below
    // could not be created.
    LoadLibraryA("riched20.dll");
    WNDCLASSA wc{};
    wc.hInstance = instance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpfnWndProc = Form3Proc;
    wc.lpszClassName = ids::kForm3Class;
    RegisterClassA(&wc);
    // RegisterClassA copies what it needs, so the same structure can be changed and registered
    // again.
    wc.lpfnWndProc = Form1Proc;
    wc.lpszClassName = ids::kForm1Class;
    RegisterClassA(&wc);

    // WS_VISIBLE is left out, so neither form appears before its ShowWindow call.
    DWORD style = WS_POPUP | WS_CAPTION | WS_BORDER;
    g_form3 = CreateWindowExA(WS_EX_TOPMOST, ids::kForm3Class, "IMPORTANT!", style, 200, 200, 551, 280, nullptr,
                              nullptr, instance, nullptr);
    g_form1 = CreateWindowExA(0, ids::kForm1Class, "Mendlet v1.17", style, 300, 300, 415, 158, nullptr, nullptr,
                              instance, nullptr);
    HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FIXED_PITCH, "Lucida Console");
    HWND memo = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL,
                                8, 8, 529, 209, g_form3, reinterpret_cast<HMENU>(ids::kForm3Memo1), instance, nullptr);
    SendMessageA(memo, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    // For a child window the menu argument carries the control id, which comes back in the low
    // word of wParam with WM_COMMAND.
    CreateWindowExA(0, "BUTTON", "Ok", WS_CHILD | WS_VISIBLE, 416, 224, 49, 23, g_form3,
                    reinterpret_cast<HMENU>(ids::kForm3Ok), instance, nullptr);
    CreateWindowExA(0, "BUTTON", "Cancel", WS_CHILD | WS_VISIBLE, 472, 224, 49, 23, g_form3,
                    reinterpret_cast<HMENU>(ids::kForm3Cancel), instance, nullptr);
    CreateWindowExA(0, "RichEdit20A", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, 8, 8, 393, 81, g_form1,
                    reinterpret_cast<HMENU>(ids::kForm1Status), instance, nullptr);
    CreateWindowExA(0, "BUTTON", "Ok", WS_CHILD | WS_VISIBLE, 288, 103, 49, 23, g_form1,
                    reinterpret_cast<HMENU>(ids::kForm1Ok), instance, nullptr);
    CreateWindowExA(0, "BUTTON", "Cancel", WS_CHILD | WS_VISIBLE, 344, 103, 49, 23, g_form1,
                    reinterpret_cast<HMENU>(ids::kForm1Cancel), instance, nullptr);
    SetDlgItemTextA(g_form1, ids::kForm1Status, "Line one\r\nLine two");

    ShowWindow(g_form3, SW_SHOW);
    std::ifstream in("data\\Update.txt", std::ios::binary);
    if (!in) {
        MessageBoxA(nullptr, "Cannot open file data\\Update.txt.", "Mendlet", MB_OK | MB_ICONERROR | MB_TOPMOST);
    } else {
        std::stringstream text;
        text << in.rdbuf();
        std::string s = text.str(), crlf;
        // A multiline edit control breaks lines at CR LF, so a lone CR, a lone LF and a CR LF pair
        // each become one CR LF: "a\rb\nc\r\nd" gives four lines.
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\r') {
                crlf += "\r\n";
                // Skips the LF of a pair, which would otherwise add a second line break.
                if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
            } else if (s[i] == '\n') crlf += "\r\n";
            else crlf += s[i];
        }
        SetWindowTextA(memo, crlf.c_str());
    }
    MSG msg;
    // Stops at 0 for WM_QUIT and also at -1 for an error.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
