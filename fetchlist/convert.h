// The download-list maker: a *.UP file in; its text part copied to the text file, its download part (boards
// and the numbers of the wanted files) turned into the download list that the night-run macro reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/line_reader.h"
#include "frame/out_stream.h"
#include "frame/tool.h"

namespace fetchlist {

// Copies every line before the first board marker line to `text_file`. At that line, and only then, opens the
// download list by `download_list_name` through `opener`, which keeps it open for the caller to close; then
// writes the download part into it, up to the quit line or the end of the input. Lines after the quit line
// are not read. kSecondOutputNotOpened when the download list cannot be opened.
frame::Outcome Make(frame::LineReader& input, frame::OutStream& text_file, const std::string& download_list_name,
                    frame::OutputOpener& opener);

}  // namespace fetchlist
