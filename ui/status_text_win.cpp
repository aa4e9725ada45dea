/*
 * Edits and colours the summary text by line number or by CR LF position. Line lookups run on a
 * fresh copy of the control's text, whose positions are then converted before they reach the
 * control; Insert alone takes control positions directly.
 */
#include "ui/status_text_win.h"

#include "ui/status_positions.h"

namespace mendlet::ui {

// Replaces [from, to), in control positions, and leaves the caret after the new text.
void RichStatusText::Insert(int32_t from, int32_t to, const std::string& text) {
    control_.Select(from, to);
    // The length is measured rather than taken from text, whose CR LF becomes one position.
    // Replacing 5 characters and growing from 20 to 23 means 23 - 20 + 5 = 8 inserted.
    int32_t before = control_.Length();
    control_.ReplaceSelection(text);
    // New text takes the format at the insertion point, which may be a highlight's; it
    // starts out black.
    int32_t inserted = control_.Length() - before + (to - from);
    control_.Select(from, from + inserted);
    control_.SetSelectionColour(RGB(0, 0, 0));
    control_.Select(from + inserted, from + inserted);
}

void RichStatusText::AppendLine(const std::string& text) {
    int32_t end = control_.Length();
    Insert(end, end, text + "\r\n");
}

std::string RichStatusText::ReadLine(int index) {
    std::string text = control_.CrLfText();
    auto line = FindLine(text, index);
    if (!line) return "";
    return text.substr(static_cast<size_t>(line->start), static_cast<size_t>(line->end - line->start));
}

// The break stays in place because the found range excludes it; an index without a line changes
// nothing.
void RichStatusText::ReplaceLine(int index, const std::string& text) {
    std::string current = control_.CrLfText();
    auto line = FindLine(current, index);
    if (!line) return;
    Insert(SingleBreakPosition(current, line->start), SingleBreakPosition(current, line->end), text);
}

void RichStatusText::Select(int32_t start, int32_t length) {
    std::string text = control_.CrLfText();
    // Added in 64 bits so that a large length cannot overflow.
    int64_t end = static_cast<int64_t>(start) + length;
    control_.Select(SingleBreakPosition(text, start), SingleBreakPosition(text, end));
}

void RichStatusText::ColourSelection(Rgb colour) {
    control_.SetSelectionColour(RGB(colour.red, colour.green, colour.blue));
}

}  // namespace mendlet::ui
