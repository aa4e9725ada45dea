#pragma once
// The progress shown on the application's taskbar button. The system's (ITaskbarList3) where it
// exists; where it does not, nothing is shown. The window tests put a recorder in its place.

#include <windows.h>

#include <cstdint>
#include <memory>

namespace mendlet::ui {

enum class TaskbarState { None, Normal, Paused, Error };

class TaskbarProgress {
public:
    virtual ~TaskbarProgress() = default;
    virtual void SetState(TaskbarState state) = 0;
    virtual void SetValue(uint32_t done, uint32_t total) = 0;
};

// Reaches the system's taskbar only when first used, once the button exists.
std::unique_ptr<TaskbarProgress> CreateSystemTaskbar(HWND button);

}  // namespace mendlet::ui
