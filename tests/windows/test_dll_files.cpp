// What Windows itself reads of every module DLL, checked under Wine: the
// version resource (through GetFileVersionInfoW, as Explorer and installers
// read it) and the load entry.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support.h"

namespace {

// Copies each char into one wchar_t with no UTF-8 decoding, so the result matches only for plain
// ASCII module names and paths.
std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class ModuleDll : public ::testing::TestWithParam<std::string> {
 protected:
  std::wstring path() const { return widen(test::module_path(GetParam())); }
};

// The name generator reports each instance under its module's name, so module names must be made
// only of letters, digits and underscores, as gtest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(, ModuleDll, ::testing::ValuesIn(test::built_modules()),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

class VersionResource {
 public:
  // The size comes first and the whole block is then read into data_; a size of zero or a failed
  // read leaves data_ empty, which found() reports.
  explicit VersionResource(const std::wstring& file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return;
    data_.resize(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data_.data())) data_.clear();
  }

  bool found() const { return !data_.empty(); }

  // A value of the string table the translation entry names.
  std::wstring text(const std::wstring& name) const {
    // One entry of the VarFileInfo translation block: a language, then a code page.
    struct Translation {
      WORD language;
      WORD code_page;
    };
    const Translation* translation = nullptr;
    UINT length = 0;
    // Only the first translation entry is used, and a block shorter than one entry counts as none.
    if (!query(L"\\VarFileInfo\\Translation", reinterpret_cast<const void**>(&translation), &length) ||
        length < sizeof(Translation)) {
      return L"(no translation entry)";
    }
    wchar_t key[64];
    // Each WORD becomes four hex digits, so language 0x0001 with code page 0x0002 gives
    // \StringFileInfo\00010002\.
    swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language, translation->code_page);
    const wchar_t* value = nullptr;
    // The value's name follows the trailing backslash.
    if (!query(key + name, reinterpret_cast<const void**>(&value), &length)) return L"(missing)";
    // The length counts wchar_t values, including a trailing null when there is one; dropping that
    // null lets the result compare equal to a plain wstring such as the module name.
    return std::wstring(value, length > 0 && value[length - 1] == L'\0' ? length - 1 : length);
  }

  const VS_FIXEDFILEINFO* fixed() const {
    const VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root block holds the fixed info; a block shorter than the structure gives nullptr.
    return query(L"\\", reinterpret_cast<const void**>(&info), &length) && length >= sizeof *info ? info : nullptr;
  }

 private:
  // The pointer handed back points into data_, so it lives only as long as this object.
  bool query(const std::wstring& block, const void** value, UINT* length) const {
    void* found = nullptr;
    const bool ok = VerQueryValueW(data_.data(), block.c_str(), &found, length) != 0;
    *value = found;
    return ok && found != nullptr;
  }

  std::vector<unsigned char> data_;
};

TEST_P(ModuleDll, VersionResourceNamesTheModule) {
  const VersionResource resource(path());
  ASSERT_TRUE(resource.found()) << "GetFileVersionInfoW found no version resource";
  const std::wstring module = widen(GetParam());
  EXPECT_EQ(resource.text(L"InternalName"), module);
  EXPECT_EQ(resource.text(L"OriginalFilename"), module + L".dll");
  EXPECT_FALSE(resource.text(L"CompanyName").empty());
  EXPECT_FALSE(resource.text(L"ProductName").empty());

  const VS_FIXEDFILEINFO* fixed = resource.fixed();
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

// The entry point the file names in its header is the load entry: whatever
// the notification, it returns 1 and does nothing else.
TEST_P(ModuleDll, LoadEntryOnlyReturnsSuccess) {
  const HMODULE module = LoadLibraryW(path().c_str());
  ASSERT_NE(module, nullptr) << "LoadLibraryW failed with error " << GetLastError();
  // A module's handle is its base address, so the headers are read in place: e_lfanew is the
  // offset of the NT headers, read here in their 64-bit layout.
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  ASSERT_NE(nt->OptionalHeader.AddressOfEntryPoint, 0u);
  const unsigned char* entry = base + nt->OptionalHeader.AddressOfEntryPoint;

  // mov eax, 1; ret: the whole function.
  const unsigned char kReturnOne[] = {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3};
  EXPECT_EQ(std::memcmp(entry, kReturnOne, sizeof kReturnOne), 0) << "the load entry does more than return 1";

  using LoadEntry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
  // Each direct call, made outside the loader, must still return TRUE.
  const auto load_entry = reinterpret_cast<LoadEntry>(const_cast<unsigned char*>(entry));
  for (DWORD reason : {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH}) {
    EXPECT_EQ(load_entry(module, reason, nullptr), TRUE) << "notification " << reason;
  }
  // Threads started and ended while the module is loaded reach it too.
  HANDLE thread = CreateThread(
      nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
  // The thread's start and end reach the module's entry through the loader.
  ASSERT_NE(thread, nullptr);
  // Waiting for the thread to end lets its detach notification run before the library is freed.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
