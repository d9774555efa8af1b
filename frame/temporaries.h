// The temporary files that exist at this moment, kept where a signal handler can reach them: a fixed table
// of names, each relative to a folder's descriptor, changed and read without locks or allocation in the
// handler.
#pragma once

#include <string>
#include <string_view>

#include "frame/status.h"

namespace frame::temporaries {

// Six letters or digits of one case, different on every call and in every process.
std::string RandomLetters();

// Starts tracking `name`, relative to the folder descriptor `folder` (-1: a path of its own); false when the
// table is full or no memory is left.
bool Add(int folder, const std::string& name);
// Stops tracking `name` in `folder`.
void Drop(int folder, const std::string& name);
// Calls `remove` with every name tracked now. Safe in a signal handler: no allocation, no lock.
void RemoveAll(void (*remove)(int folder, const char* name));

// `prefix`, ".bt" and RandomLetters().
std::string NewName(const std::string& prefix);
// Whether `name`, a name in a folder, is one that Create makes there: ".bt" and six lower-case letters or
// digits, nothing before or after. Only such names are ever taken for the tools' own temporaries.
bool IsTemporaryName(std::string_view name);

// Makes something new at a short name of its own, `prefix` then ".bt" and six letters or digits, with
// `make(name)`, trying other names while `make` finds one taken (EEXIST). The name is tracked in `folder`
// before it exists; `temporary` receives it, or is left empty after a failure.
template <typename Make>
Status Create(int folder, const std::string& prefix, std::string& temporary, Make make) {
  Status status;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = NewName(prefix);
    if (!Add(folder, temporary)) {
      status = Status::FromErrno(ENOMEM);
      break;
    }
    status = make(temporary);
    if (status.ok()) return status;
    Drop(folder, temporary);
    if (status.code() != EEXIST) break;
  }
  temporary.clear();
  return status;
}

}  // namespace frame::temporaries
