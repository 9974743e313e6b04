/*
 * Keeps the alleles met at each locus with their running counts, and hands out positions and
 * pointers to them. The insertion forms lead into insert_at, which finds or creates the locus,
 * then either adds to a matching allele's count or appends a new allele; insert_chars takes a
 * shortcut for characters already indexed. Two lazy indexes, one by locus name and one by first
 * character, spare repeated scans and must be dropped whenever loci are emptied or replaced.
 * Frequency vectors are made for the whole database at once, with lengths shared through
 * allele_record, before the inbreeding update can use them.
 */
#include "model/alldb.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <new>
#include <ostream>

#include "core/errors.h"
#include "core/escape.h"
#include "core/messages.h"
#include "core/profile.h"
#include "core/sumstat.h"
#include "model/model_shared.h"

AlleleRecord allele_record;

// Both names are references into allele_record, so its reset() also brings the two lengths back to
// 0. Vectors already allocated are untouched by that, which is why each allele keeps its own
// pop_len and group_len.
int& TAllele::numPop = allele_record.numPop;
int& TAllele::numGroup = allele_record.numGroup;

namespace {

// New copy of the first `len` entries of src, zero-padded to `want` entries.
double* copy_vector(const double* src, int len, int want) {
    // The length wanted may differ from the length held: 3 entries copied to 5 give two trailing
    // zeros, 5 copied to 3 lose the last two. The trailing () on the allocation supplies the
    // zeros, and the caller owns the result.
    if (want < 0) want = 0;
    double* v = new double[static_cast<std::size_t>(want)]();
    int n = len < want ? len : want;
    for (int i = 0; i < n; ++i) v[i] = src[i];
    return v;
}

// Allele names are compared on their first character before the whole text:
// most mismatches end there.
inline bool same_name(const my_string& a, const char* b, int blen) {
    // Equal lengths come first, so the comparison never runs past the shorter text, and the empty
    // case returns before b[0] is read.
    if (a.length != blen) return false;
    if (blen == 0) return true;
    if (a.str[0] != b[0]) return false;
    return std::memcmp(a.str, b, static_cast<std::size_t>(blen)) == 0;
}

// Every allele of every locus, in locus order.
template <class F>
void for_each_allele(const MY_TIArrayAsVector<TLocus>& loci, F f) {
    // Null loci and null alleles are skipped, so the callbacks may use their argument without a
    // check.
    for (int i = 0; i < loci.count; ++i) {
        TLocus* l = loci.data[i];
        if (!l) continue;
        for (int j = 0; j < l->alleles.count; ++j)
            if (TAllele* a = l->alleles.data[j]) f(a);
    }
}

}  // namespace

// ---------------------------------------------------------------- TAllele

TAllele::TAllele()
    : name("UNDEF"),
      freq(0.0),
      locus(0),
      work_locus(-1),
      selected(1),
      pop_freq(nullptr),
      group_freq(nullptr),
      exp_freq(0.0),
      homoz_term(0.0),
      pop_len(0),
      group_len(0) {}

TAllele::TAllele(const my_string& allele_name)
    : name(allele_name),
      freq(0.0),
      locus(0),
      work_locus(-1),
      selected(1),
      pop_freq(nullptr),
      group_freq(nullptr),
      exp_freq(0.0),
      homoz_term(0.0),
      pop_len(0),
      group_len(0) {}

// The vector pointers must be null before the assignment runs, since operator= deletes whatever
// they hold. work_locus stays -1 in the new object because the assignment leaves it out.
TAllele::TAllele(const TAllele& src)
    : name("UNDEF"),
      freq(0.0),
      locus(0),
      work_locus(-1),
      selected(1),
      pop_freq(nullptr),
      group_freq(nullptr),
      exp_freq(0.0),
      homoz_term(0.0),
      pop_len(0),
      group_len(0) {
    *this = src;
}

TAllele::~TAllele() {
    free_pop_freq();
    free_group_freq();
}

// Pointer and length are cleared together: the length must describe the current allocation, as
// copying and the inbreeding update rely on it.
void TAllele::free_pop_freq() {
    delete[] pop_freq;
    pop_freq = nullptr;
    pop_len = 0;
}

void TAllele::free_group_freq() {
    delete[] group_freq;
    group_freq = nullptr;
    group_len = 0;
}

TAllele& TAllele::operator=(const TAllele& src) {
    // Self-assignment has to stop here; further down the vectors are freed before the source's are
    // read, and they would be the same ones.
    if (this == &src) return *this;
    name = src.name;
    freq = src.freq;
    locus = src.locus;
    selected = src.selected;
    exp_freq = src.exp_freq;
    homoz_term = src.homoz_term;
    free_pop_freq();
    free_group_freq();
    // The copy takes today's numPop as its length, not the source's. With a source of 2 entries
    // and numPop 4, the copy gets 4 entries, the last two 0. A null source vector leaves the copy
    // null.
    if (src.pop_freq) {
        pop_freq = copy_vector(src.pop_freq, src.pop_len, numPop);
        pop_len = numPop;
    }
    if (src.group_freq) {
        group_freq = copy_vector(src.group_freq, src.group_len, numGroup);
        group_len = numGroup;
    }
    return *this;
}

bool operator<(const TAllele& a, const TAllele& b) {
    // This is text order, not numeric order: "10" sorts before "9".
    return std::strcmp(a.name.str, b.name.str) < 0;
}

bool operator>(const TAllele& a, const TAllele& b) {
    return std::strcmp(a.name.str, b.name.str) > 0;
}

std::ostream& operator<<(std::ostream& os, const TAllele& a) { return os << a.name; }

// ----------------------------------------------------------------- TLocus

TLocus::TLocus() : alleles(0, 5), name(), print_width(0) {
    for (double& s : stats) s = 0.0;
}

TLocus::TLocus(const my_string& locus_name) : alleles(0, 5), name(locus_name), print_width(0) {
    for (double& s : stats) s = 0.0;
}

TLocus::TLocus(const TLocus& src) : alleles(0, 5), name(), print_width(0) {
    for (double& s : stats) s = 0.0;
    *this = src;
}

TLocus::~TLocus() {}

TLocus& TLocus::operator=(const TLocus& src) {
    name = src.name;
    print_width = src.print_width;
    // Flushing on self-assignment would delete the alleles about to be copied, so only the list is
    // guarded; the plain fields can be copied onto themselves.
    if (this != &src) {
        alleles.Flush();
        for (int i = 0; i < src.alleles.count; ++i) {
            const TAllele* a = src.alleles.data[i];
            TAllele* copy = new TAllele();
            // A null entry in the source becomes a default "UNDEF" allele rather than being
            // dropped, so allele positions in the copy match those in the source. The copies are
            // new objects: pointers into the source locus do not refer to them.
            if (a) *copy = *a;
            add_growing(alleles, copy);
        }
    }
    for (int i = 0; i < 12; ++i) stats[i] = src.stats[i];
    return *this;
}

TAllele* TLocus::allele(int pos) const {
    if (pos < 0 || pos >= alleles.count) return nullptr;
    return alleles.data[pos];
}

int TLocus::is_polymorph(char missing) const {
    int k = alleles.count;
    if (k <= 2) return 0;
    if (k >= 4) return 1;
    const TAllele* third = alleles.data[2];
    // A null third entry is not the missing-data symbol, so it counts as polymorphic.
    if (third && same_name(third->name, &missing, 1)) return 0;
    return 1;
}

int TLocus::is_polymorph(char missing, const my_string& excluded) const {
    // Stops at the second allele that passes both filters. With entries ?, A and G, missing '?'
    // and excluded "A", only G counts, n ends at 1 and the result is 0; adding T makes it 1.
    int n = 0;
    for (int i = 0; i < alleles.count; ++i) {
        const TAllele* a = alleles.data[i];
        if (!a) continue;
        if (same_name(a->name, &missing, 1)) continue;
        if (same_name(a->name, excluded.str, excluded.length)) continue;
        if (++n > 1) return 1;
    }
    return 0;
}

int TLocus::find_allele_pos_by_name(const char& c) const {
    for (int i = 0; i < alleles.count; ++i) {
        const TAllele* a = alleles.data[i];
        // Only the first character is compared, so 'A' also finds "ABC" when that stands earlier
        // than "A". The my_string form below needs the whole name to match.
        if (a && a->name.str[0] == c) return i;
    }
    return -1;
}

int TLocus::find_allele_pos_by_name(const my_string& n) const {
    for (int i = 0; i < alleles.count; ++i) {
        const TAllele* a = alleles.data[i];
        if (a && same_name(a->name, n.str, n.length)) return i;
    }
    return -1;
}

TAllele* TLocus::find_allele_by_name(const char& c) const {
    // A failed search gives -1, which allele() turns into null.
    return allele(find_allele_pos_by_name(c));
}

TAllele* TLocus::find_allele_by_name(const my_string& n) const {
    return allele(find_allele_pos_by_name(n));
}

int TLocus::get_allele_index(const TAllele* a) const {
    for (int i = 0; i < alleles.count; ++i)
        if (alleles.data[i] == a) return i;
    return -1;
}

// -------------------------------------------------------------- TAlleleDB

TAlleleDB::TAlleleDB() : loci(10, 100), not_found(my_string("Allele not found")) {}

// The array's first argument is its highest index, not its size, hence the minus one: a capacity
// of 11 passes 10, as the default constructor does. A capacity or step that is zero or negative
// falls back to 0 or 100.
TAlleleDB::TAlleleDB(int initial_capacity, int growth_step, const char* spare_name)
    : loci(initial_capacity > 0 ? initial_capacity - 1 : 0, growth_step > 0 ? growth_step : 100),
      not_found(my_string(spare_name ? spare_name : "Allele not found")) {}

// not_found has to be copied in the initialiser, since the assignment that follows does not carry
// it over.
TAlleleDB::TAlleleDB(const TAlleleDB& src) : loci(10, 100), not_found(src.not_found) {
    *this = src;
}

TAlleleDB::~TAlleleDB() { destroy(); }

TLocus* TAlleleDB::locus(int index) const {
    if (index < 0 || index >= loci.count) return nullptr;
    return loci.data[index];
}

TLocus* TAlleleDB::append_locus(const my_string& locus_name) {
    // The name index is not updated here; index_new_loci picks the locus up at the next lookup by
    // name.
    TLocus* l = new TLocus(locus_name);
    add_growing(loci, l);
    return l;
}

void TAlleleDB::clear_locus_index() const {
    locus_index_.clear();
    indexed_loci_ = 0;
}

void TAlleleDB::index_new_loci() const {
    // indexed_loci_ marks how far the index reaches, so a call handles only loci added since the
    // last one. A locus count below that mark means the list shrank, and the index is rebuilt from
    // the start.
    if (indexed_loci_ > loci.count) clear_locus_index();
    for (; indexed_loci_ < loci.count; ++indexed_loci_) {
        const TLocus* l = loci.data[indexed_loci_];
        // emplace keeps an existing entry, so of several loci sharing a name the lowest index
        // wins.
        if (l)
            locus_index_.emplace(std::string(l->name.str, static_cast<std::size_t>(l->name.length)),
                                 indexed_loci_);
    }
}

int TAlleleDB::find_locus_by_name(const my_string& locus_name) const {
    const std::string key(locus_name.str, static_cast<std::size_t>(locus_name.length));
    // A hit is checked against the locus's present name; if it fails, the index is dropped and the
    // second pass searches a fresh one. A miss is not checked and returns at once, which is why
    // code that renames a locus has to call reindex_loci.
    for (int pass = 0; pass < 2; ++pass) {
        index_new_loci();
        auto it = locus_index_.find(key);
        if (it == locus_index_.end()) return -1;
        const TLocus* l = locus(it->second);
        if (l && same_name(l->name, locus_name.str, locus_name.length)) return it->second;
        // A locus was renamed or replaced since it was indexed: start over.
        clear_locus_index();
    }
    return -1;
}

void TAlleleDB::reindex_loci() const {
    clear_locus_index();
    clear_char_index();
}

void TAlleleDB::clear_char_index() const {
    // Slots, width, rows and both tables form one structure and are reset together: a slot number
    // left behind would point into a table that no longer exists. Swapping with empty vectors also
    // gives their memory back, which clear() need not do.
    for (unsigned char& s : char_slot_) s = 0;
    slots_used_ = 0;
    row_width_ = 0;
    char_rows_ = 0;
    std::vector<TAllele*>().swap(char_allele_);
    std::vector<unsigned char>().swap(char_pos_);
}

int TAlleleDB::first_char_pos(int locus_index, const TLocus& l, char c) const {
    const unsigned slot = char_slot_[static_cast<unsigned char>(c)];
    if (slot != 0 && locus_index >= 0 && static_cast<std::size_t>(locus_index) < char_rows_) {
        // Rows lie one after another, and slots are stored plus one. With 8 entries per row, locus
        // 3 and a stored slot of 2 read entry 3 * 8 + 1 = 25.
        const std::size_t at =
            static_cast<std::size_t>(locus_index) * static_cast<std::size_t>(row_width_) +
            (slot - 1);
        const int p = char_pos_[at] - 1;
        // A stored position of 0 becomes -1 here and falls through to the scan. Otherwise the
        // entry counts only if the same allele still stands at that position and still begins with
        // c.
        if (p >= 0 && p < l.alleles.count) {
            const TAllele* a = l.alleles.data[p];
            if (a && a == char_allele_[at] && a->name.str[0] == c) return p;
        }
    }
    // The scan decides when the index has no valid entry, and its result is stored so the next
    // call for this locus and character avoids it. A character that is absent is not stored.
    const int p = l.find_allele_pos_by_name(c);
    if (p >= 0) remember_char(locus_index, c, p, l.alleles.data[p]);
    return p;
}

// The slower path of allele_by_char, taken when the table has no pointer for the pair; through
// first_char_pos it also fills the entry in.
TAllele* TAlleleDB::find_by_char(int locus_index, char c) const {
    const TLocus* l = locus(locus_index);
    if (!l) return nullptr;
    const int p = first_char_pos(locus_index, *l, c);
    return p >= 0 ? l->alleles.data[p] : nullptr;
}

void TAlleleDB::remember_char(int locus_index, char c, int pos, TAllele* a) const {
    if (locus_index < 0) return;
    unsigned char& slot = char_slot_[static_cast<unsigned char>(c)];
    if (slot == 0) {
        // The row is full, or no row exists yet, so a new slot needs room before it is handed out.
        // Existing entries must move because the row length is part of their address: on widening
        // from 8 to 16, entry 3 of row 2 goes from 19 to 35.
        if (slots_used_ == row_width_) {
            // Widen every row: a handful of times at most (8, 16, ... 256).
            const std::size_t narrow = static_cast<std::size_t>(row_width_);
            const std::size_t wider = narrow == 0 ? 8 : narrow * 2;
            std::vector<TAllele*> alleles(char_rows_ * wider);
            std::vector<unsigned char> positions(char_rows_ * wider);
            for (std::size_t r = 0; r < char_rows_; ++r)
                for (std::size_t i = 0; i < narrow; ++i) {
                    alleles[r * wider + i] = char_allele_[r * narrow + i];
                    positions[r * wider + i] = char_pos_[r * narrow + i];
                }
            char_allele_.swap(alleles);
            char_pos_.swap(positions);
            row_width_ = static_cast<int>(wider);
        }
        slot = static_cast<unsigned char>(++slots_used_);
    }
    // The width is at least 8 by now, because the first slot ever given out forces a widening from
    // 0; the division below depends on that.
    const std::size_t width = static_cast<std::size_t>(row_width_);
    const std::size_t row = static_cast<std::size_t>(locus_index);
    if (row >= char_rows_) {
        // Rows for every locus there is, at least; none beyond what memory
        // can address.
        const std::size_t rows =
            static_cast<std::size_t>(loci.count > locus_index ? loci.count : locus_index + 1);
        // Giving up only costs speed: without a row for this locus, lookups and insertions scan
        // its alleles.
        if (rows > char_allele_.max_size() / width) return;
        char_allele_.resize(rows * width);
        char_pos_.resize(rows * width);
        char_rows_ = rows;
    }
    // The pointer is stored even when the position does not fit in a byte. Position 254 is kept as
    // 255, while 255 and up are kept as 0, so insertions scan for them but allele_by_char can
    // still use the pointer.
    char_allele_[row * width + (slot - 1)] = a;
    char_pos_[row * width + (slot - 1)] = static_cast<unsigned char>(pos <= 254 ? pos + 1 : 0);
}

void note_size_spelling(int locus, const char* first, const char* last) {
    // A lone "0" is a plain size, not a padded one, so at least two characters are needed: "098"
    // is noted, "98" and "0" are not.
    if (last - first < 2 || *first != '0') return;
    auto& noted = allele_record.paddedSizes;
    const auto key = std::make_pair(locus, std::string(first, last));
    // The place is asked for only when the spelling is new at this locus, so the record keeps
    // where it was first read.
    if (noted.find(key) == noted.end()) noted.emplace(key, read_place_words());
}

namespace {

// Whether two digit strings other than each other write one size.
bool same_size(const char* a, int alen, const char* b, int blen) {
    auto digits = [](const char* s, int n) {
        for (int i = 0; i < n; ++i)
            if (s[i] < '0' || s[i] > '9') return false;
        return n > 0;
    };
    // Both texts must be digits throughout, and an empty one fails. Leading zeros are then dropped
    // down to the last digit, so "098" equals "98" and "00" equals "0", while "980" and "98"
    // differ in length.
    if (!digits(a, alen) || !digits(b, blen)) return false;
    while (alen > 1 && *a == '0') ++a, --alen;
    while (blen > 1 && *b == '0') ++b, --blen;
    return alen == blen && std::memcmp(a, b, static_cast<std::size_t>(alen)) == 0;
}

// A new allele of a microsatellite locus that another allele there writes
// as the same size: told once a run, with where the padded one was read.
void tell_second_spelling(int locus_index, const TLocus& l, const TAllele& added) {
    const std::string name(added.name.str, static_cast<std::size_t>(added.name.length));
    for (int i = 0; i < l.alleles.count; ++i) {
        const TAllele* a = l.alleles.data[i];
        // The new allele is already in the list when this runs, so it has to be skipped or it
        // would match itself.
        if (!a || a == &added ||
            !same_size(a->name.str, a->name.length, name.data(), static_cast<int>(name.size())))
            continue;
        const std::string other(a->name.str, static_cast<std::size_t>(a->name.length));
        const auto& noted = allele_record.paddedSizes;
        // Either spelling may be the padded one. If "098" arrives after "98", the new name is
        // found; if "98" arrives after "098", the second search finds the other name.
        auto at = noted.find(std::make_pair(locus_index, name));
        if (at == noted.end()) at = noted.find(std::make_pair(locus_index, other));
        std::string where;
        if (at != noted.end())
            where = " (\"" + escaped_text(at->first.second) + "\" first in " + at->second + ")";
        SumStat.tell_first("a microsatellite size is written two ways at one locus",
                           ": \"" + escaped_text(other) + "\" and \"" + escaped_text(name) +
                               "\" at locus " + std::to_string(locus_index + 1) + where +
                               "; K, H and GW count them as two alleles, FST and dmu2 as one "
                               "size");
        return;
    }
}

}  // namespace

int TAlleleDB::insert_at(int locus_index, const char* allele, int len, bool first_char_only,
                         double count) {
    // Only the next index may create a locus: an allele must never land on a
    // locus whose index differs from the one asked for.
    if (locus_index < 0 || locus_index > loci.count) {
        E.error(ERROR, "TAlleleDB::InsertAllPos()", kMsgOutOfBounds);
        return -1;
    }
    TLocus* l;
    if (locus_index == loci.count) {
        // "Locus <index>", written by hand: one per site of a data set.
        char buf[32] = "Locus ";
        char digits[12];
        int n = 0;
        // Digits come out lowest first and are reversed into buf: 120 yields 0, 2, 1 and ends as
        // "Locus 120". The n == 0 test lets index 0 still produce one digit.
        for (int v = locus_index; n == 0 || v > 0; v /= 10)
            digits[n++] = static_cast<char>('0' + v % 10);
        int at = 6;
        while (n > 0) buf[at++] = digits[--n];
        buf[at] = '\0';
        l = append_locus(my_string(buf));
    } else {
        l = loci.data[locus_index];
        // An empty slot within range is filled in place, so the indexes of the other loci do not
        // change.
        if (!l) {
            l = new TLocus();
            loci.data[locus_index] = l;
        }
    }
    MY_TIArrayAsVector<TAllele>& al = l->alleles;
    if (first_char_only) {
        // A match on the first character is enough here, so inserting 'A' adds to "ABC" if that is
        // the first allele beginning with A. The whole-name branch would keep the two apart.
        const int p = first_char_pos(locus_index, *l, allele[0]);
        if (p >= 0) {
            al.data[p]->freq += count;
            return p;
        }
    } else {
        for (int i = 0; i < al.count; ++i) {
            TAllele* a = al.data[i];
            if (a && same_name(a->name, allele, len)) {
                a->freq += count;
                return i;
            }
        }
    }
    TAllele* a = new TAllele();
    if (first_char_only) {
        a->name = allele[0];
    } else {
        // my_string wants a terminated text.
        a->name = std::string(allele, static_cast<std::size_t>(len)).c_str();
    }
    // A new allele starts at count, where a known one has count added. Both locus fields get the
    // same index here; work_locus is the one that later assignments do not carry along.
    a->freq = count;
    a->locus = locus_index;
    a->work_locus = locus_index;
    a->selected = 1;
    add_growing(al, a);
    // No earlier allele begins with this character: the scan found none.
    if (first_char_only) remember_char(locus_index, allele[0], al.count - 1, a);
    // Spellings of one size meet only where one has a leading zero.
    if (!first_char_only && !allele_record.paddedSizes.empty() &&
        ProfileSettings::DataType == MICROSAT)
        tell_second_spelling(locus_index, *l, *a);
    return al.count - 1;
}

int TAlleleDB::InsertAllPos(int locus_index, const my_string& allele, double count) {
    return insert_at(locus_index, allele.str, allele.length, false, count);
}

int TAlleleDB::InsertAllPos(int locus_index, char allele, double count) {
    return insert_at(locus_index, &allele, 1, true, count);
}

// The count is passed on by value, so the caller's variable is read and never changed.
int TAlleleDB::InsertAllPos(int locus_index, const my_string& allele, double& count, int) {
    return insert_at(locus_index, allele.str, allele.length, false, count);
}

int TAlleleDB::InsertAllPos(int locus_index, char allele, double& count, int) {
    return insert_at(locus_index, &allele, 1, true, count);
}

int TAlleleDB::InsertAllPos(const my_string& locus_name, const my_string& allele, double count) {
    int li = find_locus_by_name(locus_name);
    if (li < 0) {
        append_locus(locus_name);
        // The locus was appended last, so its index is the count minus one. insert_at then finds
        // it as an existing locus and keeps the given name instead of making up "Locus <index>".
        li = loci.count - 1;
    }
    return insert_at(li, allele.str, allele.length, false, count);
}

void TAlleleDB::insert_chars(int first_locus, const char* s, int n, double count) {
    if (first_locus < 0 || first_locus > loci.count) {
        E.error(ERROR, "TAlleleDB::InsertAllPos()", kMsgOutOfBounds);
        return;
    }
    if (!s || n <= 0) return;
    // Limits the run so that first_locus + i cannot overflow an int.
    if (n > INT_MAX - first_locus) n = INT_MAX - first_locus;
    for (int i = 0; i < n; ++i) {
        const int k = first_locus + i;
        const char c = s[i];
        // The index entry, when it still matches the locus (the check of
        // first_char_pos, repeated here for speed).
        const unsigned slot = char_slot_[static_cast<unsigned char>(c)];
        if (slot != 0 && k < loci.count && static_cast<std::size_t>(k) < char_rows_) {
            const std::size_t at =
                static_cast<std::size_t>(k) * static_cast<std::size_t>(row_width_) + (slot - 1);
            TAllele* a = char_allele_[at];
            const int p = char_pos_[at] - 1;
            const TLocus* l = loci.data[k];
            if (a && p >= 0 && l && p < l->alleles.count && l->alleles.data[p] == a &&
                a->name.str[0] == c) {
                a->freq += count;
                continue;
            }
        }
        // Sites past the last locus also end up here, each with an index equal to the count at
        // that moment, so the database grows by one locus per site. With 3 loci, 3 characters from
        // locus 2 use locus 2 and append 3 and 4.
        insert_at(k, s + i, 1, true, count);
    }
}

int TAlleleDB::insert_allele(int locus_index, const char* allele, int len, double count) {
    // A null text or a negative length is counted as an allele with an empty name, not refused.
    if (!allele || len < 0) len = 0;
    return insert_at(locus_index, allele ? allele : "", len, false, count);
}

TAllele* TAlleleDB::operator()(int locus_index, const my_string& allele) const {
    TLocus* l = locus(locus_index);
    return l ? l->find_allele_by_name(allele) : nullptr;
}

TAllele* TAlleleDB::operator()(const my_string& locus_name, const my_string& allele) const {
    // An unknown locus name gives -1, locus() turns that into null, and the result is null; no
    // step reports an error.
    TLocus* l = locus(find_locus_by_name(locus_name));
    return l ? l->find_allele_by_name(allele) : nullptr;
}

TAllele* TAlleleDB::operator()(const my_string& locus_name, int allele_pos) const {
    TLocus* l = locus(find_locus_by_name(locus_name));
    return l ? l->allele(allele_pos) : nullptr;
}

TAllele* TAlleleDB::operator()(int locus_index, int allele_pos) const {
    TLocus* l = locus(locus_index);
    return l ? l->allele(allele_pos) : nullptr;
}

int TAlleleDB::create_vectors(int n, bool pop) {
    const char* context =
        pop ? "TAlleleDB::create_pop_freq_vector" : "TAlleleDB::create_group_freq_vector";
    if (n < 0) {
        E.error(ERROR, context, kMsgOutOfBounds);
        return 0;
    }
    bool failed = false;
    for_each_allele(loci, [&](TAllele* a) {
        if (failed) return;
        // The new vector is obtained before the old one is freed. After one failure the remaining
        // alleles are passed over, which leaves old and new lengths mixed until the flush below.
        double* v = new (std::nothrow) double[static_cast<std::size_t>(n)]();
        if (!v) {
            failed = true;
        } else if (pop) {
            a->free_pop_freq();
            a->pop_freq = v;
            a->pop_len = n;
        } else {
            a->free_group_freq();
            a->group_freq = v;
            a->group_len = n;
        }
    });
    // Freeing all the vectors ends that mixture: either every allele has a vector of length n or
    // none has one. The shared length is set only on success, so a failed call leaves its former
    // value.
    if (failed) {
        if (pop)
            flush_pop_freq_vector();
        else
            flush_group_freq_vector();
        E.error(MEMORY, context, kMsgNotEnoughMemory);
        return 0;
    }
    if (pop)
        TAllele::numPop = n;
    else
        TAllele::numGroup = n;
    return 1;
}

int TAlleleDB::create_pop_freq_vector(int n) { return create_vectors(n, true); }

int TAlleleDB::create_group_freq_vector(int n) { return create_vectors(n, false); }

void TAlleleDB::flush_pop_freq_vector() {
    // Only the vectors go; numPop keeps its value, so a null pop_freq, not the length, tells that
    // there is nothing to read.
    for_each_allele(loci, [](TAllele* a) { a->free_pop_freq(); });
}

// Despite the word reset, the vectors are freed, not zeroed, and create_pop_freq_vector must run
// before they are used again.
void TAlleleDB::reset_all_pop_freqs() { flush_pop_freq_vector(); }

void TAlleleDB::flush_group_freq_vector() {
    for_each_allele(loci, [](TAllele* a) { a->free_group_freq(); });
}

void TAlleleDB::assign_rand_exp_freq() {
    for (int i = 0; i < loci.count; ++i) {
        TLocus* l = loci.data[i];
        if (!l) continue;
        double sum = 0.0;
        int n = 0;
        for (int j = 0; j < l->alleles.count; ++j) {
            TAllele* a = l->alleles.data[j];
            if (!a) continue;
            // Draws are stored first and scaled once the locus's sum is known: 0.2 and 0.6 sum to
            // 0.8 and become 0.25 and 0.75. The generator is shared, so visiting loci or alleles
            // in another order would give other values.
            a->exp_freq = model_shared::running_uniform();
            sum += a->exp_freq;
            ++n;
        }
        for (int j = 0; j < l->alleles.count; ++j) {
            TAllele* a = l->alleles.data[j];
            if (!a) continue;
            // All draws 0 cannot be normalised; equal shares keep the sum 1.
            a->exp_freq = sum > 0.0 ? a->exp_freq / sum : 1.0 / n;
        }
    }
}

void TAlleleDB::reset_exp_freq() {
    for_each_allele(loci, [](TAllele* a) {
        a->exp_freq = 0.0;
        a->homoz_term = 0.0;
    });
}

double TAlleleDB::update_all_freq_with_inbreeding(double f) {
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // values.
    if (!(f > 0.0)) return -1.0;
    double total = 0.0;
    for_each_allele(loci, [&](TAllele* a) {
        // Entries 0 and 1 are the working storage; an allele without them
        // has nothing to update.
        if (!a->pop_freq || a->pop_len < 2) return;
        // Entry 1 holds the estimate of the previous call. With f 0.5, entry 0 at 0.30, homoz_term
        // 0.05 and entry 1 at 0.4, the new value is 0.25 / 0.5 = 0.5 and adds 0.1 to the total.
        // homoz_term is cleared for the next round, but entry 0 is left as it is.
        double fresh = (a->pop_freq[0] - a->homoz_term) / f;
        a->exp_freq = fresh;
        total += std::fabs(fresh - a->pop_freq[1]);
        a->pop_freq[1] = fresh;
        a->homoz_term = 0.0;
    });
    return total;
}

void TAlleleDB::destroy() {
    alleleDbPrepared = 0;
    // The character index holds raw pointers to the alleles deleted here, and allele_by_char
    // returns them without a check, so both indexes must go along with the loci.
    loci.Flush();
    clear_locus_index();
    clear_char_index();
}

TAlleleDB& TAlleleDB::operator=(const TAlleleDB& src) {
    // Without this test, Flush would delete the loci that are about to be copied.
    if (this == &src) return *this;
    alleleDbPrepared = src.alleleDbPrepared;
    loci.Flush();
    clear_locus_index();
    clear_char_index();
    if (loci.lim < src.loci.count + 1) loci.Reallocate(src.loci.count);
    for (int i = 0; i < src.loci.count; ++i) {
        TLocus* l = new TLocus();
        // A null locus in the source becomes an empty one, so locus indexes agree between the two
        // databases. The indexes stay empty and are filled again by later lookups and insertions.
        if (src.loci.data[i]) *l = *src.loci.data[i];
        add_growing(loci, l);
    }
    return *this;
}

std::ostream& operator<<(std::ostream& os, TAlleleDB& db) {
    int rows = 0;
    for (int i = 0; i < db.loci.count; ++i) {
        TLocus* l = db.loci.data[i];
        if (!l) continue;
        // The widths need a pass of their own, since a column's longest name may stand in a row
        // printed later. One is added so that names are set apart from the column before.
        int w = 0;
        for (int j = 0; j < l->alleles.count; ++j) {
            TAllele* a = l->alleles.data[j];
            if (a && a->name.length > w) w = a->name.length;
        }
        l->print_width = w + 1;
        if (l->alleles.count > rows) rows = l->alleles.count;
    }
    // Without alleles nothing is written, not even a line end.
    if (rows == 0) return os;
    // std::right stays in force on a stream until changed, so the caller's flags are saved here
    // and put back at the end.
    std::ios_base::fmtflags flags = os.flags();
    os << std::right;
    for (int r = 0; r < rows; ++r) {
        for (int i = 0; i < db.loci.count; ++i) {
            TLocus* l = db.loci.data[i];
            if (!l) continue;
            TAllele* a = r < l->alleles.count ? l->alleles.data[r] : nullptr;
            if (a) {
                // Digits after the point are cut off, not rounded: a freq of 0.256 prints as 25%.
                // If freq holds a plain count, 3 prints as 300%.
                double pct = std::trunc(a->freq * 100.0);
                // Out-of-range counts are written as they are rather than
                // through an overflowing integer conversion.
                if (std::fabs(pct) < 1e15)
                    os << std::setw(l->print_width) << a->name.str << std::setw(4)
                       << static_cast<long long>(pct) << "%|";
                else
                    os << std::setw(l->print_width) << a->name.str << std::setw(4) << pct << "%|";
            } else {
                // A locus with fewer alleles than this row gets a blank cell of the usual width,
                // four places plus two characters, which keeps the later columns in line.
                os << std::setw(l->print_width) << ""
                   << "    "
                   << " |";
            }
        }
        os << '\n';
        os.flush();
    }
    os.flags(flags);
    return os;
}
