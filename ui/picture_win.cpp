/*
 * Draws a small clickable picture as a child window of a form and calls a handler when it is
 * clicked or chosen by keyboard. Create turns the pixels into a GDI bitmap, opens the window with
 * the object's own pointer as creation parameter, and leaves the placing to a layout function held
 * by the form. From then on WindowProc drives it: painting scales the stored bitmap to the window,
 * while mouse and key messages lead to onClick_, run through the application's Guard. The layout
 * function keeps a bare pointer to the object, so it must stay at the same address while the form
 * can still run its layouts.
 */
#include "ui/controls_win.h"
#include "platform/system_library_win.h"
#include "ui/application_win.h"
#include "ui/form_win.h"
#include "ui/window_object_win.h"

namespace mendlet::ui {
namespace {

// Copies the pixels into a 32-bit DIB section in one run, since rows of four-byte pixels need no
// padding. The picture must hold no more than width times height pixels, because the loop goes by
// the pixel list and not by the bitmap's size.
UniqueBitmap MakeBitmap(const LinkPicture& picture) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || !bits) return UniqueBitmap();
    // Each pixel is stored as 0x00RRGGBB: red 255, green 128, blue 0 becomes 0x00FF8000.
    auto* pixel = static_cast<uint32_t*>(bits);
    for (const Rgb& c : picture.pixels)
        *pixel++ = (static_cast<uint32_t>(c.red) << 16) | (static_cast<uint32_t>(c.green) << 8) | c.blue;
    GdiFlush();
    return bitmap;
}

}  // namespace

Picture::~Picture() {
    // The form may have destroyed its child window already, so the handle is tested before the
    // object pointer is taken out of it.
    if (hwnd_ && IsWindow(hwnd_)) SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
}

bool Picture::Create(Form& form, const PictureArgs& args) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    // The window class is shared by every picture of this program instance; a second picture finds
    // it registered and skips this.
    if (!GetClassInfoExA(form.App().Instance(), kPictureClass, &wc)) {
        wc = WNDCLASSEXA{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = form.App().Instance();
        wc.hCursor = LoadCursor(nullptr, IDC_HAND);
        wc.lpszClassName = kPictureClass;
        if (!RegisterClassExA(&wc)) return false;
    }
    // The members are filled before CreateWindowExA because WindowProc already receives messages
    // during that call.
    bitmap_ = MakeBitmap(args.picture);
    width_ = args.picture.width;
    height_ = args.picture.height;
    onClick_ = args.onClick;
    form_ = &form;
    hwnd_ = CreateWindowExA(0, kPictureClass, args.text.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, 0,
                            0, 0, 0, form.Handle(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(args.id)),
                            form.App().Instance(), this);
    if (!hwnd_) return false;
    // Sized to its picture, scaled with the screen.
    form.AddLayout([this, &form, left = args.left, top = args.top] { Place(form, {left, top, width_, height_}); });
    // Without a bitmap the result is false although the window exists; it then paints just its
    // background.
    return static_cast<bool>(bitmap_);
}

LRESULT CALLBACK Picture::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = WindowObject<Picture>(hwnd, msg, lp);
    if (!self) return DefWindowProcA(hwnd, msg, wp, lp);
    switch (msg) {
    case WM_ERASEBKGND:
        return 1;  // painted whole in WM_PAINT
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r{};
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        if (self->bitmap_) {
            const UniqueMemoryDc mem(CreateCompatibleDC(dc));
            // The bitmap is put back out of the memory DC below, before mem deletes that DC at the
            // end of the block.
            HGDIOBJ old = SelectObject(mem.get(), self->bitmap_.get());
            // Pixel art: scaled by repeating pixels, never blurred.
            SetStretchBltMode(dc, COLORONCOLOR);
            // msimg32 is no KnownDLL: loaded from System32, never imported.
            using TransparentBltFn = BOOL(WINAPI*)(HDC, int, int, int, int, HDC, int, int, int, int, UINT);
            // Looked up at the first paint and kept for later ones. Black is the transparent
            // colour, so black pixels show the button face filled in above.
            static const auto transparentBlt =
                SystemFunction<TransparentBltFn>(LoadSystemLibrary("msimg32.dll"), "TransparentBlt");
            if (transparentBlt)
                transparentBlt(dc, 0, 0, r.right, r.bottom, mem.get(), 0, 0, self->width_, self->height_, RGB(0, 0, 0));
            SelectObject(mem.get(), old);
        }
        if (GetFocus() == hwnd) DrawFocusRect(dc, &r);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
        SetCapture(hwnd);
        self->pressed_ = true;
        return 0;
    case WM_LBUTTONUP: {
        // A click is a press and a release over the picture.
        bool wasPressed = self->pressed_;
        // Read and cleared before ReleaseCapture, which sends WM_CAPTURECHANGED and so resets
        // pressed_ itself.
        self->pressed_ = false;
        if (GetCapture() == hwnd) ReleaseCapture();
        // With the mouse captured, a release left of or above the window has negative coordinates:
        // a low word of 0xFFFB must be read as -5, not 65531.
        POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        RECT r{};
        GetClientRect(hwnd, &r);
        if (wasPressed && PtInRect(&r, p) && self->onClick_ && self->form_) {
            // A copy, so that the running function stays alive even if the handler replaces
            // onClick_.
            auto handler = self->onClick_;
            self->form_->App().Guard(handler);
        }
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // Repainted to add or remove the focus rectangle.
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTCHARS;
    case WM_KEYDOWN:
        if ((wp == VK_RETURN || wp == VK_SPACE) && self->onClick_ && self->form_) {
            auto handler = self->onClick_;
            self->form_->App().Guard(handler);
            return 0;
        }
        break;
    case WM_CAPTURECHANGED:
        // Losing the capture to another window abandons the press, so a later release does not
        // count as a click.
        self->pressed_ = false;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace mendlet::ui
