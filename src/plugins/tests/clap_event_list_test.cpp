/*
 * Tests ClapEventList, a bounded event store that can be used directly (push, get, size, clear,
 * sort_by_time) or through the CLAP input and output event views it hands out. Events pushed by
 * either route are copied into the list and read back in push order through the input view, and
 * clear empties them. A push is refused once the event count or the optional byte budget is used
 * up, and a null event is refused too. Sorting orders events by header time and keeps equal times
 * in push order.
 */
#include "plugins/clap_event_list.h"
#include "plugins/clap_param_value_event.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace movena::plugins {
namespace {

TEST(ClapEventList, KeepsCopiesOfPushedEventsInOrderThroughBothViews) {
  ClapEventList list{4};
  // Both views are taken before anything is pushed; the reads below show they still see later
  // pushes and the clear.
  const auto *out = list.output_events();
  const auto *in = list.input_events();
  const auto first = clap_param_value_event(7, 0.25, 3);
  ASSERT_TRUE(out->try_push(out, &first.header));
  const clap_event_midi midi{
      .header = {.size = sizeof(clap_event_midi), .type = CLAP_EVENT_MIDI},
      .port_index = 0,
      .data = {0x90, 60, 100}};
  ASSERT_TRUE(list.push(midi.header));

  ASSERT_EQ(in->size(in), 2u);
  const auto *read = reinterpret_cast<const clap_event_param_value *>(in->get(in, 0));
  // The list holds its own copy, not a pointer to the caller's event.
  ASSERT_NE(read, &first);
  EXPECT_EQ(read->param_id, 7u);
  EXPECT_EQ(read->value, 0.25);
  EXPECT_EQ(read->header.time, 3u);
  EXPECT_EQ(reinterpret_cast<const clap_event_midi *>(in->get(in, 1))->data[1], 60);
  // An index past the last event gives null instead of failing.
  EXPECT_EQ(in->get(in, 2), nullptr);

  list.clear();
  EXPECT_EQ(in->size(in), 0u);
  EXPECT_EQ(in->get(in, 0), nullptr);
}

TEST(ClapEventList, RefusesWhatDoesNotFit) {
  ClapEventList by_count{2};
  const auto event = clap_param_value_event(1, 1.0);
  EXPECT_TRUE(by_count.push(event.header));
  EXPECT_TRUE(by_count.push(event.header));
  // The count limit of 2 refuses the third push and leaves the size at 2.
  EXPECT_FALSE(by_count.push(event.header));
  EXPECT_EQ(by_count.size(), 2u);

  // The byte budget is one parameter event plus 8 bytes, so a second event, which needs twice the
  // event size, does not fit.
  ClapEventList by_bytes{16, sizeof(clap_event_param_value) + 8};
  EXPECT_TRUE(by_bytes.push(event.header));
  EXPECT_FALSE(by_bytes.push(event.header));

  clap_event_header truncated = event.header;
  truncated.size = sizeof(clap_event_header) - 1;
  EXPECT_FALSE(by_count.output_events()->try_push(by_count.output_events(), &truncated));
  EXPECT_FALSE(by_count.output_events()->try_push(by_count.output_events(), nullptr));
}

TEST(ClapEventList, SortsByTimeKeepingTheOrderOfEqualTimes) {
  const struct {
    const char *what;
    std::vector<std::pair<clap_id, std::uint32_t>> pushed; // id and time
    std::vector<clap_id> sorted;
  } cases[] = {
      {"empty", {}, {}},
      {"already in order", {{1, 0}, {2, 4}, {3, 4}}, {1, 2, 3}},
      {"two sorted runs", {{1, 0}, {2, 30}, {3, 5}, {4, 31}}, {1, 3, 2, 4}},
      {"reversed, with equal times", {{1, 9}, {2, 9}, {3, 2}, {4, 0}}, {4, 3, 1, 2}},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    ClapEventList list{8};
    for (const auto &[id, time] : row.pushed) {
      // The third argument becomes the header time, and param_id marks each event so the sorted
      // order can be read back.
      ASSERT_TRUE(list.push(clap_param_value_event(id, 0.0, time).header));
    }
    list.sort_by_time();
    std::vector<clap_id> ids;
    for (std::uint32_t index = 0; index < list.size(); ++index) {
      ids.push_back(reinterpret_cast<const clap_event_param_value *>(list.get(index))->param_id);
    }
    EXPECT_EQ(ids, row.sorted);
  }
}

} // namespace
} // namespace movena::plugins
