/*
 * Builds the summary screen and ties its buttons, picture and activation to the run. The
 * constructor creates the window and then its controls, and sets order, default buttons and
 * activation only if they all exist. The first activation posts onPrepare to the message loop, and
 * Ok later calls onApply; both are looked up when they are due, so they can be assigned after
 * construction. The handlers capture this, so the object must not move.
 */
#include "ui/unit1_win.h"

#include "format/version.h"
#include "run/web_site.h"
#include "ui/application_win.h"
#include "ui/control_ids.h"

namespace mendlet::ui {

TForm1::TForm1(Application& app, RunContext& run)
    : form_(app, {.className = kForm1Class, .caption = std::string("Mendlet v") + kProgramVersion, .clientWidth = 409, .clientHeight = 130}),
      run_(run) {
    // On failure the constructor just returns with created_ false; the owner has to ask Created()
    // before using the screen.
    if (!form_.Created()) return;
    // Back to front: Memo1 frames Status and lies behind it.
    created_ = image1_.Create(form_, {.id = kForm1Image1, .left = 10, .top = 112,
                                      .picture = DrawLinkPicture(MENDLET_WEB_HOST, 125, 9),
                                      .text = MENDLET_WEB_HOST, .onClick = [this] { Image1Click(); }}) &&
               dataFile_.Create(form_, {.id = kForm1DataFile, .bounds = {208, 104, 65, 17}, .text = "data.bin file",
                                        .visible = false, .wordWrap = false}) &&
               ok_.Create(form_, {.id = kForm1Ok, .bounds = {288, 103, 49, 23}, .caption = "Ok",
                                  .onClick = [this] { OkClick(); }}) &&
               cancel_.Create(form_, {.id = kForm1Cancel, .bounds = {344, 103, 49, 23}, .caption = "Cancel",
                                      .onClick = [this] { CancelClick(); }}) &&
               memo1_.Create(form_, {.id = kForm1Memo1, .bounds = {0, 0, 409, 97}, .text = "", .readOnly = false, .enabled = false}) &&
               status_.Create(form_, {.id = kForm1Status, .bounds = {8, 8, 393, 81}, .text = "", .visible = true, .wordWrap = true, .readOnly = true,
                                      .border = false});
    if (!created_) return;
    // Each control is raised to the top in turn, so the last one ends up in front: status_ lies
    // above memo1_, which covers the same area and more. Size, position and activation stay
    // untouched.
    for (HWND control : {image1_.Handle(), dataFile_.Handle(), ok_.Handle(), cancel_.Handle(), memo1_.Handle(),
                         status_.Handle()})
        SetWindowPos(control, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The tab order is given separately because it differs from the stacking: Ok comes first here
    // but third there.
    form_.SetTabOrder({ok_.Handle(), dataFile_.Handle(), cancel_.Handle(), status_.Handle(), memo1_.Handle(),
                       image1_.Handle()});
    form_.SetDefaultButton(ok_.Handle());
    form_.SetCancelButton(cancel_.Handle());
    form_.onActivate = [this] { FormActivate(); };
    // Closing the summary screen would leave the program running without a window.
    form_.onClose = nullptr;
}

void TForm1::SetCaption(const std::string& caption) { form_.SetCaption(caption); }

void TForm1::SetEnabled(bool enabled) { form_.SetEnabled(enabled); }

void TForm1::FormActivate() {
    // Once per run; from the loop, so the screen is drawn before the first message box.
    if (prepared_) return;
    // Set before posting, so that another activation before the posted call runs does not queue a
    // second one.
    prepared_ = true;
    form_.Post([this] {
        if (onPrepare) onPrepare();
    });
}

void TForm1::OkClick() {
    if (onApply) onApply();
}

// Ends the run without calling onApply.
void TForm1::CancelClick() { run_.EndRun(); }

void TForm1::Image1Click() { OpenWebPage(run_.screens, Owner::Form1, WebAddress("")); }

}  // namespace mendlet::ui
