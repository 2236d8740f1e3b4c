/*
 * Gives the scanner log's location, builds the text of each per-request line, and parses a found
 * line back. Every line shows request texts through log_excerpt. found_count rebuilds the tail
 * from the same request, so it matches what the scanner wrote even when the identifier was
 * truncated.
 */
#include "plugins/scanner/scanner_log.h"

namespace movena::plugins::scanner {

juce::File scanner_log_file() {
  return juce::File::getSpecialLocation(juce::File::tempDirectory)
      .getChildFile("plugin_scanner_subprocess_log.txt");
}

juce::String refusal_line(const juce::String &problem) {
  return "Ignoring request: " + problem;
}

juce::String scanning_line(const ScanRequest &request) {
  return "Scanning " + log_excerpt(request.format_name) +
         " identifier: " + log_excerpt(request.identifier);
}

juce::String scan_attempt_line(const ScanRequest &request) {
  return "DEBUG: Attempting to find all types for identifier: " + log_excerpt(request.identifier);
}

namespace {

constexpr auto found_head = "Found ";

juce::String found_tail(const ScanRequest &request) {
  return " plugins in identifier: " + log_excerpt(request.identifier);
}

} // namespace

juce::String found_line(int count, const ScanRequest &request) {
  return found_head + juce::String(count) + found_tail(request);
}

// Example: removing the head and tail from "Found 3 plugins in identifier: /p/x.clap" leaves "3".
// Anything but digits there, including a sign or a space, gives nothing.
std::optional<int> found_count(const juce::String &line, const ScanRequest &request) {
  const auto tail = found_tail(request);
  if (!line.startsWith(found_head) || !line.endsWith(tail))
    return std::nullopt;
  const auto count =
      line.substring(juce::String(found_head).length(), line.length() - tail.length());
  if (count.isEmpty() || !count.containsOnly("0123456789"))
    return std::nullopt;
  return count.getIntValue();
}

} // namespace movena::plugins::scanner
