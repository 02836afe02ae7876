#include "largepages.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace brannik {
namespace {

std::size_t round_up(std::size_t n, std::size_t to)
{
    const std::size_t r = (n + to - 1) / to * to;
    if (r < n)
        throw std::bad_alloc();
    return r;
}

std::size_t small_page()
{
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace

void* map_region(std::size_t bytes, std::size_t large)
{
    const std::size_t size = round_up(bytes, small_page());
    // A large page more than needed, so that an aligned region fits; the
    // ends outside it are given back at once.
    const std::size_t span = round_up(size + kLargePage, small_page());
    void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    char* start = static_cast<char*>(mapped);
    char* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + kLargePage - 1) & ~(kLargePage - 1));
    if (aligned > start)
        ::munmap(start, static_cast<std::size_t>(aligned - start));
    char* tail = aligned + size;
    if (tail < start + span)
        ::munmap(tail, static_cast<std::size_t>(start + span - tail));
    // Without large pages (switched off, or none free) the region still
    // serves, in small pages.
    const std::size_t whole = (large < size ? large : size) / kLargePage * kLargePage;
    if (whole > 0)
        ::madvise(aligned, whole, MADV_HUGEPAGE);
    return aligned;
}

void unmap_region(void* region, std::size_t bytes)
{
    if (region)
        ::munmap(region, round_up(bytes, small_page()));
}

BlockPool::~BlockPool()
{
    for (const auto& [region, bytes] : regions_)
        unmap_region(region, bytes);
}

void BlockPool::add_region(std::size_t bytes, std::size_t large)
{
    // Room for every block to come back, so that giving one back never
    // allocates.
    const std::size_t blocks = bytes / block_bytes_;
    regions_.reserve(regions_.size() + 1);
    free_.reserve(total_blocks_ + blocks);
    next_ = static_cast<char*>(map_region(bytes, large));
    end_ = next_ + bytes;
    regions_.emplace_back(next_, bytes);
    total_blocks_ += blocks;
}

void* BlockPool::take()
{
    if (!free_.empty()) {
        void* block = free_.back();
        free_.pop_back();
        return block;
    }
    if (static_cast<std::size_t>(end_ - next_) < block_bytes_)
        add_region(block_bytes_ > kLargePage ? block_bytes_ : kLargePage, 0);
    void* block = next_;
    next_ += block_bytes_;
    return block;
}

void BlockPool::give_back(void* block)
{
    if (block)
        free_.push_back(block);
}

void BlockPool::expect(std::size_t blocks, std::size_t filled)
{
    const std::size_t ready = free_.size() + static_cast<std::size_t>(end_ - next_) / block_bytes_;
    if (ready >= blocks)
        return;
    // The free blocks are taken first: the region serves the rest.
    const std::size_t more = blocks - free_.size();
    if (more > SIZE_MAX / block_bytes_)
        throw std::bad_alloc();
    const std::size_t from_free = free_.size() * block_bytes_;
    add_region(more * block_bytes_, filled > from_free ? filled - from_free : 0);
}

} // namespace brannik
