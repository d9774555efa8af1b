// Writes a large, realistic input for one of the tools, the same bytes for the same seed:
//   generate log|up|pad MIB [SEED] > FILE
// Capture logs, *.UP and *.PAD files as the tools meet them: Shift-JIS text, escape sequences, CR LF, and
// now and then a line longer than 255 bytes, a lone CR or a zero byte where a line is copied whole.
// Compiled with a Shift-JIS execution character set, like the tools' texts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    "定番の圧縮解凍ツールです", "フロッピーを丸ごと複写します", "ＰＣ－９８用の将棋ソフト", "よくある質問と答え",
    "表示・操作を改良しました", "取扱説明書（全10章）", "ソフトの感想をお寄せください", "来週の集まりの件です",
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

// Heading groups of many entry lines with 3- and 4-byte sizes, description blocks and noise lines.
void CaptureLog(Writer& out, std::size_t size) {
  Random& random = out.random();
  while (out.written() < size) {
    out.Put("\x1B[0mコマンド (?:ヘルプ) > B");
    out.End();
    out.Put("\x1B[32m# ");
    out.Number(random.Below(100), 2);
    out.Put(" TOOLS       便利なツールの倉庫　");
    out.End();
    for (std::size_t entry = 1, entries = 20 + random.Below(180); entry <= entries; ++entry) {
      std::size_t kb = random.OneIn(3) ? 1000 + random.Below(9000) : 100 + random.Below(900);
      char line[64];
      int used = std::snprintf(line, sizeof line, "%03zu %-12.12s %zukB  06/30", entry,
                               kNames[random.Below(std::size(kNames))].data(), kb);
      out.Put(std::string_view(line, static_cast<std::size_t>(used)));
      // The comment starts at column 31, or 32 after a 4-byte size.
      out.Put(std::string_view("    ", (kb >= 1000 ? 32u : 31u) - static_cast<std::size_t>(used)));
      out.Phrase();
      out.End();
      if (random.OneIn(4)) {
        out.Put("-\t説明: ");
        out.Phrase();
        out.End();
        for (std::size_t i = random.Below(4); i > 0; --i) {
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

// A long mail-like text part, then a large download part of numbers, steps and board switches.
void UpFile(Writer& out, std::size_t size) {
  Random& random = out.random();
  while (out.written() < size / 2) {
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
      out.Put(std::string_view("xSSSSSSSS", 1 + random.Below(9)));
      out.Number(random.Below(9999));
    }
    out.End();
  }
  out.Put("SSQ");
  out.End();
}

// Records of every header kind with text blocks, and lines between records.
void PadFile(Writer& out, std::size_t size) {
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
    for (std::size_t i = random.Below(12); i > 0; --i) {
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s log|up|pad MIB [SEED]\n", argv[0]);
    return 2;
  }
  std::string_view kind = argv[1];
  std::size_t size = std::strtoull(argv[2], nullptr, 10) << 20;
  Writer out(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
  if (kind == "log") {
    CaptureLog(out, size);
  } else if (kind == "up") {
    UpFile(out, size);
  } else if (kind == "pad") {
    PadFile(out, size);
  } else {
    std::fprintf(stderr, "%s: no such kind: %s\n", argv[0], argv[1]);
    return 2;
  }
  out.Flush();
  return std::fflush(stdout) == 0 ? 0 : 1;
}
