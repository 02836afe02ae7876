// Little-endian byte images of fixed-width values, written and read one field
// at a time (file formats keep their 32-bit i386 layout on every machine).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Writes fields into a byte buffer of known size at increasing offsets.
// Writing past the end is refused (ok() turns false, nothing is written).
class bytewriter {
public:
    bytewriter(uint8_t *buf, size_t size) : buf_(buf), size_(size) {}

    void u8(uint8_t v) { put(v, 1); }
    void u32(uint32_t v) { put(v, 4); }
    void i32(int32_t v) { put(static_cast<uint32_t>(v), 4); }
    void u64(uint64_t v) { put(v, 8); }
    void f32(float v) { put(std::bit_cast<uint32_t>(v), 4); }
    void f64(double v) { put(std::bit_cast<uint64_t>(v), 8); }
    void bytes(const void *p, size_t n)
    {
        if (!room(n))
            return;
        std::memcpy(buf_ + off_, p, n);
        off_ += n;
    }

    size_t offset() const { return off_; }
    bool ok() const { return ok_; }

private:
    bool room(size_t n)
    {
        if (!ok_ || n > size_ - off_)
            ok_ = false;
        return ok_;
    }
    void put(uint64_t v, size_t n)
    {
        if (!room(n))
            return;
        for (size_t i = 0; i < n; i++)
            buf_[off_ + i] = static_cast<uint8_t>(v >> (8 * i));
        off_ += n;
    }

    uint8_t *buf_;
    size_t size_;
    size_t off_ = 0;
    bool ok_ = true;
};

// Reads fields from a byte buffer; swapped reads big-endian images. Reading
// past the end gives zeros and turns ok() false.
class bytereader {
public:
    bytereader(const uint8_t *buf, size_t size, bool swapped = false)
        : buf_(buf), size_(size), swapped_(swapped)
    {
    }

    uint8_t u8() { return static_cast<uint8_t>(get(1)); }
    uint32_t u32() { return static_cast<uint32_t>(get(4)); }
    int32_t i32() { return static_cast<int32_t>(static_cast<uint32_t>(get(4))); }
    uint64_t u64() { return get(8); }
    float f32() { return std::bit_cast<float>(static_cast<uint32_t>(get(4))); }
    double f64() { return std::bit_cast<double>(get(8)); }
    void bytes(void *p, size_t n)
    {
        if (!room(n)) {
            std::memset(p, 0, n);
            return;
        }
        std::memcpy(p, buf_ + off_, n);
        off_ += n;
    }

    size_t offset() const { return off_; }
    bool ok() const { return ok_; }

private:
    bool room(size_t n)
    {
        if (!ok_ || n > size_ - off_)
            ok_ = false;
        return ok_;
    }
    uint64_t get(size_t n)
    {
        if (!room(n))
            return 0;
        uint64_t v = 0;
        for (size_t i = 0; i < n; i++) {
            size_t k = swapped_ ? n - 1 - i : i;
            v |= static_cast<uint64_t>(buf_[off_ + i]) << (8 * k);
        }
        off_ += n;
        return v;
    }

    const uint8_t *buf_;
    size_t size_;
    size_t off_ = 0;
    bool swapped_;
    bool ok_ = true;
};
