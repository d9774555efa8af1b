// The upload-list converter: a *.PAD file in, one entry of the night-run macro's upload list per upload
// record out (board, file, comment and the record's text block).
#pragma once

#include "frame/line_reader.h"
#include "frame/out_stream.h"

namespace sendlist {

// Reads the *.PAD file to its end and writes the upload list to `output`. A record that the end of the
// input cuts short is completed with empty values, so that the list never holds half an entry.
void Convert(frame::LineReader& input, frame::OutStream& output);

}  // namespace sendlist
