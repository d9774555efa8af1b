// Windows implementation of the platform layer. Every name goes to the system in UTF-16 and in its "\\?\"
// form, so that a file called NUL.PAD or AUX.LOG is the file and never the device; the names the program
// holds are Shift-JIS, with the marked units of frame/dos_words.h for characters that have no Shift-JIS form,
// so that no name is ever turned into another. Files are system handles behind the C runtime's descriptors;
// the console is written in UTF-16; the command line is split by the DOS start-up's rules.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <process.h>
#include <string.h>
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "frame/byte_io.h"
#include "frame/dos_words.h"
#include "frame/platform.h"
#include "frame/temporaries.h"

namespace frame::platform {

namespace {

constexpr DWORD kHiddenOrSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
constexpr UINT kShiftJis = 932;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The longest file-name part that Windows file systems hold, in UTF-16 units.
constexpr std::size_t kLongestFileName = 255;

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendDecoded(UINT code_page, std::string_view bytes, std::wstring& to) {
  if (bytes.empty()) return;
  int size = MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::size_t at = to.size();
  to.resize(at + static_cast<std::size_t>(size));
  MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), to.data() + at, size);
}

// The UTF-16 form of a name that the program holds.
std::wstring Wide(std::string_view name) {
  std::wstring wide;
  while (!name.empty()) {
    char16_t unit;
    if (dos::ReadMarkedUnit(name, unit)) {
      wide += static_cast<wchar_t>(unit);
      name.remove_prefix(dos::kMarkedUnitSize);
      continue;
    }
    std::size_t run = name.find(static_cast<char>(dos::kUnitMark), 1);
    if (run == std::string_view::npos) run = name.size();
    AppendDecoded(kShiftJis, name.substr(0, run), wide);
    name.remove_prefix(run);
  }
  return wide;
}

// Whether the characters have a Shift-JIS form that gives them back exactly; then it is in `bytes`. (The
// way back also catches a best fit that a system makes despite WC_NO_BEST_FIT_CHARS.)
bool InShiftJis(std::wstring_view wide, std::string& bytes) {
  bytes.clear();
  if (wide.empty()) return true;
  BOOL defaulted = FALSE;
  int units = static_cast<int>(wide.size());
  int size = WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, wide.data(), units, nullptr, 0, nullptr, &defaulted);
  if (size <= 0 || defaulted) return false;
  bytes.resize(static_cast<std::size_t>(size));
  WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, wide.data(), units, bytes.data(), size, nullptr, &defaulted);
  std::wstring back;
  AppendDecoded(kShiftJis, bytes, back);
  return !defaulted && back == wide;
}

// The program's form of a name the system gives: the Shift-JIS bytes of every character that has them, marked
// units for the others.
std::string Narrow(std::wstring_view wide) {
  std::string bytes;
  if (InShiftJis(wide, bytes)) return bytes;
  bytes.clear();
  std::string character;
  for (std::size_t at = 0; at < wide.size();) {
    std::size_t size = IsHighSurrogate(wide[at]) && at + 1 < wide.size() && IsLowSurrogate(wide[at + 1]) ? 2 : 1;
    if (InShiftJis(wide.substr(at, size), character)) {
      bytes += character;
    } else {
      for (std::size_t i = 0; i < size; ++i) dos::AppendMarkedUnit(static_cast<char16_t>(wide[at + i]), bytes);
    }
    at += size;
  }
  return bytes;
}

bool StartsWith(std::wstring_view text, std::wstring_view start) { return text.substr(0, start.size()) == start; }

// The name as the system is given it: the folder part made full by GetFullPathNameW (which turns "/" into "\"
// and resolves "." and ".."), in the "\\?\" form that takes every name literally, then the file-name part
// as it stands. A folder already in "\\?\" or "\\.\" form stays as it is.
std::wstring SystemPath(const std::string& name) {
  std::size_t name_part = dos::FileNamePart(name);
  std::string_view file = std::string_view(name).substr(name_part);
  std::wstring folder = Wide(std::string_view(name).substr(0, name_part));
  if (file == "." || file == "..") {  // a folder's own names are resolved with it
    folder = Wide(name);
    file = {};
  }
  for (std::wstring_view literal : {L"\\\\?\\", L"\\\\.\\"}) {
    if (StartsWith(folder, literal)) return folder + Wide(file);
  }
  if (folder.empty()) folder = L".";
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    DWORD size = GetFullPathNameW(folder.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size == 0) return Wide(name);  // nothing to resolve by: the name goes as it is
    if (size < full.size()) {
      full.resize(size);
      break;
    }
    full.resize(size);
  }
  if (full.back() != L'\\') full += L'\\';
  std::wstring path;
  if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) {
    path = full;
  } else if (StartsWith(full, L"\\\\")) {
    path = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    path = L"\\\\?\\" + full;
  }
  return path + Wide(file);
}

DWORD AttributesOf(const std::string& name) { return GetFileAttributesW(SystemPath(name).c_str()); }

// The C runtime's code for a Windows error.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:  // "*" or "?" in a name: a pattern that matched nothing names no file
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:  // what wine's pipes say when their reader has gone
      return EPIPE;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    default:
      return EIO;
  }
}

Status LastError() { return Status::FromErrno(ErrnoOf(GetLastError())); }

// A descriptor of the C runtime for the handle, which it then owns.
Opened Descriptor(HANDLE handle, int flags) {
  if (handle == INVALID_HANDLE_VALUE) return {-1, LastError()};
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    CloseHandle(handle);
    return {-1, Status::FromErrno(EMFILE)};
  }
  return {fd, Status::Ok()};
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

void Delete(int, const char* name) { DeleteFileW(SystemPath(name).c_str()); }

// Held while outputs take their names, so that Ctrl-C never ends the program between two of those moves.
SRWLOCK putting_in_place = SRWLOCK_INIT;

// Ctrl-C, Ctrl-Break and the console's closing: once the outputs being put in place are there, the
// temporaries go (each also goes with its last handle), then the default handler ends the program. The lock
// stays held, so that nothing more takes a name.
BOOL WINAPI RemoveTemporariesOnControl(DWORD) {
  AcquireSRWLockExclusive(&putting_in_place);
  temporaries::RemoveAll(Delete);
  return FALSE;
}

// Marks the open file to be deleted when its last handle is closed, or clears that mark. A file so marked
// goes however the program ends, a kill included.
bool MarkForDeletion(HANDLE file, bool deleted) {
  FILE_DISPOSITION_INFO disposition = {deleted};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// The header names these two classes only for a _WIN32_WINNT that no version number reaches; the system
// numbers them right after FileIdExtdDirectoryRestartInfo (Windows 10 1709 and later know them).
constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(FileIdExtdDirectoryRestartInfo + 1);
constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(FileIdExtdDirectoryRestartInfo + 2);

// Sets or clears the delete-on-close of a file opened with FILE_FLAG_DELETE_ON_CLOSE, so that it stays once
// it has been renamed; false where the system cannot (before Windows 10 1709, and under wine).
bool DeleteOnClose(HANDLE file, bool deleted) {
  FILE_DISPOSITION_INFO_EX disposition = {static_cast<DWORD>(
      FILE_DISPOSITION_FLAG_ON_CLOSE | (deleted ? FILE_DISPOSITION_FLAG_DELETE : FILE_DISPOSITION_FLAG_DO_NOT_DELETE))};
  return SetFileInformationByHandle(file, kDispositionInfoEx, &disposition, sizeof disposition) != 0;
}

// A block of the kind `Info` (FILE_RENAME_INFO or FILE_LINK_INFORMATION, which share their layout) that names
// `path`, a "\\?\" path, in the system's own form, "\??\" where the Win32 form has "\\?\"; null, with the
// error set, when no memory is left.
template <typename Info>
std::unique_ptr<char[]> NameBlock(const std::wstring& path, DWORD& size) {
  std::wstring native = L"\\??\\" + path.substr(4);
  std::size_t bytes = native.size() * sizeof(wchar_t);
  size = static_cast<DWORD>(sizeof(Info) + bytes);
  // Zeroed, so that the name also ends with a zero, as some systems' calls read it.
  std::unique_ptr<char[]> block(new (std::nothrow) char[size]());
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* info = reinterpret_cast<Info*>(block.get());
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(info->FileName, native.data(), bytes);
  return block;
}

// How a rename through a handle treats a file that stands at its new name.
enum class Existing {
  kKept,      // the rename fails
  kReplaced,  // the file is replaced, unless something holds it open
  // replaced also while others hold it open with delete sharing, which then keep the file without its name
  // (Windows 10 1709 and later, on NTFS)
  kReplacedWhileOpen,
};

// Gives the open file the name `path` (a "\\?\" path) through its handle: one call, so that whatever stood
// there is there until the new file is.
bool Rename(HANDLE file, const std::wstring& path, Existing existing) {
  DWORD size = 0;
  std::unique_ptr<char[]> block = NameBlock<FILE_RENAME_INFO>(path, size);
  if (block == nullptr) return false;
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(block.get());
  if (existing == Existing::kReplacedWhileOpen) {
    rename->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    return SetFileInformationByHandle(file, kRenameInfoEx, rename, size) != 0;
  }
  rename->ReplaceIfExists = existing == Existing::kReplaced;
  return SetFileInformationByHandle(file, FileRenameInfo, rename, size) != 0;
}

// Gives the open file the further name `path` through its handle, replacing what stands there with
// `replace` (in the one call); its other names stay. Volumes without hard links (FAT, exFAT) refuse it.
bool Link(HANDLE file, const std::wstring& path, bool replace) {
  DWORD size = 0;
  std::unique_ptr<char[]> block = NameBlock<FILE_LINK_INFORMATION>(path, size);
  if (block == nullptr) return false;
  reinterpret_cast<FILE_LINK_INFORMATION*>(block.get())->ReplaceIfExists = replace;
  IO_STATUS_BLOCK io;
  NTSTATUS status = NtSetInformationFile(file, &io, block.get(), size, FileLinkInformation);
  if (status < 0) SetLastError(RtlNtStatusToDosError(status));
  return status >= 0;
}

// The attributes that an output carries over from the file it replaces.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

int WINAPI SystemWriteFile(void* handle, const void* data, unsigned long size, unsigned long* written) {
  return WriteFile(handle, data, size, written, nullptr);
}
WriteFileCall write_file = SystemWriteFile;

// A console, written in UTF-16: the tools' texts are Shift-JIS, data is a name in the program's form.
class WideConsole : public ByteSink {
 public:
  explicit WideConsole(HANDLE console) : console_(console) {}

  Status Write(const char* data, std::size_t size) override {
    while (size > 0) {
      std::size_t part = std::min<std::size_t>(size, 16 * 1024);
      // A double-byte character is never cut in two.
      if (part < size) {
        std::size_t at = 0;
        while (at < part) at += dos::IsLeadByte(static_cast<unsigned char>(data[at])) ? 2 : 1;
        if (at > part) part -= 1;
      }
      std::wstring wide;
      AppendDecoded(kShiftJis, std::string_view(data, part), wide);
      Status status = Show(wide);
      if (!status.ok()) return status;
      data += part;
      size -= part;
    }
    return Status::Ok();
  }
  Status WriteData(const char* data, std::size_t size) override { return Show(Wide(std::string_view(data, size))); }

 private:
  Status Show(std::wstring_view wide) {
    while (!wide.empty()) {
      DWORD written = 0;
      if (!WriteConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) || written == 0) {
        return LastError();
      }
      wide.remove_prefix(written);
    }
    return Status::Ok();
  }

  HANDLE console_;
};

// Calls `each` with the name of every entry and its attributes that a find-first / find-next search for
// `pattern` returns, in its order.
template <typename Each>
void Search(const std::string& pattern, Each each) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(SystemPath(pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    each(Narrow(found.cFileName), found.dwFileAttributes);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// The names an unquoted wildcard word stands for, by the start-up's rules: the files and subfolders of its
// folder that match it (never "." and "..", nothing hidden or system), in ascending byte order, which is
// Shift-JIS order with the characters that have no Shift-JIS form after all others.
std::vector<std::string> StartUpMatches(const std::string& word) {
  std::size_t name_part = FileNamePart(word);
  std::string folder = word.substr(0, name_part);
  std::string_view pattern = std::string_view(word).substr(name_part);
  std::vector<std::string> names;
  Search(folder + "*", [&](const std::string& name, DWORD attributes) {
    if (name == "." || name == ".." || (attributes & kHiddenOrSystem) != 0) return;
    if (dos::Matches(pattern, name)) names.push_back(folder + name);
  });
  std::sort(names.begin(), names.end());
  return names;
}

// The command line's tail: what follows the program's name, which the C runtime's rule delimits.
std::string_view CommandTail(std::string_view line) {
  std::size_t at = 0;
  if (!line.empty() && line[0] == '"') {
    std::size_t close = line.find('"', 1);
    at = close == std::string_view::npos ? line.size() : close + 1;
  }
  while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
  return line.substr(at);
}

// The size of the name's file-name part in UTF-16 units.
std::size_t FileNameUnits(const std::string& name) {
  return Wide(std::string_view(name).substr(FileNamePart(name))).size();
}

unsigned __stdcall RunThread(void* start) {
  auto* call = static_cast<std::pair<void (*)(void*), void*>*>(start);
  auto [body, argument] = *call;
  delete call;
  body(argument);
  return 0;
}

}  // namespace

void ReplaceWriteFile(WriteFileCall call) { write_file = call != nullptr ? call : SystemWriteFile; }

Opened OpenForReading(const std::string& name) {
  std::wstring path = SystemPath(name);
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {-1, Status::FromErrno(EISDIR)};
  }
  return Descriptor(
      CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr),
      _O_RDONLY);
}

Entry EntryAt(const std::string& name) {
  bool no_entry;
  return EntryAt(name, no_entry);
}

Entry EntryAt(const std::string& name, bool& no_entry) {
  DWORD attributes = AttributesOf(name);
  no_entry = false;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    no_entry = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return Entry::kNothing;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Entry::kFolder : Entry::kOther;
}

namespace {

// Whether an output may be written at `name` (see CreateOutput).
Status CheckOutputName(const std::string& name) {
  if (FileNameUnits(name) > kLongestFileName) return Status::FromErrno(ENAMETOOLONG);
  DWORD attributes = AttributesOf(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Status::Ok()
                                                                          : Status::FromErrno(ErrnoOf(error));
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Status::FromErrno(EISDIR);
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return Status::FromErrno(EACCES);
  // A file that another program holds open without sharing write or delete access cannot be replaced: it is
  // found here, before anything is converted, by opening it as the replace will need and closing it again.
  HANDLE held = CreateFileW(SystemPath(name).c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return LastError();
  CloseHandle(held);
  return Status::Ok();
}

}  // namespace

namespace {

// With it, every folder is taken for one without hard links (UseNamedTemporaries).
bool links_refused = false;

// A folder that this run writes outputs to: swept once of the temporaries that no running program holds,
// and whether its outputs take their names by a link.
struct OutputFolder {
  std::string name;
  bool links;
};
std::vector<OutputFolder> output_folders;

// Whether the volume of the folder holds hard links. NTFS holds them in every version, also where the volume
// does not say so (wine's drives name NTFS without the flag); FAT and exFAT hold none.
bool HoldsHardLinks(const std::string& folder) {
  HANDLE handle = CreateFileW(SystemPath(folder + ".").c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD flags = 0;
  wchar_t system[MAX_PATH + 1] = {};
  BOOL known = GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, system, MAX_PATH + 1);
  CloseHandle(handle);
  return known && ((flags & FILE_SUPPORTS_HARD_LINKS) != 0 || std::wstring_view(system) == L"NTFS");
}

// The folder's record, made the first time this run writes there: then the temporaries that earlier runs
// left go. A running program holds each of its own without delete sharing, so deleting it fails and it
// stays.
const OutputFolder& FolderOf(const std::string& name) {
  std::string folder = name.substr(0, FileNamePart(name));
  for (const OutputFolder& known : output_folders) {
    if (known.name == folder) return known;
  }
  Search(folder + ".bt*", [&](const std::string& found, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && temporaries::IsTemporaryName(found)) {
      DeleteFileW(SystemPath(folder + found).c_str());
    }
  });
  output_folders.push_back({folder, HoldsHardLinks(folder)});
  return output_folders.back();
}

bool TakesNameByLink(const std::string& name) { return FolderOf(name).links && !links_refused; }

// Gives the finished output its name in one call, so that the name holds its earlier file until it holds the
// new one. Where the folder holds hard links, the temporary (deleted when closed) is linked to the name: its
// temporary name goes with the handle, and a kill leaves nothing at any moment. Elsewhere the temporary's
// deletion mark is cleared and it is renamed. Where another program holds the earlier file open (with delete
// sharing), which a plain replace refuses, the rename with POSIX semantics replaces it all the same, where
// the system has one.
bool TakeName(NewOutput& output, const std::wstring& path) {
  HANDLE file = HandleOf(output.fd);
  Existing existing = output.replace ? Existing::kReplaced : Existing::kKept;
  if (TakesNameByLink(output.name)) {
    if (Link(file, path, output.replace)) return true;
    DWORD error = GetLastError();
    // A file that stands where nothing is replaced stays; otherwise the file is kept from its deletion and
    // renamed, where the system can.
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS || !DeleteOnClose(file, false)) {
      SetLastError(error);
      return false;
    }
    if (Rename(file, path, existing) || (output.replace && Rename(file, path, Existing::kReplacedWhileOpen)))
      return true;
    DeleteOnClose(file, true);
    SetLastError(error);
    return false;
  }
  MarkForDeletion(file, false);  // a file still marked could not take a name
  if (Rename(file, path, existing)) return true;
  DWORD error = GetLastError();
  if (output.replace && error == ERROR_ACCESS_DENIED && Rename(file, path, Existing::kReplacedWhileOpen)) return true;
  MarkForDeletion(file, true);
  SetLastError(error);
  return false;
}

// The earlier file at `path`, kept under a temporary name of its own beside it so that it can be put back:
// a second name of the same file where the volume holds hard links, a copy elsewhere. The name stays
// untouched.
Status KeepEarlier(const NewOutput& output, const std::wstring& path, std::string& kept) {
  bool links = TakesNameByLink(output.name);
  Status status =
      temporaries::Create(-1, output.name.substr(0, FileNamePart(output.name)), kept, [&](const std::string& name) {
        std::wstring keep = SystemPath(name);
        bool made =
            links ? CreateHardLinkW(keep.c_str(), path.c_str(), nullptr) : CopyFileW(path.c_str(), keep.c_str(), TRUE);
        return made ? Status::Ok() : LastError();
      });
  temporaries::Drop(-1, kept);  // an earlier file is never a temporary to remove on a signal
  return status;
}

// Holds a kept earlier file that a link stands in for, once the name no longer does, so that it goes with
// the handle and no other run's clean-up takes it meanwhile; INVALID_HANDLE_VALUE where it cannot.
HANDLE HoldKept(const std::string& kept) {
  return CreateFileW(SystemPath(kept).c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// What one output leaves while the others take their names: the earlier file kept, and its handle where
// one holds it.
struct Earlier {
  std::string kept;
  HANDLE held = INVALID_HANDLE_VALUE;
};

// Lets go of the kept earlier file: with the handle that holds it, or by its name.
void DropKept(Earlier& earlier) {
  if (earlier.held != INVALID_HANDLE_VALUE) {
    CloseHandle(earlier.held);
  } else if (!earlier.kept.empty()) {
    DeleteFileW(SystemPath(earlier.kept).c_str());
  }
  earlier = Earlier();
}

// Closes the output's handle; a temporary name that it still has goes with it.
void CloseOutput(NewOutput& output) {
  if (output.fd >= 0) _close(output.fd);
  output.fd = -1;
  temporaries::Drop(-1, output.temporary);
  output.temporary.clear();
}

// Puts back at the output's name what stood there before it: the kept earlier file, or nothing. The new
// file's handle is closed first, as no file still open can be replaced.
void PutBack(NewOutput& output, const std::wstring& path, Earlier& earlier) {
  CloseOutput(output);
  if (earlier.held != INVALID_HANDLE_VALUE) {
    Link(earlier.held, path, true);
  } else if (!earlier.kept.empty()) {
    MoveFileExW(SystemPath(earlier.kept).c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  } else {
    DeleteFileW(path.c_str());
  }
  DropKept(earlier);
}

}  // namespace

// A temporary is opened without delete sharing, which keeps it from any other run's clean-up, and is deleted
// with its handle from its first moment: where it takes its name by a link it is created delete-on-close,
// elsewhere marked for deletion right after it is created. The handle stays open until EndOutput.
Status CreateOutput(const std::string& name, bool replace, NewOutput& output) {
  output.name = name;
  output.replace = replace;
  Status status = CheckOutputName(name);  // never spared (seen_absent): it also guards the name's length
  if (!status.ok()) return status;
  bool links = TakesNameByLink(name);
  return temporaries::Create(
      -1, name.substr(0, FileNamePart(name)), output.temporary, [&](const std::string& temporary) {
        HANDLE file =
            CreateFileW(SystemPath(temporary).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, CREATE_NEW, links ? FILE_FLAG_DELETE_ON_CLOSE : FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE && !links) MarkForDeletion(file, true);
        Opened opened = Descriptor(file, 0);
        output.fd = opened.fd;
        return opened.status;
      });
}

Status FinishOutput(NewOutput& output) {
  HANDLE file = HandleOf(output.fd);
  if (!FlushFileBuffers(file)) return LastError();
  if (!output.replace) return Status::Ok();
  DWORD earlier = AttributesOf(output.name);
  if (earlier == INVALID_FILE_ATTRIBUTES || (earlier & FILE_ATTRIBUTE_DIRECTORY) != 0) return Status::Ok();
  FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
  basic.FileAttributes = (earlier & kKeptAttributes) != 0 ? earlier & kKeptAttributes : FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic)) return LastError();
  return Status::Ok();
}

// Each output takes its name in one call, replacing the earlier file there; an earlier file that may have to
// be put back (of every output but the last) is kept first under a temporary name. When one output cannot
// take its name, those before it are put back in reverse. Once all have their names the kept files go.
Status PutInPlace(std::span<NewOutput* const> outputs) {
  if (outputs.size() > kMostOutputs) return Status::FromErrno(EINVAL);
  Earlier earlier[kMostOutputs];
  AcquireSRWLockExclusive(&putting_in_place);
  Status status;
  std::size_t done = 0;
  for (; done < outputs.size(); ++done) {
    NewOutput& output = *outputs[done];
    std::wstring path = SystemPath(output.name);
    if (output.replace && done + 1 < outputs.size() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      status = KeepEarlier(output, path, earlier[done].kept);
      if (!status.ok()) break;
    }
    if (!TakeName(output, path)) {
      status = LastError();
      DropKept(earlier[done]);
      break;
    }
    if (!earlier[done].kept.empty() && TakesNameByLink(output.name)) earlier[done].held = HoldKept(earlier[done].kept);
  }
  if (status.ok()) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      DropKept(earlier[i]);
      // A temporary name that the output still has goes with its handle.
      temporaries::Drop(-1, outputs[i]->temporary);
      outputs[i]->temporary.clear();
    }
  } else {
    for (std::size_t i = done; i-- > 0;) PutBack(*outputs[i], SystemPath(outputs[i]->name), earlier[i]);
  }
  ReleaseSRWLockExclusive(&putting_in_place);
  return status;
}

void EndOutput(NewOutput& output) {
  std::string temporary = output.temporary;
  CloseOutput(output);  // a temporary still marked goes with its handle
  if (!temporary.empty()) DeleteFileW(SystemPath(temporary).c_str());
}

bool StartThread(void (*body)(void*), void* argument, Thread& thread) {
  auto* call = new (std::nothrow) std::pair<void (*)(void*), void*>(body, argument);
  if (call == nullptr) return false;
  thread.handle = _beginthreadex(nullptr, 0, RunThread, call, 0, nullptr);
  if (thread.handle == 0) delete call;
  return thread.handle != 0;
}

void JoinThread(Thread& thread) {
  HANDLE handle = reinterpret_cast<HANDLE>(thread.handle);
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
}

void RemoveTemporaries() { temporaries::RemoveAll(Delete); }

// Every temporary is named here; with `named` the outputs take their names as on volumes without hard links.
void UseNamedTemporaries(bool named) { links_refused = named; }

long Read(int fd, char* buffer, std::size_t capacity, Status& status) {
  DWORD got = 0;
  if (!ReadFile(HandleOf(fd), buffer, static_cast<DWORD>(std::min<std::size_t>(capacity, 1u << 30)), &got, nullptr)) {
    DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;  // the writer has gone: the end
    status = Status::FromErrno(ErrnoOf(error));
    return -1;
  }
  return static_cast<long>(got);
}

Status WriteAll(int fd, const char* data, std::size_t size) {
  HANDLE handle = HandleOf(fd);
  while (size > 0) {
    unsigned long put = 0;
    if (!write_file(handle, data, static_cast<unsigned long>(std::min<std::size_t>(size, 1u << 30)), &put)) {
      return LastError();
    }
    if (put == 0) return Status::FromErrno(ENOSPC);
    data += put;
    size -= put;
  }
  return Status::Ok();
}

Status Close(int fd) { return _close(fd) == 0 ? Status::Ok() : Status::FromErrno(errno); }

bool IsTerminal(int fd) { return _isatty(fd) != 0; }

bool IsRegularFile(int fd) { return GetFileType(HandleOf(fd)) == FILE_TYPE_DISK; }

char* AllocatePages(std::size_t size) { return static_cast<char*>(_aligned_malloc(size, kPage)); }

void FreePages(char* block) { _aligned_free(block); }

bool HasSecondProcessor() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return true;
  return (process & (process - 1)) != 0;
}

void StartUp() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) != -1) continue;
    int null = _open("NUL", _O_RDONLY | _O_BINARY);  // the lowest free number: `fd` itself
    if (null >= 0 && null != fd) {
      _dup2(null, fd);
      _close(null);
    }
  }
  SetConsoleCtrlHandler(RemoveTemporariesOnControl, TRUE);
  _setmode(0, _O_BINARY);
  _setmode(kStandardOutput, _O_BINARY);
  _setmode(kStandardError, _O_BINARY);
  for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE console = GetStdHandle(which);
    DWORD mode = 0;
    if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode)) {
      SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
  }
}

std::unique_ptr<ByteSink> ConsoleSink(int fd) {
  HANDLE handle = HandleOf(fd);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return nullptr;
  return std::make_unique<WideConsole>(handle);
}

// Redirected, the streams carry the Shift-JIS bytes; a console gets them decoded (ConsoleSink).
Charset ConsoleCharset() { return Charset::kShiftJis; }

// The program's form of a name holds the Shift-JIS bytes of every character that has them: those are shown as
// they are, as the tools' texts are, and each other character as "?".
std::string RedirectedName(std::string_view name) {
  std::string shown;
  for (std::size_t at = 0; at < name.size();) {
    std::size_t size = dos::CharacterSize(name.substr(at));
    if (size >= dos::kMarkedUnitSize) {
      shown += '?';
    } else {
      shown.append(name.substr(at, size));
    }
    at += size;
  }
  return shown;
}

bool IsHelpWord(std::string_view word) { return word == "/?"; }

bool CommandLineWords(int argc, const char* const* argv, std::vector<std::string>& words, std::string& error) {
  words.assign(1, argc > 0 ? std::string(argv[0]) : std::string());
  std::vector<dos::Word> tail;
  std::string line = Narrow(GetCommandLineW());
  if (!dos::SplitCommandTail(CommandTail(line), tail, error)) return false;
  for (dos::Word& word : tail) {
    std::vector<std::string> matches;
    if (word.wildcard) matches = StartUpMatches(word.text);
    if (matches.empty()) {
      words.push_back(std::move(word.text));
    } else {
      words.insert(words.end(), matches.begin(), matches.end());
    }
  }
  return true;
}

std::size_t FileNamePart(std::string_view name) { return dos::FileNamePart(name); }

void FindFiles(const std::string& pattern, std::vector<std::string>& found) {
  std::string folder = pattern.substr(0, FileNamePart(pattern));
  Search(pattern, [&](const std::string& name, DWORD attributes) {
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | kHiddenOrSystem)) != 0) return;
    found.push_back(folder + name);
  });
}

}  // namespace frame::platform
