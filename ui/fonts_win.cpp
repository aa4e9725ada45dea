#include "ui/fonts_win.h"

#include <cstring>

namespace mendlet::ui {
namespace {

constexpr int kEightPointPixels = 11;  // 8 point at 96 pixels per inch

int CALLBACK FoundFace(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

UniqueFont Create(const char* face, BYTE charset, BYTE pitchAndFamily, int dpi) {
    LOGFONTA lf{};
    lf.lfHeight = -MulDiv(kEightPointPixels, dpi, kBaseDpi);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = charset;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = pitchAndFamily;
    lstrcpynA(lf.lfFaceName, face, LF_FACESIZE);
    return UniqueFont(CreateFontIndirectA(&lf));
}

// The first installed face of the list; else whatever GDI picks for the pitch and family.
UniqueFont CreateFirstInstalled(const char* const* faces, BYTE charset, BYTE pitchAndFamily, int dpi) {
    for (const char* const* face = faces; *face; ++face)
        if (FontFaceInstalled(*face)) return Create(*face, charset, pitchAndFamily, dpi);
    return Create("", charset, pitchAndFamily, dpi);
}

}  // namespace

bool FontFaceInstalled(const std::string& face) {
    UniqueScreenDc dc(GetDC(nullptr));
    if (!dc) return false;
    LOGFONTA lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(lf.lfFaceName, face.c_str(), LF_FACESIZE);
    bool found = false;
    EnumFontFamiliesExA(dc.get(), &lf, FoundFace, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

std::string FaceOf(HFONT font) {
    UniqueScreenDc dc(GetDC(nullptr));
    if (!dc || !font) return "";
    HGDIOBJ old = SelectObject(dc.get(), font);
    char face[LF_FACESIZE] = {};
    GetTextFaceA(dc.get(), LF_FACESIZE, face);
    SelectObject(dc.get(), old);
    return face;
}

UniqueFont CreateFormFont(int dpi) {
    // Newer Windows keep "MS Sans Serif" as a bitmap font; where it is missing, its
    // TrueType successor or the usual dialog faces look closest. A bitmap font has no sizes
    // for other DPIs and would be drawn blocky: there the TrueType successor comes first.
    static const char* const faces[] = {"MS Sans Serif", "Microsoft Sans Serif", "Tahoma", "Arial", nullptr};
    return CreateFirstInstalled(dpi == kBaseDpi ? faces : faces + 1, DEFAULT_CHARSET, DEFAULT_PITCH | FF_SWISS, dpi);
}

UniqueFont CreateFixedFont(int dpi) {
    // 75 characters must fill the notice memo: every face here is 7 pixels wide at 11 high.
    static const char* const faces[] = {"Lucida Console", "Courier New", "Consolas", "DejaVu Sans Mono",
                                        "Liberation Mono", nullptr};
    return CreateFirstInstalled(faces, ANSI_CHARSET, FIXED_PITCH | FF_MODERN, dpi);
}

}  // namespace mendlet::ui
