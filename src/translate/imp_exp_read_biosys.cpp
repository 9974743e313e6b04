// Readers of BIOSYS files (diploid individuals or genotype classes laid out
// in the columns of a FORTRAN format statement) and of Plurest file sets (a
// main file of groups, one population file per sample, a distance matrix).
#include <cmath>
#include <fstream>
#include <unordered_set>

#include "core/errors.h"
#include "core/messages.h"
#include "core/public.h"
#include "translate/imp_exp.h"
#include "translate/imp_exp_util.h"

using namespace translate_util;

namespace {

// Most format groups (lines of a record) of a BIOSYS statement, and widest
// field of one.
constexpr std::size_t kMaxGroups = 9;
constexpr int kMaxWidth = 10000;

// Most samples, individuals or loci a file may give.
constexpr int kMaxCount = imp_exp::kMaxCount;

bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The value of a "KEY=value" pair of a BIOSYS counts or data-type line; -1
// when the key is absent or its value no count.
int pair_value(const std::string& line, const std::string& key) {
    std::size_t b = 0;
    while (b <= line.size()) {
        std::size_t e = line.find(',', b);
        if (e == std::string::npos) e = line.size();
        const std::string pair = line.substr(b, e - b);
        const std::size_t eq = pair.find('=');
        if (eq != std::string::npos && trim(pair.substr(0, eq)) == key) {
            std::string v = trim(pair.substr(eq + 1));
            if (!v.empty() && v.back() == ';') v.pop_back();
            if (!all_digits(v) || v.size() > 7) return -1;
            return std::stoi(v);
        }
        b = e + 1;
    }
    return -1;
}

// A field of the data lines, past the line's end read as blanks.
std::string column(const std::string& line, std::size_t at, std::size_t width) {
    if (at >= line.size()) return std::string();
    return line.substr(at, width);
}

// An allele of a fixed-width field: its blanks left out, "?" when none is
// left, so that every locus keeps its place in the project's data lines.
std::string allele(const std::string& field) {
    std::string a;
    for (char c : field)
        if (c != ' ' && c != '\t' && c != '"') a += c;
    return a.empty() ? std::string("?") : a;
}

// A name fit for a project data line or a quoted sample name.
std::string clean_name(const std::string& text, bool blanksToUnderscore) {
    std::string t = trim(text);
    std::string out;
    for (char c : t) {
        if (c == '"') continue;
        out += (blanksToUnderscore && (c == ' ' || c == '\t')) ? '_' : c;
    }
    return out;
}

// Parser of a statement, blanks left out and upper-cased.
class TStatement {
public:
    explicit TStatement(const std::string& text) {
        for (char c : upper(text))
            if (c != ' ' && c != '\t') s_ += c;
    }
    const std::string& text() const { return s_; }
    bool take(char c) {
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool number(int& v, int low) {
        std::size_t e = pos_;
        while (e < s_.size() && s_[e] >= '0' && s_[e] <= '9') ++e;
        const std::string d = s_.substr(pos_, e - pos_);
        if (d.empty() || d.size() > 7) return false;
        v = std::stoi(d);
        pos_ = e;
        return v >= low && v <= kMaxWidth;
    }
    bool at_end() const { return pos_ == s_.size(); }

private:
    std::string s_;
    std::size_t pos_ = 0;
};

}  // namespace

// Kind 1: (Aw,sX,p(qX,Ar,At)/...); kind 2: (sX,p(qX,Ar,At,1X,Iv)/...);
// kind 3: (sX,p(qX,Ar,At,1X,Fv.d)/...). A group after "/" is the next line
// of the record.
static bool parse_format(int kind, const std::string& text, TBiosysFormat& f, std::ostream& os) {
    const char* ctx = "imp_exp::read_format()";
    f = TBiosysFormat();
    TStatement st(text);
    std::size_t slashes = 0;
    for (char c : st.text()) slashes += c == '/';
    auto fail = [&](const std::string& why) {
        os << " ***** ERROR *****"
           << "\n";
        refuse(ctx, kMsgInvalidInputCharacter,
               "The BIOSYS format statement \"" + text.substr(0, 200) + "\" " + why);
        return false;
    };
    if (slashes + 1 > kMaxGroups)
        return fail("has more than " + std::to_string(kMaxGroups) + " lines per record");
    if (!st.take('(')) return fail("does not begin with \"(\"");
    if (kind == 1 && !(st.take('A') && st.number(f.nameWidth, 0) && st.take(',')))
        return fail("does not begin with the name field Aw");
    if (!(st.number(f.skip, 0) && st.take('X') && st.take(',')))
        return fail("lacks the leading skip sX");
    for (;;) {
        TBiosysGroup g;
        bool ok = st.number(g.loci, 1) && st.take('(') && st.number(g.skip, 0) && st.take('X') &&
                  st.take(',') && st.take('A') && st.number(g.width1, 1) && st.take(',') &&
                  st.take('A') && st.number(g.width2, 0);
        if (ok && kind == 2)
            ok = st.take(',') && st.take('1') && st.take('X') && st.take(',') && st.take('I') &&
                 st.number(g.valueWidth, 1);
        if (ok && kind == 3) {
            ok = st.take(',') && st.take('1') && st.take('X') && st.take(',') && st.take('F') &&
                 st.number(g.valueWidth, 1);
            if (ok && st.take('.')) ok = st.number(g.decimals, 0) && g.decimals <= 9;
        }
        if (!ok || !st.take(')')) return fail("has a malformed locus group");
        f.groups.push_back(g);
        if (st.take('/')) continue;
        if (st.take(')') && st.at_end()) return true;
        return fail("has characters after its last locus group");
    }
}

bool imp_exp::read_format1(const std::string& statement, TBiosysFormat& f) {
    return parse_format(1, statement, f, *ostr);
}
bool imp_exp::read_format2(const std::string& statement, TBiosysFormat& f) {
    return parse_format(2, statement, f, *ostr);
}
bool imp_exp::read_format3(const std::string& statement, TBiosysFormat& f) {
    return parse_format(3, statement, f, *ostr);
}

namespace {

// A frequency field read as FORTRAN reads Fv.d: blanks are zeros, and
// without a decimal point the last d digits are decimals. -1: not a number.
double fortran_frequency(const std::string& field, int decimals) {
    std::string t;
    for (char c : field) t += c == ' ' ? '0' : c;
    const std::size_t dot = t.find('.');
    std::string whole = t, frac;
    if (dot != std::string::npos) {
        whole = t.substr(0, dot);
        frac = t.substr(dot + 1);
    }
    if ((!whole.empty() && !all_digits(whole)) || (!frac.empty() && !all_digits(frac)) ||
        (whole.empty() && frac.empty()))
        return -1.0;
    double v = 0;
    for (char c : whole) v = v * 10 + (c - '0');
    double scale = 1;
    for (char c : frac) {
        scale /= 10;
        v += (c - '0') * scale;
    }
    if (dot == std::string::npos)
        for (int k = 0; k < decimals; ++k) v /= 10;
    return v;
}

struct TBiosysInd {
    std::string first, second;
};

// A BIOSYS file read line by line, with the reports of its failures.
class BiosysLines {
public:
    BiosysLines(std::istream& in, const std::string& file) : in_(in), file_(file) {}
    // The next line into line; false at the end or at a line too long.
    bool next() {
        const int r = translator_line(in_, line, kCtx);
        if (r < 0) tooLong = true;
        if (r == 1) ++lineNo_;
        return r == 1;
    }
    // 0, after the report of an end before what (a line too long was
    // reported when read).
    int ends(const std::string& what) const {
        if (!tooLong)
            refuse(kCtx, kMsgInvalidKeywordValue,
                   "The BIOSYS file \"" + file_ + "\" ends before " + what);
        return 0;
    }
    // 0, after the report of the current line.
    int bad(int index, const std::string& why) const {
        refuse(kCtx, index, "Line " + std::to_string(lineNo_) + " of the BIOSYS file: " + why);
        return 0;
    }

    static constexpr const char* kCtx = "imp_exp::read_biosys()";
    std::string line;
    bool tooLong = false;

private:
    std::istream& in_;
    const std::string& file_;
    std::size_t lineNo_ = 0;
};

// The title and counts lines, the project's profile and the locus listing,
// commented out, up to its "STEP DATA" line. 1, or 0 after the report.
int read_biosys_head(BiosysLines& r, std::ostream& os, int& notu, int& nloc) {
    do {
        if (!r.next()) return r.ends("its title");
    } while (is_blank(r.line));
    const std::string title = clean_name(r.line, false);
    if (!r.next()) return r.ends("its counts line");
    notu = pair_value(r.line, "NOTU");
    nloc = pair_value(r.line, "NLOC");
    if (notu < 1 || notu > kMaxCount)
        return r.bad(kMsgNoSamples, "NOTU must give the number of samples (1 to " +
                                        std::to_string(kMaxCount) + ")");
    if (nloc < 0 || nloc > kMaxCount)
        return r.bad(kMsgInvalidKeywordValue, "NLOC must give the number of loci");
    os << "[Profile]\n"
       << "\t Title= \" " << title << " \"\n"
       << "\t NbSamples=" << notu << "\n"
       << "\t GenotypicData=1\n"
       << "\t GameticPhase=0\n"
       << "\t DataType=STANDARD\n"
       << "\t MissingData=\"?\"\n"
       << "\t LocusSeparator=WHITESPACE\n\n"
       << "#The locus listing of Mega has been commented out"
       << "\n";
    bool step = false;
    while (!step && r.next()) {
        os << "#" << r.line << "\n";
        step = upper(r.line).find("STEP DATA") != std::string::npos;
    }
    if (!step) return r.ends("its \"STEP DATA\" line");
    os << "#\n#\n";
    return 1;
}

// Comments on the format statement and the loci it reads, then the head of
// the samples.
void write_biosys_layout(std::ostream& os, int kind, const TBiosysFormat& f, int nloc) {
    os << "#Number of lines=" << f.groups.size() << "\n";
    if (kind == 1)
        os << "#Name field has length " << f.nameWidth << " followed by " << f.skip << " blanks"
           << "\n"
           << "#There are " << nloc << " loci, "
           << "\n";
    else
        os << "#Name field has " << (kind == 2 ? "length " : "lenght ") << f.nameWidth << " then "
           << f.skip << " blanks"
           << "\n"
           << "#We have " << nloc << " loci, "
           << "\n";
    long long sumLoci = 0;
    for (std::size_t b = 0; b < f.groups.size(); ++b) {
        const TBiosysGroup& g = f.groups[b];
        sumLoci += g.loci;
        os << "#\tformat of line number " << b << " : " << g.loci << " loci, "
           << "(" << g.skip << "X, A" << g.width1 << ", A" << g.width2;
        if (kind != 1) os << ", 1X, I" << g.valueWidth;
        os << ")"
           << "\n";
    }
    if (sumLoci == nloc)
        os << (kind == 1 ? "#The given number of loci is compatible with the actual number of loci"
               : kind == 2 ? "#Nb of Loci is compatible"
                           : "#Nb of Loci are compatible");
    else
        os << (kind == 1 ? "#!!!#The given number of loci is not compatible with the actual number "
                           "of loci!!!"
               : kind == 2 ? "#!!!!Nb of Loci is not compatible!!!"
                           : "#!!!!Nb of Loci are not compatible!!!");
    os << "\n\n\n"
       << "[Data]"
       << "\n"
       << "\t [[Samples]]"
       << "\n";
}

// Kind 1: one line per group of each individual; the first starts after the
// name and skip fields, the later ones at their first column. 1, or 0 after
// the report.
int read_biosys_individuals(BiosysLines& r, std::ostream& os, const TBiosysFormat& f, int notu) {
    for (int s = 0; s < notu; ++s) {
        if (!r.next()) return r.ends("its " + std::to_string(notu) + " samples");
        os << "\t\t SampleName=\"" << clean_name(r.line, false) << "\""
           << "\n"
           << "\t\t SampleSize= 100"
           << "  #Wrong on purpose,  but it does not matter here "
           << "\n"
           << "\t\t SampleData={"
           << "\n";
        int number = 0;
        while (r.next() && trim(r.line) != "NEXT") {
            if (is_blank(r.line)) continue;
            ++number;
            std::string name =
                clean_name(column(r.line, 0, static_cast<std::size_t>(f.nameWidth)), true);
            if (name.empty()) name = "ind" + std::to_string(number);
            std::string first, second;
            std::size_t c = static_cast<std::size_t>(f.nameWidth + f.skip);
            for (std::size_t b = 0; b < f.groups.size(); ++b) {
                if (b > 0) {
                    if (!r.next()) return r.ends("the last line of an individual's record");
                    c = 0;
                }
                const TBiosysGroup& g = f.groups[b];
                for (int l = 0; l < g.loci; ++l) {
                    c += static_cast<std::size_t>(g.skip);
                    first += allele(column(r.line, c, static_cast<std::size_t>(g.width1))) + " ";
                    c += static_cast<std::size_t>(g.width1);
                    if (g.width2 > 0)
                        second +=
                            allele(column(r.line, c, static_cast<std::size_t>(g.width2))) + " ";
                    c += static_cast<std::size_t>(g.width2);
                }
            }
            os << name << " 1 " << first << "\n";
            if (f.groups[0].width2 != 0) os << "\t\t " << second << "\n";
        }
        if (r.tooLong) return 0;
        os << "}"
           << "\n";
    }
    return 1;
}

// The number of individuals of a genotype class: the count of kind 2, or the
// frequency of kind 3 times the sample's size. False after the report.
bool class_count(const BiosysLines& r, int kind, const std::string& field, int decimals,
                 long long size, long long& k) {
    if (kind == 2) {
        const std::string v = trim(field);
        if (!v.empty() && (!all_digits(v) || v.size() > 7))
            return r.bad(kMsgInvalidInputCharacter,
                         "the number of a genotype class \"" + field + "\" is not a count");
        k = v.empty() ? 0 : std::stoi(v);
        return true;
    }
    const double freq = fortran_frequency(field, decimals);
    if (freq < 0 || freq > 1.0 + 1e-9)
        return r.bad(kMsgInvalidInputCharacter,
                     "the frequency \"" + field + "\" is not one from 0 to 1");
    // A small allowance keeps 0.1 x 30 at 3.
    k = static_cast<long long>(std::floor(freq * static_cast<double>(size) + 1e-7));
    return true;
}

// The genotype classes of locus l (one line per group): those of locus 0
// make the individuals, later loci fill them in order and leave the rest
// missing. 1, or 0 after the report.
int read_class_locus(BiosysLines& r, int kind, const TBiosysFormat& f, long long size, int l,
                     std::vector<TBiosysInd>& inds) {
    std::size_t at = 0;  // the next individual to fill
    for (std::size_t b = 0; b < f.groups.size(); ++b) {
        if (!r.next()) return r.ends("the genotype classes of a sample");
        const TBiosysGroup& g = f.groups[b];
        const std::string& line = r.line;
        std::size_t c = b == 0 ? static_cast<std::size_t>(f.skip) : 0;
        while (line.size() > c) {
            c += static_cast<std::size_t>(g.skip);
            const std::string a = allele(column(line, c, static_cast<std::size_t>(g.width1)));
            c += static_cast<std::size_t>(g.width1);
            const std::string bb = allele(column(line, c, static_cast<std::size_t>(g.width2)));
            c += static_cast<std::size_t>(g.width2) + 1;
            const std::string field = column(line, c, static_cast<std::size_t>(g.valueWidth));
            c += static_cast<std::size_t>(g.valueWidth);
            long long k = 0;
            if (!class_count(r, kind, field, g.decimals, size, k)) return 0;
            if (l == 0) {
                if (static_cast<long long>(inds.size()) + k > kMaxCount)
                    return r.bad(
                        kMsgInvalidKeywordValue,
                        "a sample of more than " + std::to_string(kMaxCount) + " individuals");
                for (long long i = 0; i < k; ++i) inds.push_back({a, bb});
            } else {
                if (static_cast<long long>(at) + k > static_cast<long long>(inds.size()))
                    return r.bad(kMsgInvalidKeywordValue,
                                 "locus " + std::to_string(l + 1) +
                                     " has more individuals than the first locus (" +
                                     std::to_string(inds.size()) + ")");
                for (long long i = 0; i < k; ++i, ++at) {
                    inds[at].first += " " + a;
                    inds[at].second += " " + bb;
                }
            }
        }
    }
    // Individuals a later locus leaves out have that locus missing.
    if (l > 0)
        for (; at < inds.size(); ++at) {
            inds[at].first += " ?";
            inds[at].second += " ?";
        }
    return 1;
}

// Kinds 2 and 3, genotype classes: per sample its name (kind 3: its size),
// then per locus one block of lines. 1, or 0 after the report.
int read_biosys_classes(BiosysLines& r, std::ostream& os, int kind, const TBiosysFormat& f,
                        int notu, int nloc) {
    std::vector<TBiosysInd> inds;
    for (int s = 0; s < notu; ++s) {
        if (!r.next()) return r.ends("its " + std::to_string(notu) + " samples");
        if (trim(r.line) == "NEXT" && !r.next())
            return r.ends("its " + std::to_string(notu) + " samples");
        os << "\t\t SampleName=\"" << clean_name(r.line, false) << "\""
           << "\n";
        long long size = 0;
        if (kind == 3) {
            if (!r.next()) return r.ends("the size of a sample");
            const std::vector<std::string> t =
                tokens(r.line.size() > 8 ? r.line.substr(8) : std::string());
            if (t.empty() || !all_digits(t[0]) || t[0].size() > 7 || std::stoi(t[0]) > kMaxCount)
                return r.bad(kMsgInvalidKeywordValue,
                             "the sample size (from the ninth character) is not a count");
            size = std::stoi(t[0]);
        }
        inds.clear();
        for (int l = 0; l < nloc; ++l)
            if (!read_class_locus(r, kind, f, size, l, inds)) return 0;
        os << "\t\t SampleSize=" << (kind == 2 ? static_cast<long long>(inds.size()) : size) << "\n"
           << "\t\t SampleData={"
           << "\n";
        for (std::size_t i = 0; i < inds.size(); ++i)
            os << "ind" << i + 1 << "   1   " << inds[i].first << "\n"
               << "      "
               << "       " << inds[i].second << "\n";
        os << "}"
           << "\n\n";
    }
    return 1;
}

}  // namespace

int imp_exp::read_biosys() {
    const char* ctx = "imp_exp::read_biosys()";
    std::ifstream in;
    if (open_input_file(in, infile.c_str(), std::ios::binary) != 0) {
        refuse(ctx, kMsgCannotOpenInput, "Cannot open the BIOSYS file \"" + infile + "\"");
        return 0;
    }
    std::ostream& os = *ostr;
    BiosysLines r(in, infile);
    int notu = 0, nloc = 0;
    if (!read_biosys_head(r, os, notu, nloc)) return 0;
    if (!r.next()) return r.ends("its data-type line");
    const int kind = pair_value(r.line, "DATYP");
    if (kind < 1 || kind > 3) return r.bad(kMsgInvalidKeywordValue, "DATYP must be 1, 2 or 3");
    if (!r.next()) return r.ends("its format statement");
    TBiosysFormat f;
    const bool parsed = kind == 1   ? read_format1(r.line, f)
                        : kind == 2 ? read_format2(r.line, f)
                                    : read_format3(r.line, f);
    if (!parsed) return 0;
    if (kind != 1 && nloc < 1)
        return r.bad(kMsgInvalidKeywordValue, "NLOC must be at least 1 for genotype classes");
    write_biosys_layout(os, kind, f, nloc);
    return kind == 1 ? read_biosys_individuals(r, os, f, notu)
                     : read_biosys_classes(r, os, kind, f, notu, nloc);
}

// ---------------------------------------------------------------------------
// Plurest

namespace {

const char* const kPlurestCtx = "imp_exp::read_plurest()";

// A file opened under its name, else in dir: the name used.
std::string open_here_or_in(const std::string& dir, const std::string& name, std::ifstream& f) {
    if (open_input_file(f, name.c_str(), std::ios::binary) == 0) return name;
    const std::string other = dir + name;
    open_input_file(f, other.c_str(), std::ios::binary);
    return other;
}

// The title line of the main file (its first word, unindented, the number of
// groups announced) and the groups of sample names up to the first empty
// line. 1, or 0 after the report.
int read_plurest_groups(std::istream& main, const std::string& infile, std::string& title,
                        int& announced, std::vector<std::vector<std::string>>& groups) {
    const char* ctx = kPlurestCtx;
    std::string line;
    int r = translator_line(main, line, ctx);
    if (r < 0) return 0;
    for (char c : line)
        if (c != '"') title += c;
    const std::vector<std::string> head = tokens(line);
    const std::string count =
        !line.empty() && line[0] != ' ' && line[0] != '\t' ? head[0] : std::string();
    announced = all_digits(count) && count.size() <= 7 ? std::stoi(count) : 0;
    std::size_t names = 0;
    while ((r = translator_line(main, line, ctx)) == 1 && !is_blank(line)) {
        groups.push_back(tokens(line));
        names += groups.back().size();
        if (names > static_cast<std::size_t>(kMaxCount)) {
            refuse(ctx, kMsgInvalidKeywordValue,
                   "The Plurest file \"" + infile + "\" names more than " +
                       std::to_string(kMaxCount) + " samples");
            return 0;
        }
    }
    if (r < 0) return 0;
    if (names == 0) {
        refuse(ctx, kMsgNoSamples, "The Plurest file \"" + infile + "\" names no sample");
        return 0;
    }
    return 1;
}

void write_plurest_head(std::ostream& os, const std::string& title, std::size_t samples,
                        std::size_t matrixSize, const std::string& matrixName) {
    os << "[Profile]"
       << "\n"
       << "\t Title=\"" << title << "\""
       << "\n"
       << "\t NbSamples=" << samples << "\n"
       << "\t GenotypicData=0"
       << "\n"
       << "\t DataType=FREQUENCY"
       << "\n"
       << "\t LocusSeparator=NONE\n"
       << "\n"
       << "\n"
       << "[Data]"
       << "\n";
    os << "\n\t\t[[DistanceMatrix]] "
       << "\n"
       << "\t\t     MatrixName=\"Generic Distmat\""
       << "\n"
       << "\t\t     MatrixSize=" << matrixSize << "\n"
       << "\t\t     LabelPosition=LINE "
       << "\n"
       << "\t\t     MatrixData=EXTERN \"" << matrixName << "\""
       << "\n"
       << "\n\t [[Samples]]"
       << "\n";
}

// The sample of the population file of x: its first line as a comment, its
// size from that line's first word, its lines as data. 1, or 0 after the
// report.
int write_plurest_sample(std::ostream& os, const std::string& progdir, const std::string& prefix,
                         const std::string& x) {
    const char* ctx = kPlurestCtx;
    std::ifstream pop;
    const std::string popName = open_here_or_in(progdir, prefix + x + ".pop", pop);
    if (!pop) {
        os << "****ERROR**** Population " << popName << " not found"
           << "\n";
        refuse(ctx, kMsgCannotOpenInput,
               "Cannot open the Plurest population file \"" + popName + "\"");
        return 0;
    }
    std::string line;
    int r = translator_line(pop, line, ctx);
    if (r < 0) return 0;
    os << "# " << line << "\n";
    // The size is the first word: a sample name after it is no part of it.
    const std::vector<std::string> t = tokens(line);
    if (t.empty() || !all_digits(t[0]) || t[0].size() > 9) {
        refuse(ctx, kMsgInvalidKeywordValue,
               "The first line of \"" + popName + "\" must begin with the sample size");
        return 0;
    }
    os << "\t\t SampleName=\"" << prefix << x << "\""
       << "\n"
       << "\t\t SampleSize=" << std::stol(t[0]) << "\n"
       << "\t\t SampleData={"
       << "\n";
    while ((r = translator_line(pop, line, ctx)) == 1) os << line << "\n";
    if (r < 0) return 0;
    os << "}"
       << "\n\n";
    return 1;
}

void write_plurest_structure(std::ostream& os, const std::string& prefix,
                             const std::vector<std::vector<std::string>>& groups) {
    os << "     [[Structure]]"
       << "\n"
       << "     \tStructureName=\"Generic structure\""
       << "\n"
       << "     \tNbGroups=" << groups.size() << "\n"
       << "     \tIndividualLevel=0"
       << "\n";
    for (const auto& g : groups) {
        os << "\t\tGroup={"
           << "\n";
        for (const std::string& x : g)
            os << "\"" << prefix << x << "\""
               << "\n";
        os << "}"
           << "\n";
    }
    os << "\n";
}

}  // namespace

int imp_exp::read_plurest() {
    const char* ctx = kPlurestCtx;
    std::ostream& os = *ostr;
    std::ifstream main;
    if (open_input_file(main, infile.c_str(), std::ios::binary) != 0) {
        refuse(ctx, kMsgCannotOpenInput, "Cannot open the Plurest file \"" + infile + "\"");
        return 0;
    }
    std::ifstream dis;
    const std::string matrixName = open_here_or_in(progdir, matrix_file, dis);
    if (!dis) {
        refuse(ctx, kMsgCannotOpenInput,
               "Cannot open the Plurest distance-matrix file \"" + matrix_file + "\"");
        return 0;
    }
    std::string line;
    if (translator_line(dis, line, ctx) < 0) return 0;
    const std::size_t matrixSize = tokens(line).size();
    dis.close();
    if (matrixSize == 0) {
        refuse(ctx, kMsgInvalidKeywordValue,
               "The first line of \"" + matrixName + "\" must hold the haplotypes' labels");
        return 0;
    }
    std::string title;
    int announced = 0;
    std::vector<std::vector<std::string>> groups;
    if (!read_plurest_groups(main, infile, title, announced, groups)) return 0;
    if (announced != static_cast<int>(groups.size()))
        *_AOS_ << "\tThe Plurest file announces " << announced << " groups and lists "
               << groups.size() << "; the structure has the groups listed" << std::endl;
    // A sample named in several groups is one sample.
    std::vector<std::string> samples;
    std::unordered_set<std::string> seen;
    for (const auto& g : groups)
        for (const std::string& x : g)
            if (seen.insert(x).second) samples.push_back(x);
    write_plurest_head(os, title, samples.size(), matrixSize, matrixName);
    for (const std::string& x : samples)
        if (!write_plurest_sample(os, progdir, pop_prefix, x)) return 0;
    write_plurest_structure(os, pop_prefix, groups);
    return 1;
}
