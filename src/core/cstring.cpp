#include "core/cstring.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

char* my_string::_buf = nullptr;

namespace {

inline bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n'; }

// Capacity for a growing text: at least what the caller asks for, and at
// least double the current one (up to what the longest text needs), so that
// building a long text one piece at a time stays linear.
int grown_size(int wanted, int current) {
    long long doubled = 2LL * current;
    long long cap = static_cast<long long>(my_string::max_length) + 2;
    if (doubled > cap) doubled = cap;
    return static_cast<int>(std::max<long long>(wanted, doubled));
}

std::string_view view(my_string const& s) {
    return std::string_view(s.str, static_cast<std::size_t>(s.length));
}

}  // namespace

// ---- construction ---------------------------------------------------------

// A default text owns a heap buffer, which code may take over or replace.
my_string::my_string() : str(inline_), delta(100), length(0), size(10) { str[0] = '\0'; }

my_string::my_string(char const* s) : str(inline_), delta(100), length(0), size(10) {
    str[0] = '\0';
    std::size_t n = s ? std::strlen(s) : 0;
    if (!s || n >= static_cast<std::size_t>(max_length)) return;
    size = static_cast<int>(n) + 2;
    str = buffer_for(size);
    std::memcpy(str, s, n);
    length = static_cast<int>(n);
    str[length] = '\0';
}

my_string::my_string(my_string const& other) : str(inline_), delta(100), length(0), size(10) {
    str[0] = '\0';
    *this = other;
}

my_string::~my_string() { release(str); }

// ---- private helpers ------------------------------------------------------

char* my_string::buffer_for(int n) { return n <= kInline ? inline_ : new char[n]; }

void my_string::replace_buffer(int new_size) {
    char* fresh = buffer_for(new_size);
    if (fresh != str) release(str);
    str = fresh;
    size = new_size;
    length = 0;
    str[0] = '\0';
}

// Grows to at least `wanted` bytes keeping the content.
void my_string::grow_keep(int wanted) {
    int n = grown_size(wanted, size);
    char* fresh = buffer_for(n);
    if (fresh != str) {
        std::memcpy(fresh, str, static_cast<std::size_t>(length) + 1);
        release(str);
        str = fresh;
    }
    size = n;
}

// p may point into this text's own buffer.
void my_string::assign_bytes(char const* p, int n) {
    char* fresh = n + 1 >= size ? buffer_for(n + 2) : str;
    if (fresh == str) {
        std::memmove(str, p, static_cast<std::size_t>(n));
    } else {
        std::memcpy(fresh, p, static_cast<std::size_t>(n));
        release(str);
        str = fresh;
    }
    if (n + 1 >= size) size = n + 2;
    length = n;
    str[length] = '\0';
}

// Appends n > 0 bytes within the limit; p may point into this text's buffer.
void my_string::append_bytes(char const* p, int n) {
    int new_length = length + n;
    if (new_length + 1 >= size) {
        int n_size = grown_size(new_length + std::max(delta, 0) + 2, size);
        char* fresh = buffer_for(n_size);
        if (fresh == str) {
            std::memmove(str + length, p, static_cast<std::size_t>(n));
        } else {
            std::memcpy(fresh, str, static_cast<std::size_t>(length));
            std::memcpy(fresh + length, p, static_cast<std::size_t>(n));
            release(str);
            str = fresh;
        }
        size = n_size;
    } else {
        std::memmove(str + length, p, static_cast<std::size_t>(n));
    }
    length = new_length;
    str[length] = '\0';
}

void my_string::push_char(char c) {
    if (c == '\0' || length >= max_length) return;
    if (length + 2 >= size) grow_keep(length + std::max(delta, 0) + 3);
    str[length++] = c;
    str[length] = '\0';
}

void my_string::reset_for_reading() {
    if (size <= 1) replace_buffer(2);
    length = 0;
    str[0] = '\0';
}

// ---- assignment -----------------------------------------------------------

my_string& my_string::operator=(my_string const& other) {
    if (&other == this || other.length > max_length) return *this;
    assign_bytes(other.str, other.length);
    return *this;
}

my_string& my_string::operator=(char* s) { return *this = static_cast<char const*>(s); }

my_string& my_string::operator=(char const* s) {
    if (!s) {
        assign_bytes("", 0);
        return *this;
    }
    std::size_t n = std::strlen(s);
    if (n > static_cast<std::size_t>(max_length)) return *this;
    assign_bytes(s, static_cast<int>(n));
    return *this;
}

my_string& my_string::operator=(char const& c) {
    char value = c;  // c may live in the buffer about to be replaced
    if (size <= 3) replace_buffer(2);
    str[0] = value;
    str[1] = '\0';
    length = 1;
    return *this;
}

my_string& my_string::operator=(int value) {
    if (size < 20) replace_buffer(22);
    length = std::snprintf(str, static_cast<std::size_t>(size), "%d", value);
    return *this;
}

my_string& my_string::operator=(double value) {
    if (size < 40) replace_buffer(42);
    // Large values need more than 42 bytes in "%f".
    int n = std::snprintf(nullptr, 0, "%f", value);
    if (n + 1 > size) replace_buffer(n + 2);
    length = std::snprintf(str, static_cast<std::size_t>(size), "%f", value);
    return *this;
}

// ---- appending ------------------------------------------------------------

my_string& my_string::operator+=(my_string const& other) {
    if (other.length == 0) return *this;
    if (static_cast<long long>(length) + other.length > max_length) return *this;
    append_bytes(other.str, other.length);
    return *this;
}

my_string& my_string::operator+=(char* s) { return *this += static_cast<char const*>(s); }

my_string& my_string::operator+=(char const* s) {
    if (!s || !*s) return *this;
    std::size_t n = std::strlen(s);
    if (static_cast<std::size_t>(length) + n > static_cast<std::size_t>(max_length)) return *this;
    append_bytes(s, static_cast<int>(n));
    return *this;
}

my_string& my_string::operator+=(char c) {
    push_char(c);
    return *this;
}

my_string operator+(my_string const& a, my_string const& b) {
    my_string result;
    if (static_cast<long long>(a.length) + b.length > my_string::max_length) return result;
    result = a;
    result += b;
    return result;
}

my_string operator+(my_string const& a, char* b) { return a + static_cast<char const*>(b); }

my_string operator+(my_string const& a, char const* b) {
    my_string result;
    std::size_t n = b ? std::strlen(b) : 0;
    if (static_cast<std::size_t>(a.length) + n > static_cast<std::size_t>(my_string::max_length))
        return result;
    result = a;
    result += b;
    return result;
}

std::ostream& operator<<(std::ostream& out, my_string const& s) {
    if (!s.str) {
        out.setstate(std::ios::badbit);
        return out;
    }
    return out << s.str;
}

// ---- readers --------------------------------------------------------------
// The character readers work on the stream buffer directly. Reaching the end
// of the stream sets eofbit, and failbit as well only when nothing at all
// was extracted, so the last item of a file without a final newline reads
// like any other.

int my_string::read_line(std::istream& in) {
    reset_for_reading();
    if (!_buf) _buf = new char[max_length + 1];
    _buf[0] = '\0';
    in.getline(_buf, max_length);
    std::size_t n = std::strlen(_buf);
    // The bytes stored, the line end taken off: more than the text holds
    // when a NUL byte stood among them.
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    const bool nul = got > n + (in.good() ? 1 : 0);
    bool truncated = in.fail() && !in.eof() && n > 0;
    if (!truncated && n > 0 && _buf[n - 1] == '\r') --n;  // Windows line end
    char* fresh = buffer_for(static_cast<int>(n) + 1);
    std::memcpy(fresh, _buf, n);
    fresh[n] = '\0';
    if (fresh != str) release(str);
    str = fresh;
    size = static_cast<int>(n) + 1;
    length = static_cast<int>(n);
    return nul ? 2 : 1;
}

void my_string::read_token(std::istream& in) {
    delta = 100;
    if (!str) replace_buffer(100);
    reset_for_reading();
    std::istream::sentry guard(in, true);
    if (!guard) return;
    std::streambuf* sb = in.rdbuf();
    typedef std::char_traits<char> traits;
    int c = sb->sgetc();
    while (c != traits::eof() && is_blank(c)) c = sb->snextc();
    if (c == traits::eof()) {
        in.setstate(std::ios::eofbit | std::ios::failbit);
        return;
    }
    for (;;) {
        push_char(static_cast<char>(c));  // a token over the limit is consumed whole
        c = sb->snextc();
        if (c == traits::eof()) {
            in.setstate(std::ios::eofbit);
            return;
        }
        if (is_blank(c)) {
            sb->sbumpc();
            return;
        }
    }
}

// Reads up to the first of `a`, `b`, newline or NUL, none of which is
// stored. A byte 255 is a character like any other, never the end.
void my_string::read_until(std::istream& in, int a, int b) {
    reset_for_reading();
    std::istream::sentry guard(in, true);
    if (!guard) return;
    std::streambuf* sb = in.rdbuf();
    typedef std::char_traits<char> traits;
    bool extracted = false;
    for (;;) {
        int c = sb->sbumpc();
        if (c == traits::eof()) {
            in.setstate(extracted ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
            return;
        }
        if (c == a || c == b || c == '\n' || c == 0) return;
        extracted = true;
        push_char(static_cast<char>(c));
    }
}

void my_string::read_to_delim(std::istream& in, char delim) {
    int stop = static_cast<unsigned char>(delim);
    read_until(in, stop, stop);
}

void my_string::read_to_delim(std::istream& in) { read_until(in, ' ', '\t'); }

std::istream& operator>>(std::istream& in, my_string& s) {
    s.reset_for_reading();
    std::istream::sentry guard(in, true);
    if (!guard) return in;
    std::streambuf* sb = in.rdbuf();
    typedef std::char_traits<char> traits;
    int c = sb->sgetc();
    while (c == ' ' || c == '\t') c = sb->snextc();
    bool extracted = false;
    for (;;) {
        if (c == traits::eof()) {
            in.setstate(extracted ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
            return in;
        }
        if (c == '\n') return in;  // left for the next read
        if (c == ' ' || c == '\r') {
            sb->sbumpc();
            return in;
        }
        extracted = true;
        s.push_char(static_cast<char>(c));  // drops NUL
        c = sb->snextc();
    }
}

bool my_string::GetNextQuota(std::istream& in) {
    std::istream::sentry guard(in, true);
    if (!guard) return false;
    std::streambuf* sb = in.rdbuf();
    typedef std::char_traits<char> traits;
    bool opened = false;
    bool extracted = false;
    for (;;) {
        int c = sb->sbumpc();
        if (c == traits::eof()) {
            in.setstate(extracted ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
            return opened;  // a quote still open at the end counts as closed
        }
        extracted = true;
        if (c == '\n') return false;
        if (c == '"') {
            if (opened) return true;
            opened = true;
        } else if (opened) {
            push_char(static_cast<char>(c));
        }
    }
}

// ---- queries --------------------------------------------------------------

bool my_string::contains(char const* other) const {
    if (!other || !*other) return false;
    return view(*this).find(other) != std::string_view::npos;
}

bool my_string::contains(my_string const& other) const {
    if (other.length == 0) return false;
    return view(*this).find(view(other)) != std::string_view::npos;
}

bool my_string::contains(char c) const {
    return std::memchr(str, c, static_cast<std::size_t>(length)) != nullptr;
}

int my_string::find_first_of(char const& c) const {
    void const* p = std::memchr(str, c, static_cast<std::size_t>(length));
    return p ? static_cast<int>(static_cast<char const*>(p) - str) : -1;
}

int my_string::find_last_of(char const& c) const {
    for (int i = length - 1; i >= 0; --i)
        if (str[i] == c) return i;
    return length;
}

int my_string::rfind(my_string const& other) const {
    if (other.length == 0) return -1;
    std::size_t at = view(*this).find(view(other));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// ---- editing --------------------------------------------------------------

void my_string::remove(int start, int count) {
    if (count <= 0 || start < 0 || start >= length) return;
    if (static_cast<long long>(start) + count < length) {
        std::memmove(str + start, str + start + count,
                     static_cast<std::size_t>(length - start - count) + 1);
        length -= count;
    } else {
        length = start;
        str[length] = '\0';
    }
}

int my_string::removes(my_string const& other) {
    if (other.length == 0 || other.length > length) return 0;
    int at = rfind(other);
    if (at < 0) return 0;
    remove(at, other.length);
    return 1;
}

my_string my_string::extract_sub_str(char c) {
    int begin = 0;
    while (begin < length && str[begin] == c) ++begin;
    int end = begin;
    while (end < length && str[end] != c) ++end;
    my_string token;
    token.assign_bytes(str + begin, end - begin);
    std::memmove(str, str + end, static_cast<std::size_t>(length - end) + 1);
    length -= end;
    return token;
}

namespace {
template <class Drop>
int compact(char* s, int length, Drop drop) {
    int out = 0;
    for (int i = 0; i < length; ++i)
        if (!drop(s[i])) s[out++] = s[i];
    s[out] = '\0';
    return out;
}

template <class Map>
void map_chars(char* s, int length, Map map) {
    for (int i = 0; i < length; ++i) s[i] = map(s[i]);
}

// A backslash is a character of a file name here, never a folder separator.
inline bool is_separator(char c) { return c == '/'; }
}  // namespace

void my_string::remove_blanks() {
    length = compact(str, length, [](char c) { return c == ' ' || c == '\t'; });
}

void my_string::remove_eol_and_lf() {
    length = compact(str, length, [](char c) { return c == '\n' || c == '\r'; });
}

// In place, so there is nothing to run out of.
void my_string::reverse_string() { std::reverse(str, str + length); }

void my_string::rm_path() {
    int i = length - 1;
    while (i >= 0 && !is_separator(str[i])) --i;
    if (i < 0) return;
    std::memmove(str, str + i + 1, static_cast<std::size_t>(length - i));
    length -= i + 1;
}

void my_string::extract_path() {
    int i = length - 1;
    while (i >= 0 && !is_separator(str[i])) --i;
    length = i + 1;
    str[length] = '\0';
}

// The extension starts at the last full stop of the last path component.
void my_string::remove_extension() {
    for (int i = length - 1; i >= 0; --i) {
        if (is_separator(str[i])) return;
        if (str[i] == '.') {
            length = i;
            str[length] = '\0';
            return;
        }
    }
}

void my_string::Lower() {
    map_chars(str, length,
              [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
}
void my_string::to_lower() { Lower(); }

void my_string::Upper() {
    // Sequences of thousands of sites pass here: eight bytes at a time, each
    // byte from 'a' to 'z' losing its 0x20 bit, every other byte unchanged.
    const std::uint64_t hi = 0x8080808080808080ULL;
    const std::uint64_t ones = 0x0101010101010101ULL;
    int i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, str + i, 8);
        const std::uint64_t x = w & ~hi;
        const std::uint64_t from_a = (x + (0x80 - 'a') * ones) & hi;
        const std::uint64_t past_z = (x + (0x80 - 'z' - 1) * ones) & hi;
        const std::uint64_t lower = from_a & ~past_z & ~w & hi;
        if (lower == 0) continue;
        w ^= lower >> 2;
        std::memcpy(str + i, &w, 8);
    }
    map_chars(str + i, length - i,
              [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
}
void my_string::to_upper() { Upper(); }

void my_string::convert_to_slash() {
    map_chars(str, length, [](char c) { return c == '\\' ? '/' : c; });
}
void my_string::convert_to_html_slash() { convert_to_slash(); }

void my_string::convert_to_backslash() {
    map_chars(str, length, [](char c) { return c == '/' ? '\\' : c; });
}

void my_string::convert_to_underline() {
    map_chars(str, length, [](char c) { return (c == '/' || c == ':' || c == '\\') ? '_' : c; });
}

void my_string::convert_dot_to_underline() {
    map_chars(str, length, [](char c) { return c == '.' ? '_' : c; });
}

// ---- copies ---------------------------------------------------------------

my_string my_string::extract_after(char c) const {
    int at = find_first_of(c);
    my_string result;
    if (at < 0)
        result = *this;
    else
        result.assign_bytes(str + at + 1, length - at - 1);
    return result;
}

my_string my_string::extract_before(char c) const {
    int at = find_first_of(c);
    my_string result;
    result.assign_bytes(str, at < 0 ? length : at);
    return result;
}

namespace {
// Copies s with every space replaced by `blank` (and every backslash by
// `backslash`, when given) and NUL bytes dropped; the empty text when the
// result would pass the limit.
my_string replace_spaces(my_string const& s, char const* blank, char const* backslash = nullptr) {
    std::string out;
    out.reserve(static_cast<std::size_t>(s.length));
    for (int i = 0; i < s.length; ++i) {
        if (s.str[i] == ' ')
            out += blank;
        else if (backslash && s.str[i] == '\\')
            out += backslash;
        else if (s.str[i] != '\0')
            out += s.str[i];
    }
    my_string result;
    result = out.c_str();
    return result;
}
}  // namespace

// A link: a browser reads a backslash as a slash, so the backslash of a
// name is written "%5C".
my_string my_string::convert_blank_to_html_blank() const {
    return replace_spaces(*this, "%20", "%5C");
}
my_string my_string::convert_blank_to_linux_blank() const { return replace_spaces(*this, "\\ "); }
my_string my_string::convert_blank_to_underline() const { return replace_spaces(*this, "_"); }

int my_strtok_right(char* s, char c) {
    if (!s || c == '\0') return -1;
    char* at = std::strrchr(s, c);
    if (!at) return -1;
    *at = '\0';
    return static_cast<int>(at - s);
}
