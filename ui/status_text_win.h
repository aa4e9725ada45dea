#pragma once
// The summary text (Status) on a RichEdit control. The logic's positions count every line
// break as two characters; they are translated to the control's own, one per break, so that
// exactly the intended characters change colour.

#include "platform/screens.h"
#include "ui/controls_win.h"

namespace mendlet::ui {

class RichStatusText : public StatusText {
public:
    explicit RichStatusText(RichText& control) : control_(control) {}

    void AppendLine(const std::string& text) override;
    std::string ReadLine(int index) override;
    void ReplaceLine(int index, const std::string& text) override;
    void Select(int32_t start, int32_t length) override;
    void ColourSelection(Rgb colour) override;

private:
    void Insert(int32_t from, int32_t to, const std::string& text);
    RichText& control_;
};

}  // namespace mendlet::ui
