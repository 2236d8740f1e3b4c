#include "plugins/scanner/coordinator/request_log_summary.h"

#include "plugins/scanner/scanner_log.h"

namespace movena::plugins::scanner {

namespace {

juce::StringArray lines_after(const juce::File &log, juce::int64 offset) {
  juce::FileInputStream stream{log};
  // A log that shrank was trimmed by a scanner that started since: all of it is new.
  if (stream.openedOk() && offset <= stream.getTotalLength())
    stream.setPosition(offset);
  juce::StringArray lines;
  if (stream.openedOk())
    lines.addLines(stream.readEntireStreamAsString());
  return lines;
}

} // namespace

juce::String
request_log_summary(const juce::File &log, juce::int64 offset, const ScanRequest &request) {
  const auto lines = lines_after(log, offset);
  const auto refusal_prefix = refusal_line({});
  for (const auto &line : lines)
    if (line.startsWith(refusal_prefix))
      return "the scanner refused it: " + line.substring(refusal_prefix.length());

  // Logged as it arrives; its scan on the message thread logs the attempt, then what it found.
  const auto scanning = scanning_line(request);
  const auto attempt = lines.indexOf(scan_attempt_line(request));
  if (attempt < 0)
    return lines.contains(scanning) ? "it was waiting to be scanned"
                                    : "the scanner logged nothing about it";

  for (int i = attempt + 1; i < lines.size(); ++i)
    if (const auto count = found_count(lines[i], request))
      return *count == 0 ? juce::String("the scanner found no plug-in in it")
                         : "the scanner found " + juce::String(*count) + " plug-ins in it";
  return "its scan began and had not ended";
}

} // namespace movena::plugins::scanner
