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

std::string ReadFile(const std::string& path);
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
  std::string stdout_path;     // when set, standard output goes there instead of being captured
};

// Runs the program `words[0]` with `words`, standard input empty.
Ran RunProgram(const std::vector<std::string>& words, const RunOptions& options = {});

// A fresh folder under the system's temporary folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

}  // namespace test_support
