#include "ui/message_box_win.h"

namespace mendlet::ui {

// The application's own error report can come while the notice screen, a topmost window, is
// in front: it must not open behind it. Without an owner window it still blocks the screens.
UINT MessageBoxStyle(Owner owner, HWND ownerWindow, MessageIcon icon, MessageButtons buttons) {
    UINT style = 0;
    switch (icon) {
        case MessageIcon::Error: style |= MB_ICONERROR; break;
        case MessageIcon::Warning: style |= MB_ICONWARNING; break;
        case MessageIcon::Information: style |= MB_ICONINFORMATION; break;
        case MessageIcon::Question: style |= MB_ICONQUESTION; break;
    }
    switch (buttons) {
        case MessageButtons::Ok: style |= MB_OK; break;
        case MessageButtons::OkCancel: style |= MB_OKCANCEL; break;
        case MessageButtons::YesNo: style |= MB_YESNO; break;
        case MessageButtons::RetryCancel: style |= MB_RETRYCANCEL; break;
    }
    if (owner == Owner::Application) {
        style |= MB_TOPMOST;
        if (ownerWindow == nullptr) style |= MB_TASKMODAL;
    }
    return style;
}

// A box that could not be shown counts as declined: the insert-disc prompt would otherwise
// retry for ever without ever showing itself, and the saved-game question would go ahead.
MessageAnswer AnswerOf(int result, MessageButtons buttons) {
    switch (result) {
        case IDOK: return MessageAnswer::Ok;
        case IDCANCEL: return MessageAnswer::Cancel;
        case IDYES: return MessageAnswer::Yes;
        case IDNO: return MessageAnswer::No;
        case IDRETRY: return MessageAnswer::Retry;
        default: break;
    }
    switch (buttons) {
        case MessageButtons::OkCancel:
        case MessageButtons::RetryCancel: return MessageAnswer::Cancel;
        case MessageButtons::YesNo: return MessageAnswer::No;
        case MessageButtons::Ok: break;
    }
    return MessageAnswer::Ok;
}

MessageAnswer ShowMessageBox(Owner owner, HWND ownerWindow, const std::string& text, const std::string& caption,
                             MessageIcon icon, MessageButtons buttons) {
    const int result = MessageBoxA(ownerWindow, text.c_str(), caption.c_str(),
                                   MessageBoxStyle(owner, ownerWindow, icon, buttons));
    return AnswerOf(result, buttons);
}

}  // namespace mendlet::ui
