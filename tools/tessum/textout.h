// Buffered text output of the converter's writers: numbers come out exactly as
// printf's "%d", "%f" and "% 10.6e" print them, formatted by std::to_chars
// (which promises printf's text) instead of going through printf for each.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace tessum {

class TextOut {
public:
    explicit TextOut(std::FILE* f) : f_(f) {}
    ~TextOut() { flush(); }
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    void text(std::string_view s) {
        if (s.empty()) return;  // its data may be null
        if (s.size() > kRoom) {
            flush();
            std::fwrite(s.data(), 1, s.size(), f_);
            return;
        }
        room(s.size());
        std::memcpy(buf_ + n_, s.data(), s.size());
        n_ += s.size();
    }
    void ch(char c) {
        room(1);
        buf_[n_++] = c;
    }
    // Room for n characters at the end of the buffer, to be filled there and
    // handed back to commit with the end of what was written.
    char* claim(size_t n) {
        room(n);
        return buf_ + n_;
    }
    void commit(char* end) { n_ = size_t(end - buf_); }
    void integer(int32_t v);  // "%d"
    void fixed6(double v);    // "%f"
    void fixed6(float v) {    // "%f" of the float widened to double
        room(kMaxFixed6Float);
        n_ = size_t(format_fixed6(buf_ + n_, v) - buf_);
    }
    // Writes "%f" of v at out and returns the end of the text, at most
    // kMaxFixed6Float characters.
    static char* format_fixed6(char* out, float v);
    static constexpr size_t kMaxFixed6Float = 48;
    // "%f" of v, NUL-terminated, into out (room for 400 characters).
    static void fixed6_text(char* out, double v);
    void sci6(double v);      // "% 10.6e"
    void flush() {
        if (n_) std::fwrite(buf_, 1, n_, f_);
        n_ = 0;
    }

private:
    static constexpr size_t kSize = 1 << 16;
    static constexpr size_t kRoom = 512;  // the longest single item written
    void room(size_t n) {
        if (n_ + n > kSize) flush();
    }
    std::FILE* f_;
    size_t n_ = 0;
    char buf_[kSize] = {};
};

}  // namespace tessum
