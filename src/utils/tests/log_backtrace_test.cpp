/*
 * Tests LogBacktrace, a ring of buffered log records. It is enabled with a slot count and filled
 * with push. ring_state reports capacity, head, tail and overruns, and records returns the kept
 * copies oldest first. A BufferedLogRecord copies its logger name and message, so it outlives the
 * strings it was made from. Text up to 250 characters is stored inline, and longer text is stored
 * elsewhere.
 */
#include "utils/log_backtrace.h"

#include <gtest/gtest.h>

#include <string>

namespace movena::utils {
namespace {

LogRecord record_with(std::string_view name, std::string_view message) {
  return make_log_record(name, LogLevel::Info, std::nullopt, message);
}

// Three slots hold only two records. After five pushes the three oldest were overrun, and head 0
// with tail 2 marks the last two, "4" and "5".
TEST(LogBacktraceTest, RingOfThreeSlotsKeepsTheTwoNewest) {
  LogBacktrace backtrace;
  backtrace.enable(3);
  for (const char *message : {"1", "2", "3", "4", "5"})
    backtrace.push(record_with("bt", message));

  const auto state = backtrace.ring_state();
  EXPECT_EQ(state.capacity, 3u);
  EXPECT_EQ(state.head, 0u);
  EXPECT_EQ(state.tail, 2u);
  EXPECT_EQ(state.overrun_count, 3u);
  const auto kept = backtrace.records();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].record().message, "4");
  EXPECT_EQ(kept[1].record().message, "5");
}

// Zero slots still count as enabled, but pushes are dropped without being counted as overruns.
TEST(LogBacktraceTest, ZeroSlotsKeepNothing) {
  LogBacktrace backtrace;
  backtrace.enable(0);
  EXPECT_TRUE(backtrace.is_enabled());
  backtrace.push(record_with("bt", "dropped"));
  EXPECT_TRUE(backtrace.records().empty());
  EXPECT_EQ(backtrace.ring_state().overrun_count, 0u);
}

// Name and message together are exactly 250 characters, the largest size kept inline; the
// 400-character message is not.
TEST(LogBacktraceTest, CopiesOwnTheirTextInlineUpTo250Characters) {
  const std::string name = "workstation";
  const std::string fits(250 - name.size(), 'a');
  const std::string too_long(400, 'b');
  LogBacktrace backtrace;
  backtrace.enable(4);
  {
    std::string scratch = fits;
    backtrace.push(record_with(name, scratch));
    // Overwriting the source after the push shows that the kept record holds its own copy of the
    // text.
    scratch.assign(scratch.size(), 'x');
    backtrace.push(record_with(name, too_long));
  }
  const auto kept = backtrace.records();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].record().logger_name, name);
  EXPECT_EQ(kept[0].record().message, fits);
  EXPECT_TRUE(kept[0].text_is_inline());
  EXPECT_EQ(kept[1].record().logger_name, name);
  EXPECT_EQ(kept[1].record().message, too_long);
  EXPECT_FALSE(kept[1].text_is_inline());
}

// Every copy and move form is tried with both an inline and an out-of-line record, because the two
// keep their text in different storage.
TEST(LogBacktraceTest, BufferedRecordsStayValidWhenCopiedAndMoved) {
  for (const std::string &message : {std::string("short"), std::string(300, 'm')}) {
    const BufferedLogRecord original(record_with("name", message));
    BufferedLogRecord copy(original);
    BufferedLogRecord moved(std::move(copy));
    BufferedLogRecord assigned;
    assigned = moved;
    BufferedLogRecord move_assigned;
    move_assigned = std::move(moved);
    for (const BufferedLogRecord *r :
         std::initializer_list<const BufferedLogRecord *>{&original, &assigned, &move_assigned}) {
      EXPECT_EQ(r->record().logger_name, "name");
      EXPECT_EQ(r->record().message, message);
    }
  }
}

TEST(LogBacktraceTest, EnableStartsEmptyAndDisableKeepsWhatWasKept) {
  LogBacktrace backtrace;
  EXPECT_FALSE(backtrace.is_enabled());
  backtrace.enable(3);
  backtrace.push(record_with("bt", "kept"));
  backtrace.disable();
  EXPECT_FALSE(backtrace.is_enabled());
  EXPECT_EQ(backtrace.records().size(), 1u);
  // Enabling again discards what was kept across disable.
  backtrace.enable(3);
  EXPECT_TRUE(backtrace.records().empty());
}

} // namespace
} // namespace movena::utils
