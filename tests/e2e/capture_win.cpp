/*
 * Reads pixels off the screen through GDI, writes them out as BMP files and tells which system
 * icon a message box shows. Screen copies and trial drawings both go through Canvas, an off-screen
 * bitmap whose pixels are then copied into a Pixels value. IconOfMessageBox finds the box's icon
 * control, captures its rectangle with CaptureScreen, draws each candidate icon at the same size
 * and keeps the best match. A Canvas must pass Ok() before it is drawn on or read, since its
 * constructor reports nothing itself.
 */
#include "capture_win.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/unique_handle_win.h"

namespace e2e {

namespace {

// A 32-bit top-down bitmap selected into a memory DC.
class Canvas {
public:
    Canvas(HDC reference, int width, int height) : width_(width), height_(height) {
        dc_.reset(CreateCompatibleDC(reference));
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        // A negative height makes row 0 the top one, so the memory order is the one Pixels::At
        // indexes.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        bitmap_.reset(CreateDIBSection(reference, &info, DIB_RGB_COLORS, &bits_, nullptr, 0));
        if (dc_ && bitmap_) old_ = SelectObject(dc_.get(), bitmap_.get());
    }
    // The bitmap is deselected first: members are destroyed in reverse order, so bitmap_ goes
    // before dc_, and a bitmap must not be deleted while a DC still holds it.
    ~Canvas() {
        if (old_) SelectObject(dc_.get(), old_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool Ok() const { return dc_ && bitmap_ && bits_; }
    HDC Dc() const { return dc_.get(); }
    void CopyTo(Pixels& pixels) const {
        // GDI may batch drawing calls; without the flush the memory could be read before they have
        // been carried out.
        GdiFlush();
        pixels.width = width_;
        pixels.height = height_;
        const auto* source = static_cast<const uint32_t*>(bits_);
        pixels.rgb.assign(source, source + static_cast<size_t>(width_) * static_cast<size_t>(height_));
        // The fourth byte carries no colour and drawing may leave anything in it; cleared, equal
        // colours compare equal.
        for (auto& value : pixels.rgb) value &= 0x00FFFFFFu;
    }
    void Fill(uint32_t rgb) {
        auto* target = static_cast<uint32_t*>(bits_);
        for (size_t i = 0; i < static_cast<size_t>(width_) * static_cast<size_t>(height_); ++i) target[i] = rgb;
    }

private:
    int width_, height_;
    mendlet::UniqueMemoryDc dc_;
    mendlet::UniqueGdiObject bitmap_;
    void* bits_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// The largest difference in any one channel: 0x102030 against 0x122A30 differs by 2, 10 and 0,
// giving 10.
int ChannelDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int d = std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
        if (d > worst) worst = d;
    }
    return worst;
}

struct IconSearch {
    HWND found = nullptr;
};

BOOL CALLBACK FindIconStatic(HWND child, LPARAM param) {
    char name[64] = {};
    GetClassNameA(child, name, sizeof(name));
    if (lstrcmpiA(name, "Static") != 0) return TRUE;
    LONG_PTR style = GetWindowLongPtrA(child, GWL_STYLE);
    // The type is a number in the style's low bits, so it is masked out and compared whole, not
    // tested as a flag.
    if ((style & SS_TYPEMASK) != SS_ICON) return TRUE;
    reinterpret_cast<IconSearch*>(param)->found = child;
    // FALSE ends the enumeration, so the first icon control wins.
    return FALSE;
}

}  // namespace

bool CaptureScreen(RECT area, Pixels& pixels) {
    mendlet::UniqueScreenDc screen(GetDC(nullptr));
    if (!screen) return false;
    if (area.right <= area.left || area.bottom <= area.top) {
        area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    int width = area.right - area.left, height = area.bottom - area.top;
    Canvas canvas(screen.get(), width, height);
    if (!canvas.Ok()) return false;
    // CAPTUREBLT includes layered windows lying over the area.
    if (!BitBlt(canvas.Dc(), 0, 0, width, height, screen.get(), area.left, area.top, SRCCOPY | CAPTUREBLT))
        return false;
    canvas.CopyTo(pixels);
    return true;
}

bool SaveBmp(const Pixels& pixels, const std::string& path) {
    // 24-bit bottom-up rows, each padded to four bytes.
    const size_t rowBytes = (static_cast<size_t>(pixels.width) * 3 + 3) & ~static_cast<size_t>(3);
    // Five pixels take 15 bytes, padded to a row of 16; two such rows make 32.
    const size_t imageBytes = rowBytes * static_cast<size_t>(pixels.height);
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = static_cast<DWORD>(file.bfOffBits + imageBytes);
    info.biSize = sizeof(info);
    info.biWidth = pixels.width;
    info.biHeight = pixels.height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(imageBytes);

    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!out) return false;
    bool ok = std::fwrite(&file, sizeof(file), 1, out.get()) == 1 && std::fwrite(&info, sizeof(info), 1, out.get()) == 1;
    // Reused for each row; the loop writes only the colour bytes, so the padding stays zero.
    std::string row(rowBytes, '\0');
    for (int y = pixels.height - 1; ok && y >= 0; --y) {
        for (int x = 0; x < pixels.width; ++x) {
            uint32_t p = pixels.At(x, y);
            size_t at = static_cast<size_t>(x) * 3;
            // BMP stores blue first: 0x00112233 is written as 33 22 11.
            row[at] = static_cast<char>(p & 0xFF);
            row[at + 1] = static_cast<char>((p >> 8) & 0xFF);
            row[at + 2] = static_cast<char>((p >> 16) & 0xFF);
        }
        ok = std::fwrite(row.data(), 1, row.size(), out.get()) == row.size();
    }
    return ok;
}

std::string IconOfMessageBox(HWND box) {
    IconSearch search;
    EnumChildWindows(box, FindIconStatic, reinterpret_cast<LPARAM>(&search));
    if (!search.found || !IsWindowVisible(search.found)) return "none";

    RECT client{};
    GetClientRect(search.found, &client);
    POINT origin{0, 0};
    ClientToScreen(search.found, &origin);
    RECT area{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    Pixels shown;
    // The size is tested first, because CaptureScreen would take an empty rectangle for the whole
    // screen.
    if (client.right <= 0 || client.bottom <= 0 || !CaptureScreen(area, shown)) return "unknown";

    static const struct {
        LPCSTR id;
        const char* name;
    } kIcons[] = {{IDI_HAND, "error"}, {IDI_EXCLAMATION, "warning"}, {IDI_ASTERISK, "information"},
                  {IDI_QUESTION, "question"}};
    mendlet::UniqueScreenDc screen(GetDC(nullptr));
    // The icon's corners are transparent: they show the box's own background.
    const uint32_t background = shown.At(0, 0);
    std::string best = "unknown";
    double bestScore = 0.0;
    for (const auto& icon : kIcons) {
        // A shared system icon, which must not be destroyed here.
        HICON handle = LoadIconA(nullptr, icon.id);
        Canvas drawn(screen.get(), shown.width, shown.height);
        if (!handle || !drawn.Ok()) continue;
        drawn.Fill(background);
        // Stretched to the captured size, so index i means the same pixel in both images.
        DrawIconEx(drawn.Dc(), 0, 0, handle, shown.width, shown.height, 0, nullptr, DI_NORMAL);
        Pixels expected;
        drawn.CopyTo(expected);
        size_t same = 0;
        for (size_t i = 0; i < shown.rgb.size(); ++i) {
            if (ChannelDistance(shown.rgb[i], expected.rgb[i]) <= 16) ++same;
        }
        // Never divides by zero, as the captured area is not empty. A 32 by 32 icon has 1024
        // pixels, of which 973 must agree to reach 0.95.
        double score = static_cast<double>(same) / static_cast<double>(shown.rgb.size());
        if (score > bestScore) {
            bestScore = score;
            best = icon.name;
        }
    }
    // Anything else over the icon (another window, no icon drawn yet) is not a match.
    return bestScore >= 0.95 ? best : "unknown";
}

}  // namespace e2e
