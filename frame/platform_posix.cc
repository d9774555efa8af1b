// POSIX implementation of the platform layer.
#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <sched.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/platform.h"

#if defined(BOARDTOOLS_HARDENED) && (!defined(_FORTIFY_SOURCE) || _FORTIFY_SOURCE < 2 || !defined(__SSP_STRONG__))
#error "a hardened build needs -D_FORTIFY_SOURCE=2 and -fstack-protector-strong"
#endif
#include "frame/temporaries.h"
#include "frame/out_stream.h"

namespace frame::platform {

namespace {

Opened OpenWith(const std::string& name, int flags) {
  Opened result;
  do {
    result.fd = open(name.c_str(), flags | O_CLOEXEC, 0666);
  } while (result.fd < 0 && errno == EINTR);
  if (result.fd < 0) result.status = Status::FromErrno(errno);
  return result;
}

void Unlink(const char* name) { unlink(name); }

extern "C" void RemoveTemporariesAndEnd(int signal) {
  temporaries::RemoveAll(Unlink);
  // The handler was installed with SA_RESETHAND, so the signal's own action is back; it is blocked while the
  // handler runs and ends the program as soon as the handler returns.
  raise(signal);
}

// Puts `temporary` at `name` where nothing stands, on file systems without RENAME_NOREPLACE.
Status PutInPlaceWithoutReplacing(const std::string& temporary, const std::string& name) {
  if (link(temporary.c_str(), name.c_str()) == 0) {
    unlink(temporary.c_str());
    return Status::Ok();
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return Status::FromErrno(errno);
  // No hard links (FAT): the name is reserved by creating it exclusively, then the temporary replaces the
  // reservation.
  Opened reserved = OpenWith(name, O_WRONLY | O_CREAT | O_EXCL);
  if (reserved.fd < 0) return reserved.status;
  close(reserved.fd);
  if (rename(temporary.c_str(), name.c_str()) == 0) return Status::Ok();
  Status failed = Status::FromErrno(errno);
  unlink(name.c_str());
  return failed;
}

}  // namespace

Opened OpenForReading(const std::string& name) {
  Opened result = OpenWith(name, O_RDONLY);
  struct stat info;
  if (result.fd >= 0 && fstat(result.fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(result.fd);
    result.fd = -1;
    result.status = Status::FromErrno(EISDIR);
  }
  return result;
}

Entry EntryAt(const std::string& name) {
  struct stat info;
  if (lstat(name.c_str(), &info) != 0) return Entry::kNothing;
  return stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? Entry::kFolder : Entry::kOther;
}

Status CheckOutputName(const std::string& name) {
  struct stat info;
  if (stat(name.c_str(), &info) != 0) {
    // Nothing there, or a dangling link to replace; any other failure (a name too long, a folder that cannot
    // be searched) would only come back when the output takes its name, after the whole conversion.
    return errno == ENOENT ? Status::Ok() : Status::FromErrno(errno);
  }
  if (S_ISDIR(info.st_mode)) return Status::FromErrno(EISDIR);
  return access(name.c_str(), W_OK) == 0 ? Status::Ok() : Status::FromErrno(errno);
}

Opened CreateTemporaryBeside(const std::string& name, std::string& temporary) {
  auto create = [](const std::string& temporary) { return OpenWith(temporary, O_WRONLY | O_CREAT | O_EXCL); };
  return temporaries::Create(name.substr(0, FileNamePart(name)), create, temporary);
}

Status PutInPlace(const std::string& temporary, const std::string& name, bool replace) {
  Status status;
  if (replace) {
    if (rename(temporary.c_str(), name.c_str()) != 0) status = Status::FromErrno(errno);
  } else if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0) {
    status = errno == EINVAL || errno == ENOSYS || errno == ENOTSUP ? PutInPlaceWithoutReplacing(temporary, name)
                                                                     : Status::FromErrno(errno);
  }
  if (status.ok()) temporaries::Drop(temporary);
  return status;
}

void RemoveTemporary(const std::string& temporary) {
  unlink(temporary.c_str());
  temporaries::Drop(temporary);
}

long Read(int fd, char* buffer, std::size_t capacity, Status& status) {
  ssize_t got;
  do {
    got = read(fd, buffer, capacity);
  } while (got < 0 && errno == EINTR);
  if (got < 0) status = Status::FromErrno(errno);
  return got;
}

Status WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return Status::FromErrno(errno);
    }
    if (put == 0) return Status::FromErrno(ENOSPC);
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return Status::Ok();
}

Status Close(int fd) {
  // On Linux the descriptor is gone even when close reports EINTR, so it is never retried.
  return close(fd) == 0 || errno == EINTR ? Status::Ok() : Status::FromErrno(errno);
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

bool HasSecondProcessor() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return sysconf(_SC_NPROCESSORS_ONLN) > 1;
  return CPU_COUNT(&set) > 1;
}

void StartUp() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = open("/dev/null", O_RDONLY);  // the lowest free number: `fd` itself
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  signal(SIGXFSZ, SIG_IGN);
  for (int ending : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    if (sigaction(ending, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = RemoveTemporariesAndEnd;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(ending, &action, nullptr);
  }
}

Charset ConsoleCharset() {
  Charset charset = Charset::kShiftJis;
  if (setlocale(LC_CTYPE, "") != nullptr && strcmp(nl_langinfo(CODESET), "UTF-8") == 0) charset = Charset::kUtf8;
  setlocale(LC_CTYPE, "C");
  return charset;
}

std::unique_ptr<ByteSink> ConsoleSink(int) { return nullptr; }

std::string RedirectedName(std::string_view name) { return std::string(name); }

bool IsHelpWord(std::string_view) { return false; }

bool CommandLineWords(int argc, const char* const* argv, std::vector<std::string>& words, std::string&) {
  // The shell has split and expanded the words already.
  words.assign(argv, argv + argc);
  return true;
}

std::size_t FileNamePart(std::string_view name) {
  std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

void FindFiles(const std::string& pattern, std::vector<std::string>& found) {
  glob_t matches{};
  // No escapes, braces or tildes: the word is the pattern as it stands. The sort is glob's own, which is
  // byte order in the C locale that the tools run in.
  if (glob(pattern.c_str(), GLOB_NOESCAPE, nullptr, &matches) == 0) {
    for (std::size_t i = 0; i < matches.gl_pathc; ++i) {
      struct stat info;
      if (stat(matches.gl_pathv[i], &info) == 0 && S_ISREG(info.st_mode)) found.emplace_back(matches.gl_pathv[i]);
    }
  }
  globfree(&matches);
}

}  // namespace frame::platform
