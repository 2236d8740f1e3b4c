/*
 * Checks the request reader, log_excerpt and the reply against fixed examples, and the reader
 * against random input. One table gives, for each block, the request read or the exact problem
 * text. It covers terminators, invalid UTF-8, control characters, relative paths and the length
 * limits. Another table checks where log_excerpt cuts. A timing test compares refusal costs across
 * identifier sizes, and a fuzz test mutates a corpus of blocks and checks that every reading is a
 * request that survives a round trip or a one-line problem.
 */
#include "plugins/scanner/scan_protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <random>

namespace movena::plugins::scanner {
namespace {

// Taking a string_view keeps embedded zero bytes, where a C string would end; the rows build their
// blocks from ""sv literals for this reason.
juce::MemoryBlock bytes(std::string_view text) {
  return {text.data(), text.size()};
}

// A path of `length` bytes: "/" and then letters.
std::string long_path(std::size_t length) {
  return "/" + std::string(length - 1, 'a');
}

juce::MemoryBlock request_block(std::string_view format_name, const std::string &identifier) {
  return bytes(std::string(format_name) + '\0' + identifier + '\0');
}

// What a refusal or log line shows of a text longer than its prefix.
juce::String shown_prefix(const std::string &text) {
  return juce::String(text.substr(0, logged_prefix_bytes)) + "... (" +
         juce::String((juce::uint64)text.size()) + " bytes)";
}

struct ReadingRow {
  const char *label;
  juce::MemoryBlock block;
  std::optional<ScanRequest> request; // nothing: refused with this problem
  juce::String problem;
};

void PrintTo(const ReadingRow &row, std::ostream *out) {
  *out << row.label;
}

class ScanRequestReader : public ::testing::TestWithParam<ReadingRow> {};

// Both fields are compared, so an accepted row must also produce an empty problem.
TEST_P(ScanRequestReader, ReadsOrRefusesTheBlock) {
  const auto &row = GetParam();
  const auto reading = read_scan_request(row.block);
  EXPECT_EQ(reading.request, row.request);
  EXPECT_EQ(reading.problem, row.problem);
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    Blocks, ScanRequestReader,
    ::testing::Values(
        ReadingRow{
            "TwoTerminatedStrings", bytes("CLAP\0/p/x.clap\0"sv), ScanRequest{"CLAP", "/p/x.clap"}},
        ReadingRow{
            "IdentifierRunsToTheEnd", bytes("CLAP\0/p/x.clap"sv), ScanRequest{"CLAP", "/p/x.clap"}},
        ReadingRow{
            "BytesAfterTheSecondZeroIgnored", bytes("CLAP\0/p/x.clap\0\xff\n\0z"sv),
            ScanRequest{"CLAP", "/p/x.clap"}},
        ReadingRow{
            "Lv2TakesAUri", bytes("LV2\0urn:zamaudio:ZamComp\0"sv),
            ScanRequest{"LV2", "urn:zamaudio:ZamComp"}},
        ReadingRow{
            "HomeRelativePath", bytes("VST3\0~/x.vst3\0"sv), ScanRequest{"VST3", "~/x.vst3"}},
        ReadingRow{
            "NonAsciiPath", bytes("CLAP\0/h/\xc3\xa9.clap\0"sv),
            ScanRequest{"CLAP", juce::String::fromUTF8("/h/\xc3\xa9.clap")}},
        ReadingRow{
            "UnknownFormatIsReadForTheScannerToAnswer", bytes("VST\0/x\0"sv),
            ScanRequest{"VST", "/x"}},
        ReadingRow{"EmptyBlock", {}, std::nullopt, "no zero byte after the format name"},
        ReadingRow{
            "NoZeroByte", bytes("CLAP/p/x.clap"sv), std::nullopt,
            "no zero byte after the format name"},
        ReadingRow{"OnlyTheFormatName", bytes("CLAP\0"sv), std::nullopt, "empty identifier"},
        ReadingRow{
            "EmptyIdentifier", bytes("CLAP\0\0/p/x.clap\0"sv), std::nullopt, "empty identifier"},
        ReadingRow{
            "RelativePath", bytes("LADSPA\0lib/amp.so\0"sv), std::nullopt,
            "not an absolute path: lib/amp.so"},
        ReadingRow{
            "LoneContinuationByte", bytes("CLAP\0/\x80.clap\0"sv), std::nullopt,
            "the identifier is not valid UTF-8: /\\x80.clap"},
        ReadingRow{
            "OverlongSlash",
            bytes("CLAP\0\xc0\xaf"
                  "x.clap\0"sv),
            std::nullopt, "the identifier is not valid UTF-8: \\xc0\\xafx.clap"},
        ReadingRow{
            "Surrogate", bytes("CLAP\0/\xed\xa0\x80\0"sv), std::nullopt,
            "the identifier is not valid UTF-8: /\\xed\\xa0\\x80"},
        ReadingRow{
            "AboveTheLastCodePoint", bytes("CLAP\0/\xf4\x90\x80\x80\0"sv), std::nullopt,
            "the identifier is not valid UTF-8: /\\xf4\\x90\\x80\\x80"},
        ReadingRow{
            "TruncatedSequence", bytes("CLAP\0/\xe2\x82"sv), std::nullopt,
            "the identifier is not valid UTF-8: /\\xe2\\x82"},
        ReadingRow{
            "InvalidFormatName", bytes("CL\xff\0/p/x.clap\0"sv), std::nullopt,
            "the format name is not valid UTF-8: CL\\xff"},
        ReadingRow{
            "LineBreaksInIdentifier", bytes("CLAP\0/x\r\nFound 1\0"sv), std::nullopt,
            "control character in the identifier: /x\\r\\nFound 1"},
        ReadingRow{
            "TabAndDelete", bytes("CLAP\0/x\t\x7f\0"sv), std::nullopt,
            "control character in the identifier: /x\\x09\\x7f"},
        ReadingRow{
            "LineBreakInFormatName", bytes("CL\nAP\0/p/x.clap\0"sv), std::nullopt,
            "control character in the format name: CL\\nAP"},
        ReadingRow{
            "LongestIdentifier", request_block("CLAP", long_path(longest_identifier_bytes)),
            ScanRequest{"CLAP", long_path(longest_identifier_bytes)}},
        ReadingRow{
            "IdentifierOneByteTooLong",
            request_block("CLAP", long_path(longest_identifier_bytes + 1)), std::nullopt,
            "the identifier is longer than 65536 bytes: " +
                shown_prefix(long_path(longest_identifier_bytes + 1))},
        ReadingRow{
            "LongInvalidIdentifierShowsItsPrefix", request_block("CLAP", long_path(4096) + "\xff"),
            std::nullopt, "the identifier is not valid UTF-8: " + shown_prefix(long_path(4097))},
        ReadingRow{
            "LongRelativePathShowsItsPrefix", request_block("VST3", std::string(2000, 'a')),
            std::nullopt, "not an absolute path: " + shown_prefix(std::string(2000, 'a'))},
        ReadingRow{
            "PrefixOfEscapesStopsAtItsLength", request_block("CLAP", std::string(1025, '\t')),
            std::nullopt,
            "control character in the identifier: " + juce::String::repeatedString("\\x09", 1024) +
                "... (1025 bytes)"}),
    [](const auto &info) { return std::string(info.param.label); });

struct ExcerptRow {
  const char *label;
  juce::String text;
  juce::String excerpt;
};

void PrintTo(const ExcerptRow &row, std::ostream *out) {
  *out << row.label;
}

class LogExcerpt : public ::testing::TestWithParam<ExcerptRow> {};

TEST_P(LogExcerpt, KeepsWholeCharactersUpToThePrefixLength) {
  EXPECT_EQ(log_excerpt(GetParam().text), GetParam().excerpt);
}

// Exactly logged_prefix_bytes of ASCII, the longest text that is shown whole.
const juce::String longest_shown(std::string(logged_prefix_bytes, 'a'));
const auto e_acute = juce::String::fromUTF8("\xc3\xa9");

// In the two-byte character rows, a character ending one byte past the prefix is dropped, leaving
// 1023 bytes. A character ending exactly at byte 1024 is kept, and only the trailing b is cut.
INSTANTIATE_TEST_SUITE_P(
    Texts, LogExcerpt,
    ::testing::Values(
        ExcerptRow{"Short", "/usr/lib/clap/ZamComp.clap", "/usr/lib/clap/ZamComp.clap"},
        ExcerptRow{"AsLongAsThePrefix", longest_shown, longest_shown},
        ExcerptRow{"OneByteLonger", longest_shown + "b", longest_shown + "... (1025 bytes)"},
        ExcerptRow{
            "CharacterAcrossTheEnd", longest_shown.dropLastCharacters(1) + e_acute,
            longest_shown.dropLastCharacters(1) + "... (1025 bytes)"},
        ExcerptRow{
            "CharacterEndingAtTheEnd", longest_shown.dropLastCharacters(2) + e_acute + "b",
            longest_shown.dropLastCharacters(2) + e_acute + "... (1025 bytes)"}),
    [](const auto &info) { return std::string(info.param.label); });

// The least time of `rounds` refusals of each block, the blocks taking turns.
std::vector<std::chrono::nanoseconds>
least_refusal_times(const std::vector<juce::MemoryBlock> &blocks, int rounds) {
  // Starts at the largest duration so the first measurement always replaces it.
  std::vector<std::chrono::nanoseconds> least(blocks.size(), std::chrono::nanoseconds::max());
  // Taking the least of all rounds filters out delays from other work on the machine. Alternating
  // the blocks spreads slow periods over every size instead of one.
  for (int round = 0; round < rounds; ++round)
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      const auto reading = read_scan_request(blocks[i]);
      least[i] = std::min(least[i], std::chrono::steady_clock::now() - start);
      EXPECT_FALSE(reading.request);
    }
  return least;
}

// Refusing an identifier that ends in an invalid byte costs time in proportion to its length: four
// times the length at most about four times the time (an escape that copies the text per byte
// makes it sixteen), and an identifier longer than any path is refused before it is read.
TEST(ScanRequestRefusal, CostGrowsNoFasterThanTheIdentifier) {
  // Identifiers of 16, 64 and 256 KiB, each a path ending in one invalid byte. The first two reach
  // the UTF-8 scan, whose cost grows with length. 256 KiB is over longest_identifier_bytes and is
  // refused by the length check without a scan.
  std::vector<juce::MemoryBlock> blocks;
  for (const std::size_t kib : {16, 64, 256})
    blocks.push_back(request_block("CLAP", long_path(kib * 1024 - 1) + "\xff"));

  const auto least = least_refusal_times(blocks, 30);
  const auto ratio = [&](std::size_t i) { return (double)least[i].count() / least[0].count(); };
  // Linear cost gives about 4 here. For 256 KiB, sixteen times the length, the bound of 8 holds
  // only because that identifier is refused before the UTF-8 scan.
  EXPECT_LT(ratio(1), 8.0) << "64 KiB against 16 KiB";
  EXPECT_LT(ratio(2), 8.0) << "256 KiB against 16 KiB";
  std::cout << "least refusal times (ns): " << least[0].count() << ", " << least[1].count() << ", "
            << least[2].count() << "\n";
}

TEST(ScanRequestBlock, RoundTripsThroughTheReader) {
  const ScanRequest request{"CLAP", juce::String::fromUTF8("/h/\xc3\xa9/x.clap")};
  const auto block = make_scan_request_block(request);
  // Checks the exact bytes: each string is UTF-8 followed by one zero byte.
  EXPECT_EQ(block, bytes("CLAP\0/h/\xc3\xa9/x.clap\0"sv));
  EXPECT_EQ(read_scan_request(block).request, request);
}

// Whatever the bytes, the reader either gives a request that survives a round trip and holds no
// control character, or a one-line problem.
void check_reader_invariants(const juce::MemoryBlock &block) {
  const auto reading = read_scan_request(block);
  // Rejects every character below 0x20 and also 0x7f, the same set that is_control refuses.
  const auto one_line = [](const juce::String &text) {
    for (auto c = text.getCharPointer(); !c.isEmpty(); ++c)
      if (*c < 0x20 || *c == 0x7f)
        return false;
    return true;
  };

  if (!reading.request) {
    ASSERT_TRUE(reading.problem.isNotEmpty());
    ASSERT_TRUE(one_line(reading.problem)) << reading.problem;
    return;
  }
  ASSERT_TRUE(reading.problem.isEmpty());
  ASSERT_TRUE(reading.request->identifier.isNotEmpty());
  ASSERT_TRUE(one_line(reading.request->format_name) && one_line(reading.request->identifier));
  // Encoding an accepted request and reading it again must give back the same request.
  ASSERT_EQ(read_scan_request(make_scan_request_block(*reading.request)).request, reading.request);
}

std::vector<juce::MemoryBlock> corpus() {
  std::vector<juce::MemoryBlock> blocks;
  // Not recursive: only files directly inside the corpus folder become seeds.
  for (const auto &entry :
       juce::RangedDirectoryIterator(juce::File(MOVENA_REQUEST_CORPUS), false, "*")) {
    juce::MemoryBlock block;
    entry.getFile().loadFileAsData(block);
    blocks.push_back(block);
  }
  return blocks;
}

// Mutates one byte, inserts or removes bytes, or splices two corpus entries.
juce::MemoryBlock mutate(const std::vector<juce::MemoryBlock> &seeds, std::mt19937 &random) {
  // A uniform index in [0, n-1]; n must be at least 1. This holds for seeds.size() after the size
  // assertion, for each size + 1, and for the guarded pick(size) calls.
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  auto block = seeds[pick(seeds.size())];
  const auto byte = [&] { return (char)pick(256); };

  // Makes one to four edits, each picking one of the four kinds.
  for (auto edits = pick(4) + 1; edits > 0; --edits) {
    const auto size = block.getSize();
    switch (pick(4)) {
    case 0:
      if (size > 0)
        block[pick(size)] = byte();
      break;
    case 1: {
      const char b = byte();
      block.insert(&b, 1, pick(size + 1));
      break;
    }
    case 2:
      if (size > 0)
        block.removeSection(pick(size), pick(4) + 1);
      break;
    // Splice: keeps a random-length prefix of the block and appends another seed from a random cut
    // point to its end. Either part may be empty.
    default: {
      const auto &other = seeds[pick(seeds.size())];
      const auto cut = pick(other.getSize() + 1);
      block.setSize(pick(size + 1));
      block.append(static_cast<const char *>(other.getData()) + cut, other.getSize() - cut);
    }
    }
  }
  return block;
}

TEST(ScanRequestReaderFuzz, CorpusAndMutationsKeepTheInvariants) {
  const auto seeds = corpus();
  // A missing or emptied corpus folder fails here instead of fuzzing nothing.
  ASSERT_GE(seeds.size(), 8u);
  for (const auto &seed : seeds)
    check_reader_invariants(seed);

  // A fixed seed makes every run mutate the same sequence of blocks, so any failure repeats.
  std::mt19937 random{20261216};
  for (int i = 0; i < 50000; ++i) {
    const auto block = mutate(seeds, random);
    check_reader_invariants(block);
    // An ASSERT inside check_reader_invariants returns only from that helper. This check stops the
    // loop and prints the failing block in hex.
    if (::testing::Test::HasFatalFailure())
      FAIL() << "block: " << juce::String::toHexString(block.getData(), (int)block.getSize());
  }
}

TEST(ScanReply, IsAListWithOnePluginElementPerDescriptionInOrderAndNoTerminator) {
  juce::OwnedArray<juce::PluginDescription> descriptions;
  for (const auto *name : {"First", "Second"}) {
    auto *description = descriptions.add(new juce::PluginDescription());
    description->name = name;
    description->pluginFormatName = "CLAP";
    description->fileOrIdentifier = "/p/x.clap";
  }

  const auto reply = make_scan_reply(descriptions);
  ASSERT_GT(reply.getSize(), 0u);
  // A last byte other than zero shows that the reply carries no terminator.
  EXPECT_NE(reply[reply.getSize() - 1], 0);

  // Parses the reply back to check the LIST element, one PLUGIN child per description in order,
  // and each child's name and file attributes.
  const auto xml = juce::parseXML(reply.toString());
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(xml->getTagName(), "LIST");
  ASSERT_EQ(xml->getNumChildElements(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(xml->getChildElement(i)->getTagName(), "PLUGIN");
    EXPECT_EQ(xml->getChildElement(i)->getStringAttribute("name"), descriptions[i]->name);
    EXPECT_EQ(xml->getChildElement(i)->getStringAttribute("file"), "/p/x.clap");
  }
}

} // namespace
} // namespace movena::plugins::scanner
