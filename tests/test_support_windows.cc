// The Windows side of the test helpers: Shift-JIS through the code-page conversions, programs run with
// CreateProcess, scratch folders under the temporary folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "tests/test_process_windows.h"
#include "tests/test_support.h"

namespace test_support {

std::string Sjis(std::string_view utf8) {
  // Each conversion is called twice, first without a buffer to learn the size: 能 is 3 bytes, then
  // 1 wide character, then 2 bytes. Lengths are passed explicitly, so no terminator is counted.
  int wide_size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), wide_size);
  int size = WideCharToMultiByte(932, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(932, 0, wide.data(), wide_size, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

namespace {

HANDLE Inheritable(const std::string& path, DWORD access, DWORD disposition) {
  // The handle must be inheritable, or the started program could not use it as a standard stream.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

Ran RunProgram(const std::vector<std::string>& words, const RunOptions& options) {
  EXPECT_EQ(options.file_size_limit, -1) << "no file-size limits here";
  EXPECT_EQ(options.open_files_limit, -1) << "no descriptor limits here";
  // Both are -1 when unset, hence the sum of -2.
  EXPECT_EQ(options.processes_limit + options.address_space_limit, -2) << "no process or memory limits here";
  TempDir capture;
  std::string out_path = options.stdout_path.empty() ? capture / "out" : options.stdout_path;
  std::string err_path = capture / "err";
  std::string command_line;
  for (const std::string& word : words) {
    if (!command_line.empty()) command_line += ' ';
    // The program's own path stays quoted even in an unquoted run, since it may hold spaces:
    // "a.exe" *.LOG. Words are compared by address, so a later word equal to the first is still
    // left bare. Quotes inside a word are not escaped.
    command_line += options.unquoted && &word != &words[0] ? word : "\"" + word + "\"";
  }
  HANDLE in = Inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = Inheritable(out_path, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = Inheritable(err_path, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  Ran ran;
  if (StartProcess(command_line, options.cwd == "." ? nullptr : options.cwd.c_str(), startup, process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    // A crash code such as 0xC0000005 becomes negative, -1073741819; where the start failed,
    // status keeps its -1.
    ran.status = static_cast<int>(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  // Closed before the capture folder is removed: these handles do not share delete access, so an
  // open one would keep its file there.
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (options.stdout_path.empty()) ran.out = ReadFile(out_path);
  ran.err = ReadFile(err_path);
  return ran;
}

// This sets the whole attribute set, so others that the file had are dropped.
void MakeHidden(const std::string& path) { SetFileAttributesW(FilePath(path).c_str(), FILE_ATTRIBUTE_HIDDEN); }

std::filesystem::path FilePath(const std::string& path) {
  // Separators are sought only after this conversion: in code page 932 the second byte of 表 is
  // 0x5C, which a byte search would take for a backslash.
  int size = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), size);
  // Network paths and those already in the "\\?\" form stay as they are.
  if (wide.starts_with(L"\\\\")) return wide;
  // Only the folder is made full: GetFullPathNameW would make "NUL.PAD" the device.
  std::size_t name = wide.find_last_of(L"\\/") + 1;
  std::wstring folder = name == 0 ? L".\\" : wide.substr(0, name);
  std::wstring full(32768, L'\0');
  // The returned length leaves out the terminator, so this trims the buffer to the path. The call
  // also turns "/" into "\", which the "\\?\" form needs.
  full.resize(GetFullPathNameW(folder.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
  if (!full.ends_with(L'\\')) full += L'\\';
  return L"\\\\?\\" + full + wide.substr(name);
}

TempDir::TempDir() {
  char base[MAX_PATH + 1];
  GetTempPathA(sizeof base, base);
  // With the process number this keeps folders apart within a run and between runs at once.
  static unsigned counter = 0;
  for (;;) {
    std::string path =
        std::string(base) + "boardtools." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(counter++);
    if (CreateDirectoryA(path.c_str(), nullptr)) {
      path_ = path;
      return;
    }
    // A name left by an earlier process just moves on to the next number; another error would
    // repeat forever, so it ends the loop.
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      ADD_FAILURE() << "cannot make a scratch folder in " << base;
      return;
    }
  }
}

}  // namespace test_support
