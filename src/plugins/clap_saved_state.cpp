#include "plugins/clap_saved_state.h"

#include "utils/logging.h"

#include <algorithm>
#include <cstring>
#include <source_location>

namespace movena::plugins {

ClapStateReader::ClapStateReader(QByteArray bytes)
    : bytes_{std::move(bytes)},
      stream_{.ctx = this, .read = read_state_stream} {}

std::int64_t ClapStateReader::read_state_stream(
    const clap_istream *stream, void *destination, std::uint64_t size) {
  auto &bytes = static_cast<ClapStateReader *>(stream->ctx)->bytes_;
  if (bytes.isEmpty() || destination == nullptr) {
    return 0;
  }
  const auto count = static_cast<qsizetype>(
      std::min<std::uint64_t>(size, static_cast<std::uint64_t>(bytes.size())));
  std::memcpy(destination, bytes.constData(), static_cast<std::size_t>(count));
  bytes.remove(0, count);
  return count;
}

void apply_saved_state(ClapPluginProxy &proxy, std::optional<QByteArray> &saved_state) {
  const auto location = std::source_location::current();
  using utils::LogLevel;
  if (!saved_state.has_value()) {
    utils::log_formatted(location, LogLevel::Debug, "CLAP: no saved state to apply");
    return;
  }
  utils::log_formatted(
      location, LogLevel::Debug, "CLAP: applying saved state ({} bytes)", saved_state->size());
  if (proxy.extensions().state == nullptr) {
    utils::log_formatted(
        location, LogLevel::Warn,
        "CLAP: the plugin has no state extension; {} bytes of saved state are dropped",
        saved_state->size());
  } else {
    const ClapStateReader reader{*saved_state};
    if (!proxy.state_load(reader.stream())) {
      utils::log_formatted(
          location, LogLevel::Warn, "CLAP: the plugin refused its saved state ({} bytes)",
          saved_state->size());
    }
  }
  saved_state.reset();
}

} // namespace movena::plugins
