#include "format/game_files.h"

#include <initializer_list>
#include <iterator>
#include <string_view>

namespace mendlet {
namespace {

// Compared in this order; every other name is a disc-2 file.
constexpr std::string_view kDiscOneNames[] = {
    "tamsel.exe", "tqlaunch.exe", "tqlaunch.dll",
    "binkw32.dll", "dx7aeng.exe", "mp3dec.asi", "mss32.dll", "silence.flt", "readme.txt", "dx80eng.exe",
    "dx80nteng.exe",
    "tq00.mrf", "tq01.mrf", "tq02.mrf", "tq03.mrf", "tq04.mrf", "tq05.mrf", "tq06.mrf", "tq07.mrf",
    "tq08.mrf", "tq09.mrf", "tq10.mrf", "tq11.mrf", "tq12.mrf", "tq13.mrf", "tq14.mrf", "tq15.mrf",
    "tq16.mrf", "tq17.mrf", "tq18.mrf", "tq19.mrf", "tq20.mrf", "tq21.mrf",
    "tq35.mrf", "tq37.mrf", "tq38.mrf", "tq39.mrf", "tq40.mrf", "tq41.mrf", "tq42.mrf", "tq44.mrf",
    "tq46.mrf", "tq60.loc",
};
static_assert(std::size(kDiscOneNames) == 43);

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Windows opens these as devices in any folder, whatever the case or extension, and it drops
// the blanks that end the part before the extension ("CON .txt" is CON).
bool IsReservedDeviceName(const std::string& name) {
    std::string stem = LowerName(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul" || stem == "conin$" || stem == "conout$")
        return true;
    if (stem.size() != 4 || !(stem.starts_with("com") || stem.starts_with("lpt"))) return false;
    // COM0 to COM9 and LPT0 to LPT9, and with the superscript digits 1, 2 and 3 of ANSI.
    const auto digit = static_cast<unsigned char>(stem[3]);
    return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

}  // namespace

bool IsSafeWideName(const std::u16string& name) {
    if (name.empty()) return false;
    std::u16string stem = name.substr(0, name.find(u'.'));
    while (!stem.empty() && stem.back() == u' ') stem.pop_back();
    for (char16_t& c : stem)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    for (const char16_t* device : {u"con", u"prn", u"aux", u"nul", u"conin$", u"conout$"})
        if (stem == device) return false;
    if (stem.size() == 4 && (stem.starts_with(u"com") || stem.starts_with(u"lpt"))) {
        // COM1 to COM9 and LPT1 to LPT9, COM0 and LPT0, and the superscript digits 1, 2 and 3.
        const char16_t digit = stem[3];
        if ((digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3')
            return false;
    }
    // A short name has "~" and a digit before its extension; such a name may stand for another
    // file of the folder, whose long name is something else.
    const std::u16string base = name.substr(0, name.rfind(u'.'));
    for (size_t i = 0; i + 1 < base.size(); ++i)
        if (base[i] == u'~' && base[i + 1] >= u'0' && base[i + 1] <= u'9') return false;
    return true;
}

// Single-byte ANSI lower-casing. Folding ASCII alone gives the same answers: no upper-case
// ANSI letter lowers to an ASCII one, and every name we compare with is ASCII.
std::string LowerName(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool IsSafeTargetName(const std::string& targetName) {
    if (targetName.empty()) return false;
    // Separators would leave the folder; wildcards would let a name "exist" by matching
    // another file; the rest Windows refuses in a name.
    constexpr std::string_view kRefused = "\\/:*?<>\"|";
    for (char c : targetName) {
        auto code = static_cast<unsigned char>(c);
        if (kRefused.find(c) != std::string_view::npos || code < 0x20 || code == 0x7F) return false;
    }
    // Windows drops trailing dots and blanks from a path's last part: "tamsel.exe." would be
    // tamsel.exe under another name (and filed under the other disc), "." and ".." the folder
    // itself or its parent.
    if (targetName.back() == '.' || targetName.back() == ' ') return false;
    return !IsReservedDeviceName(targetName);
}

bool IsDiscOneName(const std::string& targetName) {
    const std::string lower = LowerName(targetName);
    for (std::string_view name : kDiscOneNames)
        if (lower == name) return true;
    return false;
}

GameFolder GameSubfolder(const std::string& targetName) {
    const std::string lower = LowerName(targetName);
    if (Contains(lower, ".mrf") || Contains(lower, ".loc")) return GameFolder::Resources;
    if (Contains(lower, "launch.exe") || Contains(lower, "readme.txt")) return GameFolder::Root;
    return GameFolder::Bin;
}

std::string SubfolderPrefix(GameFolder folder) {
    switch (folder) {
        case GameFolder::Resources: return "Resources\\";
        case GameFolder::Root: return "";
        case GameFolder::Bin: return "Bin\\";
    }
    return "";
}

std::string InstalledPath(const std::string& installDir, const std::string& targetName) {
    return installDir + "\\" + SubfolderPrefix(GameSubfolder(targetName)) + targetName;
}

std::string DiscPath(const std::string& discRoot, const std::string& targetName) {
    return discRoot + SubfolderPrefix(GameSubfolder(targetName)) + targetName;
}

GameFileName CheckGameFileName(SystemServices& os, const std::string& name,
                               const std::optional<std::string>& installDir) {
    if (!IsSafeTargetName(name) || !IsSafeWideName(os.WideName(name))) return GameFileName::Unsafe;
    // The path as the system will be given it, the temporary file's name included.
    if (installDir && os.WideName(InstalledPath(*installDir, name)).size() + kTempSuffixLength > kLongestPath)
        return GameFileName::TooLong;
    return GameFileName::Safe;
}

}  // namespace mendlet
