#include "ui/unit3_win.h"

#include "format/medium_files.h"
#include "platform/text_file.h"
#include "run/error_report.h"
#include "run/web_site.h"
#include "ui/application_win.h"
#include "ui/control_ids.h"

namespace mendlet::ui {
namespace {


}  // namespace

TForm3::TForm3(Application& app, RunContext& run)
    : form_(app, {.className = kForm3Class, .caption = "IMPORTANT!", .clientWidth = 545, .clientHeight = 252,
                  .topmost = true}),
      run_(run) {
    if (!form_.Created()) return;
    created_ = memo1_.Create(form_, {.id = kForm3Memo1,
                                     .bounds = {8, 8, 529, 209},
                                     .text = std::string(75, '-'),
                                     .readOnly = true,
                                     .fixedFont = true}) &&
               ok_.Create(form_, {.id = kForm3Ok, .bounds = {416, 224, 49, 23}, .caption = "Ok",
                                  .onClick = [this] { OkClick(); }}) &&
               cancel_.Create(form_, {.id = kForm3Cancel, .bounds = {472, 224, 49, 23}, .caption = "Cancel",
                                      .onClick = [this] { CancelClick(); }}) &&
               image1_.Create(form_, {.id = kForm3Image1, .left = 10, .top = 232,
                                      .picture = DrawLinkPicture("Trouble Shooting", 77, 12),
                                      .text = "Trouble Shooting", .onClick = [this] { Image1Click(); }});
    // The text first, as it is laid out, but the player starts on Ok.
    form_.SetTabOrder({memo1_.Handle(), ok_.Handle(), cancel_.Handle(), image1_.Handle()});
    form_.SetDefaultButton(ok_.Handle());
    form_.SetCancelButton(cancel_.Handle());
    form_.onActivate = [this] { FormActivate(); };
    form_.onClose = [this] { run_.EndRun(); };
}

void TForm3::Report(const std::string& message) {
    // Shown once the activation is over, not from inside it.
    form_.Post([this, message] { ShowErrorReport(run_.screens, message); });
}

void TForm3::FormActivate() {
    // Once per run: a button clicked from outside can activate the screen again while hidden.
    if (loaded_) return;
    loaded_ = true;
    memo1_.SetLines("");
    // The text as it was read, and checked against the hash list, before this screen came up.
    const std::optional<std::string>& text = run_.state.NoticeText;
    if (!text) {
        Report(CannotOpenFileMessage(kNoticeFile));
        return;
    }
    if (!memo1_.SetLines(ToCrLf(*text))) {
        memo1_.SetLines("");
        Report("Text exceeds memo capacity");
    }
}

void TForm3::OkClick() {
    form_.Hide();
    if (form1_) form1_->Show();
}

void TForm3::CancelClick() { run_.EndRun(); }

void TForm3::Image1Click() { OpenWebPage(run_.screens, Owner::Form3, WebAddress("troubleshooting.htm")); }

}  // namespace mendlet::ui
