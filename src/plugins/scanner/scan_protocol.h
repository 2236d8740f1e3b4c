// The messages that the scanner and its coordinator exchange over JUCE's child-process connection.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace movena::plugins::scanner {

/// The unique ID of the scanner's child-worker argument.
inline constexpr const char *scanner_unique_id = "f47ac10b";

/// Longer than any path or URI: a longer identifier is refused before it is read.
inline constexpr std::size_t longest_identifier_bytes = 64 * 1024;

/// How much of a text a log line or a refusal shows.
inline constexpr std::size_t logged_prefix_bytes = 1024;

/// One scan request: a format name ("VST3", "LV2", "LADSPA", "CLAP") and what that format examines.
struct ScanRequest {
  juce::String format_name;
  juce::String identifier;

  bool operator==(const ScanRequest &) const = default;
};

/// A request block, or why it cannot be scanned.
struct ScanRequestReading {
  std::optional<ScanRequest> request;
  juce::String problem;
};

/// Two zero-terminated UTF-8 strings: the format name, then the file or identifier.
juce::MemoryBlock make_scan_request_block(const ScanRequest &request);

/// Reads a request block. The identifier runs up to its zero byte or to the end of the block; bytes
/// after it are ignored. A block is refused when its format name has no zero byte after it, when
/// the identifier is longer than longest_identifier_bytes, when either string is not valid UTF-8
/// or holds a control character, when the identifier is empty, or when a format other than LV2
/// (which takes plug-in URIs) is given a path that is not absolute. A refused block's problem text
/// holds no control character and at most logged_prefix_bytes of each string, so it can be logged
/// as one line.
ScanRequestReading read_scan_request(const juce::MemoryBlock &block);

/// The text as a log line shows it: whole up to logged_prefix_bytes of UTF-8, else that much of it
/// (whole characters) followed by "... (N bytes)".
juce::String log_excerpt(const juce::String &text);

/// The reply: the UTF-8 text, without terminator, of a "LIST" element with one "PLUGIN" child per
/// description, in order.
juce::MemoryBlock make_scan_reply(const juce::OwnedArray<juce::PluginDescription> &descriptions);

} // namespace movena::plugins::scanner
