/*
 * Checks Win32SystemServices::OpenMachineKey, and the key object it returns, against the real
 * registry under HKLM. Each test creates scratch keys through the raw API, fills them with Put,
 * opens the same path through the service and compares the statuses, types, sizes and bytes. The
 * scratch keys name their registry view explicitly, so a test can tell which view the service
 * looks in. Creating them needs write access to HKLM, so created() is asserted before anything
 * else is tried.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system_services_win.h"
#include "platform/unique_handle_win.h"

namespace mendlet {
namespace {

// A key of our own under HKLM\Software, created in one registry view and deleted afterwards.
class TestKey {
public:
    // The process id keeps test runs going on at the same time from sharing a key; the leaf keeps
    // the keys of one run apart.
    TestKey(const std::string& leaf, REGSAM view)
        : path_("Software\\MendletTest-" + std::to_string(GetCurrentProcessId()) + "-" + leaf), view_(view) {
        HKEY key = nullptr;
        // The view flag travels in the access mask. An error stays in status_ for created() and
        // the destructor.
        status_ = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr,
                                  &key, nullptr);
        key_.reset(key);
    }
    ~TestKey() {
        // Deletes only what was created, closing the handle first and naming the same view, since
        // the path alone does not say which of the two keys is meant.
        if (status_ != ERROR_SUCCESS) return;
        key_.reset();
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), view_, 0);
    }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    bool created() const { return status_ == ERROR_SUCCESS; }
    const std::string& path() const { return path_; }
    void Put(const char* name, DWORD type, const void* data, DWORD size) {
        // A failing ASSERT leaves Put only; the calling test goes on.
        ASSERT_EQ(RegSetValueExA(key_.get(), name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    }

private:
    std::string path_;
    REGSAM view_;
    UniqueHkey key_;
    LONG status_;
};

TEST(Win32Registry, FindsTheRecordInThe32BitViewOnly) {
    Win32SystemServices os;
    TestKey installed("view32", KEY_WOW64_32KEY);
    TestKey elsewhere("view64", KEY_WOW64_64KEY);
    ASSERT_TRUE(installed.created());
    ASSERT_TRUE(elsewhere.created());
    // Sizes count the terminating zero: 4 bytes for "1.0", 5 for "1.01".
    installed.Put("Version", REG_SZ, "1.0", 4);
    elsewhere.Put("Version", REG_SZ, "1.01", 5);

    long status = -1;
    auto key = os.OpenMachineKey(installed.path(), RegAccess::Read, status);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(status, kRegOk);
    uint8_t data[1024] = {};
    uint32_t size = sizeof data;
    uint32_t type = 0;
    ASSERT_EQ(key->QueryValue("Version", type, data, size), kRegOk);
    EXPECT_EQ(type, kRegSz);
    EXPECT_EQ(size, 4u);
    EXPECT_STREQ(reinterpret_cast<char*>(data), "1.0");

    for (RegAccess access : {RegAccess::Read, RegAccess::SetValue}) {
        // Reset for each access, so that a status left by the call before cannot satisfy the
        // check.
        status = -1;
        EXPECT_EQ(os.OpenMachineKey(elsewhere.path(), access, status), nullptr);
        EXPECT_EQ(status, kRegNotFound);
    }
}

TEST(Win32Registry, QueryReportsWhatDoesNotFitAndRawBytes) {
    Win32SystemServices os;
    TestKey record("query", KEY_WOW64_32KEY);
    ASSERT_TRUE(record.created());
    std::string longPath(1500, 'x');
    record.Put("InstallPath", REG_SZ, longPath.c_str(), 1501);
    // Stored low byte first, so the bytes in memory are 31 32 33 00 in hex.
    DWORD number = 0x00333231;  // "123" and a zero byte
    record.Put("Language", REG_DWORD, &number, sizeof number);

    long status = -1;
    auto key = os.OpenMachineKey(record.path(), RegAccess::Read, status);
    ASSERT_NE(key, nullptr);
    uint8_t data[1024] = {};
    uint32_t type = 0;
    uint32_t size = sizeof data;
    // 1500 characters and the zero make 1501 bytes, more than the 1024 offered; size returns the
    // length needed.
    EXPECT_EQ(key->QueryValue("InstallPath", type, data, size), kRegMoreData);
    EXPECT_EQ(size, 1501u);

    // size is both the room offered and the length returned. It holds 1501 now, more than data
    // has.
    size = sizeof data;
    ASSERT_EQ(key->QueryValue("Language", type, data, size), kRegOk);
    EXPECT_EQ(type, kRegDword);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), std::string("123\0", 4));

    size = sizeof data;
    EXPECT_EQ(key->QueryValue("Patch", type, data, size), kRegNotFound);
}

TEST(Win32Registry, SetThenQueryRoundTripAndAccessIsAsAsked) {
    Win32SystemServices os;
    TestKey record("set", KEY_WOW64_32KEY);
    ASSERT_TRUE(record.created());
    std::vector<uint8_t> padded(1024, 0);
    const std::string patch = "1.17";

    long status = -1;
    {
        auto writer = os.OpenMachineKey(record.path(), RegAccess::SetValue, status);
        ASSERT_NE(writer, nullptr);
        EXPECT_EQ(writer->SetValue("Language", kRegSz, padded.data(), 1024), kRegOk);
        EXPECT_EQ(writer->SetValue("Patch", kRegSz, reinterpret_cast<const uint8_t*>(patch.c_str()), 5), kRegOk);
        uint8_t data[16];
        uint32_t type = 0;
        uint32_t size = sizeof data;
        // A key opened for SetValue cannot be read, just as the reader below cannot write.
        EXPECT_EQ(writer->QueryValue("Patch", type, data, size), kRegAccessDenied);
    }

    auto reader = os.OpenMachineKey(record.path(), RegAccess::Read, status);
    ASSERT_NE(reader, nullptr);
    uint8_t data[1024];
    uint32_t type = 0;
    uint32_t size = sizeof data;
    ASSERT_EQ(reader->QueryValue("Patch", type, data, size), kRegOk);
    EXPECT_EQ(type, kRegSz);
    EXPECT_EQ(size, 5u);
    EXPECT_STREQ(reinterpret_cast<char*>(data), "1.17");
    size = sizeof data;
    ASSERT_EQ(reader->QueryValue("Language", type, data, size), kRegOk);
    // The length stored is the length given, although the text ends at its first byte.
    EXPECT_EQ(size, 1024u);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(reader->SetValue("Patch", kRegSz, padded.data(), 1), kRegAccessDenied);
}

}  // namespace
}  // namespace mendlet
