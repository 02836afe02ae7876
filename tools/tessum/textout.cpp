#include "textout.h"

#include <charconv>
#include <cmath>

namespace tessum {

void TextOut::integer(int32_t v) {
    room(16);
    n_ = size_t(std::to_chars(buf_ + n_, buf_ + kSize, v).ptr - buf_);
}

void TextOut::fixed6(double v) {
    room(kRoom);
    if (!std::isfinite(v)) {
        // printf's spellings of infinities and NaNs ("-nan" included).
        n_ += size_t(std::snprintf(buf_ + n_, kRoom, "%f", v));
        return;
    }
    n_ = size_t(std::to_chars(buf_ + n_, buf_ + kSize, v, std::chars_format::fixed, 6).ptr - buf_);
}

void TextOut::sci6(double v) {
    room(kRoom);
    if (!std::isfinite(v)) {
        n_ += size_t(std::snprintf(buf_ + n_, kRoom, "% 10.6e", v));
        return;
    }
    // The text is at least 12 characters, so the width never pads; the space
    // flag puts a blank where a minus sign would stand.
    if (!std::signbit(v)) buf_[n_++] = ' ';
    n_ = size_t(std::to_chars(buf_ + n_, buf_ + kSize, v, std::chars_format::scientific, 6).ptr - buf_);
}

}  // namespace tessum
