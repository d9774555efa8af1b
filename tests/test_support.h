// Helpers shared by the tests: readable byte strings, Shift-JIS texts and a scratch folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The bytes with C escapes for everything outside printable ASCII, for readable mismatches.
std::string Escaped(std::string_view bytes);

// The UTF-8 text in Shift-JIS (CP932) bytes, as the tools write it.
std::string Sjis(std::string_view utf8);

// The bytes as a DOS file holds them: every line feed preceded by a carriage return.
std::string Dos(std::string_view bytes);

// The platform's directory separator, whether its search ignores case, and its text for opening a name
// that holds a wildcard.
#if defined(_WIN32)
inline constexpr char kSeparator = '\\';
inline constexpr bool kSearchIgnoresCase = true;
inline constexpr std::string_view kPatternOpenError = "Invalid argument";
#else
inline constexpr char kSeparator = '/';
inline constexpr bool kSearchIgnoresCase = false;
inline constexpr std::string_view kPatternOpenError = "No such file or directory";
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

std::string ReadFile(const std::string& path);
void MakeFolder(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);
bool Exists(const std::string& path);

// What a program left on the console when it ended.
struct Ran {
  int status = -1;  // the exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string cwd = ".";
  long file_size_limit = -1;   // when set, a limit on the files the program writes, with SIGXFSZ ignored
  long open_files_limit = -1;  // when set, a limit on the descriptors the program may hold
  bool unprivileged = false;   // when run as root, run as the user nobody instead
  bool unquoted = false;       // where the program splits its own command line: the words as typed, unquoted
  std::string stdout_path;     // when set, standard output goes there instead of being captured
};

// Runs the program `words[0]` with `words`, standard input empty.
Ran RunProgram(const std::vector<std::string>& words, const RunOptions& options = {});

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
