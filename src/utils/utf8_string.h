#pragma once

#include <QString>

#include <compare>
#include <string>
#include <string_view>
#include <utility>

namespace movena::utils {

/// UTF-8 text: the type of labels and names handed to the libraries' constructors.
class Utf8String {
public:
  Utf8String() = default;
  Utf8String(std::string text) : text_(std::move(text)) {}
  Utf8String(std::string_view text) : text_(text) {}
  Utf8String(const char *text) : text_(text) {}

  static Utf8String from_qstring(const QString &text);
  /// Stops at the first zero byte.
  QString to_qstring() const;

  const std::string &str() const noexcept { return text_; }
  std::string_view view() const noexcept { return text_; }
  const char *c_str() const noexcept { return text_.c_str(); }
  bool empty() const noexcept { return text_.empty(); }

  friend bool operator==(const Utf8String &, const Utf8String &) = default;
  friend std::strong_ordering operator<=>(const Utf8String &, const Utf8String &) = default;

private:
  std::string text_;
};

} // namespace movena::utils
