// Windows implementation of the platform layer: the C runtime's descriptors in binary mode, outputs put in
// place with MoveFileEx, the console's colour handling and its Ctrl-C, the directory search with find-first /
// find-next, and the DOS start-up's command-line words (frame/dos_words.h).
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <string.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include "frame/dos_words.h"
#include "frame/platform.h"
#include "frame/temporaries.h"
#include "frame/out_stream.h"

namespace frame::platform {

namespace {

constexpr DWORD kHiddenOrSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

bool IsDirectory(const std::string& name) {
  DWORD attributes = GetFileAttributesA(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Opened OpenWith(const std::string& name, int flags) {
  Opened result;
  result.fd = _open(name.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (result.fd < 0) result.status = Status::FromErrno(errno);
  return result;
}

// The C runtime's code for the last failed Windows call.
int LastErrorCode() {
  switch (GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

void Delete(const char* name) { DeleteFileA(name); }

// Ctrl-C, Ctrl-Break and the console's closing: the temporaries go, then the default handler ends the program.
BOOL WINAPI RemoveTemporariesOnControl(DWORD) {
  temporaries::RemoveAll(Delete);
  return FALSE;
}

// A console, written in UTF-16: the tools' texts are Shift-JIS, data is in the ANSI code page.
class WideConsole : public ByteSink {
 public:
  explicit WideConsole(HANDLE console) : console_(console) {}
  Status Write(const char* data, std::size_t size) override { return Show(932, data, size); }
  Status WriteData(const char* data, std::size_t size) override { return Show(CP_ACP, data, size); }

 private:
  Status Show(UINT code_page, const char* data, std::size_t size) {
    while (size > 0) {
      int part = static_cast<int>(std::min<std::size_t>(size, 16 * 1024));
      // A double-byte character is never cut in two.
      if (static_cast<std::size_t>(part) < size && code_page == 932) {
        int at = 0;
        while (at < part) at += dos::IsLeadByte(static_cast<unsigned char>(data[at])) ? 2 : 1;
        if (at > part) part -= 1;
      }
      int wide_size = MultiByteToWideChar(code_page, 0, data, part, nullptr, 0);
      std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
      MultiByteToWideChar(code_page, 0, data, part, wide.data(), wide_size);
      for (const wchar_t* at = wide.data(); wide_size > 0;) {
        DWORD written = 0;
        if (!WriteConsoleW(console_, at, static_cast<DWORD>(wide_size), &written, nullptr) || written == 0) {
          return Status::FromErrno(LastErrorCode());
        }
        at += written;
        wide_size -= static_cast<int>(written);
      }
      data += part;
      size -= static_cast<std::size_t>(part);
    }
    return Status::Ok();
  }

  HANDLE console_;
};

// Calls `each` with every entry that a find-first / find-next search for `pattern` returns, in its order.
template <typename Each>
void Search(const std::string& pattern, Each each) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    each(found);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

// The names an unquoted wildcard word stands for, by the start-up's rules: the files and subfolders of its
// folder that match it (never "." and "..", nothing hidden or system), in ascending byte order.
std::vector<std::string> StartUpMatches(const std::string& word) {
  std::size_t name_part = FileNamePart(word);
  std::string folder = word.substr(0, name_part);
  std::string_view pattern = std::string_view(word).substr(name_part);
  std::vector<std::string> names;
  Search(folder + "*.*", [&](const WIN32_FIND_DATAA& found) {
    std::string_view name = found.cFileName;
    if (name == "." || name == ".." || (found.dwFileAttributes & kHiddenOrSystem) != 0) return;
    if (dos::Matches(pattern, name)) names.push_back(folder + std::string(name));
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

}  // namespace

Opened OpenForReading(const std::string& name) {
  if (IsDirectory(name)) return {-1, Status::FromErrno(EISDIR)};
  return OpenWith(name, _O_RDONLY);
}

Entry EntryAt(const std::string& name) {
  DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Entry::kNothing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Entry::kFolder : Entry::kOther;
}

Status CheckOutputName(const std::string& name) {
  switch (EntryAt(name)) {
    case Entry::kNothing:
      return Status::Ok();
    case Entry::kFolder:
      return Status::FromErrno(EISDIR);
    case Entry::kOther:
      break;
  }
  return _access(name.c_str(), 2) == 0 ? Status::Ok() : Status::FromErrno(errno);
}

Opened CreateTemporaryBeside(const std::string& name, std::string& temporary) {
  auto create = [](const std::string& temporary) { return OpenWith(temporary, _O_WRONLY | _O_CREAT | _O_EXCL); };
  return temporaries::Create(name.substr(0, FileNamePart(name)), create, temporary);
}

Status PutInPlace(const std::string& temporary, const std::string& name, bool replace) {
  if (!MoveFileExA(temporary.c_str(), name.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    return Status::FromErrno(LastErrorCode());
  }
  temporaries::Drop(temporary);
  return Status::Ok();
}

void RemoveTemporary(const std::string& temporary) {
  DeleteFileA(temporary.c_str());
  temporaries::Drop(temporary);
}

long Read(int fd, char* buffer, std::size_t capacity, Status& status) {
  int got = _read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(capacity, INT_MAX)));
  if (got < 0) status = Status::FromErrno(errno);
  return got;
}

Status WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    int put = _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
    if (put < 0) return Status::FromErrno(errno);
    if (put == 0) return Status::FromErrno(ENOSPC);
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return Status::Ok();
}

Status Close(int fd) { return _close(fd) == 0 ? Status::Ok() : Status::FromErrno(errno); }

bool IsTerminal(int fd) { return _isatty(fd) != 0; }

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
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return nullptr;
  return std::make_unique<WideConsole>(handle);
}

// Redirected, the streams carry the Shift-JIS bytes; a console gets them decoded (ConsoleSink).
Charset ConsoleCharset() { return Charset::kShiftJis; }

bool IsHelpWord(std::string_view word) { return word == "/?"; }

bool CommandLineWords(int argc, const char* const* argv, std::vector<std::string>& words, std::string& error) {
  words.assign(1, argc > 0 ? std::string(argv[0]) : std::string());
  std::vector<dos::Word> tail;
  if (!dos::SplitCommandTail(CommandTail(GetCommandLineA()), tail, error)) return false;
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
  Search(pattern, [&](const WIN32_FIND_DATAA& entry) {
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | kHiddenOrSystem)) != 0) return;
    found.push_back(folder + entry.cFileName);
  });
}

}  // namespace frame::platform
