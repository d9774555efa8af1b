// The formats of the output stream: split once, at compile time where they are constants, into the literal
// pieces between their directives, the pieces already as a DOS file holds them; and the rule by which every
// line feed a stream writes becomes CR LF.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace frame {

// The rule by which a DOS file holds text: every line feed becomes CR LF. Hands `bytes` to `take` as the
// runs between their line feeds, each with whether a line feed followed it, to be written as CR LF.
template <typename Take>
constexpr void WithCrLf(std::string_view bytes, Take take) {
  for (;;) {
    const std::size_t feed = bytes.find('\n');
    if (feed == std::string_view::npos) {
      take(bytes, false);
      return;
    }
    take(bytes.substr(0, feed), true);
    bytes.remove_prefix(feed + 1);
  }
}

// Copies `bytes` to `to` by WithCrLf; `to` has room for twice the bytes. Returns the end.
constexpr char* CopyWithCrLf(char* to, std::string_view bytes) {
  WithCrLf(bytes, [&to](std::string_view run, bool line_feed) {
    to = std::copy(run.begin(), run.end(), to);
    if (line_feed) {
      *to++ = '\r';
      *to++ = '\n';
    }
  });
  return to;
}

// A format: its literal pieces around its directives "%s", every line feed of the pieces written as CR LF;
// every other "%" is literal. At most kMaxDirectives are taken, any later one stays literal; a format longer
// than kCapacity bytes is cut there.
class Template {
 public:
  static constexpr std::size_t kMaxDirectives = 8;
  static constexpr std::size_t kCapacity = 1024;

  constexpr Template(const char* format) : Template(std::string_view(format)) {}  // NOLINT
  constexpr Template(std::string_view format) {  // NOLINT: a format reads as its template
    format = format.substr(0, kCapacity);
    std::size_t from = 0;
    for (std::size_t at = format.find("%s"); at != std::string_view::npos && count_ < kMaxDirectives;
         at = format.find("%s", from)) {
      Add(format.substr(from, at - from));
      ends_[count_++] = size_;
      from = at + 2;
    }
    Add(format.substr(from));
    ends_[count_] = size_;
  }

  // The format `first` followed by `second`, put together at compile time where both are constants: the
  // first piece of `second` joins the last of `first`. Their directives and bytes must fit one template.
  friend constexpr Template operator+(const Template& first, const Template& second) {
    Template joined("");
    for (std::size_t i = 0; i < first.size_; ++i) joined.text_[i] = first.text_[i];
    for (std::size_t i = 0; i < second.size_; ++i) joined.text_[first.size_ + i] = second.text_[i];
    for (std::size_t i = 0; i < first.count_; ++i) joined.ends_[i] = first.ends_[i];
    for (std::size_t i = 0; i <= second.count_; ++i) joined.ends_[first.count_ + i] = first.size_ + second.ends_[i];
    joined.count_ = first.count_ + second.count_;
    joined.size_ = first.size_ + second.size_;
    return joined;
  }

  constexpr std::size_t directives() const { return count_; }
  // The bytes of all pieces.
  constexpr std::size_t size() const { return size_; }
  // Piece i, from 0 (before the first directive) to directives() (after the last). Its bytes are followed by
  // at least 16 bytes of the template, so that a short piece may be copied as one 16-byte chunk.
  constexpr std::string_view Piece(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_ + begin, ends_[i] - begin);
  }

 private:
  constexpr void Add(std::string_view piece) {
    size_ = static_cast<std::size_t>(CopyWithCrLf(text_ + size_, piece) - text_);
  }

  char text_[2 * kCapacity + 16] = {};         // the pieces, one after another, as the file gets them
  std::size_t ends_[kMaxDirectives + 1] = {};  // where each piece ends in text_; the last is the tail's
  std::size_t count_ = 0;                      // directives
  std::size_t size_ = 0;
};

}  // namespace frame
