/*
 * Gives each distinct text a small number and turns numbers back into texts, using one table for
 * the whole process. Intern and FindSym search the map under a lock, while SymText goes straight
 * to the chunk and slot that the number encodes.
 */
#include "metadata/symbols.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace sorrelby {
namespace {

// Texts live in fixed-size chunks that never move, so SymText reads without a lock.
constexpr uint32_t kChunkBits = 12;
constexpr uint32_t kChunkSize = 1u << kChunkBits;
constexpr uint32_t kMaxChunks = 1u << 14;

struct Table {
  std::shared_mutex mu;
  std::unordered_map<std::string_view, Sym> ids;
  std::array<std::atomic<std::string*>, kMaxChunks> chunks{};
  uint32_t next = 0;

  Table() { add(""); }

  // Needs the exclusive lock and a text not yet in ids. Id 5000 lands in chunk 1, slot 904 (5000 -
  // 4096).
  Sym add(std::string_view text) {
    uint32_t id = next;
    uint32_t c = id >> kChunkBits;
    std::string* chunk = chunks[c].load(std::memory_order_relaxed);
    if (chunk == nullptr) {
      chunk = new std::string[kChunkSize];
      // Pairs with the acquire load in SymText: a reader that sees the pointer also sees
      // constructed strings.
      chunks[c].store(chunk, std::memory_order_release);
    }
    std::string& slot = chunk[id & (kChunkSize - 1)];
    slot.assign(text);
    // The key must view the slot, as the caller's text may be gone later.
    ids.emplace(std::string_view(slot), id);
    ++next;
    return id;
  }
};

Table& table() {
  static Table* t = new Table();  // never destroyed: symbols may be read during exit
  return *t;
}

}  // namespace

Sym Intern(std::string_view text) {
  Table& t = table();
  {
    std::shared_lock lock(t.mu);
    auto it = t.ids.find(text);
    if (it != t.ids.end()) return it->second;
  }
  std::unique_lock lock(t.mu);
  // Another thread may have added the text between the two locks.
  auto it = t.ids.find(text);
  if (it != t.ids.end()) return it->second;
  if (t.next >= kChunkSize * kMaxChunks) return 0;  // table full: degrade to the empty text
  return t.add(text);
}

std::optional<Sym> FindSym(std::string_view text) {
  Table& t = table();
  std::shared_lock lock(t.mu);
  auto it = t.ids.find(text);
  if (it == t.ids.end()) return std::nullopt;
  return it->second;
}

std::string_view SymText(Sym s) {
  Table& t = table();
  std::string* chunk = t.chunks[(s >> kChunkBits) % kMaxChunks].load(std::memory_order_acquire);
  if (chunk == nullptr) return {};
  return chunk[s & (kChunkSize - 1)];
}

}  // namespace sorrelby
