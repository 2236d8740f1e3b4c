// What the scanner's log says became of one request.
#pragma once

#include "plugins/scanner/scan_protocol.h"

namespace movena::plugins::scanner {

/// From the lines the log gained after `offset` (its size when the request was sent): the scanner's
/// reason for refusing the request, what its scan found, that the scan began and did not end, that
/// it waited to be scanned, or that the scanner logged nothing for it.
juce::String
request_log_summary(const juce::File &log, juce::int64 offset, const ScanRequest &request);

} // namespace movena::plugins::scanner
