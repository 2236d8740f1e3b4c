// movena-scan: scans plug-ins with the Movena Plugin Scanner and prints each XML reply.
//
//   movena-scan [--scanner PATH] [--timeout SECONDS] FORMAT FILE [FORMAT FILE ...]
//
// FORMAT is "VST3", "LV2", "LADSPA" or "CLAP"; FILE is the plug-in file, or the plug-in URI for
// LV2. A file that does not exist is reported at once and not sent to the scanner. Requests go one
// at a time. A request that gets no reply within the time-out, or during which
// the scanner ends, is reported on standard error, and the next request gets a new scanner. Exit
// status: 0 when every request got a reply, 1 when some did not, 2 for a usage error.

#include "plugins/scanner/coordinator/scanner_coordinator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>
#include <variant>

namespace {

using movena::plugins::scanner::ScannerCoordinator;
using movena::plugins::scanner::ScanRequest;

constexpr auto usage =
    "usage: movena-scan [--scanner PATH] [--timeout SECONDS] FORMAT FILE [FORMAT FILE ...]";

struct Options {
  juce::File scanner;
  double time_out_seconds = 10;
  std::vector<ScanRequest> requests;
};

// The options, or the message that says what is wrong with the command line.
using ParsedOptions = std::variant<Options, juce::String>;

std::optional<double> positive_seconds(const juce::String &text) {
  const auto utf8 = text.toStdString();
  double seconds = 0;
  const auto [end, error] = std::from_chars(utf8.data(), utf8.data() + utf8.size(), seconds);
  if (error != std::errc{} || end != utf8.data() + utf8.size() || !(seconds > 0) ||
      !std::isfinite(seconds))
    return std::nullopt;
  return seconds;
}

ParsedOptions parse_options(const juce::StringArray &arguments, const juce::File &client) {
  Options options;
  options.scanner = client.getSiblingFile("movena-plugin-scanner");

  int i = 0;
  for (; i < arguments.size() && arguments[i].startsWith("--"); i += 2) {
    const auto &option = arguments[i];
    if (option != "--scanner" && option != "--timeout")
      return "unknown option " + option;
    if (i + 1 == arguments.size())
      return option + " needs a value";
    const auto &value = arguments[i + 1];
    if (option == "--scanner") {
      options.scanner = juce::File::getCurrentWorkingDirectory().getChildFile(value);
    } else if (const auto seconds = positive_seconds(value)) {
      options.time_out_seconds = *seconds;
    } else {
      return "the time-out must be a positive number of seconds, not \"" + value + "\"";
    }
  }

  const auto remaining = arguments.size() - i;
  if (remaining == 0)
    return juce::String("no FORMAT FILE pair given");
  if (remaining % 2 != 0)
    return "FORMAT FILE words come in pairs, but " + juce::String(remaining) +
           " words follow the options";

  for (; i < arguments.size(); i += 2)
    options.requests.push_back({arguments[i], arguments[i + 1]});
  return options;
}

// LV2 plug-ins are named by URI; every other format's identifier is a file or a bundle folder.
bool names_a_file(const ScanRequest &request) {
  return request.format_name != "LV2";
}

juce::File file_named_by(const ScanRequest &request) {
  return juce::File::getCurrentWorkingDirectory().getChildFile(request.identifier);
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

  const auto parsed =
      parse_options(arguments, juce::File::getSpecialLocation(juce::File::currentExecutableFile));
  if (const auto *error = std::get_if<juce::String>(&parsed)) {
    std::cerr << "movena-scan: " << *error << "\n" << usage << "\n";
    return 2;
  }
  const auto &options = std::get<Options>(parsed);
  if (!options.scanner.existsAsFile()) {
    std::cerr << "The scanner " << options.scanner.getFullPathName() << " does not exist\n";
    return 2;
  }

  ScannerCoordinator coordinator{options.scanner};
  bool every_request_answered = true;

  const auto time_out =
      std::chrono::milliseconds(std::llround(std::min(options.time_out_seconds, 1e9) * 1000));

  for (const auto &requested : options.requests) {
    // The scanner takes absolute paths only.
    auto request = requested;
    if (names_a_file(requested)) {
      const auto file = file_named_by(requested);
      if (!file.exists()) {
        every_request_answered = false;
        std::cerr << "No such file for " << describe(requested) << "\n";
        continue;
      }
      request.identifier = file.getFullPathName();
    }
    if (!coordinator.send_request(request) &&
        !(coordinator.start() && coordinator.send_request(request))) {
      std::cerr << "Could not start " << options.scanner.getFullPathName() << "\n";
      return 1;
    }

    if (const auto reply = coordinator.wait_for_reply(time_out)) {
      std::cout << reply->toString() << std::endl;
      continue;
    }

    every_request_answered = false;
    if (coordinator.wait_for_connection_lost(std::chrono::milliseconds(0))) {
      std::cerr << "The scanner ended while scanning " << describe(request) << "\n";
      continue;
    }
    std::cerr << "No reply for " << describe(request) << " within " << options.time_out_seconds
              << " s: nothing found, not a plug-in of that format, or the scan takes longer\n";
    // It may still be stuck in that scan: the next request gets a new scanner.
    coordinator.stop();
  }

  return every_request_answered ? 0 : 1;
}
