/*
 * Moves the elements of a full index or loop list into a larger heap block, and gives the mesh
 * code its byte-order word, large-page hint and error output.
 */
#include "mesh.h"

#include "base/escapebytes.h"
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace tessum {

void IndexList::reserve(size_t n) {
    if (n <= capacity_) return;
    if (n > UINT32_MAX) throw std::bad_alloc();
    auto* grown = new int32_t[n];
    std::copy(begin(), end(), grown);
    if (on_heap()) delete[] heap_;
    // heap_ overlays the inline indices, so it is set only after they are copied out; capacity_
    // changes last because on_heap() tests it.
    heap_ = grown;
    capacity_ = uint32_t(n);
}

void LoopList::reserve(size_t n) {
    if (n <= capacity_) return;
    if (n > UINT32_MAX / 2) throw std::bad_alloc();
    // Raw storage: only the first size_ places ever hold constructed loops.
    auto* grown = static_cast<FaceLoop*>(::operator new(n * sizeof(FaceLoop)));
    FaceLoop* old = data();
    for (uint32_t i = 0; i < size_; ++i) {
        new (grown + i) FaceLoop(std::move(old[i]));
        old[i].~FaceLoop();
    }
    if (on_heap()) ::operator delete(heap_);
    heap_ = grown;
    capacity_ = uint32_t(n);
}

int32_t byte_order_word() {
    const char digits[4] = {'1', '2', '3', '4'};
    int32_t word;
    std::memcpy(&word, digits, sizeof word);
    return word;
}

void prefer_huge_pages(void* p, size_t bytes) {
    constexpr size_t kHuge = size_t(2) << 20;
    // Rounds inward to whole 2 MiB pages: 4 MiB starting at 3 MiB gives 4 to 6 MiB, one page; a
    // block holding none is skipped.
    auto start = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    auto stop = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
    if (stop > start) ::madvise(reinterpret_cast<void*>(start), stop - start, MADV_HUGEPAGE);
}

// The messages quote file names, which may hold any byte but '/' and zero.
void mesh_read_error(const std::string& message) {
    std::fprintf(stderr, "yotout_read:\n%s\n", escape_bytes(message).c_str());
}

}  // namespace tessum
