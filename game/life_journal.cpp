/*
 * Keeps a journal's entries and their JSON text in step: each push writes the text once, and each
 * trim drops the same number from both. Text is added only to the last block, which is first
 * copied if another owner holds it. Trimming never edits a block: it moves skip_ forward and
 * releases whole blocks, so copies of the text stay as they were.
 */
#include "game/life_journal.h"

#include <atomic>
#include <utility>

namespace vc::game {

LifeJournalText::LifeJournalText(std::initializer_list<VillagerLifeEntry> entries) {
  for (const VillagerLifeEntry &entry : entries) push_back(entry);
}

void LifeJournalText::push_back(const VillagerLifeEntry &entry) {
  // Fullness is tested before sharing, so a full block that a copy still holds is left alone
  // instead of duplicated.
  if (blocks_.empty() || blocks_.back()->ends.size() == kBlockEntries) {
    blocks_.push_back(std::make_shared<Block>());
  } else if (blocks_.back().use_count() != 1) {
    // A snapshot still shows this block: the text goes on in a copy.
    blocks_.back() = std::make_shared<Block>(*blocks_.back());
  } else {
    // The last other owner let go: its reads of the block come before the
    // changes that follow (its release pairs with this acquire).
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  Block &block = *blocks_.back();
  if (!block.ends.empty()) block.json.push_back(',');
  append_life_entry_json(block.json, entry);
  // The end excludes the comma that the next push adds, which is why readers resume at ends[i] +
  // 1.
  block.ends.push_back(static_cast<std::uint32_t>(block.json.size()));
  ++size_;
}

void LifeJournalText::keep_newest(std::size_t count) {
  if (size_ <= count) return;
  skip_ += size_ - count;
  size_ = count;
  std::size_t gone = 0;
  // With blocks of 16 and 16 entries, skip_ = 20 releases the first block and leaves skip_ = 4 in
  // the second.
  while (gone < blocks_.size() && skip_ >= blocks_[gone]->ends.size()) {
    skip_ -= blocks_[gone]->ends.size();
    ++gone;
  }
  blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(gone));
}

std::string LifeJournalText::json() const {
  std::string text;
  text.reserve(json_size());
  for_each_json_run([&text](std::string_view run) {
    if (!text.empty()) text += ',';
    text += run;
  });
  return text;
}

std::size_t LifeJournalText::json_size() const {
  std::size_t n = 0;
  for_each_json_run([&n](std::string_view run) { n += run.size() + 1; });
  return n == 0 ? 0 : n - 1;
}

bool LifeJournalText::shares_with(const LifeJournalText &other) const {
  return !blocks_.empty() && !other.blocks_.empty() && blocks_.front() == other.blocks_.front();
}

LifeJournal::LifeJournal(std::initializer_list<VillagerLifeEntry> entries) {
  for (const VillagerLifeEntry &entry : entries) push_back(entry);
}

void LifeJournal::push_back(VillagerLifeEntry entry) {
  // The text is written first because the next line moves the entry away.
  text_.push_back(entry);
  entries_.push_back(std::move(entry));
}

void LifeJournal::keep_newest(std::size_t count) {
  while (entries_.size() > count) entries_.pop_front();
  text_.keep_newest(count);
}

}  // namespace vc::game
