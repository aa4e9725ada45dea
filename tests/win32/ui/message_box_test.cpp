/*
 * Checks two mappings around the Windows message box without showing one. MessageBoxStyle turns
 * the owner, window, icon and buttons into MB_ flags before the call, and AnswerOf turns the
 * button id that Windows returns into a MessageAnswer.
 */
#include <gtest/gtest.h>

#include "ui/message_box_win.h"

namespace mendlet::ui {
namespace {

TEST(Win32MessageBox, StyleOfEachOwner) {
    // No window is created. In this table a null handle changes the style for Owner::Application
    // alone, which then adds MB_TASKMODAL; Form3 without a window gets plain flags.
    HWND form = reinterpret_cast<HWND>(0x1234);
    const struct {
        Owner owner;
        HWND window;
        MessageIcon icon;
        MessageButtons buttons;
        UINT style;
    } cases[] = {
        {Owner::Form1, form, MessageIcon::Error, MessageButtons::Ok, MB_ICONERROR | MB_OK},
        {Owner::Form1, form, MessageIcon::Warning, MessageButtons::YesNo, MB_ICONWARNING | MB_YESNO},
        {Owner::Form2, form, MessageIcon::Information, MessageButtons::OkCancel, MB_ICONINFORMATION | MB_OKCANCEL},
        {Owner::Form3, nullptr, MessageIcon::Error, MessageButtons::Ok, MB_ICONERROR | MB_OK},
        // The error report stays above the topmost notice screen.
        {Owner::Application, form, MessageIcon::Error, MessageButtons::Ok, MB_ICONERROR | MB_OK | MB_TOPMOST},
        {Owner::Application, nullptr, MessageIcon::Error, MessageButtons::Ok,
         MB_ICONERROR | MB_OK | MB_TOPMOST | MB_TASKMODAL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageBoxStyle(c.owner, c.window, c.icon, c.buttons), c.style) << static_cast<int>(c.owner);
}

TEST(Win32MessageBox, AnswersAndABoxThatCouldNotBeShown) {
    EXPECT_EQ(AnswerOf(IDOK, MessageButtons::OkCancel), MessageAnswer::Ok);
    EXPECT_EQ(AnswerOf(IDCANCEL, MessageButtons::OkCancel), MessageAnswer::Cancel);
    EXPECT_EQ(AnswerOf(IDYES, MessageButtons::YesNo), MessageAnswer::Yes);
    EXPECT_EQ(AnswerOf(IDNO, MessageButtons::YesNo), MessageAnswer::No);
    // Declined, so that no caller retries or goes ahead on a box nobody saw.
    EXPECT_EQ(AnswerOf(0, MessageButtons::OkCancel), MessageAnswer::Cancel);
    EXPECT_EQ(AnswerOf(0, MessageButtons::YesNo), MessageAnswer::No);
    // MessageBox returns 0 on failure. With Ok as the only button there is nothing to decline, so
    // the answer is still Ok.
    EXPECT_EQ(AnswerOf(0, MessageButtons::Ok), MessageAnswer::Ok);
}

}  // namespace
}  // namespace mendlet::ui
