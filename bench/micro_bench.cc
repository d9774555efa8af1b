// Micro-benchmarks of the hot paths on in-memory input: the line reader (line by line, and in runs of lines
// that need no change), the output stream (any bytes, and lines as the converters write them) and each
// converter, in input bytes per second.
#include <benchmark/benchmark.h>

#include <string>

#include "boardlog/convert.h"
#include "fetchlist/convert.h"
#include "frame/test_doubles.h"
#include "sendlist/convert.h"

namespace {

// A sink that keeps nothing, so that only the stream's own work is measured.
class NullSink : public frame::ByteSink {
 public:
  frame::Status Write(const char*, std::size_t) override { return frame::Status::Ok(); }
};

std::string Repeated(std::string_view text, std::size_t size) {
  std::string bytes;
  while (bytes.size() < size) bytes += text;
  return bytes;
}

constexpr std::size_t kInputSize = 8 << 20;

const std::string& CaptureLog() {
  static const std::string bytes = Repeated(
      "\x1B[32m# 01 TOOLS       Tools and utilities \r\n" +
          Repeated("001 TOOLS.LZH    123kB  06/30  A fine tool for the PC\r\n-\tDescribed\r\n  inside\r\n-\t\r\n",
                   4000) +
          "\r\nnoise line\r\n",
      kInputSize);
  return bytes;
}

const std::string& UpFile() {
  static const std::string bytes = Repeated("A line of the mail text, of a usual length.\r\n", kInputSize / 2) +
                                   "\\101\r\n12\r\n" + Repeated("xSSS20\r\nS\\105\r\n7\r\n", kInputSize / 2) +
                                   "SSQ\r\n";
  return bytes;
}

const std::string& PadFile() {
  static const std::string bytes = Repeated(
      "*U\r\n#02\r\np\r\nC:\\UP\\A.LZH\r\nA comment\r\n" + Repeated("A line of the text block.\r\n", 10) + ".\r\n",
      kInputSize);
  return bytes;
}

void BM_LineReader(benchmark::State& state) {
  const std::string& input = CaptureLog();
  for (auto _ : state) {
    frame::MemorySource source(input);
    frame::LineReader reader(source);
    std::string_view line;
    std::size_t lines = 0;
    while (reader.Next(line)) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_LineReader);

// The upload file as sendlist passes over the lines between records: runs of lines that need no change,
// each ending at a record's header, and Next for the lines between.
void BM_LineReaderRuns(benchmark::State& state) {
  const std::string& input = PadFile();
  for (auto _ : state) {
    frame::MemorySource source(input);
    frame::LineReader reader(source);
    std::string_view line;
    std::size_t bytes = 0;
    do {
      bytes += reader.NextCrLfLines('*').size();
    } while (reader.Next(line));
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_LineReaderRuns);

void BM_OutStream(benchmark::State& state) {
  const std::string line = "A line of a usual length, written with its line feed.\n";
  for (auto _ : state) {
    NullSink sink;
    frame::OutStream out(sink);
    for (std::size_t written = 0; written < kInputSize; written += line.size()) out.Write(line);
    benchmark::DoNotOptimize(out.Flush());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInputSize));
}
BENCHMARK(BM_OutStream);

// The same lines as a converter writes them: a line feed can be their last byte only.
void BM_OutStreamLines(benchmark::State& state) {
  const std::string line = "A line of a usual length, written with its line feed.\n";
  for (auto _ : state) {
    NullSink sink;
    frame::OutStream out(sink);
    for (std::size_t written = 0; written < kInputSize; written += line.size()) out.WriteLine(line);
    benchmark::DoNotOptimize(out.Flush());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInputSize));
}
BENCHMARK(BM_OutStreamLines);

void BM_BoardLog(benchmark::State& state) {
  const std::string& input = CaptureLog();
  for (auto _ : state) {
    frame::MemorySource source(input);
    frame::LineReader reader(source);
    NullSink sink, console_sink;
    frame::OutStream output(sink), console(console_sink);
    boardlog::Convert(reader, output, console);
    benchmark::DoNotOptimize(output.Flush());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_BoardLog);

void BM_FetchList(benchmark::State& state) {
  const std::string& input = UpFile();
  for (auto _ : state) {
    frame::MemorySource source(input);
    frame::LineReader reader(source);
    NullSink sink;
    frame::OutStream text_file(sink);
    frame::MemoryOpener opener;
    fetchlist::Make(reader, text_file, "DOWN.APP", opener);
    benchmark::DoNotOptimize(text_file.Flush());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_FetchList);

void BM_SendList(benchmark::State& state) {
  const std::string& input = PadFile();
  for (auto _ : state) {
    frame::MemorySource source(input);
    frame::LineReader reader(source);
    NullSink sink;
    frame::OutStream output(sink);
    sendlist::Convert(reader, output);
    benchmark::DoNotOptimize(output.Flush());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_SendList);

}  // namespace

BENCHMARK_MAIN();
