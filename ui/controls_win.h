#pragma once
// Thin wrappers over the child windows the screens use, each created from a small struct of
// defaulted fields. Every control is a real child window with its control identifier, so
// its text can be read with WM_GETTEXT from outside.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/unique_handle_win.h"
#include "ui/link_picture.h"

namespace mendlet::ui {

class Form;

struct Bounds {
    int left = 0, top = 0, width = 0, height = 0;
};

class Control {
public:
    Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    HWND Handle() const { return hwnd_; }
    std::string Text() const;
    void SetText(const std::string& text);
    void SetVisible(bool visible);
    Bounds BoundsInParent() const;

protected:
    // At bounds given at 96 DPI, scaled to the screen's DPI.
    void Place(const Form& form, const Bounds& bounds);

    HWND hwnd_ = nullptr;
};

struct ButtonArgs {
    int id = 0;
    Bounds bounds = {};
    std::string caption = {};
    bool visible = true;
    std::function<void()> onClick = {};
};

class Button : public Control {
public:
    bool Create(Form& form, const ButtonArgs& args);
};

// A label sized to its text, on one line.
struct LabelArgs {
    int id = 0;
    int left = 0, top = 0;
    std::string caption = {};
};

class Label : public Control {
public:
    bool Create(Form& form, const LabelArgs& args);
    void SetCaption(const std::string& caption);  // resizes the label to the new text

private:
    void FitToText();
};

// A multi-line edit with a sunken edge and the window colour, without word wrap and
// without scroll bars.
struct MemoArgs {
    int id = 0;
    Bounds bounds = {};
    std::string text = {};
    bool readOnly = false;
    bool enabled = true;
    bool fixedFont = false;  // the notice text's fixed-pitch font, else the form's
};

class Memo : public Control {
public:
    bool Create(Form& form, const MemoArgs& args);
    // False, leaving the text as it was, when the text exceeds the memo's capacity.
    bool SetLines(const std::string& crlfText);
    void SetCapacity(uint32_t characters);

private:
};

// RichEdit 2.0 or later: positions count a line break as one character here.
struct RichTextArgs {
    int id = 0;
    Bounds bounds = {};
    std::string text = {};
    bool visible = true;
    bool wordWrap = true;
    bool readOnly = false;
    bool border = true;
};

class RichText : public Control {
public:
    bool Create(Form& form, const RichTextArgs& args);
    // The text with CR LF breaks, as WM_GETTEXT gives it.
    std::string CrLfText() const;
    int32_t Length() const;  // in control positions
    void Select(int32_t start, int32_t end);
    void ReplaceSelection(const std::string& text);
    void SetSelectionColour(COLORREF colour);
    // Colour of the character at a control position; black for automatic colour.
    COLORREF ColourAt(int32_t position);
};

struct ProgressBarArgs {
    int id = 0;
    Bounds bounds = {};
};

// Smooth, range 0 to 100.
class ProgressBar : public Control {
public:
    bool Create(Form& form, const ProgressBarArgs& args);
    void SetPosition(uint32_t position);  // more than 100 shows a full bar
    uint32_t Position() const;
};

inline constexpr const char* kPictureClass = "MendletPicture";

// A bitmap whose black pixels let the window's colour through; hand cursor; click. A link
// for the keyboard too: a tab stop that opens on Enter or Space, with a focus rectangle.
struct PictureArgs {
    int id = 0;
    int left = 0, top = 0;
    LinkPicture picture = {};
    std::string text = {};  // the window text: the words the picture shows
    std::function<void()> onClick = {};
};

class Picture : public Control {
public:
    Picture() = default;
    ~Picture();
    bool Create(Form& form, const PictureArgs& args);

private:
    static LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM);
    UniqueBitmap bitmap_;
    int width_ = 0, height_ = 0;
    std::function<void()> onClick_ = {};
    Form* form_ = nullptr;
    bool pressed_ = false;
};

}  // namespace mendlet::ui
