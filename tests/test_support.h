// Helpers shared by the tests: readable byte strings, Shift-JIS texts and a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "frame/simd.h"

namespace test_support {

// A suite run once for each scan kernel that this build and machine have (frame/simd.h), the plain one
// first: each test forces its kernel, and the widest one is restored after it. Declared with
// INSTANTIATE_FOR_EACH_KERNEL(suite); the tests' names end with the kernel's.
class KernelTest : public ::testing::TestWithParam<frame::Kernel> {
 protected:
  void SetUp() override { ASSERT_TRUE(frame::ForceKernel(GetParam())); }
  void TearDown() override { frame::ForceKernel(frame::AvailableKernels().back()); }
};
std::string KernelTestName(const ::testing::TestParamInfo<frame::Kernel>& info);
#define INSTANTIATE_FOR_EACH_KERNEL(suite)                                                                        \
  INSTANTIATE_TEST_SUITE_P(                                                                                       \
      Kernel, suite, ::testing::ValuesIn(::frame::AvailableKernels().begin(), ::frame::AvailableKernels().end()), \
      ::test_support::KernelTestName)

// The bytes with C escapes for everything outside printable ASCII, for readable mismatches.
std::string Escaped(std::string_view bytes);

// Whether two byte strings are equal; on a mismatch, the first differing offset and the bytes around it on
// both sides, escaped.
::testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected);

// The UTF-8 text in Shift-JIS (CP932) bytes, as the tools write it.
std::string Sjis(std::string_view utf8);

// The bytes as a DOS file holds them: every line feed preceded by a carriage return.
std::string Dos(std::string_view bytes);

// The platform's directory separator and whether its search ignores case.
#if defined(_WIN32)
inline constexpr char kSeparator = '\\';
inline constexpr bool kSearchIgnoresCase = true;
#else
inline constexpr char kSeparator = '/';
inline constexpr bool kSearchIgnoresCase = false;
#endif

// The path with "/" written as the platform's separator.
inline std::string Native(std::string path) {
  for (char& byte : path) {
    if (byte == '/') byte = kSeparator;
  }
  return path;
}

// Marks the file hidden, where a leading "." does not (Windows).
void MakeHidden(const std::string& path);

// Whether this platform has /dev/full, the device on which every write fails as on a full disk.
#if defined(_WIN32)
inline constexpr bool kHasDevFull = false;
#else
inline constexpr bool kHasDevFull = true;
#endif

// The path as the tests' file functions take it: on Windows in its "\\?\" form (the bytes in the ANSI code
// page), so that a device's name or a long name is a file like any other.
std::filesystem::path FilePath(const std::string& path);

std::string ReadFile(const std::string& path);
void MakeFolder(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);
bool Exists(const std::string& path);
// The names in a folder, in byte order, hidden ones included.
std::vector<std::string> Entries(const std::string& folder);

// What a program left on the console when it ended.
struct Ran {
  int status = -1;  // the exit status, or -1 when it did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string cwd = ".";
  long file_size_limit = -1;             // when set, a limit on the files the program writes (SIGXFSZ at its default)
  long open_files_limit = -1;            // when set, a limit on the descriptors the program may hold
  long processes_limit = -1;             // when set, a limit on the processes and threads of the program's user
  long address_space_limit = -1;         // when set, a limit in bytes on the memory the program may map
  bool unprivileged = false;             // when run as root, run as `user` instead
  unsigned user = 65534;                 // the user (and group) of an unprivileged run: nobody
  bool unquoted = false;                 // where the program splits its own command line: the words as typed, unquoted
  std::string stdout_path;               // when set, standard output goes there instead of being captured
  bool close_input_and_output = false;   // the program starts with standard input and output closed
  int ignored_signal = 0;                // when set, the program starts with this signal ignored
  std::string locale = "C";              // LC_ALL for the program; empty: LC_ALL unset
  std::vector<std::string> environment;  // further NAME=VALUE settings
};

// Runs the program `words[0]` with `words`, standard input empty.
Ran RunProgram(const std::vector<std::string>& words, const RunOptions& options = {});

#if !defined(_WIN32)
// A program started and not yet waited for.
class Started {
 public:
  Started(const std::vector<std::string>& words, const RunOptions& options);
  ~Started();
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  int pid() const { return pid_; }
  // Waits for the program's end and collects its console.
  Ran Wait();

 private:
  std::string capture_;  // the folder of its console files
  std::string out_path_;
  bool capture_out_;
  int pid_ = -1;
};
#endif

// A fresh folder under the system's temporary folder, open to every user, removed with everything in it at
// the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` in the folder, "/" in it written as the platform's separator.
  std::string operator/(std::string_view name) const { return path_ + kSeparator + Native(std::string(name)); }

 private:
  std::string path_;
};

}  // namespace test_support

namespace frame {
// A kernel by its name in the tests' messages.
inline void PrintTo(Kernel kernel, std::ostream* out) { *out << KernelName(kernel); }
}  // namespace frame
