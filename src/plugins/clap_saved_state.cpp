/*
 * Moves a CLAP plug-in's state between the plug-in and stored bytes. Saving runs the plug-in's
 * state_save against a ClapStateWriter, whose callback appends each write to its byte array, and
 * turns the result into base 64 text. decode_state_text checks such text strictly before decoding
 * it. Applying wraps the stored bytes in a ClapStateReader, whose callback hands them out from the
 * front, and clears the stored state whatever the outcome. Each stream's ctx points back to the
 * object that holds it, so neither type can be copied.
 */
#include "plugins/clap_saved_state.h"

#include "utils/log_at.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace movena::plugins {

ClapStateReader::ClapStateReader(QByteArray bytes)
    : bytes_{std::move(bytes)},
      stream_{.ctx = this, .read = read_state_stream} {}

std::int64_t ClapStateReader::read_state_stream(
    const clap_istream *stream, void *destination, std::uint64_t size) {
  auto &bytes = static_cast<ClapStateReader *>(stream->ctx)->bytes_;
  // Both an exhausted buffer and a null destination yield 0, the end of the stream, rather than an
  // error.
  if (bytes.isEmpty() || destination == nullptr) {
    return 0;
  }
  // Copies the smaller of the request and what is left: with 10 bytes left, a request for 4096
  // returns 10 and the next call returns 0.
  const auto count = static_cast<qsizetype>(
      std::min<std::uint64_t>(size, static_cast<std::uint64_t>(bytes.size())));
  std::memcpy(destination, bytes.constData(), static_cast<std::size_t>(count));
  bytes.remove(0, count);
  return count;
}

ClapStateWriter::ClapStateWriter() : stream_{.ctx = this, .write = write_state_stream} {}

std::int64_t ClapStateWriter::write_state_stream(
    const clap_ostream *stream, const void *source, std::uint64_t size) {
  // -1 reports an error back to the plug-in.
  if (source == nullptr) {
    return -1;
  }
  auto &bytes = static_cast<ClapStateWriter *>(stream->ctx)->bytes_;
  bytes.append(static_cast<const char *>(source), static_cast<qsizetype>(size));
  // Every byte the plug-in offers is reported as written.
  return static_cast<std::int64_t>(size);
}

QByteArray decode_state_text(std::string_view text) {
  constexpr std::string_view whitespace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(whitespace);
  if (first == std::string_view::npos) {
    return {};
  }
  // Trims whitespace at both ends; an empty or all-whitespace text has already decoded to no bytes
  // above.
  text = text.substr(first, text.find_last_not_of(whitespace) - first + 1);
  // The length is checked after trimming: a 5-character text fails here, whatever its characters.
  if (text.size() % 4 != 0) {
    throw std::invalid_argument(fmt::format(
        "Plug-in state is not base 64: {} characters, not a multiple of 4", text.size()));
  }
  // Counts the trailing '=' signs: for 8 characters whose last non-'=' is at index 5, padding is 8
  // - 5 - 1 = 2. Only the characters before the padding are checked, so an '=' in the middle is
  // reported as a bad character.
  const auto padding = text.size() - text.find_last_not_of('=') - 1;
  for (std::size_t at = 0; at < text.size() - padding; ++at) {
    const char c = text[at];
    const bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!base64) {
      throw std::invalid_argument(fmt::format(
          "Plug-in state is not base 64: character {} (code {}) is not base 64", at + 1,
          static_cast<int>(static_cast<unsigned char>(c))));
    }
  }
  // An all-'=' text makes find_last_not_of return npos, the subtraction wraps, padding equals the
  // length, and the text fails here.
  if (padding > 2) {
    throw std::invalid_argument("Plug-in state is not base 64: more than two padding characters");
  }
  return QByteArray::fromBase64(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

std::optional<std::string> save_plugin_state(ClapPluginProxy &proxy) {
  ClapStateWriter writer;
  if (!proxy.state_save(writer.stream())) {
    utils::log_at(utils::LogLevel::Warn, "CLAP: the plugin refused to save its state");
    return std::nullopt;
  }
  // Encoded with Qt's base 64 including padding, the form decode_state_text accepts back.
  return writer.bytes().toBase64().toStdString();
}

void apply_saved_state(ClapPluginProxy &proxy, std::optional<QByteArray> &saved_state) {
  using utils::LogLevel;
  if (!saved_state.has_value()) {
    utils::log_at(LogLevel::Debug, "CLAP: no saved state to apply");
    return;
  }
  utils::log_at(LogLevel::Debug, "CLAP: applying saved state ({} bytes)", saved_state->size());
  // Without the state extension there is nowhere to give the bytes; they are still cleared below.
  if (proxy.extensions().state == nullptr) {
    utils::log_at(
        LogLevel::Warn,
        "CLAP: the plugin has no state extension; {} bytes of saved state are dropped",
        saved_state->size());
  } else {
    // The reader takes its own copy, which is consumed as the plug-in reads, so saved_state keeps
    // its size for the warning.
    const ClapStateReader reader{*saved_state};
    if (!proxy.state_load(reader.stream())) {
      utils::log_at(
          LogLevel::Warn, "CLAP: the plugin refused its saved state ({} bytes)",
          saved_state->size());
    }
  }
  // Reached on every path past the has_value check, so a state is offered to the plug-in at most
  // once.
  saved_state.reset();
}

} // namespace movena::plugins
