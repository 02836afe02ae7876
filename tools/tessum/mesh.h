// In-memory mesh list of the mesh converter and its file format helpers.
//
// A mesh file holds a list of meshes; each mesh holds paths (strings of 'L'/'R'
// direction characters, carried through unchanged), vertices, and planar faces
// whose boundaries are loops of 0-based vertex indices. The first loop of a face
// is its outer boundary, the others are holes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

namespace tessum {

using Vertex = std::array<float, 3>;

// The vertex indices of one loop. Up to four are kept inside the list itself,
// so the triangles and quads most meshes are made of need no allocation of
// their own; longer loops hold their indices on the heap.
class IndexList {
public:
    IndexList() = default;
    IndexList(std::initializer_list<int32_t> l) { assign(l.begin(), l.size()); }
    IndexList(const std::vector<int32_t>& v) { assign(v.data(), v.size()); }
    IndexList(const IndexList& o) { assign(o.data(), o.size()); }
    IndexList(IndexList&& o) noexcept { take(o); }
    IndexList& operator=(const IndexList& o) {
        if (this != &o) assign(o.data(), o.size());
        return *this;
    }
    IndexList& operator=(IndexList&& o) noexcept {
        if (this != &o) {
            release();
            take(o);
        }
        return *this;
    }
    ~IndexList() { release(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    int32_t* data() { return on_heap() ? heap_ : inline_; }
    const int32_t* data() const { return on_heap() ? heap_ : inline_; }
    int32_t* begin() { return data(); }
    int32_t* end() { return data() + size_; }
    const int32_t* begin() const { return data(); }
    const int32_t* end() const { return data() + size_; }
    int32_t& operator[](size_t i) { return data()[i]; }
    const int32_t& operator[](size_t i) const { return data()[i]; }

    // New places hold 0.
    void resize(size_t n) {
        reserve(n);
        for (size_t i = size_; i < n; ++i) data()[i] = 0;
        size_ = uint32_t(n);
    }
    void push_back(int32_t v) {
        if (size_ == capacity_) reserve(size_t(capacity_) * 2);
        data()[size_++] = v;
    }
    void reserve(size_t n);
    void clear() { size_ = 0; }

    operator std::vector<int32_t>() const { return std::vector<int32_t>(begin(), end()); }
    friend bool operator==(const IndexList& a, const IndexList& b) {
        return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    static constexpr uint32_t kInline = 4;
    bool on_heap() const { return capacity_ > kInline; }
    void assign(const int32_t* p, size_t n) {
        clear();
        reserve(n);
        std::copy(p, p + n, data());
        size_ = uint32_t(n);
    }
    void take(IndexList& o) {
        size_ = o.size_;
        capacity_ = o.capacity_;
        if (o.on_heap())
            heap_ = o.heap_;
        else
            std::copy(o.inline_, o.inline_ + o.size_, inline_);
        o.size_ = 0;
        o.capacity_ = kInline;
    }
    void release() {
        if (on_heap()) delete[] heap_;
        capacity_ = kInline;
        size_ = 0;
    }
    uint32_t size_ = 0;
    uint32_t capacity_ = kInline;
    union {
        int32_t inline_[kInline];
        int32_t* heap_;
    };
};

struct FaceLoop {
    IndexList indices;
};

// The loops of one face. The first is kept inside the list itself, so a face
// of one loop (most faces) needs no allocation of its own; a face with holes
// holds all its loops on the heap. Used like a std::vector.
class LoopList {
public:
    LoopList() = default;
    LoopList(std::initializer_list<FaceLoop> l) {
        reserve(l.size());
        for (const FaceLoop& f : l) push_back(f);
    }
    LoopList(const LoopList& o) {
        reserve(o.size());
        for (const FaceLoop& f : o) push_back(f);
    }
    LoopList(LoopList&& o) noexcept { take(o); }
    LoopList& operator=(const LoopList& o) {
        if (this != &o) {
            LoopList copy(o);
            *this = std::move(copy);
        }
        return *this;
    }
    LoopList& operator=(LoopList&& o) noexcept {
        if (this != &o) {
            release();
            take(o);
        }
        return *this;
    }
    ~LoopList() { release(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    FaceLoop* data() { return on_heap() ? heap_ : inline_ptr(); }
    const FaceLoop* data() const { return on_heap() ? heap_ : inline_ptr(); }
    FaceLoop* begin() { return data(); }
    FaceLoop* end() { return data() + size_; }
    const FaceLoop* begin() const { return data(); }
    const FaceLoop* end() const { return data() + size_; }
    FaceLoop& operator[](size_t i) { return data()[i]; }
    const FaceLoop& operator[](size_t i) const { return data()[i]; }
    FaceLoop& back() { return data()[size_ - 1]; }

    void push_back(const FaceLoop& f) { push_back(FaceLoop(f)); }  // f may be one of ours
    void push_back(FaceLoop&& f) {
        if (size_ == capacity_) reserve(size_t(capacity_) * 2);
        new (data() + size_) FaceLoop(std::move(f));
        ++size_;
    }
    // New places hold empty loops; places given up are destroyed.
    void resize(size_t n) {
        reserve(n);
        while (size_ < n) new (data() + size_++) FaceLoop();
        while (size_ > n) data()[--size_].~FaceLoop();
    }
    void reserve(size_t n);
    void clear() { resize(0); }

private:
    static constexpr uint32_t kInline = 1;
    bool on_heap() const { return capacity_ > kInline; }
    FaceLoop* inline_ptr() { return reinterpret_cast<FaceLoop*>(inline_); }
    const FaceLoop* inline_ptr() const { return reinterpret_cast<const FaceLoop*>(inline_); }
    void take(LoopList& o) {
        size_ = o.size_;
        capacity_ = o.capacity_;
        if (o.on_heap()) {
            heap_ = o.heap_;
        } else if (o.size_) {
            new (inline_ptr()) FaceLoop(std::move(*o.inline_ptr()));
            o.inline_ptr()->~FaceLoop();
        }
        o.size_ = 0;
        o.capacity_ = kInline;
    }
    void release() {
        clear();
        if (on_heap()) ::operator delete(heap_);
        capacity_ = kInline;
    }
    uint32_t size_ = 0;
    uint32_t capacity_ = kInline;
    union {
        alignas(FaceLoop) unsigned char inline_[kInline * sizeof(FaceLoop)];
        FaceLoop* heap_;
    };
};

struct MeshFace {
    std::array<float, 4> plane{};  // a, b, c, d; (a, b, c) is the normal
    int32_t attribute = 0;         // carried through, never interpreted
    LoopList loops;
};

struct MeshPath {
    // The count read from the file; only 'L' and 'R' are kept, packed at the
    // front, and the places after them stay zero.
    std::vector<char> directions;
};

struct Mesh {
    std::vector<MeshPath> paths;
    std::vector<Vertex> vertices;
    std::vector<MeshFace> faces;
};

// The mesh list in file order. An empty vector is the empty list.
using MeshList = std::vector<Mesh>;

// A new empty mesh (no paths, vertices or faces) at the end of the list.
inline Mesh& mesh_alloc(MeshList& list) { return list.emplace_back(); }

// The path at place k of a mesh's paths, made empty (count 0, no
// directions): the paths grow by one place when k is at their end, and a
// place that an earlier mesh used keeps its storage for the directions.
inline MeshPath& mesh_path_alloc(std::vector<MeshPath>& paths, size_t k) {
    if (k == paths.size()) return paths.emplace_back();
    MeshPath& path = paths[k];
    path.directions.clear();
    return path;
}

// The 32-bit integer whose four bytes in memory are the characters '1' '2' '3'
// '4': 875770417 on a little-endian machine.
int32_t byte_order_word();

// Asks for large pages where a big block of memory is about to be filled
// (for the whole large pages inside it): far fewer page faults for the input
// image and the mesh arrays, and fewer misses of the address translation
// cache where a big block is used all over.
void prefer_huge_pages(void* p, size_t bytes);

// Prints "yotout_read:\n", the message, "\n" on standard error.
void mesh_read_error(const std::string& message);

}  // namespace tessum
