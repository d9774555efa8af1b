/*
 * Checks the splitting, path and matching rules on literal byte strings. Marked builds names that
 * have no Shift-JIS form, and Shown flattens a word list into one string, so that a table row can
 * state the words and their wildcard flags together. Several rows use double-byte characters whose
 * second byte would mean something as ASCII, which is where a bytewise scan would go wrong.
 */
#include "frame/dos_words.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace frame::dos {
namespace {

using test_support::Escaped;

std::string Shown(const std::vector<Word>& words) {
  std::string shown;
  // The "*" after "]" marks a wildcard word; the brackets keep an empty word visible as "[]".
  for (const Word& word : words) shown += "[" + Escaped(word.text) + (word.wildcard ? "]*" : "]");
  return shown;
}

TEST(DosWordsTest, SplitsTheCommandTail) {
  struct Case {
    std::string tail, words;
  } cases[] = {
      {"", ""},
      {" \t ", ""},
      {"A.LOG  b.log\tC", "[A.LOG][b.log][C]"},
      {"\"two words\" 'x y'z `a b`", "[two words][x yz][a b]"},
      {"\"\"", "[]"},
      {"a^ b ^^ ^\"", "[a b][^][\"]"},
      {"^n^t^x", "[\\n\\tx]"},
      {"'^n' \"^n\" `^t`", "[^n][\\n][\\t]"},
      {"*.LOG A?.UP [ab].PAD", "[*.LOG]*[A?.UP]*[[ab].PAD]*"},
      {"\"*.LOG\" ^*.LOG", "[*.LOG][*.LOG]"},
      {"\x95\\ \x83\x22x", "[\\x95\\\\][\\x83\"x]"},  // a second byte is never a quote, blank or "^"
      {"\x82\x20 z", "[\\x82 ][z]"},
  };
  // Each row gets a fresh list, because SplitCommandTail appends and never clears.
  for (const Case& c : cases) {
    std::vector<Word> words;
    std::string error;
    EXPECT_TRUE(SplitCommandTail(c.tail, words, error)) << Escaped(c.tail) << ": " << error;
    EXPECT_EQ(Shown(words), c.words) << Escaped(c.tail);
  }
}

TEST(DosWordsTest, RefusesAnUnclosedQuoteAndAFinalCaret) {
  // The last two reach the final "^" by different paths, outside quotes and inside double quotes;
  // "a 'b" fails after a good first word.
  for (std::string tail : {"\"open", "a 'b", "`", "end^", "\"^"}) {
    std::vector<Word> words;
    std::string error;
    EXPECT_FALSE(SplitCommandTail(tail, words, error)) << tail;
    EXPECT_FALSE(error.empty());
  }
}

TEST(DosWordsTest, FileNamePart) {
  EXPECT_EQ(FileNamePart("c:\\logs\\net.log"), 8u);
  EXPECT_EQ(FileNamePart("c:net.log"), 2u);
  EXPECT_EQ(FileNamePart("LOGS/A*.LOG"), 5u);
  EXPECT_EQ(FileNamePart("a\\b/c:d\\NET.PAD"), 8u);
  EXPECT_EQ(FileNamePart("\x95\\.PAD"), 0u) << "a second byte 0x5C is no separator";
  // Bytes 0 and 1 are one character and byte 2 is a real separator, so the name starts at 3; the
  // later 5C belongs to the character before the dot.
  EXPECT_EQ(FileNamePart("\x95\\\\\x95\\.PAD"), 3u);
}

// The marked form of UTF-16 units (characters without a Shift-JIS form).
std::string Marked(std::u16string_view units) {
  std::string bytes;
  for (char16_t unit : units) AppendMarkedUnit(unit, bytes);
  return bytes;
}

TEST(DosWordsTest, MarkedUnitsAreWholeCharactersThatSortAfterShiftJis) {
  // The lowest and highest units bound the range that the three six-bit digits must carry.
  for (char16_t unit : {u'\0', u'\u00DC', u'\uD55C', u'\uFFFF'}) {
    char16_t back = 0;
    std::string bytes = Marked(std::u16string(1, unit));
    EXPECT_TRUE(ReadMarkedUnit(bytes, back));
    EXPECT_EQ(back, unit);
    EXPECT_EQ(CharacterSize(bytes + "x"), 4u);
  }
  EXPECT_EQ(CharacterSize(Marked(u"\U0001F600")), 8u) << "a surrogate pair is one character";
  // The second unit, 00DC, is outside the low-surrogate range DC00-DFFF, so the two do not pair.
  const char16_t lone[] = {0xD83D, 0x00DC};
  EXPECT_EQ(CharacterSize(Marked(std::u16string_view(lone, 2))), 4u) << "a lone high surrogate is one";
  // std::string compares bytes as unsigned, so the mark FF sorts after FC even where char is
  // signed.
  EXPECT_LT("\xFC\xFC", Marked(u"\u0001")) << "after the highest Shift-JIS bytes";
  EXPECT_LT(Marked(u"\u00DC"), Marked(u"\uD55C"));
  // No byte of a marked unit is a blank, a quote or a lead byte that would take the blank after it.
  std::vector<Word> words;
  std::string error;
  ASSERT_TRUE(SplitCommandTail(Marked(u"\u8181") + " \"" + Marked(u"\uD55C") + " x\"", words, error));
  // Ends the test on a wrong count, since words[1] is read next.
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[1].text, Marked(u"\uD55C") + " x");
}

// A letter as a second byte is the trap in the Shift-JIS rows: 41 and 61 would be equal if folded,
// and 41 would fall within "[a-z]". In the row for "[a-z\xA0-\xDF]" the bytes after the name's
// mark lie in the second range, but the character is four bytes long, and ranges take single-byte
// ones only.
TEST(DosWordsTest, MatchesByTheStartUpsRules) {
  struct Case {
    std::string pattern;
    std::string name;
    bool matches;
  } cases[] = {
      {"*.LOG", "NET.LOG", true},
      {"*.log", "NET.LOG", true},
      {"*.LOG", "A.B.LOG", false},
      {"*.*", "README", true},
      {"*", "README", false},
      {"*.", "README", true},
      {"N?T.LOG", "NET.LOG", true},
      {"NET?LOG", "NET.LOG", false},
      {"[m-o]*.LOG", "NET.LOG", true},
      {"[a-c]*.LOG", "NET.LOG", false},
      {"[XN]ET.*", "net.up", true},
      {"[.LOG", "[.LOG", true},
      {"A*.", "A", true},
      {"*.PAD", "X.PAD.BAK", false},
      {"*.UP", "NET.UP", true},
      // Shift-JIS: ア is 83 41, ヂ 83 61, 表 95 5C, ー 83 5B.
      {"\x83\x41*.PAD", "\x83\x61.PAD", false},
      {"\x83\x41*.PAD", "\x83\x41\x83\x43.pad", true},
      {"?.PAD", "\x95\x5C.PAD", true},
      {"??.PAD", "\x95\x5C.PAD", false},
      {"[\x83\x41x].*", "\x83\x41.LOG", true},
      {"[a-z].*", "\x83\x41.LOG", false},
      {"*\x83\x5B.LOG", "\x83\x41\x83\x5B.LOG", true},
      {"\x83[.LOG", "\x83\x5B.LOG", true},
      // Characters without a Shift-JIS form: 한 (D55C), an emoji (a surrogate pair).
      {"?.PAD", Marked(u"\uD55C") + ".PAD", true},
      {"??.PAD", Marked(u"\uD55C") + ".PAD", false},
      {"?.PAD", Marked(u"\U0001F600") + ".PAD", true},
      {"[a-z\xA0-\xDF].PAD", Marked(u"\uD55C") + ".PAD", false},
      {"[\xA0-\xDF].PAD", "\xB1.PAD", true},  // a half-width katakana is one byte, in a range
      {"*.PAD", Marked(u"\u00DC") + "X.PAD", true},
      {Marked(u"\u00DC") + "*.PAD", "U.PAD", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Matches(c.pattern, c.name), c.matches) << Escaped(c.pattern) << " " << Escaped(c.name);
  }
}

}  // namespace
}  // namespace frame::dos
