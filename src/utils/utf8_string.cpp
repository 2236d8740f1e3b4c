/*
 * Converts text between Utf8String and QString as UTF-8 bytes.
 */
#include "utils/utf8_string.h"

#include <algorithm>

namespace movena::utils {

Utf8String Utf8String::from_qstring(const QString &text) {
  return Utf8String(text.toUtf8().toStdString());
}

QString Utf8String::to_qstring() const {
  // find gives npos when there is no zero byte, so min falls back to the full size; for "ab\0c"
  // the length is 2.
  const auto length = std::min(text_.find('\0'), text_.size());
  return QString::fromUtf8(text_.data(), static_cast<qsizetype>(length));
}

} // namespace movena::utils
