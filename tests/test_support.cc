#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace test_support {

std::string Escaped(std::string_view bytes) {
  std::string text;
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

std::string Dos(std::string_view bytes) {
  std::string text;
  for (char byte : bytes) {
    if (byte == '\n') text += '\r';
    text += byte;
  }
  return text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void MakeFolder(const std::string& path) {
  std::error_code error;
  EXPECT_TRUE(std::filesystem::create_directory(path, error)) << path << ": " << error.message();
}

bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

TempDir::~TempDir() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

}  // namespace test_support
