#include "frame/temporaries.h"

#include <errno.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace frame::temporaries {

namespace {

// A tool holds at most three outputs at once; the table leaves room to spare.
constexpr int kSlots = 16;
static_assert(std::atomic<char*>::is_always_lock_free);
std::atomic<char*> slots[kSlots];

// Six letters or digits, different on every call; the address of the state differs between processes.
std::string RandomLetters() {
  static std::uint64_t state = 0;
  if (state == 0) {
    state = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
            static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&state)) ^ 0x9E3779B97F4A7C15u;
  }
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";  // one case, for names that ignore it
  std::string letters;
  for (int i = 0; i < 6; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    letters += kLetters[state % (sizeof kLetters - 1)];
  }
  return letters;
}

}  // namespace

platform::Opened Create(const std::string& folder, platform::Opened (*create_exclusively)(const std::string& name),
                        std::string& temporary) {
  platform::Opened opened;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = folder + ".bt" + RandomLetters();
    Add(temporary);  // before it exists, so that no signal comes between its making and its tracking
    opened = create_exclusively(temporary);
    if (opened.fd >= 0) return opened;
    Drop(temporary);
    if (opened.status.code() != EEXIST) break;
  }
  temporary.clear();
  return opened;
}

void Add(const std::string& name) {
  char* copy = new char[name.size() + 1];
  std::memcpy(copy, name.c_str(), name.size() + 1);
  for (std::atomic<char*>& slot : slots) {
    char* empty = nullptr;
    if (slot.compare_exchange_strong(empty, copy)) return;
  }
  delete[] copy;  // not reachable with the tools' outputs; such a temporary is then not removed by a signal
}

void Drop(const std::string& name) {
  for (std::atomic<char*>& slot : slots) {
    char* held = slot.load();
    if (held != nullptr && name == held && slot.compare_exchange_strong(held, nullptr)) {
      delete[] held;
      return;
    }
  }
}

void RemoveAll(void (*remove)(const char* name)) {
  for (std::atomic<char*>& slot : slots) {
    if (char* held = slot.load()) remove(held);
  }
}

}  // namespace frame::temporaries
