// The host's platform layer on Windows. Libraries are loaded by absolute
// path only, with LoadLibraryW, and resolved with GetProcAddress; texts are
// UTF-8 and become UTF-16 at every Windows call.
#include <windows.h>
// The other Windows headers build on what windows.h defines.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <algorithm>

#include "host/platform.h"

namespace vyn::platform {

namespace {

// Empty text returns at once. Otherwise the first call measures the UTF-16 length, and the second
// converts into a buffer of exactly that size.
std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), needed);
  return wide;
}

std::string narrow(const wchar_t* wide) {
  // With -1 as the length, the count includes the terminator. So 1 means empty text, and 0 means
  // failure; both give an empty string. The resize after conversion drops the terminator.
  const int needed = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 1) return {};
  std::string utf8(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), needed, nullptr, nullptr);
  utf8.resize(static_cast<size_t>(needed) - 1);
  return utf8;
}

std::string error_text(DWORD code) {
  wchar_t* message = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate message, hence the LocalFree.
  // Trailing line breaks and spaces are trimmed, and the result reads "error <code>: <text>", or
  // just "error <code>" when there is no text.
  std::string text = length != 0 ? narrow(message) : std::string();
  if (message != nullptr) LocalFree(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return "error " + std::to_string(code) + (text.empty() ? "" : ": " + text);
}

}  // namespace

const char kLibrarySuffix[] = ".dll";

Library open_library(const std::string& path, std::string* error) {
  HMODULE module = LoadLibraryW(widen(path).c_str());
  if (module == nullptr) *error = error_text(GetLastError());
  return reinterpret_cast<Library>(module);
}

HostEntry library_entry(Library library, const char* name) {
  return reinterpret_cast<HostEntry>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void close_library(Library library) { FreeLibrary(static_cast<HMODULE>(library)); }

int create_file(const std::string& path) {
  // _O_BINARY stops newline translation, and _O_NOINHERIT keeps the descriptor from child
  // processes.
  return _wopen(widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

bool write_file(int descriptor, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    // _write takes an unsigned count, so each call writes at most 1 GiB: 3.5 GiB takes at least
    // four calls. A partial write just moves done forward.
    const size_t chunk = std::min<size_t>(size - done, 1u << 30);
    const int written = _write(descriptor, data + done, static_cast<unsigned>(chunk));
    if (written < 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

bool close_file(int descriptor) { return _close(descriptor) == 0; }

// Unlike on Linux, size is used as given, with no 2 MB rounding. unmap_large_block frees the whole
// allocation with MEM_RELEASE and size 0, which is why it ignores its size.
void* map_large_block(size_t size) { return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }

void unmap_large_block(void* block, size_t /*size*/) { VirtualFree(block, 0, MEM_RELEASE); }

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  // argv is used only when the wide command line cannot be parsed. Otherwise each argument is
  // converted to UTF-8 from UTF-16.
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

struct TerminalEchoOff::Saved {
  HANDLE input;
  DWORD mode;
};

TerminalEchoOff::TerminalEchoOff() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails when input is redirected rather than a console, so nothing is saved and
  // nothing is restored.
  if (input == INVALID_HANDLE_VALUE || input == nullptr || !GetConsoleMode(input, &mode)) return;
  saved_ = std::make_unique<Saved>(Saved{input, mode});
  // Only echo is cleared; the other console input modes stay set.
  SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
}

TerminalEchoOff::~TerminalEchoOff() {
  if (saved_) SetConsoleMode(saved_->input, saved_->mode);
}

}  // namespace vyn::platform
