// The POSIX side of the test helpers: Shift-JIS through iconv, programs run with fork and exec, scratch
// folders from mkdtemp.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include "tests/test_support.h"

namespace test_support {

// Converts in a single iconv call, so text with no CP932 form fails the running test at the EXPECT
// rather than being replaced.
std::string Sjis(std::string_view utf8) {
  iconv_t converter = iconv_open("CP932", "UTF-8");
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << "iconv lacks CP932";
  std::string in(utf8);
  // CP932 needs at most two bytes a character and UTF-8 at least one, so this cannot run short: 表
  // is 3 bytes in, 7 reserved, 2 written, and the resize drops the 5 left over.
  std::string out(in.size() * 2 + 1, '\0');
  char* from = in.data();
  std::size_t from_left = in.size();
  char* to = out.data();
  std::size_t to_left = out.size();
  std::size_t done = iconv(converter, &from, &from_left, &to, &to_left);
  EXPECT_NE(done, static_cast<std::size_t>(-1)) << "no Shift-JIS for " << utf8;
  iconv_close(converter);
  out.resize(out.size() - to_left);
  return out;
}

// The parent returns right after the fork; the rest runs in the child, which ends in execv or in
// _exit, so the test's exit handlers and buffered output never run twice. Status 126 means the
// set-up failed, 127 that the program could not be executed.
Started::Started(const std::vector<std::string>& words, const RunOptions& options) {
  TempDir capture;
  capture_ = capture.path() + ".run";
  // The new name keeps the folder out of reach of `capture`'s destructor, which runs when this
  // constructor returns.
  std::filesystem::rename(capture.path(), capture_);  // kept until this object goes
  capture_out_ = options.stdout_path.empty();
  out_path_ = capture_out_ ? capture_ + "/out" : options.stdout_path;
  std::string err_path = capture_ + "/err";
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ != 0) return;
  // Opened before the chdir below, so a relative stdout_path is taken from the test's folder, not
  // from options.cwd.
  int in = open("/dev/null", O_RDONLY);
  int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
  close_range(3, ~0U, 0);  // the program starts with the standard streams alone
  if (options.close_input_and_output) {
    close(0);
    close(1);
  }
  if (chdir(options.cwd.c_str()) != 0) _exit(126);
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANG", "LANGUAGE"}) unsetenv(name);
  if (!options.locale.empty()) setenv("LC_ALL", options.locale.c_str(), 1);
  // Set after LC_ALL, so a setting here can override the locale.
  for (const std::string& setting : options.environment) putenv(const_cast<char*>(setting.c_str()));
  // Ignored signals and the signal mask survive exec, so what the test runner inherited is reset
  // first; ignored_signal must come after this loop.
  for (int which :
       {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGPIPE, SIGXFSZ}) {
    signal(which, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct rlimit no_core = {0, 0};  // a signal that dumps core leaves no file in the program's folder
  setrlimit(RLIMIT_CORE, &no_core);
  if (options.ignored_signal != 0) signal(options.ignored_signal, SIG_IGN);
  if (options.file_size_limit >= 0) {
    rlim_t size = static_cast<rlim_t>(options.file_size_limit);
    struct rlimit limit = {size, size};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  if (options.open_files_limit >= 0) {
    rlim_t count = static_cast<rlim_t>(options.open_files_limit);
    struct rlimit limit = {count, count};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
  }
  for (auto [resource, value] :
       {std::pair{RLIMIT_NPROC, options.processes_limit}, std::pair{RLIMIT_AS, options.address_space_limit}}) {
    struct rlimit limit = {static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    if (value >= 0 && setrlimit(resource, &limit) != 0) _exit(126);
  }
  if (options.unprivileged && geteuid() == 0) {
    // The uid goes last: once it is given up, the process may no longer change its groups.
    if (setgroups(0, nullptr) != 0 || setgid(options.user) != 0 || setuid(options.user) != 0) _exit(126);
  }
  execv(argv[0], argv.data());
  _exit(127);
}

// Call once: clearing pid_ tells the destructor that the child is already reaped. A child killed
// by SIGKILL gives status -1 and signal 9.
Ran Started::Wait() {
  Ran ran;
  int status = 0;
  EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
  pid_ = -1;
  if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ran.signal = WTERMSIG(status);
  if (capture_out_) ran.out = ReadFile(out_path_);
  ran.err = ReadFile(capture_ + "/err");
  return ran;
}

// A child never waited for is killed and reaped before its console folder is removed.
Started::~Started() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code error;
  std::filesystem::remove_all(capture_, error);
}

Ran RunProgram(const std::vector<std::string>& words, const RunOptions& options) {
  return Started(words, options).Wait();
}

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so `pattern` then holds the real path; it creates the
  // folder with mode 0700, hence the chmod.
  std::string pattern = (std::filesystem::temp_directory_path() / "boardtools.XXXXXX").string();
  const char* made = mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  chmod(made, 0777);  // open to a program run as another user
  path_ = pattern;
}

void MakeHidden(const std::string&) {}

std::filesystem::path FilePath(const std::string& path) { return path; }

}  // namespace test_support
