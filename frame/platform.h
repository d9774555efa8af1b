// The frame's only door to the operating system: files by descriptor, the outputs that take their names only
// when whole, the terminal query, the start-up and the directory search. Everything above it speaks in these
// terms, so another platform needs only another implementation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/status.h"
#include "frame/text.h"

namespace frame {
class ByteSink;
}

namespace frame::platform {

inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

#if defined(_WIN32)
// Names that differ only in the case of ASCII letters name the same file.
inline constexpr bool kNamesIgnoreCase = true;
// The search gives back the names as the folder stores them, so every word goes through it.
inline constexpr bool kSearchGivesStoredNames = true;
#else
inline constexpr bool kNamesIgnoreCase = false;
inline constexpr bool kSearchGivesStoredNames = false;
#endif

// A descriptor, or -1 with the reason in `status`.
struct Opened {
  int fd = -1;
  Status status;
};

// Opens an existing file for reading. A directory is refused with EISDIR, as no converter can read one.
Opened OpenForReading(const std::string& name);

// What stands at a name, links not followed for the existence and followed for the kind: a dangling link is
// something, a link to a folder is a folder.
enum class Entry { kNothing, kFolder, kOther };
Entry EntryAt(const std::string& name);
// The same, and in `no_entry` whether nothing is there because no entry stands at the name (rather than
// because the look failed).
Entry EntryAt(const std::string& name, bool& no_entry);

// An output while it is written: its bytes go to `fd`, and the file stands unnamed, or under a temporary
// name, in the folder of `name` until PutInPlace gives it that name; EndOutput removes whatever is left. The
// fields after `fd` are the platform's own.
struct NewOutput {
  int fd = -1;
  std::string name;       // the name the output takes
  bool replace = false;   // an earlier file at `name` is replaced; without it nothing that stands there is
  std::string temporary;  // the name it stands under meanwhile; empty while it has none
  int folder = -1;        // a descriptor of the folder of `name`, where the platform has them
  // Set by the caller that has just seen no entry at `name` (EntryAt): a platform may then spare its own
  // look. Something that comes there meanwhile is found when the output takes its name.
  bool seen_absent = false;
  // The file that stood at `name` when the output was created, where the platform carries its mode and owner
  // over: whether there was one, and those.
  bool earlier = false;
  std::uint32_t earlier_mode = 0;
  std::uint32_t earlier_owner = 0;
  std::uint32_t earlier_group = 0;
};

// Creates the file of the output that will take `name`, with the permissions a new file gets, once it is
// known that an output may be written there: EISDIR for a folder (or a link to one), ENAMETOOLONG for a
// name the file system cannot hold, the reason when an existing file there could not be opened for writing
// by this user (or, on Windows, is held open by another program) or when what stands there cannot be known;
// nothing standing there is no failure. Until it takes its name, a signal that ends the program (on Windows
// Ctrl-C or Ctrl-Break) leaves nothing of it behind. After a failure, `output` still needs EndOutput.
// The first output a run makes in a folder also removes there the tools' own temporaries that no running
// process holds, as a run that was killed leaves them; every temporary a run names is held by it.
Status CreateOutput(const std::string& name, bool replace, NewOutput& output);
// Makes the written output ready to take its name: its bytes written through to the storage, and where it
// replaces a file, the permissions and, where the user may, the owner and group (on Windows the
// attributes) of the file that stood there when it was created carried over; nothing is written to it
// afterwards.
Status FinishOutput(NewOutput& output);
// The most outputs that one input has and PutInPlace takes at once (a tool writes one or two).
inline constexpr std::size_t kMostOutputs = 4;

// Gives the finished outputs their names, in order and all together: when one cannot take its name, those
// before it are put back as they were (the earlier file, or nothing), none is left under its name and the
// reason is returned; EEXIST tells that something stands at the name of an output that replaces nothing.
// Signals that end the program wait until it returns. The folders are synced before it returns, so that
// after a crash each name holds its earlier file or the whole new one.
Status PutInPlace(std::span<NewOutput* const> outputs);  // at most kMostOutputs
// Removes what is left of an output that did not take its name, and lets go of its descriptors.
void EndOutput(NewOutput& output);

// A thread of the program's own. No signal that ends the program is delivered to it, so that the clean-up
// on a signal runs in the main thread alone.
struct Thread {
  std::uintptr_t handle = 0;
};
// Starts `body(argument)` in a new thread; false when the platform cannot start one (too many processes,
// too little memory).
bool StartThread(void (*body)(void*), void* argument, Thread& thread);
// Waits until the thread has ended.
void JoinThread(Thread& thread);

// Removes every temporary file of the program: what a signal's clean-up does. Safe in a signal handler.
void RemoveTemporaries();

// With `named`, every later output is a named temporary, as on file systems where a file cannot be made
// without a name; for the tests of that way.
void UseNamedTemporaries(bool named);

// Reads up to `capacity` bytes; 0 at the end of the file. Interrupted reads are retried.
long Read(int fd, char* buffer, std::size_t capacity, Status& status);
// Writes all `size` bytes, looping over short and interrupted writes; a write that takes nothing fails.
Status WriteAll(int fd, const char* data, std::size_t size);
Status Close(int fd);
bool IsTerminal(int fd);
// Whether the descriptor is a regular file (on Windows a disk file): one whose reads never wait for a writer.
bool IsRegularFile(int fd);
// A block of `size` bytes that starts on a page boundary, or null when no memory is left (no new-handler is
// called: the caller tells the failure); FreePages gives it back. The kernel's copies to and from a file run
// fastest between buffers and pages that start alike.
inline constexpr std::size_t kPage = 4096;
char* AllocatePages(std::size_t size);
void FreePages(char* block);
// Whether the process may run on more than one processor, so that a thread beside it runs at the same time
// rather than in turns with it.
bool HasSecondProcessor();

// Prepares the process before anything is written: standard streams that were closed are opened on the null
// device (for reading only, so that writes to them still fail), a file-size limit becomes a write failure
// rather than the end of the program, a closed pipe a failed write, the signals that end a run remove the
// temporaries first and end the program by the same signal (unless they were ignored at the start), and the
// standard streams are binary, with a console that shows colour sequences, where the platform needs either.
void StartUp();

// The charset of the tools' own console texts, from the locale of the environment (LC_ALL, LC_CTYPE, LANG):
// UTF-8 where that locale's codeset is UTF-8, else Shift-JIS. The character type is set back to the C locale
// afterwards, so that names are matched byte by byte.
Charset ConsoleCharset();

// The sink for a standard stream that is a console which must be written in its own way (Windows: through
// WriteConsoleW, the tools' texts decoded from Shift-JIS and data from the ANSI code page, so that they show
// right whatever the console's code page); null where the descriptor's bytes are what the console shows.
std::unique_ptr<ByteSink> ConsoleSink(int fd);

// The bytes that show `name` on a standard stream that is not a console sink: on Windows the name in Shift-JIS
// whatever the ANSI code page, as the tools' own texts are, "?" for a character that has no Shift-JIS form;
// elsewhere the name as it stands.
std::string RedirectedName(std::string_view name);

// Whether the word asks for the help in the platform's own way ("/?" on Windows), besides "--help".
bool IsHelpWord(std::string_view word);

// The command-line words as the platform's start-up makes them: word 0 the program's own path, then the
// arguments. False, with a one-line reason in `error`, when the command line cannot be split.
bool CommandLineWords(int argc, const char* const* argv, std::vector<std::string>& words, std::string& error);

// Where the file-name part of a name starts, for the search and for naming outputs beside their input: after
// the last directory separator of the platform.
std::size_t FileNamePart(std::string_view name);

// The directory search: appends to `found` the regular files (links followed) that match `pattern`, in the
// search's own order. Finds nothing when the pattern matches no such file or the search fails.
void FindFiles(const std::string& pattern, std::vector<std::string>& found);

#if defined(_WIN32)
// The system's write to a file (WriteFile's arguments and result, the reason of a failure in GetLastError),
// replaceable so that a test can make it fail as a full disk does; null gives back the system's own.
using WriteFileCall = int(__stdcall*)(void* handle, const void* data, unsigned long size, unsigned long* written);
void ReplaceWriteFile(WriteFileCall call);
#endif

}  // namespace frame::platform
