// Processes as /proc shows them, and this process's own children: finding the ones that run a
// program, and ending one.
#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <chrono>
#include <set>
#include <vector>

namespace movena::plugins::scanner {

/// The ids of the processes that /proc lists.
std::vector<pid_t> listed_processes();

/// A process's state letter ("R", "S", "Z", ...) and parent; empty for one that is gone.
struct ProcessStatus {
  juce::String state;
  pid_t parent = 0;
};
ProcessStatus process_status(pid_t process);

/// The zero-separated strings of one of a process's /proc files ("cmdline", "environ").
juce::StringArray process_strings(pid_t process, const char *file);

/// The children of this process whose first argument is `executable`'s full path and whose second
/// starts with `argument_prefix`.
std::set<pid_t>
child_processes_running(const juce::File &executable, const juce::String &argument_prefix);

/// Waits up to `grace_period` for the child to exit, then kills it; reaps it either way. A process
/// that is not (or no longer) a child of this one is left alone.
void end_child_process(pid_t child, std::chrono::milliseconds grace_period);

} // namespace movena::plugins::scanner
