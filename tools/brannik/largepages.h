// Memory of the converter's large arrays in 2 MiB pages where the system
// grants them. Fresh memory reaches a process one page at a time, and with
// small pages that costs a large drawing more than reading and writing it.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace brannik {

inline constexpr std::size_t kLargePage = std::size_t(2) << 20;

// A region of `bytes` rounded up to whole small pages, aligned to a large
// page; its first `large` bytes (rounded down to whole large pages) are
// marked for large pages. Throws std::bad_alloc when it cannot be had.
void* map_region(std::size_t bytes, std::size_t large);
void unmap_region(void* region, std::size_t bytes);

// Blocks of one size cut from regions of their own. A block given back
// serves the next one taken; the regions stay with the pool.
class BlockPool {
public:
    explicit BlockPool(std::size_t block_bytes) : block_bytes_(block_bytes) {}
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;
    ~BlockPool();
    void* take();
    void give_back(void* block);
    // Readies `blocks` blocks for the next takes, `filled` bytes of which
    // will surely be written: those lie in large pages, the rest in small
    // ones (a large page is counted whole once touched).
    void expect(std::size_t blocks, std::size_t filled);

private:
    void add_region(std::size_t bytes, std::size_t large);
    std::size_t block_bytes_;
    std::size_t total_blocks_ = 0;
    std::vector<std::pair<void*, std::size_t>> regions_;
    std::vector<void*> free_;
    char* next_ = nullptr;   // the rest of the newest region
    char* end_ = nullptr;
};

} // namespace brannik
