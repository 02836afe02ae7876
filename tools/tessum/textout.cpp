#include "textout.h"

#include <charconv>
#include <cmath>
#include <cstring>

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

// The six decimals of frac (below 10^6), zeros in front.
char* six_digits(char* out, uint32_t frac) {
    for (int i = 5; i >= 0; --i, frac /= 10) out[i] = char('0' + frac % 10);
    return out + 6;
}

}  // namespace

char* TextOut::format_fixed6(char* out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = int(bits >> 23 & 0xff);
    if (biased >= 127 + 32) {
        // 2^32 and above, infinities and NaNs: as the double would print.
        char buf[400];
        TextOut::fixed6_text(buf, double(v));
        const size_t n = std::strlen(buf);
        std::memcpy(out, buf, n);
        return out + n;
    }
    // |v| = m * 2^e exactly; m below 2^24, so m * 10^6 fits in 64 bits, and
    // so does it shifted up by e (at most 8 here).
    const uint64_t m = biased ? (bits & 0x7fffff) | 0x800000 : bits & 0x7fffff;
    const int e = (biased ? biased : 1) - 150;
    const uint64_t n = m * 1000000u;
    uint64_t q;
    if (e >= 0) {
        q = n << e;
    } else if (e <= -63) {
        q = 0;  // far below half a millionth
    } else {
        const int shift = -e;
        const uint64_t half = uint64_t(1) << (shift - 1), rest = n & ((uint64_t(1) << shift) - 1);
        q = n >> shift;
        if (rest > half || (rest == half && (q & 1))) ++q;
    }
    if (bits >> 31) *out++ = '-';
    out = std::to_chars(out, out + 24, q / 1000000).ptr;
    *out++ = '.';
    return six_digits(out, uint32_t(q % 1000000));
}

void TextOut::fixed6_text(char* out, double v) {
    if (std::fabs(v) < 0x1p32) {
        *fixed6_exact(out, v) = '\0';
        return;
    }
    if (!std::isfinite(v)) {
        std::snprintf(out, 64, "%f", v);
        return;
    }
    *std::to_chars(out, out + 399, v, std::chars_format::fixed, 6).ptr = '\0';
}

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
