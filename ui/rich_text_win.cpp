/*
 * Wraps a RichEdit control: it creates one with a fixed font and black text, reads its text back,
 * and selects, replaces and colours ranges. Positions here are the control's own, in which a line
 * break counts as one character, while CrLfText returns each break as two. Replacing and colouring
 * act on the current selection, so Select has to come first. Create must have succeeded before the
 * other methods are used, since they send their messages to hwnd_ unchecked.
 */
#include "ui/controls_win.h"

#include <richedit.h>

#include <algorithm>

#include "platform/system_library_win.h"
#include "ui/application_win.h"
#include "ui/fonts_win.h"
#include "ui/form_win.h"

namespace mendlet::ui {
namespace {

// Loading the library registers the RichEdit window class that Create names. The static keeps the
// first result, so a failed load is not tried again.
bool LoadRichEdit() {
    static bool loaded = LoadSystemLibrary("riched20.dll") != nullptr;
    return loaded;
}

}  // namespace

bool RichText::Create(Form& form, const RichTextArgs& args) {
    if (!LoadRichEdit()) return false;
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | ES_MULTILINE;
    if (args.visible) style |= WS_VISIBLE;
    if (args.readOnly) style |= ES_READONLY;
    // With this style a long line scrolls sideways instead of wrapping.
    if (!args.wordWrap) style |= ES_AUTOHSCROLL;
    hwnd_ = CreateWindowExA(args.border ? WS_EX_CLIENTEDGE : 0, RICHEDIT_CLASSA, "", style, 0, 0, 0, 0, form.Handle(),
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(args.id)), form.App().Instance(), nullptr);
    if (!hwnd_) return false;
    // The text's size is in points, which the control draws at the system's DPI itself.
    form.AddLayout([this, &form, bounds = args.bounds] { Place(form, bounds); });
    // Word wrap follows the window's width; off, lines run on.
    SendMessageA(hwnd_, EM_SETTARGETDEVICE, 0, args.wordWrap ? 0 : 1);
    SendMessageA(hwnd_, EM_SETBKGNDCOLOR, 0, RGB(255, 255, 255));
    SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(form.Font()), FALSE);
    // Black rather than the automatic colour, so that every character reads back as black
    // unless a highlight gave it another colour.
    CHARFORMAT2A cf{};
    cf.cbSize = sizeof cf;
    cf.dwMask = CFM_COLOR | CFM_FACE | CFM_SIZE | CFM_CHARSET;
    cf.crTextColor = RGB(0, 0, 0);
    cf.yHeight = 8 * 20;  // 8 point in twips
    cf.bCharSet = DEFAULT_CHARSET;
    // lstrcpynA cuts a longer face name to fit and still ends it with a null.
    lstrcpynA(cf.szFaceName, FaceOf(form.Font()).c_str(), LF_FACESIZE);
    SendMessageA(hwnd_, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&cf));
    // SCF_ALL above formats what the control holds now; SCF_DEFAULT sets the format for text that
    // comes later. The first text is therefore set after both.
    SendMessageA(hwnd_, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf));
    if (!args.text.empty()) SetText(args.text);
    return true;
}

// Asks for the exact size in bytes first, then fetches the text. For "Ab", a break and "c" the
// length is 5, and the buffer has 6 bytes to leave room for the terminating null.
std::string RichText::CrLfText() const {
    GETTEXTLENGTHEX lengthArgs{GTL_USECRLF | GTL_PRECISE | GTL_NUMBYTES, CP_ACP};
    LRESULT length = SendMessageA(hwnd_, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&lengthArgs), 0);
    if (length <= 0) return "";
    std::string text(static_cast<size_t>(length) + 1, '\0');
    GETTEXTEX textArgs{};
    textArgs.cb = static_cast<DWORD>(text.size());
    textArgs.flags = GT_USECRLF;
    textArgs.codepage = CP_ACP;
    LRESULT got = SendMessageA(hwnd_, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&textArgs),
                               reinterpret_cast<LPARAM>(text.data()));
    // Drops the terminator and whatever was not filled; an unexpected count is held between 0 and
    // the measured length.
    text.resize(static_cast<size_t>(std::clamp<LRESULT>(got, 0, length)));
    return text;
}

// Counts without GTL_USECRLF, so a break is one character: the text that CrLfText returns as 5
// bytes has length 4 here. This is the count that matches the positions Select takes.
int32_t RichText::Length() const {
    GETTEXTLENGTHEX lengthArgs{GTL_PRECISE | GTL_NUMCHARS, CP_ACP};
    return static_cast<int32_t>(SendMessageA(hwnd_, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&lengthArgs), 0));
}

// The end is exclusive, and equal values set only the caret.
void RichText::Select(int32_t start, int32_t end) {
    CHARRANGE range{start, end};
    SendMessageA(hwnd_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
}

// FALSE keeps the change out of the undo list. With an empty selection the text is inserted at the
// caret.
void RichText::ReplaceSelection(const std::string& text) {
    SendMessageA(hwnd_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void RichText::SetSelectionColour(COLORREF colour) {
    CHARFORMAT2A cf{};
    cf.cbSize = sizeof cf;
    // Only the colour is marked as valid, so face and size stay as they are.
    cf.dwMask = CFM_COLOR;
    cf.crTextColor = colour;
    SendMessageA(hwnd_, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
}

// Reads the colour by selecting that one character, and leaves it selected: a caller that needs
// its old selection must set it again.
COLORREF RichText::ColourAt(int32_t position) {
    Select(position, position + 1);
    CHARFORMAT2A cf{};
    cf.cbSize = sizeof cf;
    cf.dwMask = CFM_COLOR;
    SendMessageA(hwnd_, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    // For the automatic colour crTextColor does not hold the colour drawn, so the system's window
    // text colour is returned.
    if (cf.dwEffects & CFE_AUTOCOLOR) return GetSysColor(COLOR_WINDOWTEXT);
    return cf.crTextColor;
}

}  // namespace mendlet::ui
