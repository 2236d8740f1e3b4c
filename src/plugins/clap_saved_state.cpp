#include "plugins/clap_saved_state.h"

#include "utils/log_at.h"

#include <algorithm>
#include <cstring>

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

ClapStateWriter::ClapStateWriter() : stream_{.ctx = this, .write = write_state_stream} {}

std::int64_t ClapStateWriter::write_state_stream(
    const clap_ostream *stream, const void *source, std::uint64_t size) {
  if (source == nullptr) {
    return -1;
  }
  auto &bytes = static_cast<ClapStateWriter *>(stream->ctx)->bytes_;
  bytes.append(static_cast<const char *>(source), static_cast<qsizetype>(size));
  return static_cast<std::int64_t>(size);
}

std::optional<std::string> save_plugin_state(ClapPluginProxy &proxy) {
  ClapStateWriter writer;
  if (!proxy.state_save(writer.stream())) {
    utils::log_at(utils::LogLevel::Warn, "CLAP: the plugin refused to save its state");
    return std::nullopt;
  }
  return writer.bytes().toBase64().toStdString();
}

void apply_saved_state(ClapPluginProxy &proxy, std::optional<QByteArray> &saved_state) {
  using utils::LogLevel;
  if (!saved_state.has_value()) {
    utils::log_at(LogLevel::Debug, "CLAP: no saved state to apply");
    return;
  }
  utils::log_at(LogLevel::Debug, "CLAP: applying saved state ({} bytes)", saved_state->size());
  if (proxy.extensions().state == nullptr) {
    utils::log_at(
        LogLevel::Warn,
        "CLAP: the plugin has no state extension; {} bytes of saved state are dropped",
        saved_state->size());
  } else {
    const ClapStateReader reader{*saved_state};
    if (!proxy.state_load(reader.stream())) {
      utils::log_at(
          LogLevel::Warn, "CLAP: the plugin refused its saved state ({} bytes)",
          saved_state->size());
    }
  }
  saved_state.reset();
}

} // namespace movena::plugins
