#include "textout.h"

#include <charconv>
#include <cmath>

namespace tessum {

void TextOut::integer(int32_t v) {
    room(16);
    n_ = size_t(std::to_chars(buf_ + n_, buf_ + kSize, v).ptr - buf_);
}

namespace {

// "%f" of a value below 2^32 in size, from its exact binary form: the value
// times 10^6, rounded to the nearest integer with ties to even (as printf
// rounds), printed as integer part and six decimals. Returns the end of the
// text.
char* fixed6_exact(char* out, double v) {
    int exp;
    const double mant = std::frexp(std::fabs(v), &exp);  // |v| = mant * 2^exp, mant in [0.5, 1)
    const auto m = static_cast<uint64_t>(std::ldexp(mant, 53));
    const int shift = 53 - exp;  // |v| = m / 2^shift
    using u128 = unsigned __int128;
    const u128 n = u128(m) * 1000000u;
    uint64_t q;
    if (shift <= 0) {
        q = uint64_t(n << -shift);
    } else if (shift >= 120) {
        q = 0;  // far below half a millionth
    } else {
        const u128 one = u128(1) << shift, half = one >> 1, rest = n & (one - 1);
        q = uint64_t(n >> shift);
        if (rest > half || (rest == half && (q & 1))) ++q;
    }
    if (std::signbit(v)) *out++ = '-';
    out = std::to_chars(out, out + 24, q / 1000000).ptr;
    *out++ = '.';
    uint32_t frac = uint32_t(q % 1000000);
    for (int i = 5; i >= 0; --i, frac /= 10) out[i] = char('0' + frac % 10);
    return out + 6;
}

}  // namespace

void TextOut::fixed6(double v) {
    room(kRoom);
    if (std::fabs(v) < 0x1p32) {
        n_ = size_t(fixed6_exact(buf_ + n_, v) - buf_);
        return;
    }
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
