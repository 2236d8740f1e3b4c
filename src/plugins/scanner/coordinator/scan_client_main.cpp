// movena-scan: scans plug-ins with the Movena Plugin Scanner and prints each XML reply.
//
//   movena-scan [--scanner PATH] [--timeout SECONDS] FORMAT FILE [FORMAT FILE ...]
//
// FORMAT is "VST3", "LV2", "LADSPA" or "CLAP"; FILE is the plug-in file, or the plug-in URI for
// LV2. A file that does not exist is reported at once and not sent to the scanner; a relative path
// is sent as the absolute path it names. Requests go one at a time. A request that gets no reply
// within the time-out, or during which the scanner ends, is reported on standard error with what
// the scanner's log says of it, and the next request gets a new scanner. Exit status: 0 when every
// request got a reply (or for --help), 1 when some did not, 2 for a usage error.

#include "plugins/scanner/coordinator/request_log_summary.h"
#include "plugins/scanner/coordinator/scanner_coordinator.h"
#include "plugins/scanner/scanner_log.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>
#include <sstream>
#include <variant>

namespace {

using movena::plugins::scanner::ScannerCoordinator;
using movena::plugins::scanner::ScanRequest;

constexpr std::array<const char *, 4> format_names{"VST3", "LV2", "LADSPA", "CLAP"};

constexpr auto usage = "usage: movena-scan [--scanner PATH] [--timeout SECONDS] FORMAT FILE "
                       "[FORMAT FILE ...]\n"
                       "  FORMAT is VST3, LV2, LADSPA or CLAP, in capitals; FILE is the plug-in "
                       "file or bundle, or\n"
                       "  for LV2 the plug-in URI. Each reply is printed as the scanner's XML.\n"
                       "  --scanner PATH     the scanner program (default: movena-plugin-scanner "
                       "beside movena-scan)\n"
                       "  --timeout SECONDS  how long to wait for each reply (default: 10)\n"
                       "  -h, --help         print this and exit";

struct Options {
  juce::File scanner;
  double time_out_seconds = 10;
  std::vector<ScanRequest> requests;
};

struct HelpAsked {};

// The options, the request for help, or the message that says what is wrong with the command line.
using ParsedOptions = std::variant<Options, HelpAsked, juce::String>;

std::optional<double> positive_seconds(const juce::String &text) {
  const auto utf8 = text.toStdString();
  double seconds = 0;
  const auto [end, error] = std::from_chars(utf8.data(), utf8.data() + utf8.size(), seconds);
  if (error != std::errc{} || end != utf8.data() + utf8.size() || !(seconds > 0) ||
      !std::isfinite(seconds))
    return std::nullopt;
  return seconds;
}

// What is wrong with a format name, or nothing.
std::optional<juce::String> format_name_problem(const juce::String &name) {
  if (std::any_of(
          format_names.begin(), format_names.end(), [&](auto *known) { return name == known; }))
    return std::nullopt;
  for (const auto *known : format_names)
    if (name.equalsIgnoreCase(known))
      return "unknown format \"" + name + "\": format names are written in capitals, \"" + known +
             "\"";
  return "unknown format \"" + name + "\"";
}

ParsedOptions parse_options(const juce::StringArray &arguments, const juce::File &client) {
  Options options;
  options.scanner = client.getSiblingFile("movena-plugin-scanner");

  int i = 0;
  for (; i < arguments.size() && arguments[i].startsWith("-"); i += 2) {
    const auto &option = arguments[i];
    if (option == "--help" || option == "-h")
      return HelpAsked{};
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

  for (; i < arguments.size(); i += 2) {
    if (const auto problem = format_name_problem(arguments[i]))
      return *problem;
    options.requests.push_back({arguments[i], arguments[i + 1]});
  }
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

juce::String seconds_text(double seconds) {
  std::ostringstream text;
  text << seconds;
  return text.str();
}

void report(const juce::String &message) {
  std::cerr << "movena-scan: " << message << "\n";
}

} // namespace

int main(int argc, char *argv[]) {
  const juce::ScopedJuceInitialiser_GUI juce_initialiser;

  juce::StringArray arguments;
  for (int i = 1; i < argc; ++i)
    arguments.add(juce::String::fromUTF8(argv[i]));

  const auto parsed =
      parse_options(arguments, juce::File::getSpecialLocation(juce::File::currentExecutableFile));
  if (std::holds_alternative<HelpAsked>(parsed)) {
    std::cout << usage << "\n";
    return 0;
  }
  if (const auto *error = std::get_if<juce::String>(&parsed)) {
    report(*error);
    std::cerr << usage << "\n";
    return 2;
  }
  const auto &options = std::get<Options>(parsed);
  if (!options.scanner.existsAsFile()) {
    report("the scanner " + options.scanner.getFullPathName() + " does not exist");
    return 2;
  }

  ScannerCoordinator coordinator{options.scanner};
  bool every_request_answered = true;

  const auto time_out =
      std::chrono::milliseconds(std::llround(std::min(options.time_out_seconds, 1e9) * 1000));
  const auto log = movena::plugins::scanner::scanner_log_file();

  for (const auto &requested : options.requests) {
    // The scanner takes absolute paths only.
    auto request = requested;
    if (names_a_file(requested)) {
      const auto file = file_named_by(requested);
      if (!file.exists()) {
        every_request_answered = false;
        report("no such file for " + describe(requested));
        continue;
      }
      request.identifier = file.getFullPathName();
    }

    // Where the lines about this request begin: after a new scanner's start-up, if one is needed.
    auto log_offset = log.getSize();
    if (!coordinator.send_request(request)) {
      const auto started = coordinator.start();
      log_offset = log.getSize();
      if (!started || !coordinator.send_request(request)) {
        report("could not start the scanner " + options.scanner.getFullPathName());
        return 1;
      }
    }

    if (const auto reply = coordinator.wait_for_reply(time_out)) {
      std::cout << reply->toString() << std::endl;
      continue;
    }

    every_request_answered = false;
    const auto ended = coordinator.wait_for_connection_lost(std::chrono::milliseconds(0));
    // It may still be stuck in that scan: it is ended, and the next request gets a new scanner.
    coordinator.stop();
    const auto log_says = movena::plugins::scanner::request_log_summary(log, log_offset, request) +
                          " (" + log.getFullPathName() + ")";
    if (ended)
      report("the scanner ended while scanning " + describe(request) + ": " + log_says);
    else
      report(
          "no reply for " + describe(request) + " within " +
          seconds_text(options.time_out_seconds) + " s: " + log_says);
  }

  return every_request_answered ? 0 : 1;
}
