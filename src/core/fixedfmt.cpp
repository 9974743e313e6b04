/*
 * Formats number cells with std::to_chars and sends the bytes out unformatted, when the stream's
 * flags ask for a layout this code can reproduce. Every check comes before the first byte, so
 * after a false return the stream is as it was and the caller can print the value through it.
 */
#include "core/fixedfmt.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

bool plain_right(const std::ostream& os) {
    const std::ios::fmtflags f = os.flags();
    return (f & std::ios::adjustfield) != std::ios::left &&
           (f & std::ios::adjustfield) != std::ios::internal && !(f & std::ios::showpos) &&
           os.fill() == ' ';
}

void put_padded(std::ostream& os, int width, const char* text, long len) {
    // One write per cell: the padding and the number together.
    char line[128];
    // A number wider than its field is written whole, not cut.
    const long pad = width > len ? width - len : 0;
    if (pad + len <= static_cast<long>(sizeof line)) {
        std::memset(line, ' ', static_cast<std::size_t>(pad));
        std::memcpy(line + pad, text, static_cast<std::size_t>(len));
        os.write(line, pad + len);
    } else {
        for (long i = 0; i < pad; ++i) os.put(' ');
        os.write(text, len);
    }
    // Unformatted output leaves the width set, whereas a formatted insertion clears it; without
    // this the next item would be padded.
    os.width(0);
}

}  // namespace

bool write_int_cell(std::ostream& os, int width, long long v) {
    const std::ios::fmtflags base = os.flags() & std::ios::basefield;
    // No base flag at all also prints as decimal.
    if (!plain_right(os) || (base != std::ios::dec && base != std::ios::fmtflags(0))) return false;
    char buf[32];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
    if (r.ec != std::errc()) return false;
    put_padded(os, width, buf, static_cast<long>(r.ptr - buf));
    return true;
}

bool write_fixed_cell(std::ostream& os, int width, double v, int decimals) {
    const std::ios::fmtflags f = os.flags();
    if ((f & std::ios::floatfield) != std::ios::fixed || !plain_right(os) || decimals < 1 ||
        decimals > 17 || !std::isfinite(v) || std::fabs(v) >= 1e300)
        return false;
    // Large enough for the extreme case let through: 300 digits, a sign, a point and 17 decimals
    // make 319 characters.
    char buf[400];
    const std::to_chars_result r =
        std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return false;
    put_padded(os, width, buf, static_cast<long>(r.ptr - buf));
    // Later writers inherit the precision, as after the stream's own output.
    os.precision(decimals);
    return true;
}
