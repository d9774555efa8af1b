// Windows implementation of the platform layer. Every name goes to the system in UTF-16 and in its "\\?\"
// form, so that a file called NUL.PAD or AUX.LOG is the file and never the device; the names the program
// holds are Shift-JIS, with the marked units of frame/dos_words.h for characters that have no Shift-JIS form,
// so that no name is ever turned into another. Files are system handles behind the C runtime's descriptors;
// the console is written in UTF-16; the command line is split by the DOS start-up's rules.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "frame/dos_words.h"
#include "frame/platform.h"
#include "frame/temporaries.h"
#include "frame/byte_io.h"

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

// Gives the open file the name `path` (a "\\?\" path), through its handle, replacing nothing.
bool Rename(HANDLE file, const std::wstring& path) {
  // The system takes the name in its own form, "\??\" where the Win32 form has "\\?\".
  std::wstring native = L"\\??\\" + path.substr(4);
  std::size_t bytes = native.size() * sizeof(wchar_t);
  // Zeroed, so that the name also ends with a zero, as some systems' calls read it.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[sizeof(FILE_RENAME_INFO) + bytes]());
  if (buffer == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.get());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(rename->FileName, native.data(), bytes);
  return SetFileInformationByHandle(file, FileRenameInfo, rename,
                                    static_cast<DWORD>(sizeof(FILE_RENAME_INFO) + bytes)) != 0;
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
  return Descriptor(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr),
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

// A temporary is opened with delete access and every sharing, and marked for deletion from the start: it
// goes with its handle, so that nothing of it is left however the program ends. The handle stays open until
// EndOutput, after the output has its name.
Status CreateOutput(const std::string& name, bool replace, NewOutput& output) {
  output.name = name;
  output.replace = replace;
  Status status = CheckOutputName(name);  // never spared (seen_absent): it also guards the name's length
  if (!status.ok()) return status;
  return temporaries::Create(-1, name.substr(0, FileNamePart(name)), output.temporary, [&](const std::string& temporary) {
    HANDLE file = CreateFileW(SystemPath(temporary).c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) MarkForDeletion(file, true);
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

// Each output that replaces a file first moves that file aside under a temporary name of its own, then takes
// the name that is now free through its handle; only when all have their names do the earlier files go.
// When one cannot, every step before is undone in reverse: an earlier file that another program holds
// without delete sharing, or a file that appeared at a name that replaces nothing, leaves all as it was.
Status PutInPlace(std::span<NewOutput* const> outputs) {
  if (outputs.size() > kMostOutputs) return Status::FromErrno(EINVAL);
  std::string aside[kMostOutputs];  // where each earlier file stands meanwhile
  bool named[kMostOutputs] = {};
  AcquireSRWLockExclusive(&putting_in_place);
  Status status;
  std::size_t done = 0;
  for (; done < outputs.size(); ++done) {
    NewOutput& output = *outputs[done];
    HANDLE file = HandleOf(output.fd);
    std::wstring path = SystemPath(output.name);
    if (output.replace && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      std::string folder = output.name.substr(0, FileNamePart(output.name));
      status = temporaries::Create(-1, folder, aside[done], [&](const std::string& name) {
        return MoveFileExW(path.c_str(), SystemPath(name).c_str(), MOVEFILE_WRITE_THROUGH) ? Status::Ok() : LastError();
      });
      if (!status.ok()) break;
      temporaries::Drop(-1, aside[done]);  // the earlier file is never a temporary to remove
    }
    MarkForDeletion(file, false);  // a file still marked could not take a name
    if (!Rename(file, path)) {
      status = LastError();
      MarkForDeletion(file, true);
      break;
    }
    named[done] = true;
  }
  if (!status.ok()) {
    for (std::size_t i = done + 1; i-- > 0;) {
      NewOutput& output = *outputs[i];
      std::wstring path = SystemPath(output.name);
      HANDLE file = HandleOf(output.fd);
      if (named[i] && Rename(file, SystemPath(output.temporary))) MarkForDeletion(file, true);
      if (!aside[i].empty()) MoveFileExW(SystemPath(aside[i]).c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH);
    }
    ReleaseSRWLockExclusive(&putting_in_place);
    return status;
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (!aside[i].empty()) DeleteFileW(SystemPath(aside[i]).c_str());
    temporaries::Drop(-1, outputs[i]->temporary);
    outputs[i]->temporary.clear();
  }
  ReleaseSRWLockExclusive(&putting_in_place);
  return Status::Ok();
}

void EndOutput(NewOutput& output) {
  if (output.fd >= 0) _close(output.fd);  // a temporary still marked goes with its handle
  output.fd = -1;
  if (!output.temporary.empty()) {
    DeleteFileW(SystemPath(output.temporary).c_str());
    temporaries::Drop(-1, output.temporary);
    output.temporary.clear();
  }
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

void UseNamedTemporaries(bool) {}  // every temporary is named here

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

std::string RedirectedName(std::string_view name) {
  if (GetACP() == kShiftJis) {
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
  std::wstring wide = Wide(name);
  if (wide.empty()) return std::string();
  int units = static_cast<int>(wide.size());
  int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units, nullptr, 0, "?", nullptr);
  std::string shown(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units, shown.data(), size, "?", nullptr);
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
