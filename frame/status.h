// The outcome of an operation on the platform: success, or the errno of the first failure.
#pragma once

#include <errno.h>

#include <string_view>

namespace frame {

class Status {
 public:
  constexpr Status() = default;
  static constexpr Status Ok() { return Status(); }
  // A failure stays a failure: a platform that reports one without a code (0) gives EIO.
  static constexpr Status FromErrno(int code) { return Status(code != 0 ? code : EIO); }

  constexpr bool ok() const { return code_ == 0; }
  constexpr int code() const { return code_; }
  // The platform's text for the failure ("No such file or directory", ...).
  std::string_view text() const;

  // Keeps the first failure: an ok status takes `other`, a failed one stays as it is.
  constexpr void Update(Status other) {
    if (ok()) code_ = other.code_;
  }

 private:
  constexpr explicit Status(int code) : code_(code) {}
  int code_ = 0;
};

}  // namespace frame
