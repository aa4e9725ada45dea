#pragma once
// Message boxes on MessageBoxA: the style for an owner, and the answer for what it returned.

#include <windows.h>

#include "platform/screens.h"

namespace mendlet::ui {

// The MessageBoxA style for a box of this owner, shown over ownerWindow (may be null).
UINT MessageBoxStyle(Owner owner, HWND ownerWindow, MessageIcon icon, MessageButtons buttons);
// The answer for what MessageBoxA returned; 0 means the box could not be shown.
MessageAnswer AnswerOf(int result, MessageButtons buttons);

// Shows the box over ownerWindow and waits for the player's answer.
MessageAnswer ShowMessageBox(Owner owner, HWND ownerWindow, const std::string& text, const std::string& caption,
                             MessageIcon icon, MessageButtons buttons);

}  // namespace mendlet::ui
