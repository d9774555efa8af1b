#include "frame/temporaries.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>

namespace frame::temporaries {

namespace {

// A tool holds at most a few temporaries at once (an output's, a link to the file it replaces); the table
// leaves room to spare.
constexpr int kSlots = 16;

// A slot's folder is set before its name is published, and read after it.
struct Slot {
  std::atomic<char*> name{nullptr};
  std::atomic<int> folder{-1};
};
static_assert(std::atomic<char*>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
Slot slots[kSlots];

// The letters of the names, and the mark that opens them.
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";  // one case, for names that ignore it
constexpr std::string_view kMark = ".bt";
constexpr std::size_t kRandomLetters = 6;

}  // namespace

std::string NewName(const std::string& prefix) { return prefix + std::string(kMark) + RandomLetters(); }

bool IsTemporaryName(std::string_view name) {
  if (name.size() != kMark.size() + kRandomLetters || !name.starts_with(kMark)) return false;
  for (char letter : name.substr(kMark.size())) {
    if (std::memchr(kLetters, letter, sizeof kLetters - 1) == nullptr) return false;
  }
  return true;
}

std::string RandomLetters() {
  static std::uint64_t state = 0;
  if (state == 0) {
    // The address of the state differs between processes.
    state = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
            static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&state)) ^ 0x9E3779B97F4A7C15u;
  }
  std::string letters(kRandomLetters, '\0');
  for (char& letter : letters) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    letter = kLetters[state % (sizeof kLetters - 1)];
  }
  return letters;
}

bool Add(int folder, const std::string& name) {
  char* copy = new (std::nothrow) char[name.size() + 1];
  if (copy == nullptr) return false;
  std::memcpy(copy, name.c_str(), name.size() + 1);
  for (Slot& slot : slots) {
    if (slot.name.load() != nullptr) continue;
    // Only the main thread adds and drops, so a slot seen free stays free until it is filled here.
    slot.folder.store(folder);
    slot.name.store(copy);
    return true;
  }
  delete[] copy;
  return false;
}

void Drop(int folder, const std::string& name) {
  for (Slot& slot : slots) {
    char* held = slot.name.load();
    if (held != nullptr && slot.folder.load() == folder && name == held) {
      slot.name.store(nullptr);
      delete[] held;
      return;
    }
  }
}

void RemoveAll(void (*remove)(int folder, const char* name)) {
  for (Slot& slot : slots) {
    if (char* held = slot.name.load()) remove(slot.folder.load(), held);
  }
}

}  // namespace frame::temporaries
