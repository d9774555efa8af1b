// Writes an input for one of the tools, the same bytes for the same seed:
//   generate KIND SIZE [SEED] > FILE
//   generate KIND SIZE SEED COUNT FOLDER     COUNT files FOLDER/F<n>.<LOG|UP|PAD>, each with a seed of its own
// SIZE is in MiB, or in KiB with a K after it. Capture logs, *.UP and *.PAD files as the tools meet them:
// Shift-JIS text, escape sequences, CR LF, and now and then a line longer than 255 bytes, a lone CR or a zero
// byte where a line is copied whole. KIND is one of
//   log, up, pad                the stress mix: the work of each tool at its densest that real files still
//                               show, with no output larger than it must be (a capture log of long groups
//                               with many description blocks, a *.UP that is 30 % download part of short
//                               lines, a *.PAD of records with text blocks)
//   real-log, real-up, real-pad the shape users' files have: groups, records and text blocks of a few lines
//                               each with menus between them, a *.UP of mail text whose download part is about
//                               1 % of it
// Compiled with a Shift-JIS execution character set, like the tools' texts.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // 0 to n - 1.
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
  bool OneIn(std::size_t n) { return Below(n) == 0; }

 private:
  std::uint64_t state_;
};

constexpr std::string_view kPhrases[] = {
    "定番の圧縮解凍ツールです", "フロッピーを丸ごと複写します", "ＰＣ－９８用の将棋ソフト",     "よくある質問と答え",
    "表示・操作を改良しました", "取扱説明書（全10章）",         "ソフトの感想をお寄せください", "来週の集まりの件です",
    "動作確認は MS-DOS 5.0 で", "100% 互換とのことです",
};
constexpr std::string_view kNames[] = {"LHA255.EXE", "FDDCOPY.LZH", "SHOGI98.LZH", "TETRA.LZH", "MANUAL.DOC",
                                       "FAQ.TXT",    "EDITOR.LZH",  "GAME.LZH",    "FONT.LZH",  "PIC.MAG"};

class Writer {
 public:
  explicit Writer(std::uint64_t seed) : random_(seed) {}

  Random& random() { return random_; }
  std::size_t written() const { return written_; }

  void Put(std::string_view bytes) {
    if (used_ + bytes.size() > sizeof buffer_) Flush();
    std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    written_ += bytes.size();
  }
  void Number(std::size_t value, int width = 0) {
    char digits[32];
    int size = std::snprintf(digits, sizeof digits, "%0*zu", width, value);
    Put(std::string_view(digits, static_cast<std::size_t>(size)));
  }
  void Phrase() { Put(kPhrases[random_.Below(std::size(kPhrases))]); }
  void Name() { Put(kNames[random_.Below(std::size(kNames))]); }
  // A line end: CR LF, now and then a lone CR inside the line first.
  void End() { Put(random_.OneIn(500) ? "\r\r\n" : "\r\n"); }
  // A line of more than 255 bytes, now and then.
  void MaybeLongLine() {
    if (!random_.OneIn(400)) return;
    for (int i = 0; i < 25; ++i) Phrase();
    End();
  }
  void Flush() {
    std::fwrite(buffer_, 1, used_, stdout);
    used_ = 0;
  }

 private:
  Random random_;
  char buffer_[1 << 16];
  std::size_t used_ = 0;
  std::size_t written_ = 0;
};

// How dense a capture log's work is.
struct LogShape {
  std::size_t min_entries, more_entries;  // entries per group: min_entries + 0 .. more_entries - 1
  std::size_t block_one_in;               // an entry has a description block one time in this many
  std::size_t min_block, more_block;      // lines of a block after its first
  std::size_t menu_lines;                 // noise lines between groups
};
constexpr LogShape kStressLog = {20, 180, 2, 2, 5, 0};
constexpr LogShape kRealLog = {1, 4, 2, 0, 3, 4};

// Heading groups of entry lines with 3- and 4-byte sizes, description blocks and noise lines.
void CaptureLog(Writer& out, std::size_t size, const LogShape& shape) {
  Random& random = out.random();
  while (out.written() < size) {
    for (std::size_t i = 0; i < shape.menu_lines; ++i) {
      out.Put("\x1B[33mメインメニュー\x1B[0m  B)ボード  M)メール  G)さようなら  ");
      out.Phrase();
      out.End();
    }
    out.Put("\x1B[0mコマンド (?:ヘルプ) > B");
    out.End();
    out.Put("\x1B[32m# ");
    out.Number(random.Below(100), 2);
    out.Put(" TOOLS       便利なツールの倉庫　");
    out.End();
    for (std::size_t entry = 1, entries = shape.min_entries + random.Below(shape.more_entries); entry <= entries;
         ++entry) {
      std::size_t kb = random.OneIn(3) ? 1000 + random.Below(9000) : 100 + random.Below(900);
      char line[64];
      int used = std::snprintf(line, sizeof line, "%03zu %-12.12s %zukB  06/30", entry,
                               kNames[random.Below(std::size(kNames))].data(), kb);
      out.Put(std::string_view(line, static_cast<std::size_t>(used)));
      // The comment starts at column 31, or 32 after a 4-byte size.
      out.Put(std::string_view("    ", (kb >= 1000 ? 32u : 31u) - static_cast<std::size_t>(used)));
      out.Phrase();
      out.End();
      if (random.OneIn(shape.block_one_in)) {
        out.Put("-\t説明: ");
        out.Phrase();
        out.End();
        for (std::size_t i = shape.min_block + random.Below(shape.more_block); i > 0; --i) {
          out.Put("  ");
          out.Phrase();
          if (random.OneIn(200)) out.Put(std::string_view("\0zero", 5));
          out.End();
        }
        out.MaybeLongLine();
        out.Put("-\t");
        out.End();
      }
    }
    out.End();
    out.Put("次のボードへ進みます... (Y/N) > Y");
    out.End();
  }
}

// Mail-like text, then a download part of `download` bytes (or a little more): short lines of about 2.4
// steps and a one-digit number each, as a list of wanted files is written, a board switch every ~20 lines.
void UpFile(Writer& out, std::size_t size, std::size_t download) {
  Random& random = out.random();
  while (out.written() + download < size) {
    out.Put("#TO 全員");
    out.End();
    for (std::size_t i = 3 + random.Below(10); i > 0; --i) {
      out.Phrase();
      out.Put("。");
      out.Phrase();
      if (random.OneIn(300)) out.Put(std::string_view("\0", 1));
      out.End();
    }
    out.MaybeLongLine();
    out.End();
  }
  out.Put("\\101");
  out.End();
  out.Number(random.Below(50));
  out.End();
  while (out.written() < size) {
    if (random.OneIn(20)) {
      out.Put("S\\1");
      out.Number(random.Below(100), 2);
      out.End();
      out.Number(random.Below(500));
    } else {
      std::size_t steps = random.Below(5) + (random.Below(5) < 2 ? 1 : 0);
      out.Put(std::string_view("xSSSSS", 1 + steps));
      out.Number(random.Below(10));
    }
    out.End();
  }
  out.Put("SSQ");
  out.End();
}

// Records of every header kind with text blocks of 0 .. max_block - 1 lines, and lines between records.
void PadFile(Writer& out, std::size_t size, std::size_t max_block) {
  Random& random = out.random();
  constexpr std::string_view kHeaders[] = {"*U", "*UF", "*UM", "*U"};
  while (out.written() < size) {
    std::string_view header = kHeaders[random.Below(std::size(kHeaders))];
    out.Put(header);
    out.End();
    out.Put("#");
    out.Number(random.Below(100), 2);
    out.Put(" 転送ボード");
    out.End();
    out.Put("ゆきだるまネット");
    out.End();
    if (header == "*UF") {
      out.Put("パスワード付き");
      out.End();
    }
    out.Put("C:\\UPLOAD\\");
    out.Name();
    out.End();
    out.Phrase();
    out.End();
    for (std::size_t i = random.Below(max_block); i > 0; --i) {
      out.Phrase();
      if (random.OneIn(300)) out.Put(std::string_view("\0", 1));
      out.End();
    }
    out.MaybeLongLine();
    out.Put(".");
    out.End();
    if (random.OneIn(3)) {
      out.Put("# 次の送信");
      out.End();
    }
  }
}

// Writes one input of `size` bytes of the kind named; false for no such kind.
bool Generate(std::string_view kind, std::size_t size, Writer& out) {
  if (kind == "log") {
    CaptureLog(out, size, kStressLog);
  } else if (kind == "real-log") {
    CaptureLog(out, size, kRealLog);
  } else if (kind == "up") {
    UpFile(out, size, size * 3 / 10);
  } else if (kind == "real-up") {
    UpFile(out, size, size / 100);
  } else if (kind == "pad") {
    PadFile(out, size, 12);
  } else if (kind == "real-pad") {
    PadFile(out, size, 3);
  } else {
    return false;
  }
  out.Flush();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: %s KIND SIZE [SEED [COUNT FOLDER]]\n", argv[0]);
    return 2;
  }
  std::string_view kind = argv[1];
  char* unit = nullptr;
  std::size_t size = std::strtoull(argv[2], &unit, 10) << (*unit == 'K' ? 10 : 20);
  std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  if (argc < 6) {
    Writer out(seed);
    if (!Generate(kind, size, out)) {
      std::fprintf(stderr, "%s: no such kind: %s\n", argv[0], argv[1]);
      return 2;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::string_view extension = kind.substr(kind.find('-') + 1);
  std::string upper = extension == "log" ? "LOG" : extension == "up" ? "UP" : "PAD";
  for (std::size_t i = 0, count = std::strtoull(argv[4], nullptr, 10); i < count; ++i) {
    std::string name = std::string(argv[5]) + "/F" + std::to_string(10000 + i) + "." + upper;
    if (std::freopen(name.c_str(), "wb", stdout) == nullptr) {
      std::fprintf(stderr, "%s: %s: %s\n", argv[0], name.c_str(), std::strerror(errno));
      return 1;
    }
    auto out = std::make_unique<Writer>(seed + i);
    if (!Generate(kind, size, *out)) {
      std::fprintf(stderr, "%s: no such kind: %s\n", argv[0], argv[1]);
      return 2;
    }
    if (std::fflush(stdout) != 0) return 1;
  }
  return 0;
}
