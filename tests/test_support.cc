/*
 * Renders and compares byte strings for failure messages, and prepares, reads and lists the files
 * that tests work on. Paths go through FilePath, defined once for each platform, so nothing here
 * branches on the system. Streams are binary, so what is compared is what lies on disk. A file or
 * folder that cannot be opened reads as empty, which Exists can tell from an empty one.
 */
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace test_support {

std::string KernelTestName(const ::testing::TestParamInfo<frame::Kernel>& info) {
  return std::string(frame::KernelName(info.param));
}

std::string Escaped(std::string_view bytes) {
  std::string text;
  // Unsigned, so that 0x95 compares as 149 and prints as \x95; a negative char would be widened to
  // more digits.
  for (unsigned char byte : bytes) {
    switch (byte) {
      case '\n':
        text += "\\n";
        break;
      case '\r':
        text += "\\r";
        break;
      case '\t':
        text += "\\t";
        break;
      case '\\':
        text += "\\\\";
        break;
      default:
        if (byte >= 0x20 && byte < 0x7F) {
          text += static_cast<char>(byte);
        } else {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", byte);
          text += hex;
        }
    }
  }
  return text;
}

::testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  // The window starts up to 16 bytes before the difference: offset 20 starts it at 4, offset 10 at
  // 0. Where one string is a prefix of the other, the offset is the shorter one's size.
  std::size_t from = at < 16 ? 0 : at - 16;
  return ::testing::AssertionFailure() << "the bytes differ first at offset " << at << " (sizes " << actual.size()
                                       << " and " << expected.size() << ")\n  actual:   ..."
                                       << Escaped(actual.substr(std::min(from, actual.size()), 48))
                                       << "\n  expected: ..."
                                       << Escaped(expected.substr(std::min(from, expected.size()), 48));
}

std::string Dos(std::string_view bytes) {
  std::string text;
  for (char byte : bytes) {
    // Bytes are not checked for an earlier carriage return, so the input must have bare line
    // feeds.
    if (byte == '\n') text += '\r';
    text += byte;
  }
  return text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(FilePath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream file(FilePath(path), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void MakeFolder(const std::string& path) {
  std::error_code error;
  // An existing folder also counts as a failure, since create_directory then returns false.
  EXPECT_TRUE(std::filesystem::create_directory(FilePath(path), error)) << path << ": " << error.message();
}

bool Exists(const std::string& path) {
  std::error_code error;
  // The link itself is looked at, so a dangling symbolic link exists.
  return std::filesystem::exists(std::filesystem::symlink_status(FilePath(path), error));
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(FilePath(folder), error)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

TempDir::~TempDir() {
  // With an error code nothing is thrown from the destructor, and a folder already moved away is
  // no error.
  std::error_code error;
  std::filesystem::remove_all(FilePath(path_), error);
}

}  // namespace test_support
