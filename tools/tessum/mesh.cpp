#include "mesh.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace tessum {

void IndexList::reserve(size_t n) {
    if (n <= capacity_) return;
    if (n > UINT32_MAX) throw std::bad_alloc();
    auto* grown = new int32_t[n];
    std::copy(begin(), end(), grown);
    if (on_heap()) delete[] heap_;
    heap_ = grown;
    capacity_ = uint32_t(n);
}

void LoopList::reserve(size_t n) {
    if (n <= capacity_) return;
    if (n > UINT32_MAX / 2) throw std::bad_alloc();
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

void mesh_read_error(const std::string& message) {
    std::fprintf(stderr, "yotout_read:\n%s\n", message.c_str());
}

}  // namespace tessum
