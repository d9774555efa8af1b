// POSIX implementation of the platform layer.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "frame/platform.h"

#if defined(BOARDTOOLS_HARDENED) && (!defined(_FORTIFY_SOURCE) || _FORTIFY_SOURCE < 2 || !defined(__SSP_STRONG__))
#error "a hardened build needs -D_FORTIFY_SOURCE=2 and -fstack-protector-strong"
#endif
#include "frame/byte_io.h"
#include "frame/temporaries.h"

namespace frame::platform {

namespace {

// The signals that end a run and are caught to remove the temporaries first.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int ending : kEndingSignals) sigaddset(&set, ending);
  return set;
}

// Holds the signals that end a run back from the calling thread while it lives, by its signal mask: for a
// thread about to start, which inherits the mask.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t ending = EndingSignals();
    pthread_sigmask(SIG_BLOCK, &ending, &before_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t before_;
};

Opened OpenWith(const std::string& name, int flags) {
  Opened result;
  do {
    result.fd = open(name.c_str(), flags | O_CLOEXEC, 0666);
  } while (result.fd < 0 && errno == EINTR);
  if (result.fd < 0) result.status = Status::FromErrno(errno);
  return result;
}

void Unlink(int folder, const char* name) { unlinkat(folder, name, 0); }

// Removes the temporaries and ends the program by `signal`, with every ending signal blocked, so that no
// second one cuts the clean-up short. The signal's own action is put back and it is let through alone: it
// ends the program at once.
void RemoveTemporariesAndEnd(int signal) {
  temporaries::RemoveAll(Unlink);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal);
  pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
}

// While the main thread puts outputs in place, an ending signal is only noted, and takes effect when that
// ends (SignalsDeferred). The handler runs in the main thread alone, as every other thread blocks these
// signals, so flags that no access may be moved across are all the hold needs: it costs no system call.
volatile sig_atomic_t deferring = 0;
volatile sig_atomic_t deferred = 0;  // the first signal that came meanwhile

// The handler of the ending signals, which runs with all of them blocked (sa_mask).
extern "C" void OnEndingSignal(int signal) {
  if (deferring != 0) {
    if (deferred == 0) deferred = signal;
    return;
  }
  RemoveTemporariesAndEnd(signal);
}

// Holds the signals that end a run back from the main thread while it lives, where the handler sees them,
// and then lets the first that came take effect as the handler would have.
class SignalsDeferred {
 public:
  SignalsDeferred() {
    deferring = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  ~SignalsDeferred() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    deferring = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // A signal that comes from here on runs the handler in full; one that came before is still noted.
    if (deferred != 0) {
      sigset_t ending = EndingSignals();
      pthread_sigmask(SIG_BLOCK, &ending, nullptr);
      RemoveTemporariesAndEnd(deferred);
    }
  }
  SignalsDeferred(const SignalsDeferred&) = delete;
  SignalsDeferred& operator=(const SignalsDeferred&) = delete;
};

bool named_temporaries = false;  // set by UseNamedTemporaries

// The folder descriptor of the outputs that are open now, when they share one folder (the outputs of one
// input do): opened once for all of them and closed with the last.
struct SharedFolder {
  std::string path;
  int fd = -1;
  int users = 0;
};
SharedFolder shared_folder;

// A descriptor of the folder at `path` for a new output; -1 with errno set. A folder that may be written
// and searched but not read still takes outputs; only its sync is lost.
int OpenFolder(const std::string& path) {
  if (shared_folder.users > 0 && shared_folder.path == path) {
    ++shared_folder.users;
    return shared_folder.fd;
  }
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 && shared_folder.users == 0) {
    shared_folder.path = path;
    shared_folder.fd = fd;
    shared_folder.users = 1;
  }
  return fd;
}

void CloseFolder(int fd) {
  if (fd == shared_folder.fd && shared_folder.users > 0) {
    if (--shared_folder.users > 0) return;
    shared_folder.fd = -1;
  }
  close(fd);
}

// Whether a file made without a name can be given one: through its descriptor's entry in /proc, since a
// link from the descriptor itself (AT_EMPTY_PATH) needs a privilege on older kernels. Decided before any
// such file is made, as one that cannot be named is lost.
bool UnnamedFilesCanBeNamed() {
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can && !named_temporaries;
}

// The /proc name of a descriptor, for linkat.
struct DescriptorPath {
  explicit DescriptorPath(int fd) { snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
  char text[32];
};

Status Errno() { return Status::FromErrno(errno); }

// The file-name part of an output's name: its name in its folder's descriptor.
const char* InFolder(const NewOutput& output) { return output.name.c_str() + FileNamePart(output.name); }

// Whether a failure of linkat or rename tells that the file system has no hard links or no such flag.
bool Unsupported(int code) {
  return code == EPERM || code == EOPNOTSUPP || code == EMLINK || code == EINVAL || code == ENOSYS;
}

// Links the file open at `fd` to `name` in `folder`: by the descriptor itself where the process may (it
// spares the walk through /proc), else by its path in /proc.
Status LinkDescriptor(int fd, int folder, const char* name) {
  static bool by_descriptor = true;
  if (by_descriptor) {
    if (linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) return Status::Ok();
    if (errno != EPERM && errno != ENOENT && errno != EINVAL) return Errno();
    by_descriptor = false;
  }
  DescriptorPath path(fd);
  return linkat(AT_FDCWD, path.text, folder, name, AT_SYMLINK_FOLLOW) == 0 ? Status::Ok() : Errno();
}

// Locks the file open at `fd` (flock: LOCK_EX or LOCK_SH) for as long as the descriptor stays open, so that
// no other run takes a temporary name of it for one left behind (SweepFolder); false where another process
// holds a lock on it that excludes this one. A file system without such locks leaves the file unlocked,
// which the sweep, whose own lock fails there too, never removes.
bool Lock(int fd, int how) { return flock(fd, how | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

// Opens the file at `name` in `folder` for a lock alone (`how`, as for Lock), never through a link and never
// waiting (the caller has seen a regular file there); -1 where it cannot. For an exclusive lock for reading
// and writing where this user may, as NFS, which locks by byte ranges, takes one only on a file open for
// writing; else for reading, or for writing where this user may only write it.
int OpenForLock(int folder, const char* name, int how) {
  constexpr int kNeverWaits = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  constexpr int kModes[] = {O_RDWR, O_RDONLY, O_WRONLY};
  for (int mode : std::span(kModes).subspan(how == LOCK_EX ? 0 : 1)) {
    int fd = openat(folder, name, mode | kNeverWaits);
    if (fd >= 0 || errno != EACCES) return fd;
  }
  return -1;
}

// Gives the unnamed output a temporary name, locked first, or links it straight to `name` with `at_name`
// (which fails with EEXIST where something stands there).
Status Link(NewOutput& output, bool at_name) {
  if (at_name) return LinkDescriptor(output.fd, output.folder, InFolder(output));
  Lock(output.fd, LOCK_EX);  // nothing else has this file yet
  return temporaries::Create(output.folder, "", output.temporary, [&](const std::string& temporary) {
    return LinkDescriptor(output.fd, output.folder, temporary.c_str());
  });
}

// Creates a named temporary for the output, locked before anything else can see it as left behind: a sweep
// that took the name between its creation and the lock has removed it, and another name is tried.
Status CreateNamed(NewOutput& output) {
  return temporaries::Create(output.folder, "", output.temporary, [&](const std::string& temporary) {
    output.fd = openat(output.folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (output.fd < 0) return Errno();
    struct stat made, named;
    if (Lock(output.fd, LOCK_EX) && fstat(output.fd, &made) == 0 &&
        fstatat(output.folder, temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && made.st_ino == named.st_ino &&
        made.st_dev == named.st_dev) {
      return Status::Ok();
    }
    close(output.fd);
    output.fd = -1;
    return Status::FromErrno(EEXIST);
  });
}

// Removes, from the folder that `folder` opens, the tools' temporaries that a run left behind when it was
// killed: files at such a name (temporaries::IsTemporaryName) that no process holds, as a lock on them
// tells. Anything else, and whatever cannot be looked at, locked or removed, is left as it is: it is no
// output of this run.
void SweepFolder(int folder) {
  int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;  // a folder that may be written but not read
  DIR* entries = fdopendir(listing);
  if (entries == nullptr) {
    close(listing);
    return;
  }
  while (const dirent* entry = readdir(entries)) {
    const char* name = entry->d_name;
    struct stat seen;
    if (!temporaries::IsTemporaryName(name) || (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) ||
        fstatat(folder, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)) {
      continue;
    }
    int fd = OpenForLock(folder, name, LOCK_EX);
    if (fd < 0) continue;
    struct stat held, named;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
        fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino &&
        named.st_dev == held.st_dev) {
      unlinkat(folder, name, 0);
    }
    close(fd);
  }
  closedir(entries);
}

// Sweeps the folder at `path` (SweepFolder) the first time this run makes an output there.
void SweepOnce(const std::string& path, int folder) {
  static std::vector<std::string> swept;
  if (std::find(swept.begin(), swept.end(), path) != swept.end()) return;
  swept.push_back(path);
  SweepFolder(folder);
}

// Puts the named temporary at its name without replacing anything, where renameat2 cannot: by a hard link,
// or without hard links (FAT, some network and FUSE file systems) by a rename once nothing is seen at the
// name. There a run that makes the same output at the same moment may replace it, with the same bytes, but
// no moment leaves an empty file at the name.
Status PutNamedWithoutReplacing(NewOutput& output) {
  const char* name = InFolder(output);
  if (linkat(output.folder, output.temporary.c_str(), output.folder, name, 0) == 0) {
    if (unlinkat(output.folder, output.temporary.c_str(), 0) == 0) return Status::Ok();
    // The output is not in place while its temporary stays: the name goes again, the temporary is removed
    // with the output.
    Status failed = Errno();
    unlinkat(output.folder, name, 0);
    return failed;
  }
  if (!Unsupported(errno)) return Errno();
  struct stat there;
  if (fstatat(output.folder, name, &there, AT_SYMLINK_NOFOLLOW) == 0) return Status::FromErrno(EEXIST);
  if (errno != ENOENT) return Errno();
  return renameat(output.folder, output.temporary.c_str(), output.folder, name) == 0 ? Status::Ok() : Errno();
}

// What was done with the file an output replaces, so that it can be put back.
struct Earlier {
  enum class Kept {
    kNothing,   // nothing stood there, or nothing need be kept
    kLinked,    // kept as a second link, under `name`
    kReplaced,  // not kept, where there are no hard links: the new output stays once it has the name
  } kept = Kept::kNothing;
  std::string name;  // the temporary name it is kept under
  int lock = -1;     // a descriptor of the kept file that holds a lock on it, where it could be had
};

// Keeps the file at the output's name under a temporary name until every output has its name, as a second
// link: a regular file by a descriptor that locks it (Lock) and so the very file locked, anything else (a
// link, a FIFO) by its name, neither opened nor locked. Nothing there: nothing kept. Where there are no hard
// links nothing is kept either: moved aside, the file would leave its name empty until the output took it.
Status KeepEarlier(const NewOutput& output, Earlier& earlier) {
  const char* name = InFolder(output);
  struct stat there;
  if (fstatat(output.folder, name, &there, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? Status::Ok() : Errno();
  if (S_ISREG(there.st_mode)) {
    earlier.lock = OpenForLock(output.folder, name, LOCK_SH);
    if (earlier.lock >= 0 && !Lock(earlier.lock, LOCK_SH)) {
      close(earlier.lock);
      earlier.lock = -1;
    }
  }
  Status status = temporaries::Create(output.folder, "", earlier.name, [&](const std::string& temporary) {
    if (earlier.lock >= 0) {
      // Without /proc, or where the file has gone meanwhile, by its name after all.
      Status linked = LinkDescriptor(earlier.lock, output.folder, temporary.c_str());
      if (linked.ok() || linked.code() == EEXIST) return linked;
    }
    return linkat(output.folder, name, output.folder, temporary.c_str(), 0) == 0 ? Status::Ok() : Errno();
  });
  if (status.ok()) {
    earlier.kept = Earlier::Kept::kLinked;
    return status;
  }
  if (earlier.lock >= 0) close(earlier.lock);
  earlier.lock = -1;
  if (status.code() == ENOENT) return Status::Ok();
  if (!Unsupported(status.code())) return status;
  earlier.kept = Earlier::Kept::kReplaced;
  return Status::Ok();
}

// Whether an output may be written at its name (see CreateOutput), and what it learns of the file there.
Status LookAtEarlier(NewOutput& output) {
  struct stat earlier;
  if (stat(output.name.c_str(), &earlier) != 0) {
    // Nothing there, or a dangling link to replace, is no failure; any other (a name too long, a folder that
    // cannot be searched) would only come back when the output takes its name, after the whole conversion.
    return errno == ENOENT ? Status::Ok() : Errno();
  }
  if (S_ISDIR(earlier.st_mode)) return Status::FromErrno(EISDIR);
  if (access(output.name.c_str(), W_OK) != 0) return Errno();
  output.earlier = true;
  output.earlier_mode = earlier.st_mode;
  output.earlier_owner = earlier.st_uid;
  output.earlier_group = earlier.st_gid;
  return Status::Ok();
}

// Gives the output its name where nothing stands there, EEXIST where something does; afterwards it has no
// temporary.
Status PutWithoutReplacing(NewOutput& output) {
  if (output.temporary.empty()) return Link(output, /*at_name=*/true);
  if (renameat2(output.folder, output.temporary.c_str(), output.folder, InFolder(output), RENAME_NOREPLACE) != 0) {
    Status status = Unsupported(errno) ? PutNamedWithoutReplacing(output) : Errno();
    if (!status.ok()) return status;
  }
  temporaries::Drop(output.folder, output.temporary);
  output.temporary.clear();
  return Status::Ok();
}

// Whether an output that replaces a file is linked straight to its name, as one that replaces nothing: an
// unnamed file where nothing stood when it was made. That spares it a temporary name and the keeping of an
// earlier file.
bool LinksStraight(const NewOutput& output) { return output.replace && !output.earlier && output.temporary.empty(); }

// Gives one output its name; afterwards it has no temporary. Where something has come to stand at the name
// of an output that is linked straight since it was made, it is replaced after all, kept first where `keep`
// says, as PutInPlace keeps the earlier files.
Status PutOne(NewOutput& output, Earlier& earlier, bool keep) {
  if (!output.replace || LinksStraight(output)) {
    Status status = PutWithoutReplacing(output);
    if (!output.replace || status.code() != EEXIST) return status;
    status = Link(output, /*at_name=*/false);
    if (status.ok() && keep) status = KeepEarlier(output, earlier);
    if (!status.ok()) return status;
  }
  if (renameat(output.folder, output.temporary.c_str(), output.folder, InFolder(output)) != 0) return Errno();
  temporaries::Drop(output.folder, output.temporary);
  output.temporary.clear();
  return Status::Ok();
}

// Puts the kept file back at the output's name, or, where nothing stood there, removes what the output put
// there; `placed` tells whether the output took its name. A file that could not be kept stays replaced.
void PutBack(const NewOutput& output, Earlier& earlier, bool placed) {
  if (!placed || earlier.kept == Earlier::Kept::kReplaced) return;
  if (earlier.kept == Earlier::Kept::kLinked) {
    renameat(output.folder, earlier.name.c_str(), output.folder, InFolder(output));
  } else {
    unlinkat(output.folder, InFolder(output), 0);
  }
}

// Removes the kept file's temporary name; a failure to, which leaves it behind, is the run's failure.
Status LetGoOfEarlier(const NewOutput& output, Earlier& earlier) {
  Status status;
  if (earlier.kept == Earlier::Kept::kLinked) {
    // Gone already where it was put back.
    if (unlinkat(output.folder, earlier.name.c_str(), 0) != 0 && errno != ENOENT) status = Errno();
    temporaries::Drop(output.folder, earlier.name);
  }
  if (earlier.lock >= 0) close(earlier.lock);
  earlier.lock = -1;
  earlier.kept = Earlier::Kept::kNothing;
  return status;
}

// Syncs the folder's entries to the storage. A folder that cannot be opened for reading (EBADF), or a file
// system that does not sync folders (EINVAL, ENOTSUP), is passed over; any other failure, a read-only file
// system after an error (EROFS) among them, leaves the names unsynced and is a failure.
Status SyncFolder(int folder) {
  if (fsync(folder) == 0 || errno == EBADF || errno == EINVAL || errno == ENOTSUP) return Status::Ok();
  return Errno();
}

extern "C" void* RunThread(void* start) {
  auto* call = static_cast<std::pair<void (*)(void*), void*>*>(start);
  auto [body, argument] = *call;
  delete call;
  body(argument);
  return nullptr;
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
  bool no_entry;
  return EntryAt(name, no_entry);
}

Entry EntryAt(const std::string& name, bool& no_entry) {
  struct stat info;
  no_entry = false;
  if (lstat(name.c_str(), &info) != 0) {
    no_entry = errno == ENOENT;
    return Entry::kNothing;
  }
  if (!S_ISLNK(info.st_mode)) return S_ISDIR(info.st_mode) ? Entry::kFolder : Entry::kOther;  // no link to follow
  return stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? Entry::kFolder : Entry::kOther;
}

Status CreateOutput(const std::string& name, bool replace, NewOutput& output) {
  output.name = name;
  output.replace = replace;
  if (!output.seen_absent) {
    Status looked = LookAtEarlier(output);
    if (!looked.ok()) return looked;
  }
  std::size_t part = FileNamePart(name);
  std::string folder = part == 0 ? std::string(".") : name.substr(0, part);
  output.folder = OpenFolder(folder);
  if (output.folder < 0) return Errno();
  SweepOnce(folder, output.folder);
  if (UnnamedFilesCanBeNamed()) {
    output.fd = openat(output.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (output.fd >= 0) return Status::Ok();
    // File systems that cannot make a file without a name (old tmpfs, FAT, network file systems) get a
    // named temporary.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return Errno();
  }
  return CreateNamed(output);
}

Status FinishOutput(NewOutput& output) {
  Status status;
  if (fdatasync(output.fd) != 0 && errno != EINVAL) status = Errno();
  struct stat made;
  if (status.ok() && output.replace && output.earlier && fstat(output.fd, &made) == 0) {
    // The owner first: a change of owner clears bits that the mode then sets. Where the group cannot be
    // kept, the group bits apply to other people, who get no more than everyone had; an owner not kept is
    // this user, who wrote the bytes.
    uid_t owner = output.earlier_owner;
    gid_t group = output.earlier_group;
    bool same = made.st_uid == owner && made.st_gid == group;
    if (!same && fchown(output.fd, owner, group) == 0) {
      made.st_uid = owner;
      made.st_gid = group;
    } else if (!same && fchown(output.fd, static_cast<uid_t>(-1), group) == 0) {
      made.st_gid = group;
    }
    mode_t mode = output.earlier_mode & 0777;
    if (made.st_gid != group) mode &= ~(070 & ~((mode & 07) << 3));
    if ((made.st_mode & 07777) != mode && fchmod(output.fd, mode) != 0) status = Errno();
  }
  // The descriptor stays open until the output has its name: an unnamed file is named through it, and a
  // named temporary's holds its lock. Its bytes are written through already, so its close tells nothing.
  return status;
}

Status PutInPlace(std::span<NewOutput* const> outputs) {
  SignalsDeferred held;
  if (outputs.size() > kMostOutputs) return Status::FromErrno(EINVAL);
  Earlier earlier[kMostOutputs];
  Status status;
  // Every output that replaces a file gets a name of its own in its folder, and the file there is kept,
  // before any output takes its name: the one step that cannot be undone is then the last one. The last
  // output's earlier file need not be kept, as nothing can fail after it.
  for (std::size_t i = 0; i < outputs.size() && status.ok(); ++i) {
    NewOutput& output = *outputs[i];
    if (!output.replace || LinksStraight(output)) continue;
    if (output.temporary.empty()) status = Link(output, /*at_name=*/false);
    if (status.ok() && i + 1 < outputs.size()) status = KeepEarlier(output, earlier[i]);
  }
  std::size_t placed = 0;
  for (; placed < outputs.size() && status.ok(); ++placed) {
    status = PutOne(*outputs[placed], earlier[placed], /*keep=*/placed + 1 < outputs.size());
    if (!status.ok()) break;
  }
  // A failure from here on leaves every output at its name: nothing is put back, and the folders are synced.
  const bool all_placed = status.ok();
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    NewOutput& output = *outputs[i];
    if (!all_placed) PutBack(output, earlier[i], i < placed);
    status.Update(LetGoOfEarlier(output, earlier[i]));
    if (output.fd >= 0) close(output.fd);  // written through already; its close tells nothing more
    output.fd = -1;
  }
  if (!all_placed) return status;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    // Outputs in one folder share its descriptor (OpenFolder): one sync for them all.
    bool synced = false;
    for (std::size_t j = 0; j < i; ++j) synced = synced || outputs[j]->folder == outputs[i]->folder;
    if (!synced) status.Update(SyncFolder(outputs[i]->folder));
  }
  return status;
}

void EndOutput(NewOutput& output) {
  if (!output.temporary.empty()) {
    unlinkat(output.folder, output.temporary.c_str(), 0);
    temporaries::Drop(output.folder, output.temporary);
    output.temporary.clear();
  }
  if (output.fd >= 0) close(output.fd);  // its lock held until the name is gone
  output.fd = -1;
  if (output.folder >= 0) CloseFolder(output.folder);
  output.folder = -1;
}

bool StartThread(void (*body)(void*), void* argument, Thread& thread) {
  static_assert(sizeof(pthread_t) <= sizeof thread.handle);
  auto* call = new (std::nothrow) std::pair<void (*)(void*), void*>(body, argument);
  if (call == nullptr) return false;
  // The thread starts with the ending signals blocked, as it inherits the mask of this one.
  SignalsBlocked held;
  pthread_t id;
  if (pthread_create(&id, nullptr, RunThread, call) != 0) {
    delete call;
    return false;
  }
  thread.handle = 0;
  std::memcpy(&thread.handle, &id, sizeof id);
  return true;
}

void JoinThread(Thread& thread) {
  pthread_t id;
  std::memcpy(&id, &thread.handle, sizeof id);
  pthread_join(id, nullptr);
}

void RemoveTemporaries() { temporaries::RemoveAll(Unlink); }

void UseNamedTemporaries(bool named) { named_temporaries = named; }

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

bool IsRegularFile(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

char* AllocatePages(std::size_t size) {
  void* block = nullptr;
  return posix_memalign(&block, kPage, size) == 0 ? static_cast<char*>(block) : nullptr;
}

void FreePages(char* block) { free(block); }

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
  signal(SIGXFSZ, SIG_IGN);  // a file-size limit: a failed write
  signal(SIGPIPE, SIG_IGN);  // a closed pipe: a failed write
  for (int ending : kEndingSignals) {
    struct sigaction action {};
    if (sigaction(ending, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = OnEndingSignal;
    action.sa_flags = SA_RESTART;
    action.sa_mask = EndingSignals();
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
