#pragma once
// Captures what the process writes to one of its standard streams (1 or 2) while it lives, plug-ins
// loaded into the process included.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace movena::builtin::testing {

class CapturedOutput {
public:
  explicit CapturedOutput(int fd) : fd_(fd), file_(std::tmpfile()) {
    flush();
    saved_ = dup(fd_);
    dup2(fileno(file_), fd_);
  }
  ~CapturedOutput() {
    restore();
    std::fclose(file_);
  }
  CapturedOutput(const CapturedOutput &) = delete;
  CapturedOutput &operator=(const CapturedOutput &) = delete;

  // Everything written so far; capturing ends.
  std::string text() {
    restore();
    std::string result;
    std::rewind(file_);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) {
      result.append(buffer, n);
    }
    return result;
  }

private:
  static void flush() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
  }
  void restore() {
    if (saved_ >= 0) {
      flush();
      dup2(saved_, fd_);
      close(saved_);
      saved_ = -1;
    }
  }

  int fd_;
  std::FILE *file_;
  int saved_ = -1;
};

} // namespace movena::builtin::testing
