// movena-scan: scans plug-ins with the Movena Plugin Scanner and prints each XML reply.
//
//   movena-scan [--scanner PATH] [--timeout SECONDS] FORMAT FILE [FORMAT FILE ...]
//
// FORMAT is "VST3", "LV2", "LADSPA" or "CLAP"; FILE is the plug-in file, or the plug-in URI for
// LV2. Requests go one at a time. A request that gets no reply within the time-out, or during which
// the scanner ends, is reported on standard error, and the next request gets a new scanner. Exit
// status: 0 when every request got a reply, 1 when some did not, 2 for a usage error.

#include "plugins/scanner/coordinator/scanner_coordinator.h"

#include <iostream>

namespace {

using movena::plugins::scanner::ScannerCoordinator;
using movena::plugins::scanner::ScanRequest;

struct Options {
  juce::File scanner;
  std::chrono::milliseconds time_out{std::chrono::seconds(10)};
  std::vector<ScanRequest> requests;
};

std::optional<Options> parse_options(const juce::StringArray &arguments, const juce::File &client) {
  Options options;
  options.scanner = client.getSiblingFile("movena-plugin-scanner");

  int i = 0;
  for (; i + 1 < arguments.size() && arguments[i].startsWith("--"); i += 2) {
    if (arguments[i] == "--scanner")
      options.scanner = juce::File::getCurrentWorkingDirectory().getChildFile(arguments[i + 1]);
    else if (arguments[i] == "--timeout" && arguments[i + 1].getIntValue() > 0)
      options.time_out = std::chrono::seconds(arguments[i + 1].getIntValue());
    else
      return std::nullopt;
  }

  const auto remaining = arguments.size() - i;
  if (remaining == 0 || remaining % 2 != 0)
    return std::nullopt;

  for (; i < arguments.size(); i += 2)
    options.requests.push_back({arguments[i], arguments[i + 1]});
  return options;
}

juce::String describe(const ScanRequest &request) {
  return request.format_name + " " + request.identifier;
}

} // namespace

int main(int argc, char *argv[]) {
  const juce::ScopedJuceInitialiser_GUI juce_initialiser;

  juce::StringArray arguments;
  for (int i = 1; i < argc; ++i)
    arguments.add(juce::String::fromUTF8(argv[i]));

  const auto options =
      parse_options(arguments, juce::File::getSpecialLocation(juce::File::currentExecutableFile));
  if (!options) {
    std::cerr << "usage: movena-scan [--scanner PATH] [--timeout SECONDS] FORMAT FILE [FORMAT FILE "
                 "...]\n";
    return 2;
  }
  if (!options->scanner.existsAsFile()) {
    std::cerr << "The scanner " << options->scanner.getFullPathName() << " does not exist\n";
    return 2;
  }

  ScannerCoordinator coordinator{options->scanner};
  bool every_request_answered = true;

  for (const auto &request : options->requests) {
    if (!coordinator.send_request(request) &&
        !(coordinator.start() && coordinator.send_request(request))) {
      std::cerr << "Could not start " << options->scanner.getFullPathName() << "\n";
      return 1;
    }

    if (const auto reply = coordinator.wait_for_reply(options->time_out)) {
      std::cout << reply->toString() << std::endl;
      continue;
    }

    every_request_answered = false;
    if (coordinator.wait_for_connection_lost(std::chrono::milliseconds(0))) {
      std::cerr << "The scanner ended while scanning " << describe(request) << "\n";
      continue;
    }
    std::cerr << "No reply for " << describe(request) << " within "
              << options->time_out.count() / 1000
              << " s: nothing found, not a plug-in of that format, or the scan takes longer\n";
    // It may still be stuck in that scan: the next request gets a new scanner.
    coordinator.stop();
  }

  return every_request_answered ? 0 : 1;
}
