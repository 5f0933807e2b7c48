// A villager's life journal. The world keeps the entries themselves, and
// beside them the snapshot's JSON text of each entry, written once when the
// entry is added. Snapshots keep only that text (LifeJournalText), in blocks
// of up to kBlockEntries entries that they share with the world and with one
// another: a snapshot copies a few block pointers, a reply copies the text
// instead of writing it anew, and adding to a journal whose last block a
// snapshot still shares copies that block's text only.
//
// Threads: like std::shared_ptr, distinct copies may be read and changed on
// distinct threads at once; one object must not be changed while another
// thread uses that same object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/records.h"

namespace vc::game {

// The JSON objects of a journal's entries, oldest first.
class LifeJournalText {
 public:
  static constexpr std::size_t kBlockEntries = 16;

  LifeJournalText() = default;
  LifeJournalText(std::initializer_list<VillagerLifeEntry> entries);

  // The number of entries.
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  void push_back(const VillagerLifeEntry &entry);
  // Drops the oldest entries so that at most the newest `count` stay.
  void keep_newest(std::size_t count);

  // Calls `run(text)` with the entries' JSON objects, oldest first, in runs:
  // each run holds the objects of consecutive entries separated by commas,
  // and the runs follow one another with a comma between them.
  template <class Run>
  void for_each_json_run(Run &&run) const {
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      const Block &block = *blocks_[b];
      const std::size_t from = b == 0 && skip_ > 0 ? block.ends[skip_ - 1] + 1 : 0;
      run(std::string_view(block.json).substr(from));
    }
  }
  // The text of all runs, with the commas between them.
  std::string json() const;
  std::size_t json_size() const;

  // Whether this text and `other` share their oldest block.
  bool shares_with(const LifeJournalText &other) const;
  // The same entries' text, shared or not.
  bool operator==(const LifeJournalText &other) const { return size_ == other.size_ && json() == other.json(); }

 private:
  struct Block {
    // The entries' JSON objects, separated by commas; entry i's object ends
    // at ends[i]. Every block but the last holds kBlockEntries entries.
    std::string json;
    std::vector<std::uint32_t> ends;
  };

  std::vector<std::shared_ptr<Block>> blocks_;
  // Entries of the first block that no longer belong to the text.
  std::size_t skip_ = 0;
  std::size_t size_ = 0;
};

class LifeJournal {
 public:
  LifeJournal() = default;
  LifeJournal(std::initializer_list<VillagerLifeEntry> entries);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const VillagerLifeEntry &operator[](std::size_t i) const { return entries_[i]; }
  const VillagerLifeEntry &front() const { return entries_.front(); }
  const VillagerLifeEntry &back() const { return entries_.back(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  void push_back(VillagerLifeEntry entry);
  // Drops the oldest entries so that at most the newest `count` stay.
  void keep_newest(std::size_t count);

  // The entries' JSON text, as a snapshot keeps it.
  const LifeJournalText &text() const { return text_; }

  // Equal entries.
  bool operator==(const LifeJournal &other) const { return entries_ == other.entries_; }

 private:
  std::deque<VillagerLifeEntry> entries_;
  LifeJournalText text_;
};

// The snapshot's JSON object of one journal entry, appended to `out`
// (snapshot_json.cpp).
void append_life_entry_json(std::string &out, const VillagerLifeEntry &entry);

}  // namespace vc::game
