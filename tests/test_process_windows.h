// Starting a program from a Windows test.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace test_support {

// CreateProcessA with inherited handles, tried again after a pause where it fails, since under wine a start
// can fail now and then while many tests start programs at once; a test failure naming the system's error
// where every try failed.
inline bool StartProcess(std::string& command_line, const char* folder, STARTUPINFOA& startup,
                         PROCESS_INFORMATION& process) {
  DWORD error = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder, &startup, &process)) {
      return true;
    }
    error = GetLastError();
    Sleep(200);
  }
  ADD_FAILURE() << "cannot start " << command_line << ": system error " << error;
  return false;
}

}  // namespace test_support
