#pragma once
// One-line owners of Win32 handles, in the manner of WIL's unique_any: every open is paired
// with its one close on every path, failure paths included. Every owner of a handle in the
// program and in the end-to-end driver is one of these.

#include <windows.h>

#include <utility>

namespace mendlet {

// Owns a T, closed by Close when the owner goes or is reset. Empty is the value the opening
// call returns on failure (null for most, INVALID_HANDLE_VALUE for files and searches): an
// owner holding it is empty and closes nothing.
template <class T, auto Close, LONG_PTR Empty = 0>
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(T handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    T get() const { return handle_; }
    T operator->() const { return handle_; }  // for the owners of COM interfaces
    explicit operator bool() const { return handle_ != EmptyValue(); }
    T release() { return std::exchange(handle_, EmptyValue()); }
    void reset(T handle = EmptyValue()) {
        const T old = std::exchange(handle_, handle);
        if (old != EmptyValue()) Close(old);
    }

private:
    static T EmptyValue() { return reinterpret_cast<T>(Empty); }

    T handle_ = EmptyValue();
};

inline constexpr LONG_PTR kInvalidHandle = -1;  // INVALID_HANDLE_VALUE

// A kernel object that is null when it could not be had: a process, a thread.
using UniqueKernelHandle = UniqueHandle<HANDLE, &CloseHandle>;
// CreateFile's file, folder or volume; INVALID_HANDLE_VALUE when the open failed.
using UniqueFile = UniqueHandle<HANDLE, &CloseHandle, kInvalidHandle>;
// FindFirstFile's search.
using UniqueFind = UniqueHandle<HANDLE, &FindClose, kInvalidHandle>;
using UniqueHkey = UniqueHandle<HKEY, &RegCloseKey>;
// LocalAlloc's memory, as FormatMessage and the security functions hand it out.
using UniqueLocal = UniqueHandle<HLOCAL, &LocalFree>;

// GDI objects and device contexts.
using UniqueFont = UniqueHandle<HFONT, &DeleteObject>;
using UniqueBitmap = UniqueHandle<HBITMAP, &DeleteObject>;
using UniqueGdiObject = UniqueHandle<HGDIOBJ, &DeleteObject>;
using UniqueMemoryDc = UniqueHandle<HDC, &DeleteDC>;
inline void ReleaseScreenDc(HDC dc) { ReleaseDC(nullptr, dc); }
// GetDC(nullptr)'s context of the whole screen.
using UniqueScreenDc = UniqueHandle<HDC, &ReleaseScreenDc>;

// A COM interface, released once.
template <class Interface>
void ReleaseInterface(Interface* object) {
    object->Release();
}
template <class Interface>
using UniqueCom = UniqueHandle<Interface*, &ReleaseInterface<Interface>>;

// A window's own device context goes back to that window: the one owner that keeps two values.
class UniqueWindowDc {
public:
    explicit UniqueWindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
    UniqueWindowDc(const UniqueWindowDc&) = delete;
    UniqueWindowDc& operator=(const UniqueWindowDc&) = delete;
    ~UniqueWindowDc() {
        if (dc_) ReleaseDC(window_, dc_);
    }

    HDC get() const { return dc_; }
    explicit operator bool() const { return dc_ != nullptr; }

private:
    HWND window_;
    HDC dc_;
};

}  // namespace mendlet
