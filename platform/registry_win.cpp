// Win32SystemServices: the registry.

#include "platform/system_services_win.h"

#include <memory>
#include <string>

#include "platform/unique_handle_win.h"

namespace mendlet {
namespace {

class Win32RegistryKey : public RegistryKey {
public:
    explicit Win32RegistryKey(HKEY key) : key_(key) {}

    long QueryValue(const std::string& name, uint32_t& type, uint8_t* data, uint32_t& size) override {
        DWORD valueType = 0;
        DWORD dataSize = size;
        // dataSize goes in as the buffer's capacity and comes back as the value's size: too small
        // a buffer gives ERROR_MORE_DATA with the size needed, and null data asks for the size
        // alone.
        LONG status = RegQueryValueExA(key_.get(), name.c_str(), nullptr, &valueType, data, &dataSize);
        type = valueType;
        size = dataSize;
        return status;
    }

    long SetValue(const std::string& name, uint32_t type, const uint8_t* data, uint32_t size) override {
        // For string types size must count the terminating null, since the bytes are stored as
        // given.
        return RegSetValueExA(key_.get(), name.c_str(), 0, type, data, size);
    }

    long Flush() override { return RegFlushKey(key_.get()); }

private:
    UniqueHkey key_;
};

}  // namespace

// The game's installer is a 32-bit program: its record lives in the 32-bit view on every build.
std::unique_ptr<RegistryKey> Win32SystemServices::OpenMachineKey(const std::string& path, RegAccess access,
                                                                 long& status) {
    // Write access is KEY_SET_VALUE alone, so QueryValue on such a key is refused.
    REGSAM rights = (access == RegAccess::Read ? KEY_READ : KEY_SET_VALUE) | KEY_WOW64_32KEY;
    HKEY key = nullptr;
    // Opens but never creates: for a missing key the caller gets null and the error in status.
    status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, rights, &key);
    if (status != ERROR_SUCCESS) return nullptr;
    return std::make_unique<Win32RegistryKey>(key);
}

}  // namespace mendlet
