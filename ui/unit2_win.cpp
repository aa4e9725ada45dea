/*
 * Runs the progress screen: file label, bar, times and an Ok button that stays hidden until
 * ShowOk. The caller reports through the setters and then asks for drawing with UpdateNow or
 * RepaintAll. The taskbar button is kept in step, with taskbarState_ remembering what was last
 * sent: None at first, Normal from Show on, Paused while waiting, Error after a failure and None
 * again once Ok appears.
 */
#include "ui/unit2_win.h"

#include "ui/application_win.h"
#include "ui/control_ids.h"

namespace mendlet::ui {

TForm2::TForm2(Application& app, RunContext& run)
    : form_(app, {.className = kForm2Class, .caption = "Processing...", .clientWidth = 249, .clientHeight = 92,
                  .dialogFrame = true}),
      run_(run) {
    if (!form_.Created()) return;
    // The chain stops at the first control that cannot be created, and created_ is then false.
    created_ = file_.Create(form_, {.id = kForm2File, .left = 8, .top = 16, .caption = "Analysing..."}) &&
               progressBar1_.Create(form_, {.id = kForm2ProgressBar1, .bounds = {8, 32, 233, 13}}) &&
               elapsed_.Create(form_, {.id = kForm2Elapsed, .left = 8, .top = 56, .caption = "Time elapsed: 00:00"}) &&
               remaining_.Create(form_, {.id = kForm2Remaining, .left = 8, .top = 72,
                                         .caption = "Time remaining: 00:00"}) &&
               ok_.Create(form_, {.id = kForm2Ok, .bounds = {192, 64, 49, 21}, .caption = "Ok", .visible = false,
                                  .onClick = [this] { OkClick(); }});
    form_.SetTabOrder({ok_.Handle()});
    form_.SetDefaultButton(ok_.Handle());
    form_.onActivate = [this] { FormActivate(); };
    // Closing the progress screen would leave the disabled summary screen with no way out.
    form_.onClose = nullptr;
}

// Puts both times back to zero when the form reports its activation; they stay so until the next
// label calls.
void TForm2::FormActivate() {
    elapsed_.SetCaption("Time elapsed: 00:00");
    remaining_.SetCaption("Time remaining: 00:00");
}

// Ok ends the whole run, not just this screen.
void TForm2::OkClick() { run_.EndRun(); }

void TForm2::Show() {
    form_.Show();
    // Starts the taskbar afresh, even from Error or None, so ShowWaiting takes effect again after
    // Show.
    taskbarState_ = TaskbarState::Normal;
    form_.App().Taskbar().SetState(taskbarState_);
    form_.App().Taskbar().SetValue(0, 100);
}

void TForm2::SetCaption(const std::string& caption) { form_.SetCaption(caption); }

void TForm2::SetFileLabel(const std::string& text) { file_.SetCaption(text); }

void TForm2::UpdateNow() { form_.App().UpdateAllNow(); }

void TForm2::SetProgress(uint32_t position) {
    // The bar caps the position at 100, and the value read back from it goes to the taskbar: 140
    // shows as 100 of 100 on both.
    progressBar1_.SetPosition(position);
    // The taskbar button shows what the bar shows.
    form_.App().Taskbar().SetValue(progressBar1_.Position(), 100);
}

void TForm2::SetElapsedLabel(const std::string& text) { elapsed_.SetCaption(text); }

void TForm2::SetRemainingLabel(const std::string& text) { remaining_.SetCaption(text); }

void TForm2::RepaintAll() {
    form_.RepaintAll();
    form_.App().UpdateAllNow();  // and whatever else waits to be drawn behind it
}

// The button was created hidden, so it is made visible before it gets the focus. The taskbar
// progress is removed whatever state it was in.
void TForm2::ShowOk() {
    ok_.SetVisible(true);
    form_.FocusControl(ok_.Handle());
    taskbarState_ = TaskbarState::None;
    form_.App().Taskbar().SetState(taskbarState_);
}

void TForm2::ShowWaiting(bool waiting) {
    // A failure stays shown to the end of the run.
    if (taskbarState_ == TaskbarState::Error || taskbarState_ == TaskbarState::None) return;
    // Only Normal and Paused get this far, so waiting switches between these two and cannot bring
    // back a display that has ended.
    taskbarState_ = waiting ? TaskbarState::Paused : TaskbarState::Normal;
    form_.App().Taskbar().SetState(taskbarState_);
}

// Changes just the taskbar colour state; the bar keeps its position. From here ShowWaiting has no
// effect.
void TForm2::ShowFailed() {
    taskbarState_ = TaskbarState::Error;
    form_.App().Taskbar().SetState(taskbarState_);
}

}  // namespace mendlet::ui
