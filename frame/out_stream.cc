#include "frame/out_stream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "frame/block_writer.h"

namespace frame {

namespace {

std::int64_t NowInMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

namespace {

// Where a stream without a block of its own puts the bytes it drops.
char dropped_bytes[OutStream::kBlock];

}  // namespace

OutStream::OutStream(ByteSink& sink, Mode mode)
    : sink_(sink),
      mode_(mode),
      watched_(mode == Mode::kTerminal || mode == Mode::kImmediate || mode == Mode::kConsole),
      own_block_(TakeBuffer(kBlock)),
      block_(own_block_.get()) {
  if (block_ == nullptr) {
    block_ = dropped_bytes;
    status_ = Status::FromErrno(ENOMEM);
  }
}

OutStream::~OutStream() = default;

void OutStream::WriteSlowly(std::string_view bytes) {
  WriteAnyBytes(bytes);
  if (Watched()) AfterWrite(bytes.find('\n') != std::string_view::npos);
}

void OutStream::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t part = std::min(bytes.size(), kBlock - used_);
    std::memcpy(block_ + used_, bytes.data(), part);
    used_ += part;
    bytes.remove_prefix(part);
    if (used_ == kBlock) HandOver();
  }
}

void OutStream::Format(const Template& format, std::initializer_list<std::string_view> values) {
  constexpr std::string_view kDirective = "%s";
  std::size_t most = format.size() + kDirective.size() * format.directives();
  for (std::string_view value : values) most += 2 * value.size();
  char* to = ValuesApart() ? nullptr : Reserve(most);
  const std::string_view* value = values.begin();
  for (std::size_t i = 0; i <= format.directives(); ++i) {
    const std::string_view piece = format.Piece(i);
    if (to != nullptr) {
      to = std::copy(piece.begin(), piece.end(), to);
    } else {
      Append(piece);
    }
    if (i == format.directives()) break;
    if (value == values.end()) {  // a directive without a value stays as it stands
      if (to != nullptr) {
        to = std::copy(kDirective.begin(), kDirective.end(), to);
      } else {
        Append(kDirective);
      }
      continue;
    }
    const std::string_view bytes = *value++;
    if (to != nullptr) {
      to = CopyWithCrLf(to, bytes);
      continue;
    }
    if (ValuesApart()) HandOver();
    WriteAnyBytes(bytes);
    if (ValuesApart()) HandOver(/*data=*/true);
  }
  if (to != nullptr) Commit(to);
  if (Watched()) AfterWrite(/*line_end=*/true);
}

OutStream::Span OutStream::RoomAfter(char* to, std::size_t size) {
  Commit(to);
  char* room = Reserve(size);
  return {room, room == nullptr ? nullptr : block_ + kBlock};
}

OutStream::Span OutStream::Room::RecordPartByPart(OutStream& stream, char* to, const Template& format,
                                                  std::initializer_list<Value> values) {
  stream.Commit(to);
  {
    Room room(stream);
    const Value* value = values.begin();
    for (std::size_t piece = 0; piece < format.directives(); ++piece) {
      room.WriteLine(CrLfLines(format.Piece(piece)));  // a template's pieces are as the file gets them
      if (value == values.end()) {
        room.WriteLine(std::string_view("%s"));
      } else if (value->crlf) {
        room.WriteLine(CrLfLines(value++->bytes));
      } else {
        room.WriteLine(value++->bytes);
      }
    }
    room.WriteLine(CrLfLines(format.Piece(format.directives())));
  }
  return stream.Here();
}

// A file's block goes out in whole pages where the room asked for does not fit: the bytes of its last page,
// which they do not fill, go on at the start of the next block. So each write starts on a page of the file,
// as the block starts on a page of memory, and the kernel's copy runs aligned on both sides. A stream that a
// person watches hands over all it has.
char* OutStream::ReserveSlow(std::size_t size) {
  if (size > kBlock) return nullptr;
  const std::size_t whole = used_ / platform::kPage * platform::kPage;
  const std::size_t rest = used_ - whole;
  if (Watched() || whole == 0 || size > kBlock - rest) {
    HandOver();
    return block_;
  }
  // The block handed over is only read while it is written, and comes back to this thread only by a later
  // hand-over: its last bytes may be copied from it afterwards.
  const char* const filled = block_;
  used_ = whole;
  HandOver();
  if (status_.ok()) {
    std::memcpy(block_, filled + whole, rest);
    used_ = rest;
  }
  return block_ + used_;
}

void OutStream::WriteAnyBytes(std::string_view bytes) {
  if (2 * bytes.size() < kBlock - used_) {  // the usual write: room for it even if every byte were a line feed
    used_ = static_cast<std::size_t>(CopyWithCrLf(block_ + used_, bytes) - block_);
    return;
  }
  WithCrLf(bytes, [this](std::string_view run, bool line_feed) {
    Append(run);
    if (line_feed) Append("\r\n");
  });
}

void OutStream::HandOver(bool data) {
  if (used_ == 0) return;
  if (!status_.ok()) {
    used_ = 0;  // nothing more is written after a failure
    return;
  }
  if (mode_ == Mode::kBackground && writer_ == nullptr) {
    writer_ = BlockWriter::Start(sink_, own_block_, kBlock);
    if (writer_ == nullptr) mode_ = Mode::kBuffered;  // written in this thread instead
  }
  if (writer_ != nullptr) {
    block_ = writer_->Submit(used_, status_);
  } else {
    status_ = data ? sink_.WriteData(block_, used_) : sink_.Write(block_, used_);
  }
  used_ = 0;
  if (mode_ == Mode::kTerminal || mode_ == Mode::kConsole) handed_over_at_ = NowInMilliseconds();
}

void OutStream::AfterWrite(bool line_end) {
  if (mode_ == Mode::kImmediate || line_end) {
    HandOver();
    return;
  }
  // A person sees the run move, but millions of marks do not cost a write each.
  if (NowInMilliseconds() - handed_over_at_ >= 100) HandOver();
}

Status OutStream::Flush() {
  if (writer_ != nullptr) {
    if (used_ > 0 && status_.ok()) block_ = writer_->Submit(used_, status_);
    used_ = 0;
    status_.Update(writer_->Wait());
  } else if (mode_ == Mode::kBackground) {
    // An output that never filled a block is written here, without a thread.
    if (used_ > 0 && status_.ok()) status_ = sink_.Write(block_, used_);
    used_ = 0;
  } else {
    HandOver();
  }
  return status_;
}

}  // namespace frame
