/*
 * Shows progress on a taskbar button through the shell's COM interface. The first SetState or
 * SetValue starts COM and creates the interface object; later calls reuse it, or do nothing if
 * that failed. Since COM is started for the calling thread, the object must be used and destroyed
 * on one thread.
 */
#include "ui/taskbar_win.h"

#include <objbase.h>
#include <shobjidl.h>

#include "platform/unique_handle_win.h"

namespace mendlet::ui {
namespace {

TBPFLAG FlagOf(TaskbarState state) {
    switch (state) {
        case TaskbarState::Normal:
            return TBPF_NORMAL;
        case TaskbarState::Paused:
            return TBPF_PAUSED;
        case TaskbarState::Error:
            return TBPF_ERROR;
        case TaskbarState::None:
            break;
    }
    // None ends up here and removes the progress display.
    return TBPF_NOPROGRESS;
}

class SystemTaskbar : public TaskbarProgress {
public:
    explicit SystemTaskbar(HWND button) : button_(button) {}
    ~SystemTaskbar() override {
        // The interface must be released while COM is still running, so it cannot wait for the
        // member's own destructor.
        list_.reset();  // before COM ends
        if (comStarted_) CoUninitialize();
    }
    SystemTaskbar(const SystemTaskbar&) = delete;
    SystemTaskbar& operator=(const SystemTaskbar&) = delete;

    void SetState(TaskbarState state) override {
        if (Reach()) list_->SetProgressState(button_, FlagOf(state));
    }
    void SetValue(uint32_t done, uint32_t total) override {
        if (Reach()) list_->SetProgressValue(button_, done, total);
    }

private:
    // Older systems have no such interface; then every call does nothing.
    bool Reach() {
        if (tried_) return static_cast<bool>(list_);
        // Set before the attempt, so a failure is remembered and not repeated at every progress
        // step.
        tried_ = true;
        HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // S_FALSE, COM already started on this thread, counts as success and needs its own
        // CoUninitialize too. A failed start must not be balanced, but creating the object is
        // still tried.
        comStarted_ = SUCCEEDED(init);
        void* list = nullptr;
        if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &list)) ||
            !list)
            return false;
        list_.reset(static_cast<ITaskbarList3*>(list));
        // An object that fails HrInit may not be used, so it is dropped and later calls find none.
        if (FAILED(list_->HrInit())) list_.reset();
        return static_cast<bool>(list_);
    }

    HWND button_;
    UniqueCom<ITaskbarList3> list_;
    bool tried_ = false;
    bool comStarted_ = false;
};

}  // namespace

std::unique_ptr<TaskbarProgress> CreateSystemTaskbar(HWND button) { return std::make_unique<SystemTaskbar>(button); }

}  // namespace mendlet::ui
