#include "plugins/scanner/coordinator/child_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace movena::plugins::scanner {

namespace {

// The bytes of /proc/<pid>/<file>, which report no size: JUCE's file reading would read nothing.
std::string proc_file(pid_t process, const char *file) {
  std::string contents;
  const auto path = "/proc/" + std::to_string(process) + "/" + file;
  const auto descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0)
    return contents;
  char buffer[4096];
  for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;)
    contents.append(buffer, (std::size_t)got);
  ::close(descriptor);
  return contents;
}

} // namespace

std::vector<pid_t> listed_processes() {
  std::vector<pid_t> processes;
  for (const auto &entry :
       juce::RangedDirectoryIterator(juce::File("/proc"), false, "*", juce::File::findDirectories))
    if (const auto pid = entry.getFile().getFileName().getIntValue(); pid > 0)
      processes.push_back((pid_t)pid);
  return processes;
}

ProcessStatus process_status(pid_t process) {
  // The second field, the name, may hold spaces and parentheses: the others follow its last ')'.
  const auto stat = proc_file(process, "stat");
  const auto fields =
      juce::StringArray::fromTokens(juce::String(stat.substr(stat.rfind(')') + 1)).trim(), " ", "");
  if (fields.size() < 2)
    return {};
  return {fields[0], (pid_t)fields[1].getIntValue()};
}

juce::StringArray process_strings(pid_t process, const char *file) {
  const auto contents = proc_file(process, file);
  juce::StringArray strings;
  const auto *start = contents.data();
  const auto *const end = start + contents.size();
  while (start < end) {
    const auto *zero = std::find(start, end, '\0');
    strings.add(juce::String::fromUTF8(start, (int)(zero - start)));
    start = zero + 1;
  }
  return strings;
}

std::set<pid_t>
child_processes_running(const juce::File &executable, const juce::String &argument_prefix) {
  std::set<pid_t> children;
  for (const auto process : listed_processes()) {
    if (process_status(process).parent != ::getpid())
      continue;
    const auto arguments = process_strings(process, "cmdline");
    if (arguments.size() >= 2 && arguments[0] == executable.getFullPathName() &&
        arguments[1].startsWith(argument_prefix))
      children.insert(process);
  }
  return children;
}

void end_child_process(pid_t child, std::chrono::milliseconds grace_period) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + grace_period;
  for (;;) {
    // Until it is reaped a child's id cannot be reused, so the kill below reaches only it.
    if (::waitpid(child, nullptr, WNOHANG) != 0)
      return; // reaped now, or not a child of this process
    if (std::chrono::steady_clock::now() >= deadline)
      break;
    std::this_thread::sleep_for(5ms);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

} // namespace movena::plugins::scanner
