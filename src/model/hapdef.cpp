#include "model/hapdef.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/escape.h"
#include "core/messages.h"
#include "core/parse.h"
#include "core/sumstat.h"
#include "model/alldb.h"

namespace {

// Whether a character of DNA, RFLP or MICROSAT content belongs to it.
constexpr bool accepted(TDataType type, char c, char sep, char missing) {
    if (c == sep || c == missing) return true;
    switch (type) {
    case DNA:
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '3') ||
               c == '-';
    case RFLP: return c == '0' || c == '1' || c == '-';
    case MICROSAT: return c >= '0' && c <= '9';
    default: return false;
    }
}

// Characters a data type takes beyond its documented alphabet, by how they
// are read. DNA is upper-cased before the analyses, so a lower-case base,
// ambiguity code or n is documented. DNA: a letter that is no base or
// ambiguity code once upper-cased compares as no difference with anything;
// a digit 0 to 3 (a base written as a number) as no difference with any
// letter; a lower-case missing-data character is upper-cased with the data
// and so is no longer missing data. RFLP: '-' is a deletion. The locus
// separator is never such a character.
enum Outside { kDocumented, kOtherLetter, kBaseDigit, kLowerMissing, kRflpDeletion, kOutsideKinds };

constexpr bool lower_letter(char c) { return c >= 'a' && c <= 'z'; }
constexpr char capital(char c) { return lower_letter(c) ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool documented_dna_letter(char c) {
    for (const char* p = "ACGTRYMKSWHBVDN"; *p; ++p)
        if (*p == capital(c)) return true;
    return false;
}

constexpr Outside outside_kind(TDataType type, char c, char sep, char missing) {
    if (c == sep) return kDocumented;
    if (c == missing) return type == DNA && lower_letter(c) ? kLowerMissing : kDocumented;
    if (type == DNA) {
        if (c >= '0' && c <= '3') return kBaseDigit;
        const bool letter = (c >= 'A' && c <= 'Z') || lower_letter(c);
        if (letter && !documented_dna_letter(c)) return kOtherLetter;
    }
    if (type == RFLP && c == '-') return kRflpDeletion;
    return kDocumented;
}

// The first character of each kind in content, told once a run with where
// the readers stand and how it is read.
void tell_outside(const std::string& content, TDataType type, char sep, char missing) {
    bool seen[kOutsideKinds] = {};
    for (const char c : content) {
        const Outside k = outside_kind(type, c, sep, missing);
        if (k == kDocumented || seen[k]) continue;
        seen[k] = true;
        const std::string where = read_place_words();
        const std::string shown = "\"" + escaped_text(std::string(1, c)) + "\"";
        const std::string as_capital =
            lower_letter(c) ? " (read as \"" + std::string(1, capital(c)) + "\")" : "";
        switch (k) {
        case kOtherLetter:
            SumStat.tell_first(
                "DNA data hold a letter that is no base (A C G T), ambiguity code "
                "(R Y M K S W H B V D N), gap or missing-data character",
                ": " + shown + " first" + as_capital + ", in " + where +
                    "; it is compared as no difference with any other character");
            break;
        case kBaseDigit:
            SumStat.tell_first("DNA data hold a digit 0 to 3, a base written as a number",
                               ": " + shown + " first, in " + where +
                                   "; it is compared as no difference with any letter");
            break;
        case kLowerMissing:
            SumStat.tell_first(
                "DNA data are read in capitals, so a lower-case missing-data "
                "character is read as its capital, which is no missing data",
                ": " + shown + as_capital + ", first in " + where);
            break;
        case kRflpDeletion:
            SumStat.tell_first("RFLP data hold \"-\", read as a deletion",
                               " (first in " + where +
                                   "): it differs from 0 and 1 as an indel unless "
                                   "DeletionWeight is 0");
            break;
        default: break;
        }
    }
}

int invalid_message(TDataType type) {
    switch (type) {
    case DNA: return kMsgInvalidDNAData;
    case RFLP: return kMsgInvalidRFLPData;
    default: return kMsgInvalidMICROSATData;
    }
}

bool checked_type(TDataType type) { return type == DNA || type == RFLP || type == MICROSAT; }

// Microsatellite sizes of a definition fit an int: a longer one would be
// read as another size. Without a separator every digit is a locus. Sizes
// written with a leading zero are noted (note_size_spelling).
bool sizes_fit(const my_string& definition) {
    const char sep = ProfileSettings::LocusSeparator;
    if (sep == 0 || !definition.str) return true;
    const std::string text(definition.str, static_cast<std::size_t>(definition.length));
    int locus = 0;
    for (std::size_t i = 0; i <= text.size();) {
        std::size_t j = text.find(sep, i);
        if (j == std::string::npos) j = text.size();
        const std::string allele = text.substr(i, j - i);
        int size = 0;
        if (allele.find_first_not_of("0123456789") == std::string::npos && !allele.empty()) {
            if (!read_whole_number(allele, size)) return false;
            note_size_spelling(locus, allele.data(), allele.data() + allele.size());
        }
        if (!allele.empty()) ++locus;
        i = j + 1;
    }
    return true;
}

// Whether the eight bytes at p are all upper-case ASCII letters, tested at
// once. Bytes with the high bit set fail on their own; only they can carry
// into a neighbour, whose result no longer matters then.
inline bool eight_upper(const char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    const std::uint64_t ones = 0x0101010101010101ULL, high = 0x8080808080808080ULL;
    const std::uint64_t from_a = x + ones * (0x80 - 'A');      // high bit: byte >= 'A'
    const std::uint64_t past_z = x + ones * (0x80 - 'Z' - 1);  // high bit: byte > 'Z'
    return (~x & from_a & ~past_z & high) == high;
}

// What a character of checked content does.
enum CharKind : unsigned char { kAppend, kSkip, kComment, kInvalid, kOutside };

// The characters of each checked data type, before the separator, the
// missing-data character, blanks and comments of a content are set: made
// by the compiler, so that a line costs a copy.
struct TypeKinds {
    CharKind kind[256] = {};
    bool outside[256] = {};
    constexpr explicit TypeKinds(TDataType type) {
        for (int i = 0; i < 256; ++i) {
            const char c = static_cast<char>(i);
            outside[i] = outside_kind(type, c, '\0', '\0') != kDocumented;
            kind[i] = !accepted(type, c, '\0', '\0') ? kInvalid : outside[i] ? kOutside : kAppend;
        }
    }
};

constexpr TypeKinds kDnaKinds{DNA};
constexpr TypeKinds kRflpKinds{RFLP};
constexpr TypeKinds kMicrosatKinds{MICROSAT};

// Content is collected in a std::string and stored once: appending to a
// my_string one character at a time regrows it every 100 characters, which
// is quadratic on long sequences. What each character does is looked up in
// a table set once per content, so long sequences are taken in runs.
class ContentBuilder {
public:
    ContentBuilder(TDataType type, char sep, char missing) : comment_(false), outside_(false) {
        const TypeKinds& t = type == DNA ? kDnaKinds : type == RFLP ? kRflpKinds : kMicrosatKinds;
        std::memcpy(kind_, t.kind, sizeof kind_);
        std::memcpy(outside_of_, t.outside, sizeof outside_of_);
        for (const char c : {missing, sep}) {
            const bool out = outside_kind(type, c, sep, missing) != kDocumented;
            kind_[static_cast<unsigned char>(c)] = out ? kOutside : kAppend;
            outside_of_[static_cast<unsigned char>(c)] = out;
        }
        kind_[static_cast<unsigned char>('#')] = kComment;
        kind_[0] = kSkip;  // a text never holds NUL
        if (sep != ' ') kind_[static_cast<unsigned char>(' ')] = kSkip;
        upper_append_ = true;
        for (int c = 'A'; c <= 'Z'; ++c)
            upper_append_ = upper_append_ && (kind_[c] == kAppend || kind_[c] == kOutside);
    }

    void reserve(std::size_t n) { out_.reserve(n); }

    // false on an invalid character.
    bool take(char c) {
        switch (kind_[static_cast<unsigned char>(c)]) {
        case kAppend:
            if (!comment_) out_ += c;
            return true;
        case kOutside:
            if (!comment_) out_ += c;
            outside_ = true;
            return true;
        case kComment: comment_ = true; return true;
        case kSkip: return true;
        default: return false;
        }
    }

    // Takes the n characters up to the first invalid one; returns its index,
    // or n.
    std::size_t take_span(const char* p, std::size_t n) {
        std::size_t i = 0;
        while (i < n) {
            const std::size_t run = i;
            for (;;) {
                // Sequence data: eight letters at a time.
                if (upper_append_)
                    while (i + 8 <= n && eight_upper(p + i)) {
                        for (int k = 0; k < 8; ++k)
                            outside_ |= outside_of_[static_cast<unsigned char>(p[i + k])];
                        i += 8;
                    }
                if (i < n && kind_[static_cast<unsigned char>(p[i])] == kAppend) {
                    ++i;
                    continue;
                }
                break;
            }
            if (!comment_) out_.append(p + run, i - run);
            if (i < n && !take(p[i])) return i;
            if (i < n) ++i;
        }
        return n;
    }

    const std::string& text() const { return out_; }
    // Whether a character beyond the documented alphabet was met (perhaps
    // in a comment: text() tells).
    bool outside() const { return outside_; }

private:
    CharKind kind_[256];
    bool outside_of_[256];
    bool upper_append_;  // every upper-case letter is appended
    bool comment_;
    bool outside_;
    std::string out_;
};

// A trailing run of blanks after a final space is cut to its first character.
void trim_trailing_blanks(my_string& s) {
    if (s.length == 0 || s.str[s.length - 1] != ' ') return;
    int start = s.length - 1;
    while (start > 0 && (s.str[start - 1] == ' ' || s.str[start - 1] == '\t')) --start;
    if (start + 1 < s.length) s.remove(start + 1, s.length - start - 1);
}

}  // namespace

void PackedPositions::assign(const std::vector<int>& values) {
    unsigned top = 0;
    for (int v : values) {
        const unsigned stored = v < 0 ? 0u : static_cast<unsigned>(v) + 1u;
        if (stored > top) top = stored;
    }
    width_ = top <= 0xFFu ? 1 : top <= 0xFFFFu ? 2 : 4;
    n_ = static_cast<int>(values.size());
    bytes_.resize(values.size() * static_cast<std::size_t>(width_));
    unsigned char* b = bytes_.data();
    for (int v : values) {
        unsigned stored = v < 0 ? 0u : static_cast<unsigned>(v) + 1u;
        for (int i = 0; i < width_; ++i, stored >>= 8) *b++ = static_cast<unsigned char>(stored);
    }
}

void PackedPositions::clear() {
    bytes_.clear();
    width_ = 1;
    n_ = 0;
}

HaploDef::HaploDef()
    : index(-1), id(), definition(), count(0), db_(nullptr), loci_(0), form_(kUnlinked) {}

HaploDef::HaploDef(const HaploDef& src) : HaploDef() { *this = src; }

HaploDef::~HaploDef() {}

HaploDef& HaploDef::operator=(const HaploDef& src) {
    if (this == &src) return *this;
    id = src.id;
    index = src.index;
    definition = src.definition;
    count = src.count;
    db_ = src.db_;
    loci_ = src.loci_;
    form_ = src.form_;
    positions_ = src.positions_;
    given_ = src.given_;
    return *this;
}

void HaploDef::unlink() {
    db_ = nullptr;
    loci_ = 0;
    form_ = kUnlinked;
    positions_.clear();
    given_.clear();
}

// A content beyond the text limit cannot be held and is refused rather than
// silently dropped.
bool HaploDef::store(const std::string& content) {
    if (content.size() > static_cast<std::size_t>(my_string::max_length)) {
        definition = "";
        E.error(ERROR, "HaploDef::read_data()", kMsgStringTooLong);
        return false;
    }
    definition = content.c_str();
    return true;
}

namespace {
// What a character source gives instead of a character.
enum : int { kLineEnd = -1, kReadError = -2 };
}  // namespace

template <class Next>
int HaploDef::read_content(Next next, ProfileSettings& profile) {
    const TDataType type = ProfileSettings::DataType;
    if (checked_type(type)) {
        ContentBuilder b(type, ProfileSettings::LocusSeparator, profile.MissingData);
        for (;;) {
            int c = next(b);
            if (c == kLineEnd) break;
            if (c == kReadError || !b.take(static_cast<char>(c))) {
                store(b.text());
                if (c != kReadError || type == MICROSAT)
                    E.error(ERROR, "HaploDef::read_data()", invalid_message(type));
                return 0;
            }
        }
        if (!store(b.text())) return 0;
        if (definition.length == 0) return 0;
        if (b.outside())
            tell_outside(b.text(), type, ProfileSettings::LocusSeparator, profile.MissingData);
        if (type == MICROSAT && !sizes_fit(definition)) {
            E.error(ERROR, "HaploDef::read_data()", kMsgInvalidMICROSATData);
            return 0;
        }
    } else {
        next(definition);  // STANDARD and FREQUENCY data take the line as it is
    }
    trim_trailing_blanks(definition);
    return 1;
}

int HaploDef::read_data(my_string& text, ProfileSettings& profile) {
    struct Source {
        const my_string& text;
        bool done;
        // The whole content at once, then where it ends; an invalid
        // character is handed back for the builder to refuse.
        int operator()(ContentBuilder& b) {
            if (done) return kLineEnd;
            done = true;
            const char* s = text.str;
            const std::size_t len = static_cast<std::size_t>(text.length);
            const void* nl = std::memchr(s, '\n', len);
            std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - s) : len;
            // A carriage return ending the line belongs to a CR LF line end.
            if (end > 0 && s[end - 1] == '\r') --end;
            b.reserve(end);
            const std::size_t bad = b.take_span(s, end);
            if (bad == end) return kLineEnd;
            return static_cast<unsigned char>(s[bad]);
        }
        // Unchecked data types.
        void operator()(my_string& definition) {
            if (ProfileSettings::DataType == STANDARD)
                definition = text;
            else if (ProfileSettings::DataType == FREQUENCY)
                definition = "";
        }
    } source{text, false};
    return read_content(source, profile);
}

int HaploDef::read_data(std::istream& is, ProfileSettings& profile) {
    struct Source {
        std::istream& is;
        int operator()(ContentBuilder&) {
            int ch = is.get();
            if (ch == std::char_traits<char>::eof()) return is.bad() ? kReadError : kLineEnd;
            if (ch == '\n') return kLineEnd;
            if (ch == '\r' && is.peek() == '\n') {
                is.get();
                return kLineEnd;
            }
            return ch;
        }
        void operator()(my_string& definition) {
            if (ProfileSettings::DataType == STANDARD) {
                definition.read_line(is);
            } else if (ProfileSettings::DataType == FREQUENCY) {
                definition = "";
                skip_comments(is);
            }
        }
    } source{is};
    return read_content(source, profile);
}

void HaploDef::build_haplovect(TAlleleDB* db, const char& separator, int, double count) {
    unlink();
    if (!db) return;
    const char* s = definition.str;
    const int len = definition.length;
    if (separator == '\0') {
        db->insert_chars(0, s, len, count);
        linked_by_character(db);
        return;
    }
    // Tokens end at the separator, a newline or a NUL; a byte 255 is part
    // of an allele's name.
    auto is_end = [separator](char c) { return c == separator || c == '\n' || c == '\0'; };
    std::vector<int> pos;
    for (int i = 0; i < len;) {
        int j = i;
        while (j < len && !is_end(s[j])) ++j;
        if (j > i)
            pos.push_back(db->insert_allele(static_cast<int>(pos.size()), s + i, j - i, count));
        i = j + 1;
    }
    positions_.assign(pos);
    db_ = db;
    loci_ = static_cast<int>(pos.size());
    form_ = kByPosition;
}

void HaploDef::linked_by_character(TAlleleDB* db) {
    db_ = db;
    loci_ = definition.length;
    form_ = kByCharacter;
}

void HaploDef::set_alleles(TAllele* const* alleles, int n) {
    unlink();
    if (!alleles || n <= 0) return;
    given_.assign(alleles, alleles + n);
    loci_ = n;
    form_ = kGiven;
}

int HaploDef::hasSameAllelicContent(const HaploDef& other) const {
    if (loci_ > other.loci_) return 0;
    // Equal characters of one database give the same allele: only the
    // differing sites need a lookup.
    const bool by_char = form_ == kByCharacter && other.form_ == kByCharacter && db_ == other.db_ &&
                         definition.length >= loci_ && other.definition.length >= loci_;
    for (int i = 0; i < loci_; ++i) {
        if (by_char && definition.str[i] == other.definition.str[i]) continue;
        if (allele(i) != other.allele(i)) return 0;
    }
    return 1;
}

std::ostream& operator<<(std::ostream& os, HaploDef& h) {
    if (h.definition.length == 0) return os << ' ' << h.id;
    return os << h.id << '\t' << h.definition;
}
