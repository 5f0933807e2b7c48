// Life journals: snapshots share the entries' JSON text until the journal
// changes, the oldest entries go block by block, and the kept text is what
// the snapshot writer would write for the entries.
#include "game/life_journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>


namespace vc::game {
namespace {

VillagerLifeEntry entry(std::uint64_t tick) {
  return VillagerLifeEntry{tick, "family", "family", "info", "Entry " + std::to_string(tick),
                           "Said \"hello\"\tto the well. " + std::string(tick % 7, 'x')};
}

std::vector<std::uint64_t> ticks(const LifeJournal &journal) {
  std::vector<std::uint64_t> out;
  for (const VillagerLifeEntry &e : journal) out.push_back(e.tick);
  return out;
}

// The JSON array the kept text makes, and the one written entry by entry.
std::string kept_json(const LifeJournalText &text) { return "[" + text.json() + "]"; }
std::string written_json(const LifeJournal &journal) {
  std::string text = "[";
  for (const VillagerLifeEntry &e : journal) {
    if (text.size() > 1) text += ',';
    append_life_entry_json(text, e);
  }
  return text + "]";
}

TEST(LifeJournal, CopiesOfTheTextShareUntilOneChanges) {
  LifeJournal journal{entry(1), entry(2)};
  const LifeJournalText shown = journal.text();
  EXPECT_TRUE(shown.shares_with(journal.text()));

  journal.push_back(entry(3));
  EXPECT_FALSE(shown.shares_with(journal.text())) << "its only block, now a copy";
  EXPECT_EQ(shown, LifeJournalText({entry(1), entry(2)}));
  EXPECT_THAT(ticks(journal), ::testing::ElementsAre(1u, 2u, 3u));
  EXPECT_EQ(kept_json(journal.text()), written_json(journal));

  // A full block stays shared: adding starts a new one.
  LifeJournal full;
  for (std::uint64_t t = 0; t < LifeJournalText::kBlockEntries; ++t) full.push_back(entry(t));
  const LifeJournalText before = full.text();
  full.push_back(entry(99));
  EXPECT_TRUE(before.shares_with(full.text()));
  EXPECT_EQ(before.size(), LifeJournalText::kBlockEntries);
  EXPECT_EQ(full.text().size(), LifeJournalText::kBlockEntries + 1);

  // Equal by entries, or by text; empty journals in every form.
  EXPECT_EQ(LifeJournal({entry(1), entry(2), entry(3)}), journal);
  EXPECT_NE(LifeJournal({entry(1)}), journal);
  EXPECT_EQ(LifeJournal{}, LifeJournal({}));
  EXPECT_TRUE(LifeJournal{}.empty());
  EXPECT_EQ(kept_json(LifeJournal{}.text()), "[]");
  EXPECT_EQ(LifeJournal{}.text().json_size(), 0u);
}

// Dropping the oldest entries, across block edges and to nothing, keeps the
// newest in order and their text with them.
TEST(LifeJournal, KeepsTheNewestAcrossBlocks) {
  for (const std::size_t keep : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17},
                                 std::size_t{70}, std::size_t{200}}) {
    LifeJournal journal;
    std::vector<std::uint64_t> expected;
    for (std::uint64_t t = 0; t < 150; ++t) {
      journal.push_back(entry(t));
      expected.push_back(t);
      if (t % 40 == 39 || t == 149) {
        journal.keep_newest(keep);
        if (expected.size() > keep) expected.erase(expected.begin(), expected.end() - static_cast<std::ptrdiff_t>(keep));
        ASSERT_EQ(ticks(journal), expected) << keep << " at " << t;
        ASSERT_EQ(journal.text().size(), expected.size());
        ASSERT_EQ(kept_json(journal.text()), written_json(journal)) << keep << " at " << t;
        ASSERT_EQ(journal.text().json_size() + 2, kept_json(journal.text()).size());
      }
    }
  }
}

// One thread reads and drops its copy of the text while another adds to and
// trims the journal: the reader always sees the text as it was copied.
TEST(LifeJournal, CopiesOnOtherThreadsStayAsTheyWere) {
  LifeJournal journal{entry(1), entry(2), entry(3)};
  for (std::uint64_t round = 0; round < 200; ++round) {
    LifeJournalText copy = journal.text();
    const std::string expected = kept_json(journal.text());
    std::string seen;
    std::thread reader([&seen, c = std::move(copy)] { seen = kept_json(c); });
    journal.push_back(entry(10 + round));
    journal.keep_newest(40);
    reader.join();
    EXPECT_EQ(seen, expected) << round;
  }
}

}  // namespace
}  // namespace vc::game
