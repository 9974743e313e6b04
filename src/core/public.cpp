#include "core/public.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <ostream>
#include <string>

#include "core/errors.h"
#include "core/messages.h"
#include "core/resfile.h"
#include "platform/winrt.h"

bool SIMPLE_VXLRUN_NAME = false;

namespace {

// Right-to-left digit value of [first, last). Unsigned arithmetic gives the
// documented two's-complement wrap-around without overflow.
std::int32_t digit_value(const char* first, const char* last) {
    std::uint32_t sum = 0;
    std::uint32_t place = 1;
    for (const char* p = last; p != first;) {
        --p;
        const char c = *p;
        if (c >= '0' && c <= '9') {
            sum += static_cast<std::uint32_t>(c - '0') * place;
            place *= 10u;
        } else if (c == '-') {
            sum = 0u - sum;
        }
    }
    return static_cast<std::int32_t>(sum);
}

// (I 10^n + F) 10^(E - n) as the decimal text "[-]digits e exponent",
// which strtod rounds once, correctly. No radix character, so the locale
// plays no part. I is taken by magnitude; F keeps its sign.
double scaled_decimal(std::int32_t I, std::int32_t F, std::int64_t n, std::int64_t E) {
    const std::int64_t i = I < 0 ? -static_cast<std::int64_t>(I) : I;
    std::string digits;
    bool negative = false;
    if (i == 0 || n <= 9) {
        // |I| 10^9 + |F| < 2^63: exact in 64 bits.
        std::int64_t m = i;
        for (std::int64_t k = 0; k < n; ++k) m *= 10;
        m += F;
        negative = m < 0;
        digits = std::to_string(negative ? -m : m);
    } else {
        // |F| < 10^10 <= 10^n <= |I| 10^n: the sum is positive. Write it as
        // high 10^10 + low with 0 <= low < 10^10, borrowing 1 when F < 0.
        const std::int64_t low = F < 0 ? 10000000000LL + F : F;
        const std::string tail = std::to_string(low);
        digits = std::to_string(F < 0 ? i - 1 : i);
        digits.append(static_cast<size_t>(n - 10), F < 0 ? '9' : '0');
        digits.append(10 - tail.size(), '0');
        digits += tail;
    }
    const std::string text = (negative ? "-" : "") + digits + "e" + std::to_string(E - n);
    return std::strtod(text.c_str(), nullptr);
}

}  // namespace

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

DecimalText read_decimal(const char* text) {
    DecimalText d;
    if (text == nullptr) {
        d.blank = true;
        return d;
    }
    const char* p = text;
    while (is_blank(*p)) ++p;
    if (*p == '\0') {
        d.blank = true;
        return d;
    }
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // The mantissa's digits without the point, leading zeros dropped; the
    // value is digits x 10^(exponent - places).
    std::string digits;
    int count = 0;
    long long places = 0;
    for (; is_digit(*p); ++p, ++count)
        if (!digits.empty() || *p != '0') digits += *p;
    if (*p == '.') {
        for (++p; is_digit(*p); ++p, ++count, ++places) digits += *p;
    }
    if (count == 0) return d;
    long long exponent = 0;
    if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
        ++p;
        const bool down = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        if (!is_digit(*p)) return d;
        // Past 10^9 every exponent over- or underflows alike.
        for (; is_digit(*p); ++p)
            if (exponent < 1000000000) exponent = exponent * 10 + (*p - '0');
        if (down) exponent = -exponent;
    }
    while (is_blank(*p)) ++p;
    if (*p != '\0') return d;

    const long long scale = exponent - places;
    // Trailing zeros of the mantissa are powers of ten: whole when the
    // digits left after the point (scale < 0) are zeros.
    std::size_t zeros = 0;
    while (zeros < digits.size() && digits[digits.size() - 1 - zeros] == '0') ++zeros;
    d.whole = digits.empty() || scale >= 0 || static_cast<long long>(zeros) >= -scale;
    if (digits.empty()) {
        d.number = true;
        d.value = negative ? -0.0 : 0.0;
        return d;
    }
    // No radix character: the locale plays no part; strtod rounds once.
    const std::string normal = (negative ? "-" : "") + digits + "e" + std::to_string(scale);
    // Past the double range strtod gives +-HUGE_VAL: a number still, but
    // one no reader may take for another.
    d.number = true;
    d.value = std::strtod(normal.c_str(), nullptr);
    d.overflow = std::isinf(d.value);
    // Zeros after the point are digits too: "0.000" is no tiny number.
    d.tiny = std::fabs(d.value) < DBL_MIN && digits.find_first_not_of('0') != std::string::npos;
    return d;
}

DecimalWord read_decimal_word(const char* first, const char* last) {
    DecimalWord w;
    const char* p = first;
    if (p != last && (*p == '-' || *p == '+')) ++p;
    int digits = 0;
    bool significant = false;  // a digit other than 0 in the mantissa
    for (; p != last && is_digit(*p); ++p, ++digits) significant = significant || *p != '0';
    if (p != last && *p == '.')
        for (++p; p != last && is_digit(*p); ++p, ++digits) significant = significant || *p != '0';
    if (digits == 0) return w;
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != last && (*p == '-' || *p == '+')) ++p;
        if (p == last || !is_digit(*p)) return w;
        while (p != last && is_digit(*p)) ++p;
    }
    if (p != last) return w;
    w.number = true;
    // The checked text holds nothing that strtod reads otherwise.
    const std::string text(first, last);
    w.value = std::strtod(text.c_str(), nullptr);
    w.finite = std::isfinite(w.value);
    w.tiny = significant && std::fabs(w.value) < DBL_MIN;
    return w;
}

int lenient_atoi(const char* text) {
    if (text == nullptr) return 0;
    return digit_value(text, text + std::strlen(text));
}

int my_atoi(const char* text) {
    const DecimalText d = read_decimal(text);
    if (d.number && d.whole && d.value >= INT_MIN && d.value <= INT_MAX)
        return static_cast<int>(d.value);
    return lenient_atoi(text);
}

int my_atol(const char* text) { return my_atoi(text); }

double my_atof(const char* text) {
    const DecimalText d = read_decimal(text);
    return d.number ? d.value : lenient_atof(text);
}

double lenient_atof(const char* text) {
    if (text == nullptr || *text == '\0') return 0.0;
    const char* end = text + std::strlen(text);
    const char* p = text;
    double sign = 1.0;
    if (*p == '-') {
        sign = -1.0;
        ++p;
    }
    const char* dot = static_cast<const char*>(std::memchr(p, '.', static_cast<size_t>(end - p)));
    const char* int_end = dot ? dot : end;
    const std::int32_t I = digit_value(p, int_end);
    std::int32_t F = 0;
    std::int32_t E = 0;
    int places = 0;
    if (dot) {
        const char* frac = dot + 1;
        const char* frac_end = frac;
        while (frac_end != end && *frac_end != 'd' && *frac_end != 'e') ++frac_end;
        F = digit_value(frac, frac_end);
        E = digit_value(frac_end, end);
        // Blanks (space, tab, newline) are not places; every other character,
        // a carriage return included, is. Readers drop line ends before calling.
        for (const char* q = frac; q != frac_end; ++q) {
            if (*q != ' ' && *q != '\t' && *q != '\n') ++places;
        }
    }
    // v = I + F 10^-n, or I - F 10^-n when I < 0: that is
    // sgn(I) (|I| + F 10^-n), and the result sign v 10^E.
    if (I == 0 && F == 0) return sign * 0.0;
    const double magnitude = scaled_decimal(I, F, places, E);
    return I < 0 ? -sign * magnitude : sign * magnitude;
}

char* my_itoa(int value, char* buffer, int base) {
    if (buffer == nullptr) return nullptr;
    if (base != 10) {
        buffer[0] = '\0';
        return nullptr;
    }
    // 12 bytes hold "-2147483648" and its NUL.
    std::snprintf(buffer, 12, "%d", value);
    return buffer;
}

void my_strrev(char* text) {
    if (text == nullptr) return;
    const size_t n = std::strlen(text);
    if (n == 0 || n >= 3001) return;
    char* copy = new (std::nothrow) char[n + 1];
    if (copy == nullptr) {
        E.error(MEMORY, "Public::my_strrev()", kMsgNotEnoughMemory);
        return;
    }
    for (size_t i = 0; i < n; ++i) copy[i] = text[n - 1 - i];
    copy[n] = '\0';
    std::memcpy(text, copy, n + 1);
    delete[] copy;
}

void convert_to_slash(char* text) {
    if (text == nullptr) return;
    for (char* p = text; *p; ++p) {
        if (*p == '\\') *p = '/';
    }
}

bool MY_CreateDirectory(const char* path) {
    if (path != nullptr) _mkdir(path);
    return true;
}

bool MY_CreateDirectory(const my_string& path) { return MY_CreateDirectory(path.str); }

bool MY_DeleteFile(const char* path) {
    if (path == nullptr) return true;
    std::ofstream f(path, std::ios::out | std::ios::trunc);
    if (f.is_open()) {
        f.close();
        _unlink(path);
    }
    return true;
}

bool MY_DeleteFile(const my_string& path) { return MY_DeleteFile(path.str); }

bool MY_CopyFile(const char* destination, const char* source) {
    if (destination == nullptr || source == nullptr) return false;
    std::ifstream in;
    if (open_input_file(in, source, std::ios::binary) != 0) return false;
    std::ofstream out(destination, std::ios::out | std::ios::trunc | std::ios::binary);
    // Lines are copied whole whatever their length: project files hold
    // sequence lines far longer than any fixed buffer.
    std::string line;
    for (;;) {
        // getline leaves the text alone when it fails at the end of the file.
        line.clear();
        std::getline(in, line);
        out << line << '\n';
        if (!in) break;
    }
    out.flush();
    // A copy that could not be written is no success.
    return static_cast<bool>(out);
}

bool MY_CopyFile(const my_string& destination, const my_string& source) {
    return MY_CopyFile(destination.str, source.str);
}

namespace {

// The name the run file was made under; empty before.
std::string& run_file_taken() {
    static std::string name;
    return name;
}

}  // namespace

my_string getVxlRunString() {
    if (!run_file_taken().empty()) return my_string(run_file_taken().c_str());
    if (SIMPLE_VXLRUN_NAME) return my_string("vxl_run.txt");
    return my_string(run_file_name(0).c_str());
}

void setVxlRunString(const std::string& name) { run_file_taken() = name; }

namespace {

void write_header(std::ostream& os, const char* title, int numSamples, TDataType dataType,
                  int gameticPhase) {
    os << "\n[Profile]\n";
    os << "\tTitle=\"" << title << "\"\n";
    os << "\tNbSamples=" << numSamples << "\n";
    os << "\tGenotypicData=1\n";
    os << "\tGameticPhase=" << gameticPhase << "\n";
    os << "\tRecessiveData=0\n";
    os << "\tDataType=";
    switch (static_cast<int>(dataType)) {
    case 0: os << "DNA\n\tLocusSeparator=NONE\n"; break;
    case 1: os << "RFLP\n\tLocusSeparator=NONE\n"; break;
    case 2: os << "MICROSAT\n\tLocusSeparator=TAB\n"; break;
    case 3: os << "STANDARD\n\tLocusSeparator=TAB\n"; break;
    case 4: os << "FREQUENCY\n\tLocusSeparator=TAB\n"; break;
    default: break;
    }
    os << "\tMissingData='?'\n";
    os << "\n[Data]\n";
    os << "\t[[Samples]]\n\n";
}

}  // namespace

std::ostream& write_Morvelon_header(int numSamples, TDataType dataType, std::ostream& os) {
    write_header(os, "A series of simulated samples", numSamples, dataType, 0);
    return os;
}

std::ostream& write_Morvelon_header_gibbs(my_string title, int numSamples, TDataType dataType,
                                          std::ostream& os) {
    write_header(os, title.str ? title.str : "", numSamples, dataType, 1);
    return os;
}

std::ostream& write_Morvelon_sample_header(int sampleNumber, int sampleSize, std::ostream& os) {
    os << "\t\tSampleName=\"Sample " << sampleNumber << "\"\n";
    os << "\t\tSampleSize=" << sampleSize << "\n\t\tSampleData= {\n";
    return os;
}

std::ostream& write_Morvelon_sample_header_gibbs(const my_string& sampleName, int sampleSize,
                                                 std::ostream& os) {
    os << "\t\tSampleName=\"" << (sampleName.str ? sampleName.str : "") << "\"\n";
    os << "\t\tSampleSize=" << sampleSize << "\n\t\tSampleData= {\n";
    return os;
}

std::ostream& write_Morvelon_sample_footer(std::ostream& os) {
    os << "}" << std::endl;
    return os;
}

void write_Morvelon_sample_footer_gibbs(std::ostream& os) { os << "\n\t\t}" << std::endl; }

bool is_regular_file(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool is_readable_regular_file(const char* path) { return input_file_error(path) == 0; }

namespace {

// A descriptor, opened without waiting, of the regular file at path; -1
// with error set when there is none. A folder, pipe or device is refused by
// its status before any open: opening a device can have effects of its own.
int open_regular(const char* path, int& error) {
    struct stat st;
    if (path == nullptr || *path == '\0') {
        error = ENOENT;
        return -1;
    }
    if (::stat(path, &st) != 0) {
        error = errno;
        return -1;
    }
    error = S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (error != 0) return -1;
    // The name may have been swapped for a pipe since: O_NONBLOCK opens
    // that at once, and the status of what was opened decides.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    error = ::fstat(fd, &st) != 0 ? errno
            : S_ISDIR(st.st_mode) ? EISDIR
            : S_ISREG(st.st_mode) ? 0
                                  : EINVAL;
    if (error == 0) return fd;
    ::close(fd);
    return -1;
}

}  // namespace

int input_file_error(const char* path) {
    int error = 0;
    const int fd = open_regular(path, error);
    if (fd >= 0) ::close(fd);
    return error;
}

int open_input_file(std::ifstream& in, const char* path) {
    return open_input_file(in, path, std::ios_base::in);
}

int open_input_file(std::ifstream& in, const char* path, std::ios_base::openmode mode) {
    if (in.is_open()) in.close();
    in.clear();
    int error = 0;
    const int fd = open_regular(path, error);
    if (fd < 0) {
        in.setstate(std::ios::failbit);
        return error;
    }
    // Reopened through the descriptor, so that no other file can come in
    // between; where /proc is missing, by the name checked a moment ago.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    in.open(self.c_str(), mode | std::ios_base::in);
    if (!in.is_open()) {
        in.clear();
        in.open(path, mode | std::ios_base::in);
    }
    if (!in.is_open()) error = errno != 0 ? errno : EACCES;
    ::close(fd);
    return error;
}
