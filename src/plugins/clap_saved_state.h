// Saved plug-in state handed to a CLAP plug-in as an input stream over a byte array.
#pragma once

#include <QByteArray>

#include "plugins/clap_plugin_proxy.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace movena::plugins {

/// A CLAP input stream over its own copy of the bytes, consumed from the front as it is read.
class ClapStateReader {
public:
  explicit ClapStateReader(QByteArray bytes);
  ClapStateReader(const ClapStateReader &) = delete;
  ClapStateReader &operator=(const ClapStateReader &) = delete;

  const clap_istream &stream() const noexcept { return stream_; }

  /// The stream's read callback: copies up to `size` bytes from the front into `destination`,
  /// removes them, and returns their number (0 once none is left).
  static std::int64_t
  read_state_stream(const clap_istream *stream, void *destination, std::uint64_t size);

private:
  QByteArray bytes_;
  clap_istream stream_;
};

/// A CLAP output stream that appends what the plug-in writes to its bytes.
class ClapStateWriter {
public:
  ClapStateWriter();
  ClapStateWriter(const ClapStateWriter &) = delete;
  ClapStateWriter &operator=(const ClapStateWriter &) = delete;

  const clap_ostream &stream() const noexcept { return stream_; }
  const QByteArray &bytes() const noexcept { return bytes_; }

private:
  static std::int64_t
  write_state_stream(const clap_ostream *stream, const void *source, std::uint64_t size);

  QByteArray bytes_;
  clap_ostream stream_;
};

/// The bytes of a state text that save_plugin_state gave: base 64 with its padding, surrounded by
/// any whitespace. Throws std::invalid_argument, telling what is wrong, for any other text.
QByteArray decode_state_text(std::string_view text);

/// The plug-in's state in base 64, or nothing after a warning when it refuses to save it.
std::optional<std::string> save_plugin_state(ClapPluginProxy &proxy);

/// Gives the saved state, if any, to the plug-in's state extension and then clears it. A plug-in
/// without a state extension, or one that refuses the state, is warned about: the bytes are lost.
void apply_saved_state(ClapPluginProxy &proxy, std::optional<QByteArray> &saved_state);

} // namespace movena::plugins
