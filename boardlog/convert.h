// The board-log converter: a capture log of the host's file-transfer board in, the board listing in the
// offline reader's log layout out, one message-like group of lines per file entry.
#pragma once

#include "frame/line_reader.h"
#include "frame/out_stream.h"

namespace boardlog {

// Reads the capture log to its end, writes the converted log to `output` and one "." to `console` for
// every entry line, before that entry's records.
void Convert(frame::LineReader& input, frame::OutStream& output, frame::OutStream& console);

}  // namespace boardlog
