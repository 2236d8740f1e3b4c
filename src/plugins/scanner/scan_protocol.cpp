/*
 * Encodes and decodes the scanner's request blocks, and encodes its replies.
 * make_scan_request_block writes a request as two zero-terminated strings. read_scan_request
 * splits a received block at its zero bytes and bounds the identifier's length. It then checks
 * both strings with is_valid_utf8 and the control-character test, and only after that converts
 * them to juce::String and checks the identifier's form. Every problem text it returns shows its
 * bytes through escaped or log_excerpt, so a refusal is one bounded line. make_scan_reply
 * serialises plug-in descriptions as one XML list.
 */
#include "plugins/scanner/scan_protocol.h"

#include <cstdint>
#include <span>

namespace movena::plugins::scanner {

namespace {

using Bytes = std::span<const std::uint8_t>;

bool is_continuation(std::uint8_t byte) {
  // True for 10xxxxxx, the only form that the second, third or fourth byte of a sequence may take.
  return (byte & 0xC0) == 0x80;
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(Bytes bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = bytes[i];
    std::size_t length = 0;
    std::uint32_t code_point = 0;
    std::uint32_t smallest = 0;

    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The lead byte's top bits give the sequence length, and its remaining bits start the code
    // point. smallest is the least value that needs this many bytes. Lead bytes 0x80 to 0xBF (a
    // stray continuation) and 0xF8 and above fall to the else and fail.
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code_point = lead & 0x1Fu;
      smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code_point = lead & 0x0Fu;
      smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code_point = lead & 0x07u;
      smallest = 0x10000;
    } else
      return false;

    // A sequence cut off by the end of the field, such as "/\xe2\x82", fails here before any byte
    // past the end is read.
    if (bytes.size() - i < length)
      return false;

    for (std::size_t k = 1; k < length; ++k) {
      if (!is_continuation(bytes[i + k]))
        return false;
      code_point = (code_point << 6) | (bytes[i + k] & 0x3Fu);
    }

    // Overlong: C0 AF decodes to 0x2F, which is below 0x80. Surrogate: ED A0 80 decodes to 0xD800.
    // Too high: F4 90 80 80 decodes to 0x110000.
    if (code_point < smallest || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF))
      return false;

    i += length;
  }
  return true;
}

bool is_control(std::uint8_t byte) {
  return byte < 0x20 || byte == 0x7F;
}

juce::String truncation_note(std::size_t bytes) {
  return "... (" + juce::String((juce::uint64)bytes) + " bytes)";
}

// The first logged_prefix_bytes of the bytes with every control character and every non-ASCII byte
// written as an escape, so a log line stays one short line.
juce::String escaped(Bytes bytes) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  std::string text;
  const auto shown = bytes.first(std::min(bytes.size(), logged_prefix_bytes));
  // Each byte produces at most four output characters, as a \xNN escape.
  text.reserve(shown.size() * 4);
  for (const auto byte : shown) {
    if (byte == '\n')
      text += "\\n";
    else if (byte == '\r')
      text += "\\r";
    else if (is_control(byte) || byte >= 0x80)
      text += {'\\', 'x', hex_digits[byte >> 4], hex_digits[byte & 0xF]};
    else
      text += (char)byte;
  }
  juce::String result{text};
  // The note gives the whole length, not the shown length, e.g. "... (1025 bytes)" after 1024
  // shown bytes.
  if (shown.size() < bytes.size())
    result << truncation_note(bytes.size());
  return result;
}

// Why one field cannot be used, or an empty text.
juce::String field_problem(const char *field, Bytes bytes) {
  // The UTF-8 test runs first, so a field with both problems is reported as invalid UTF-8. Both
  // messages show the field through escaped, never raw.
  if (!is_valid_utf8(bytes))
    return juce::String("the ") + field + " is not valid UTF-8: " + escaped(bytes);

  for (const auto byte : bytes)
    if (is_control(byte))
      return juce::String("control character in the ") + field + ": " + escaped(bytes);

  return {};
}

juce::String to_string(Bytes bytes) {
  return juce::String::fromUTF8(reinterpret_cast<const char *>(bytes.data()), (int)bytes.size());
}

// LV2 plug-ins are named by URI; every other format is given a plug-in file.
bool takes_file_paths(const juce::String &format_name) {
  return format_name != "LV2";
}

ScanRequestReading refused(juce::String problem) {
  return {std::nullopt, std::move(problem)};
}

} // namespace

juce::MemoryBlock make_scan_request_block(const ScanRequest &request) {
  juce::MemoryOutputStream stream;
  stream.writeString(request.format_name);
  stream.writeString(request.identifier);
  return stream.getMemoryBlock();
}

ScanRequestReading read_scan_request(const juce::MemoryBlock &block) {
  const Bytes bytes{static_cast<const std::uint8_t *>(block.getData()), block.getSize()};

  // Without a zero byte the format name has no end, so the block is refused; an empty block ends
  // here too.
  const auto format_end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  if (format_end == bytes.end())
    return refused("no zero byte after the format name");

  const auto format_bytes = bytes.first((std::size_t)(format_end - bytes.begin()));
  // rest starts after the zero byte and may be empty, as for "CLAP\0", which then fails below as
  // an empty identifier. The identifier stops at the next zero byte or at the end, so
  // "CLAP\0/p/x.clap" reads as CLAP and /p/x.clap.
  const auto rest = bytes.subspan(format_bytes.size() + 1);
  const auto identifier_bytes = rest.first(
      (std::size_t)(std::find(rest.begin(), rest.end(), std::uint8_t{0}) - rest.begin()));

  // The length bound comes before the UTF-8 scan and the conversion to juce::String, so an
  // oversized identifier costs only the search for its zero byte. An identifier of exactly
  // longest_identifier_bytes is still accepted.
  if (identifier_bytes.size() > longest_identifier_bytes)
    return refused(
        "the identifier is longer than " + juce::String((juce::uint64)longest_identifier_bytes) +
        " bytes: " + escaped(identifier_bytes));
  if (auto problem = field_problem("format name", format_bytes); problem.isNotEmpty())
    return refused(problem);
  if (auto problem = field_problem("identifier", identifier_bytes); problem.isNotEmpty())
    return refused(problem);

  // Converted only after both fields have passed, so fromUTF8 sees valid UTF-8 without control
  // characters.
  ScanRequest request{to_string(format_bytes), to_string(identifier_bytes)};

  if (request.identifier.isEmpty())
    return refused("empty identifier");
  // Decided by juce::File::isAbsolutePath. LV2 is exempt because its identifier is a URI.
  if (takes_file_paths(request.format_name) && !juce::File::isAbsolutePath(request.identifier))
    return refused("not an absolute path: " + log_excerpt(request.identifier));

  return {std::move(request), {}};
}

juce::String log_excerpt(const juce::String &text) {
  const auto bytes = text.getNumBytesAsUTF8();
  if (bytes <= logged_prefix_bytes)
    return text;

  // The last character boundary at most logged_prefix_bytes in.
  const auto start = text.getCharPointer();
  auto end = start;
  // end ends up at the last character start whose offset is at most logged_prefix_bytes, and the
  // excerpt stops before that character. Take 1023 ASCII bytes followed by a two-byte character:
  // the character starts at 1023 and the next one would start at 1025, so 1023 bytes are kept. The
  // loop stops before the terminator because the text is longer than the prefix.
  for (auto next = start;
       (std::size_t)(next.getAddress() - start.getAddress()) <= logged_prefix_bytes; ++next)
    end = next;
  return juce::String(start, end) + truncation_note(bytes);
}

juce::MemoryBlock make_scan_reply(const juce::OwnedArray<juce::PluginDescription> &descriptions) {
  juce::XmlElement list("LIST");
  for (const auto *description : descriptions)
    list.addChildElement(description->createXml().release());

  const auto text = list.toString();
  // Built from the raw UTF-8 bytes and their count, so the block has no terminating zero.
  return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

} // namespace movena::plugins::scanner
