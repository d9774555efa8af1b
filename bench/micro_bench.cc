// Micro-benchmarks of the hot paths on in-memory input: the line reader (line by line, and in runs of lines
// that need no change), the output stream (any bytes, and lines as the converters write them) and each
// converter, in input bytes per second. The repeated inputs below are predicted to the last branch; where
// BENCH_INPUTS names a folder of bench/generate's inputs (`generate KIND 32 1 > $BENCH_INPUTS/KIND` for the
// kinds log, up, pad, real-log, real-up, real-pad), each converter also runs over those, irregular as users'
// files are: the conversion's own time on one CPU, without the kernel's copies, which the floors measure.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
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

// An opener whose outputs keep nothing either (fetchlist's download list).
class NullOpener : public frame::OutputOpener {
 public:
  frame::OutStream* Open(const std::string&, frame::Status& status) override {
    status = frame::Status::Ok();
    return &stream_;
  }

 private:
  NullSink sink_;
  frame::OutStream stream_{sink_};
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

// One conversion of each tool in memory, its outputs kept nowhere.
struct InMemory {
  explicit InMemory(const std::string& input) : source(input), reader(source) {}
  frame::MemorySource source;
  frame::LineReader reader;
  NullSink sink;
  frame::OutStream output{sink};
};

void ConvertLog(const std::string& input) {
  InMemory run(input);
  NullSink console_sink;
  frame::OutStream console(console_sink);
  boardlog::Convert(run.reader, run.output, console);
  benchmark::DoNotOptimize(run.output.Flush());
}

void ConvertUp(const std::string& input) {
  InMemory run(input);
  NullOpener opener;
  fetchlist::Make(run.reader, run.output, "DOWN.APP", opener);
  benchmark::DoNotOptimize(run.output.Flush());
}

void ConvertPad(const std::string& input) {
  InMemory run(input);
  sendlist::Convert(run.reader, run.output);
  benchmark::DoNotOptimize(run.output.Flush());
}

void BM_BoardLog(benchmark::State& state) {
  for (auto _ : state) ConvertLog(CaptureLog());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * CaptureLog().size()));
}
BENCHMARK(BM_BoardLog);

void BM_FetchList(benchmark::State& state) {
  for (auto _ : state) ConvertUp(UpFile());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * UpFile().size()));
}
BENCHMARK(BM_FetchList);

void BM_SendList(benchmark::State& state) {
  for (auto _ : state) ConvertPad(PadFile());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PadFile().size()));
}
BENCHMARK(BM_SendList);

// The converters over bench/generate's inputs in BENCH_INPUTS, each in memory once read.
std::string ReadWhole(const std::string& name) {
  std::string bytes;
  if (std::FILE* file = std::fopen(name.c_str(), "rb")) {
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
    std::fclose(file);
  }
  return bytes;
}

void RegisterGenerated(const char* folder) {
  static const struct {
    const char* kind;
    void (*convert)(const std::string&);
  } kinds[] = {
      {"log", ConvertLog},    {"real-log", ConvertLog}, {"up", ConvertUp},
      {"real-up", ConvertUp}, {"pad", ConvertPad},      {"real-pad", ConvertPad},
  };
  for (const auto& kind : kinds) {
    auto* input = new std::string(ReadWhole(std::string(folder) + "/" + kind.kind));  // for the whole run
    if (input->empty()) continue;
    benchmark::RegisterBenchmark((std::string("BM_Generated/") + kind.kind).c_str(), [input, convert = kind.convert](
                                                                                         benchmark::State& state) {
      for (auto _ : state) convert(*input);
      state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input->size()));
    })->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* folder = std::getenv("BENCH_INPUTS")) RegisterGenerated(folder);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
