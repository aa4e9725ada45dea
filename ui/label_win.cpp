/*
 * Creates a static text control and keeps its size matched to its caption, measuring again after a
 * caption change and on every layout pass.
 */
#include "ui/controls_win.h"
#include "ui/application_win.h"
#include "ui/form_win.h"

namespace mendlet::ui {

bool Label::Create(Form& form, const LabelArgs& args) {
    // No prefix handling: a file name with "&" shows as it is. No wrapping: a long name runs
    // on and is cut at the window's edge.
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SS_LEFTNOWORDWRAP | SS_NOPREFIX;
    hwnd_ = CreateWindowExA(0, "STATIC", args.caption.c_str(), style, 0, 0, 0, 0, form.Handle(),
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(args.id)), form.App().Instance(), nullptr);
    if (!hwnd_) return false;
    form.AddLayout([this, &form, left = args.left, top = args.top] {
        // Only the position is set here; FitToText supplies the size. The font must be set before
        // that call, because the measurement uses it.
        SetWindowPos(hwnd_, nullptr, form.Scale(left), form.Scale(top), 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
        SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(form.Font()), TRUE);
        FitToText();
    });
    return true;
}

void Label::SetCaption(const std::string& caption) {
    SetText(caption);
    FitToText();
}

void Label::FitToText() {
    TEXTMETRICA tm{};
    RECT r{0, 0, 0, 0};
    {
        const UniqueWindowDc dc(hwnd_);
        if (!dc) return;
        // A fresh device context does not have the control's font selected, so it is selected for
        // measuring and the old one put back afterwards.
        HGDIOBJ old = SelectObject(dc.get(), reinterpret_cast<HFONT>(SendMessageA(hwnd_, WM_GETFONT, 0, 0)));
        std::string text = Text();
        // DT_CALCRECT only measures into r; nothing is drawn.
        DrawTextA(dc.get(), text.c_str(), static_cast<int>(text.size()), &r,
                  DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        GetTextMetricsA(dc.get(), &tm);
        SelectObject(dc.get(), old);
    }
    // The height comes from the font, not the text, so an empty caption still keeps one line's
    // height.
    SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, tm.tmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace mendlet::ui
