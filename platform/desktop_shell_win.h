#pragma once
// Web addresses opened by the desktop's own shell, which runs as the player, never by this
// elevated program: a browser started here would run as administrator, chosen through the
// player's registry classes, which programs without elevation can change.

#include <windows.h>

#include <string>

namespace mendlet {

// Asks the shell behind the desktop (the registered ShellWindows class; the tests name one that
// no one serves) to open address. False when it cannot be asked; nothing is started then.
bool OpenInDesktopShell(const std::string& address, const CLSID& shellWindows);

}  // namespace mendlet
