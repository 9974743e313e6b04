#include "model/hapdef.h"

#include <string>

#include "core/errors.h"
#include "core/parse.h"

namespace {

// Whether a character of DNA, RFLP or MICROSAT content belongs to it.
bool accepted(TDataType type, char c, char sep, char missing) {
    if (c == sep || c == missing) return true;
    switch (type) {
    case DNA:
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '3') ||
               c == '-';
    case RFLP:
        return c == '0' || c == '1' || c == '-';
    case MICROSAT:
        return c >= '0' && c <= '9';
    default:
        return false;
    }
}

int invalid_message(TDataType type) {
    switch (type) {
    case DNA:
        return 26;
    case RFLP:
        return 25;
    default:
        return 27;
    }
}

bool checked_type(TDataType type) { return type == DNA || type == RFLP || type == MICROSAT; }

// Content is collected in a std::string and stored once: appending to a
// my_string one character at a time regrows it every 100 characters, which
// is quadratic on long sequences.
class ContentBuilder {
public:
    ContentBuilder(TDataType type, char sep, char missing)
        : type_(type), sep_(sep), missing_(missing), comment_(false) {}

    void reserve(std::size_t n) { out_.reserve(n); }

    // false on an invalid character.
    bool take(char c) {
        if (c == '\0') return true;  // a text never holds NUL
        if (c == ' ' && sep_ != ' ') return true;
        if (c == '#') {
            comment_ = true;
            return true;
        }
        if (!accepted(type_, c, sep_, missing_)) return false;
        if (!comment_) out_ += c;
        return true;
    }

    const std::string& text() const { return out_; }

private:
    TDataType type_;
    char sep_;
    char missing_;
    bool comment_;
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

HaploDef::HaploDef() : alleles(10, 10), index(-1), id(), definition(), count(0) {
    alleles.ownsItems = 0;
}

HaploDef::HaploDef(const HaploDef& src) : alleles(10, 10), index(-1), id(), definition(), count(0) {
    alleles.ownsItems = 0;
    *this = src;
}

HaploDef::~HaploDef() {}

HaploDef& HaploDef::operator=(const HaploDef& src) {
    if (this == &src) return *this;
    id = src.id;
    index = src.index;
    definition = src.definition;
    count = src.count;
    alleles.Flush();
    alleles.Reallocate(src.alleles.count);
    for (int i = 0; i < src.alleles.count; ++i) alleles.Add(src.alleles.data[i]);
    return *this;
}

// A content beyond the text limit cannot be held and is refused rather than
// silently dropped.
bool HaploDef::store(const std::string& content) {
    if (content.size() > static_cast<std::size_t>(my_string::max_length)) {
        definition = "";
        E.error(ERROR, "HaploDef::read_data()", 209);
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
    } else {
        next(definition);  // STANDARD and FREQUENCY data take the line as it is
    }
    trim_trailing_blanks(definition);
    return 1;
}

int HaploDef::read_data(my_string& text, ProfileSettings& profile) {
    struct Source {
        const my_string& text;
        int i;
        // A character of checked content, or where the content ends.
        int operator()(ContentBuilder& b) {
            if (i == 0) b.reserve(static_cast<std::size_t>(text.length));
            if (i >= text.length) return kLineEnd;
            char c = text.str[i++];
            if (c == '\n') return kLineEnd;
            // A carriage return ending the line belongs to a CR LF line end.
            if (c == '\r' && (i == text.length || text.str[i] == '\n')) return kLineEnd;
            return static_cast<unsigned char>(c);
        }
        // Unchecked data types.
        void operator()(my_string& definition) {
            if (ProfileSettings::DataType == STANDARD)
                definition = text;
            else if (ProfileSettings::DataType == FREQUENCY)
                definition = "";
        }
    } source{text, 0};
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
    alleles.Flush();
    if (!db) return;
    const char* s = definition.str;
    const int len = definition.length;
    if (separator == '\0') {
        alleles.Reallocate(len);
        for (int k = 0; k < len; ++k) {
            double c = count;
            int pos = db->InsertAllPos(k, s[k], c, 0);
            alleles.Add((*db)(k, pos));
        }
        return;
    }
    // Tokens end at the separator, a newline, a NUL or byte 255.
    auto is_end = [separator](char c) {
        return c == separator || c == '\n' || c == '\0' || static_cast<unsigned char>(c) == 255;
    };
    int tokens = 0;
    for (int i = 0; i < len;) {
        int j = i;
        while (j < len && !is_end(s[j])) ++j;
        if (j > i) ++tokens;
        i = j + 1;
    }
    alleles.Reallocate(tokens > db->num_loci() ? tokens : db->num_loci());
    int k = 0;
    for (int i = 0; i < len;) {
        int j = i;
        while (j < len && !is_end(s[j])) ++j;
        if (j > i) {
            int pos = db->insert_allele(k, s + i, j - i, count);
            alleles.Add((*db)(k, pos));
            ++k;
        }
        i = j + 1;
    }
}

int HaploDef::hasSameAllelicContent(const HaploDef& other) const {
    for (int i = 0; i < alleles.count; ++i) {
        if (i >= other.alleles.count) return 0;
        if (alleles.data[i] != other.alleles.data[i]) return 0;
    }
    return 1;
}

std::ostream& operator<<(std::ostream& os, HaploDef& h) {
    if (h.definition.length == 0) return os << ' ' << h.id;
    return os << h.id << '\t' << h.definition;
}
