#include "fetchlist/convert.h"

#include <algorithm>
#include <cstring>

namespace fetchlist {

namespace {

using std::string_view;

// "\1", two bytes of board code and the line feed (or a fifth byte of a last line).
bool IsBoardMarker(string_view text) { return text.size() == 5 && text.starts_with("\\1"); }

constexpr frame::Template kBoardLine = "Board\t%s\n";
constexpr frame::Template kFileLine = "File\t%d";

enum class State { kText, kFirstNumber, kContinuation, kFinished };

class Maker {
 public:
  Maker(frame::LineReader& input, frame::OutStream& text_file, const std::string& download_list_name,
        frame::OutputOpener& opener)
      : input_(input), text_file_(text_file), download_list_name_(download_list_name), opener_(opener) {}

  frame::Outcome Run() {
    State state = State::kText;
    // A failed output ends the conversion at once: no further lines are read.
    while (state != State::kFinished && Writable()) state = Step(state);
    if (list_ != nullptr) list_->Write("\n\n");  // the last entry's end
    return outcome_;
  }

 private:
  State Step(State state) {
    switch (state) {
      case State::kText:
        if (!Read()) return State::kFinished;
        if (!IsBoardMarker(text_)) {
          text_file_.WriteLine(line_);
          return State::kText;
        }
        return OpenList() ? State::kFirstNumber : State::kFinished;
      case State::kFirstNumber:
        if (!Read()) return State::kFinished;
        number_ = static_cast<std::uint64_t>(ReadNumber(text_));
        list_->Record(kFileLine, {Current()});
        return State::kContinuation;
      case State::kContinuation:
        if (!Read()) return State::kFinished;
        return Continue();
      case State::kFinished:
        return State::kFinished;
    }
    return State::kFinished;
  }

  bool Writable() const { return text_file_.status().ok() && (list_ == nullptr || list_->status().ok()); }

  bool OpenList() {
    frame::Status status;
    list_ = opener_.Open(download_list_name_, status);
    if (list_ == nullptr) {
      outcome_ = frame::Outcome::kSecondOutputNotOpened;
      return false;
    }
    list_->Record(kBoardLine, {text_.substr(2, 2)});
    return true;
  }

  // A continuation line: its file-number steps, the quit test, its board switches or its number text. The
  // numbers are written straight into the list's block.
  State Continue() {
    const std::size_t length = text_.size();
    const string_view rest = text_.substr(std::min<std::size_t>(1, length));  // position 0 counts for nothing
    const std::size_t steps = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), 'S'));
    constexpr std::size_t kLongestNumber = 1 + 20;  // "," and "-9223372036854775808"
    char* to = list_->Reserve((steps + 1) * kLongestNumber);
    for (std::size_t i = 0; i < steps; ++i) {
      *to++ = ',';
      to = frame::OutStream::CopyNumber(to, Current(++number_));
    }
    if (length >= 2 && text_[length - 2] == 'Q') {
      list_->Commit(to);
      return State::kFinished;
    }
    if (rest.find('\\') != string_view::npos) {
      list_->Commit(to);
      for (std::size_t p = rest.find('\\'); p != string_view::npos; p = rest.find('\\', p + 1)) {
        list_->Write("\n\nBoard\t");
        list_->WriteLine(rest.substr(std::min(p + 2, rest.size())));
      }
      return State::kFirstNumber;
    }
    std::size_t k = 1 + steps;
    number_ = static_cast<std::uint64_t>(k < length ? ReadNumber(text_.substr(k)) : 0);
    *to++ = ',';
    list_->Commit(frame::OutStream::CopyNumber(to, Current()));
    return State::kContinuation;
  }

  bool Read() {
    if (!input_.Next(line_)) return false;
    text_ = input_.text();
    return true;
  }

  std::int64_t Current() const { return static_cast<std::int64_t>(number_); }
  static std::int64_t Current(std::uint64_t number) { return static_cast<std::int64_t>(number); }

  frame::LineReader& input_;
  frame::OutStream& text_file_;
  const std::string& download_list_name_;
  frame::OutputOpener& opener_;
  frame::OutStream* list_ = nullptr;  // the download list, once the board marker line has opened it
  frame::Outcome outcome_ = frame::Outcome::kDone;
  std::uint64_t number_ = 0;  // the current file number, stepped modulo 2^64
  string_view line_;          // the line last read, every byte
  string_view text_;          // the same up to its first zero byte: what the tests see
};

}  // namespace

std::int64_t ReadNumber(string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  return static_cast<std::int64_t>(negative ? 0 - value : value);
}

frame::Outcome Make(frame::LineReader& input, frame::OutStream& text_file, const std::string& download_list_name,
                    frame::OutputOpener& opener) {
  return Maker(input, text_file, download_list_name, opener).Run();
}

frame::Outcome Make(frame::Conversion& conversion) {
  return Make(conversion.input, conversion.output, conversion.second_output, conversion.opener);
}

}  // namespace fetchlist
