// The scanner's log file and the lines it writes about each request: the scanner writes them, and a
// coordinator reads in them what became of a request that got no reply.
#pragma once

#include "plugins/scanner/scan_protocol.h"

namespace movena::plugins::scanner {

/// "plugin_scanner_subprocess_log.txt" in JUCE's temporary directory ($TMPDIR, else /tmp).
juce::File scanner_log_file();

/// The lines about one request, with its texts shown as log_excerpt shows them.
juce::String refusal_line(const juce::String &problem);
juce::String scanning_line(const ScanRequest &request);
juce::String scan_attempt_line(const ScanRequest &request);
juce::String found_line(int count, const ScanRequest &request);

/// The count of a found_line about the request, or nothing for any other line.
std::optional<int> found_count(const juce::String &line, const ScanRequest &request);

} // namespace movena::plugins::scanner
