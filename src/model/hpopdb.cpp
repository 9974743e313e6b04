/*
 * Holds haplotypes as lists of allele pointers they do not own, together with a database that owns
 * the haplotypes and does the arithmetic of an iterative frequency estimation.
 * assign_rand_init_freq draws the start values, convergence compares each round with the last,
 * sums_hapl_frequencies gathers bootstrap results, and calc_sd turns them into the deviations that
 * print shows. Equality and hashing go by allele pointer, while ordering goes by allele name.
 * Lookups use a plain walk, a content hash index or an XOR key index. Both indexes keep pointers
 * to the entries, so deleting entries or changing their alleles invalidates them. compact builds
 * the reference and the locus mask together, and print uses both to fill the removed loci back in.
 */
#include "model/hpopdb.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <new>
#include <ostream>
#include <unordered_map>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "core/numeric.h"
#include "model/alldb.h"
#include "model/model_shared.h"

namespace {

// A null allele reads as an empty name, so it prints as nothing and sorts before an allele whose
// name is not empty.
const char* name_of(const TAllele* a) { return a ? a->name.str : ""; }

using model_shared::running_uniform;

}  // namespace

int trunc_to_int(double x) {
    // The comparison is negated so that NaN, which fails every comparison, enters this branch too.
    // Converting a double outside the int range is undefined, so both ends are clamped before the
    // cast: -3e9 gives INT_MIN, 3e9 gives INT_MAX and 2.9 gives 2.
    if (!(x > -2147483648.0)) return x != x ? 0 : INT_MIN;
    if (!(x < 2147483647.0)) return INT_MAX;
    return static_cast<int>(x);
}

// ---------------------------------------------------------------------------
// TPopHaplotype

TPopHaplotype::TPopHaplotype()
    : name("UNKNOWN"),
      freq(0),
      old_freq(0),
      sum_sq(0),
      sum(0),
      alleles(9, 50),
      separator(0),
      ld_d(0),
      ld_dprime(0),
      fixed(0),
      inbreeding_term(0),
      homo_count(0),
      mark(0),
      id(-1) {
    // Many haplotypes share the same allele objects, so a list that owned its items could free
    // alleles still in use elsewhere.
    alleles.ownsItems = 0;
}

TPopHaplotype::TPopHaplotype(const char* hap_name) : TPopHaplotype() { name = hap_name; }

// The allele list is sized for src at once: databases copy many haplotypes.
TPopHaplotype::TPopHaplotype(const TPopHaplotype& src)
    : name("UNKNOWN"),
      freq(0),
      old_freq(0),
      sum_sq(0),
      sum(0),
      alleles(src.alleles.count > 0 ? src.alleles.count : 0, 50),
      separator(0),
      ld_d(0),
      ld_dprime(0),
      fixed(0),
      inbreeding_term(0),
      homo_count(0),
      mark(0),
      id(-1) {
    // Must be cleared before the assignment below puts shared alleles into the list.
    alleles.ownsItems = 0;
    *this = src;
}

TPopHaplotype::~TPopHaplotype() { alleles.Flush(); }

void TPopHaplotype::reset_alleles(int n) {
    alleles.Flush();
    alleles.Reallocate(n < 0 ? 0 : n);
}

void TPopHaplotype::clear_alleles() { alleles.Flush(); }

void TPopHaplotype::append_allele(TAllele* a) { add_growing(alleles, a); }

TAllele* TPopHaplotype::allele(int pos) const {
    if (pos < 0 || pos >= alleles.count) return nullptr;
    return alleles.data[pos];
}

// Leaves the LD values, fixed, inbreeding_term, homo_count, mark and id alone. A restricted
// haplotype therefore keeps its own values for these, except the LD values, which take_restricted
// zeroes.
void TPopHaplotype::copy_values(const TPopHaplotype& src) {
    name = src.name;
    freq = src.freq;
    old_freq = src.old_freq;
    sum_sq = src.sum_sq;
    sum = src.sum;
    separator = src.separator;
}

TPopHaplotype& TPopHaplotype::operator=(const TPopHaplotype& src) {
    // Without this check the list would be flushed before it is read, and a self-assignment would
    // lose its alleles.
    if (this == &src) return *this;
    copy_values(src);
    ld_d = src.ld_d;
    ld_dprime = src.ld_dprime;
    fixed = src.fixed;
    inbreeding_term = src.inbreeding_term;
    homo_count = src.homo_count;
    mark = src.mark;
    id = src.id;
    try {
        // Storage that holds src already is kept: no allocation per copy.
        if (alleles.lim > src.alleles.count)
            alleles.Flush();
        else
            reset_alleles(src.alleles.count);
        for (int i = 0; i < src.alleles.count; ++i) alleles.Add(src.alleles.data[i]);
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, "TPopHaplotype::operator=()", kMsgNotEnoughMemory);
    }
    return *this;
}

bool TPopHaplotype::operator==(const TPopHaplotype& other) const {
    if (alleles.count != other.alleles.count) return false;
    for (int i = 0; i < alleles.count; ++i)
        if (alleles.data[i] != other.alleles.data[i]) return false;
    return true;
}

// A, B against A, C ties at position 0 and is decided by strcmp at position 1. When all shared
// positions tie, the answer is false in both directions, even if the two hold different allele
// objects and are unequal under operator==.
bool TPopHaplotype::operator<(const TPopHaplotype& other) const {
    const int n = std::min(alleles.count, other.alleles.count);
    for (int i = 0; i < n; ++i) {
        const int c = std::strcmp(name_of(alleles.data[i]), name_of(other.alleles.data[i]));
        if (c != 0) return c < 0;
    }
    return false;
}

// kept must not point into this haplotype's own list, because the list is emptied before kept is
// read. Both callers pass a separate vector for that reason.
void TPopHaplotype::take_restricted(const TPopHaplotype& src, TAllele* const* kept, int num_kept) {
    // Read before the reset: when src is this haplotype its count is gone afterwards.
    const int src_count = src.alleles.count;
    if (this != &src) copy_values(src);
    ld_d = 0;
    ld_dprime = 0;
    reset_alleles(src_count);
    for (int i = 0; i < num_kept; ++i) alleles.Add(kept[i]);
}

// The result follows the order of the list and repeats a position that is listed twice. With four
// alleles in src, the list {3, 2, 0, 9} keeps positions 2 and 0 in that order and skips 9. A null
// list leaves no alleles.
TPopHaplotype& TPopHaplotype::copy_restricted_hapl(const int* list, const TPopHaplotype& src) {
    // Gather first: src may be this haplotype.
    std::vector<TAllele*> kept;
    const int k = list ? list[0] : 0;
    for (int i = 1; i <= k; ++i) {
        const int pos = list[i];
        if (pos >= 0 && pos < src.alleles.count) kept.push_back(src.alleles.data[pos]);
    }
    take_restricted(src, kept.data(), static_cast<int>(kept.size()));
    return *this;
}

// The mask is looked up by each allele's locus, not by its position in src, so this also works on
// a src that no longer holds every locus. A null mask drops every allele.
TPopHaplotype& TPopHaplotype::build_sub_haplotype(const int* mask, const TPopHaplotype& src,
                                                  int mask_len) {
    std::vector<TAllele*> kept;
    try {
        for (int j = 0; j < src.alleles.count; ++j) {
            TAllele* a = src.alleles.data[j];
            if (!a || !mask || a->locus < 0 || a->locus >= mask_len || mask[a->locus] == 0)
                continue;
            kept.push_back(a);
            // This is the position in src, not in the result: keeping positions 0 and 2 stores 0
            // and 2. The allele object is shared, so the value lasts only until another call keeps
            // the same allele.
            a->work_locus = j;
        }
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, "TPopHaplotype::operator=()", kMsgNotEnoughMemory);
    }
    take_restricted(src, kept.data(), static_cast<int>(kept.size()));
    return *this;
}

// fixed, inbreeding_term, homo_count, mark and id are not reset, so a reused object carries them
// over into the new sample.
TPopHaplotype& TPopHaplotype::build_sampled_haplo(int number, TAllele* a1, TAllele* a2) {
    name = number;  // "%d"
    separator = ' ';
    freq = old_freq = sum_sq = sum = ld_d = ld_dprime = 0;
    reset_alleles(2);
    alleles.Add(a1);
    alleles.Add(a2);
    return *this;
}

std::ostream& operator<<(std::ostream& os, const TPopHaplotype& h) {
    for (int i = 0; i < h.alleles.count; ++i) {
        os << name_of(h.alleles.data[i]);
        if (h.separator != 0) os << h.separator;
    }
    return os;
}

// Has to agree with operator==: it uses the count and the allele pointers and nothing else, so
// equal haplotypes hash alike. The multiplication makes the order of the alleles matter. Since
// freq takes no part, it may change while the haplotype is a key.
std::size_t THaploContentHash::operator()(const TPopHaplotype* h) const {
    std::size_t x = static_cast<std::size_t>(h->alleles.count);
    for (int i = 0; i < h->alleles.count; ++i)
        x = x * 1000003u ^ std::hash<const void*>()(h->alleles.data[i]);
    return x;
}

namespace {

// Every step can be undone modulo 2^64, as the multipliers are odd, so different inputs give
// different outputs. The mixing matters because allele addresses differ in few bits and the index
// picks a slot from the low bits of the key.
std::uint64_t mix64(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

}  // namespace

// The position is mixed before it meets the address, so one allele gives a different term at each
// position. If the terms depended on the allele alone, the same allele at two positions would
// cancel out under XOR, and swapping two alleles would leave the key unchanged.
std::uint64_t THaploKeyIndex::position_term(int pos, const TAllele* a) {
    const std::uint64_t p = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(a));
    return mix64(p ^ mix64(static_cast<std::uint64_t>(static_cast<std::uint32_t>(pos))));
}

// The complement sets the upper 32 bits, which keeps these inputs apart from the plain position
// numbers that position_term feeds to the same mixer.
std::uint64_t THaploKeyIndex::length_term(int n) {
    return mix64(~static_cast<std::uint64_t>(static_cast<std::uint32_t>(n)));
}

std::uint64_t THaploKeyIndex::key_of(TAllele* const* a, int n) {
    std::uint64_t k = length_term(n);
    for (int i = 0; i < n; ++i) k ^= position_term(i, a[i]);
    return k;
}

// Builds an open-addressing table with one slot per distinct key, and chains the entries that
// share a key through next_. The entry pointers are copied, so an entry appended to db later is
// not found until the next build.
void THaploKeyIndex::build(const TPopHaploDB& db) {
    const int n = db.num_haplotypes();
    // The slot count is a power of two so that a bit mask can replace the modulo, and at least
    // twice n so that empty slots remain and every probe ends. For 20 entries it goes 16, 32, 64,
    // and the mask is 63.
    std::size_t slots = 16;
    while (slots < 2 * static_cast<std::size_t>(n)) slots *= 2;
    slot_mask_ = slots - 1;
    slot_key_.assign(slots, 0);
    // A head of -1 is what marks a slot as empty; the key cannot do that, because 0 is a possible
    // key.
    slot_head_.assign(slots, -1);
    next_.assign(static_cast<std::size_t>(n), -1);
    entry_.assign(db.haplotypes.data, db.haplotypes.data + n);
    // The last entry of each slot's chain, needed only while building. Adding at the tail keeps
    // the chains in list order, which is why find returns the first entry of a content.
    std::vector<int> tail(slots, -1);
    for (int i = 0; i < n; ++i) {
        const TPopHaplotype* h = entry_[static_cast<std::size_t>(i)];
        const std::uint64_t k = key_of(h->alleles.data, h->alleles.count);
        // Linear probing: step on until the slot is empty or already holds this key.
        std::size_t s = static_cast<std::size_t>(k) & slot_mask_;
        while (slot_head_[s] >= 0 && slot_key_[s] != k) s = (s + 1) & slot_mask_;
        if (slot_head_[s] < 0) {
            slot_key_[s] = k;
            slot_head_[s] = i;
        } else {
            next_[static_cast<std::size_t>(tail[s])] = i;
        }
        tail[s] = i;
    }
}

TPopHaplotype* THaploKeyIndex::find(std::uint64_t key, TAllele* const* a, int n) const {
    // Before the first build there are no slots to probe.
    if (slot_head_.empty()) return nullptr;
    std::size_t s = static_cast<std::size_t>(key) & slot_mask_;
    while (slot_head_[s] >= 0 && slot_key_[s] != key) s = (s + 1) & slot_mask_;
    // Entries on one chain share the key but may differ in content, so the length is compared
    // first and then each allele pointer.
    for (int i = slot_head_[s]; i >= 0; i = next_[static_cast<std::size_t>(i)]) {
        TPopHaplotype* h = entry_[static_cast<std::size_t>(i)];
        if (h->alleles.count != n) continue;
        int j = 0;
        while (j < n && h->alleles.data[j] == a[j]) ++j;
        if (j == n) return h;
    }
    return nullptr;
}

// The mask is read by position, so h must still hold one allele per locus. With alleles A, B, C
// and mask 1, 0, 1, A stays at 0, C moves to 1, position 2 becomes null and the count drops to 2.
void shrink(TPopHaplotype& h, void* arg) {
    const TShrinkMask* m = static_cast<const TShrinkMask*>(arg);
    if (!m || !m->mask) return;
    // One pass: removing positions one at a time would be quadratic in the
    // sequence length.
    int w = 0;
    for (int j = 0; j < h.alleles.count; ++j) {
        // Positions past the end of the mask are kept. The write index never passes the read
        // index, so no allele is overwritten before it has been read.
        if (j < m->num_loci && m->mask[j] == 0) continue;
        h.alleles.data[w++] = h.alleles.data[j];
    }
    for (int j = w; j < h.alleles.count; ++j) h.alleles.data[j] = nullptr;
    h.alleles.count = w;
}

// ---------------------------------------------------------------------------
// TPopHaploDB

TPopHaploDB::TPopHaploDB()
    : haplotypes(9, 100),
      cursor(nullptr),
      locus_mask(nullptr),
      reference(nullptr),
      mask_len(0),
      undef_allele(nullptr) {}

// The default constructor runs first because the assignment deletes the old reference, placeholder
// and mask, which must be null by then.
TPopHaploDB::TPopHaploDB(const TPopHaploDB& src) : TPopHaploDB() { *this = src; }

TPopHaploDB::~TPopHaploDB() {
    release_mask();
    delete reference;
    reference = nullptr;
    delete undef_allele;
    undef_allele = nullptr;
    delete_all();
}

TPopHaplotype* TPopHaploDB::at(int i) const {
    if (i < 0 || i >= haplotypes.count) return nullptr;
    return haplotypes.data[i];
}

void TPopHaploDB::append(TPopHaplotype* h) {
    // The sorted array moves a new item forward; the database keeps
    // insertion order, so bring it back to the end.
    if (haplotypes.count < haplotypes.lim) {
        // With room to spare the item is stored directly, which avoids both the sorted insertion
        // and the shifting back.
        haplotypes.data[haplotypes.count++] = h;
        return;
    }
    const int step = haplotypes.delta;
    // For this one Add the growth step is raised to at least the current count, so that a long run
    // of appends does not copy the storage every few items. The caller's step is restored right
    // after.
    if (haplotypes.delta < haplotypes.count) haplotypes.delta = haplotypes.count;
    int pos = haplotypes.Add(h);
    haplotypes.delta = step;
    const int last = haplotypes.count - 1;
    if (pos < 0 || pos > last) return;
    // If Add put the item at 2 in a list that now ends at 5, the items at 3 to 5 move down by one
    // and the new one goes to 5.
    for (int i = pos; i < last; ++i) haplotypes.data[i] = haplotypes.data[i + 1];
    haplotypes.data[last] = h;
}

// Frees the entries but keeps the pointer storage, so later appends can refill it without
// allocating.
void TPopHaploDB::delete_all() {
    for (int i = 0; i < haplotypes.count; ++i) {
        delete haplotypes.data[i];
        haplotypes.data[i] = nullptr;
    }
    haplotypes.count = 0;
}

void TPopHaploDB::release_mask() {
    delete[] locus_mask;
    locus_mask = nullptr;
    mask_len = 0;
}

TPopHaplotype* TPopHaploDB::find(const TPopHaplotype& h) const {
    for (int i = 0; i < haplotypes.count; ++i)
        if (*haplotypes.data[i] == h) return haplotypes.data[i];
    return nullptr;
}

TPopHaplotype* TPopHaploDB::insert(const TPopHaplotype& h, const double& w) {
    const double weight = w;  // w may alias a field of h or of an entry
    // On a hit only the weight of h is used: the held entry keeps its own name, separator and
    // other values.
    if (TPopHaplotype* found = find(h)) {
        found->freq += weight;
        return found;
    }
    return append_copy(h, weight);
}

TPopHaplotype* TPopHaploDB::append_copy(const TPopHaplotype& h, const double& w) {
    const double weight = w;
    TPopHaplotype* added = new TPopHaplotype(h);
    // The copy has taken over every value of h, including id and the bootstrap sums; only freq is
    // replaced.
    added->freq = weight;
    append(added);
    return added;
}

TPopHaplotype* TPopHaploDB::insert_indexed(const TPopHaplotype& h, const double& w,
                                           THaploIndex& index) {
    const double weight = w;
    auto it = index.find(&h);
    if (it != index.end()) {
        it->second->freq += weight;
        return it->second;
    }
    TPopHaplotype* added = append_copy(h, weight);
    // The key has to be the stored copy and not &h, since h may be gone before the index is.
    index.emplace(added, added);
    return added;
}

void TPopHaploDB::index_entries(THaploIndex& index) const {
    index.reserve(index.size() + static_cast<std::size_t>(haplotypes.count));
    for (int i = 0; i < haplotypes.count; ++i)
        index.emplace(haplotypes.data[i], haplotypes.data[i]);
}

double TPopHaploDB::assign_rand_init_freq(const int& w) {
    double total = 0;
    for (int i = 0; i < haplotypes.count; ++i) {
        TPopHaplotype* h = haplotypes.data[i];
        h->freq = h->fixed ? 1.0 : running_uniform() * w + 1.0;
        total += h->freq;
    }
    double smallest = FLT_MAX;
    for (int i = 0; i < haplotypes.count; ++i) {
        TPopHaplotype* h = haplotypes.data[i];
        h->freq /= total;
        // Gives the first convergence test the start values to compare with.
        h->old_freq = h->freq;
        if (h->freq < smallest) smallest = h->freq;
    }
    return smallest;
}

// Sums the absolute changes since the last call: 0.60 to 0.55 and 0.40 to 0.45 add up to 0.10.
// Each call also stores the current values as the old ones, so call it once per round; a second
// call in a row would see no change.
bool TPopHaploDB::convergence(const double& eps) {
    double s = 0;
    for (int i = 0; i < haplotypes.count; ++i) {
        TPopHaplotype* h = haplotypes.data[i];
        s += std::fabs(h->freq - h->old_freq);
        h->old_freq = h->freq;
    }
    return s < eps;
}

// Walks the cumulative frequencies: with 0.2, 0.5, 0.3 and u = 0.6 the sum passes u at the second
// entry. The strict comparison keeps an entry of frequency 0 from being chosen even when u is 0.
// The result is null when u is not below the total, which rounding can cause for u close to 1, so
// callers must handle it.
TPopHaplotype* TPopHaploDB::select_haplotype(const double& u) const {
    double running = 0;
    for (int i = 0; i < haplotypes.count; ++i) {
        running += haplotypes.data[i]->freq;
        if (running > u) return haplotypes.data[i];
    }
    return nullptr;
}

// old_freq stays, so convergence can still compare the next round with the previous one.
void TPopHaploDB::reset_freq() {
    for (int i = 0; i < haplotypes.count; ++i) haplotypes.data[i]->freq = 0;
}

void TPopHaploDB::reset_homo_count() {
    for (int i = 0; i < haplotypes.count; ++i) haplotypes.data[i]->homo_count = 0;
}

// Adds count / (p + (1 - p) * f) per haplotype: a count of 3 with p = 0.2 and f = 0.5 gives 3 /
// 0.6 = 5.
double TPopHaploDB::sum_homoz_inbreeding(const double& f) const {
    double s = 0;
    for (int i = 0; i < haplotypes.count; ++i) {
        const TPopHaplotype* h = haplotypes.data[i];
        // Besides saving work, this avoids 0 / 0 for a haplotype with no homozygotes when p and f
        // are both 0; the NaN would spoil the whole sum.
        if (h->homo_count == 0) continue;
        const double p = h->freq;
        s += h->homo_count / (p + (1 - p) * f);
    }
    return s;
}

// Haplotypes are matched by allele pointer, so both databases must point into the same allele
// database. Should est hold a content twice, only its first entry counts.
void TPopHaploDB::sums_hapl_frequencies(TPopHaploDB& est, double x) {
    // One lookup per haplotype: walking est for each would be quadratic in
    // the number of haplotypes, once per bootstrap replicate.
    THaploIndex in_est;
    est.index_entries(in_est);
    for (int i = 0; i < haplotypes.count; ++i) {
        TPopHaplotype* h = haplotypes.data[i];
        // Skipped entries add nothing, and neither does a haplotype absent from est, which amounts
        // to a frequency of 0 in that replicate.
        if (!(h->freq > x)) continue;
        const auto it = in_est.find(h);
        if (it != in_est.end()) {
            const TPopHaplotype* e = it->second;
            h->sum += e->freq;
            h->sum_sq += e->freq * e->freq;
        }
    }
}

// Sample standard deviation over n replicates. Frequencies 0.2 and 0.4 leave sum = 0.6 and sum_sq
// = 0.20, so the variance is (0.20 - 0.18) / 1 = 0.02 and the result about 0.141. It replaces
// sum_sq, so run it once, after the last replicate. With n of 1 or less sum_sq stays the raw sum.
void TPopHaploDB::calc_sd(const int& n) {
    if (n <= 1) return;
    for (int i = 0; i < haplotypes.count; ++i) {
        TPopHaplotype* h = haplotypes.data[i];
        const double v = h->freq > 0 ? (h->sum_sq - h->sum * h->sum / n) / (n - 1) : 0.0;
        // Rounding can push the variance of nearly constant frequencies just below zero, where
        // sqrt would return NaN.
        h->sum_sq = v > 0 ? std::sqrt(v) : 0.0;
    }
}

void TPopHaploDB::comp_link_equil_hapl_freq() {
    for (int i = 0; i < haplotypes.count; ++i) {
        TPopHaplotype* h = haplotypes.data[i];
        double p = 1;
        for (int j = 0; j < h->alleles.count; ++j) {
            const TAllele* a = h->alleles.data[j];
            p *= a ? a->exp_freq : 0.0;
        }
        h->freq = p;
    }
}

// An entry exactly at the threshold stays. The remaining frequencies are not rescaled, so their
// sum drops by what was removed. Pointers to deleted entries held elsewhere become invalid.
void TPopHaploDB::cleanDB(double& threshold) {
    int w = 0;
    for (int i = 0; i < haplotypes.count; ++i) {
        TPopHaplotype* h = haplotypes.data[i];
        if (h->freq < threshold) {
            delete h;
        } else {
            haplotypes.data[w++] = h;
        }
    }
    for (int i = w; i < haplotypes.count; ++i) haplotypes.data[i] = nullptr;
    haplotypes.count = w;
}

TPopHaploDB& TPopHaploDB::operator=(const TPopHaploDB& src) {
    // The entries are deleted before src is read, so assigning a database to itself has to stop
    // here.
    if (this == &src) return *this;
    delete_all();
    for (int i = 0; i < src.haplotypes.count; ++i)
        append(new TPopHaplotype(*src.haplotypes.data[i]));
    delete reference;
    reference = nullptr;
    delete undef_allele;
    undef_allele = nullptr;
    if (src.reference) {
        reference = new TPopHaplotype(*src.reference);
        if (src.undef_allele) {
            // The copy must not point at the source's own placeholder.
            undef_allele = new TAllele(*src.undef_allele);
            for (int i = 0; i < reference->alleles.count; ++i)
                if (reference->alleles.data[i] == src.undef_allele)
                    reference->alleles.data[i] = undef_allele;
        }
    }
    release_mask();
    if (src.locus_mask) {
        locus_mask = new int[src.mask_len > 0 ? src.mask_len : 1];
        mask_len = src.mask_len;
        for (int i = 0; i < mask_len; ++i) locus_mask[i] = src.locus_mask[i];
    }
    return *this;
}

// Picks one reference allele per locus and marks the loci with more than one allele. Returns true
// only when a new mask is in place, which compact relies on.
bool TPopHaploDB::build_reference(TAlleleDB* adb, char missing) {
    if (!adb) return false;
    const int nloci = adb->num_loci();
    int polymorphic = 0;
    for (int j = 0; j < nloci; ++j) {
        const TLocus* l = adb->locus(j);
        if (l && l->num_alleles() > 1) ++polymorphic;
    }
    // Nothing has been touched up to here, so a false return at this point leaves the old
    // reference and mask as they were.
    if (polymorphic == 0) return false;

    delete reference;
    reference = nullptr;
    delete undef_allele;
    undef_allele = nullptr;
    release_mask();
    try {
        reference = new TPopHaplotype();
        // Taken from the haplotypes so that refilled loci print in the same style as the others.
        reference->separator = haplotypes.count > 0 ? haplotypes.data[0]->separator : ' ';
        reference->reset_alleles(nloci);
        locus_mask = new int[nloci];
        mask_len = nloci;
    } catch (const std::bad_alloc&) {
        delete reference;
        reference = nullptr;
        release_mask();
        E.error(MEMORY, "TPopHaploDB::build_reference_haplotype ()", kMsgNotEnoughMemory);
        return false;
    }
    for (int j = 0; j < nloci; ++j) {
        locus_mask[j] = 0;
        const TLocus* l = adb->locus(j);
        TAllele* ref = nullptr;
        const int n = l ? l->num_alleles() : 0;
        if (n > 1) {
            locus_mask[j] = 1;
            TAllele* first = l->allele(0);
            // If the first allele's name starts with the missing-data character, the second allele
            // stands as the reference: with '?' as that character, alleles "?" and "A" give "A".
            ref = (first && first->name.length > 0 && first->name.str[0] == missing) ? l->allele(1)
                                                                                     : first;
        } else if (n == 1) {
            ref = l->allele(0);
        }
        // Every locus adds an item, even a null one, because print reads the reference by locus
        // number.
        reference->alleles.Add(ref);
    }
    return true;
}

void TPopHaploDB::build_reference_haplotype(TAlleleDB* adb, const char& missing) {
    build_reference(adb, missing);
}

void TPopHaploDB::compact(TAlleleDB* adb, const char& missing) {
    // Without a newly built mask the haplotypes are left whole: an older
    // mask would shorten already compacted haplotypes again.
    if (!build_reference(adb, missing)) return;
    // The mask is applied by position, so each haplotype must still hold one allele per locus
    // here.
    TShrinkMask m{mask_len, locus_mask};
    for (int i = 0; i < haplotypes.count; ++i) shrink(*haplotypes.data[i], &m);
}

void TPopHaploDB::print(std::ostream& os, int flag, double threshold) {
    // Only this copy of the pointers is sorted and the database order stays, but the ids set below
    // are written into the entries themselves.
    std::vector<TPopHaplotype*> rows(haplotypes.data, haplotypes.data + haplotypes.count);
    // Same order as the sorted insertion (stable: equal haplotypes keep
    // database order), without its quadratic cost.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TPopHaplotype* a, const TPopHaplotype* b) { return *a < *b; });
    const int n = static_cast<int>(rows.size());

    char thr[64];
    // The # flag keeps trailing zeros, so 0.01 is shown as 0.0100.
    std::snprintf(thr, sizeof thr, "%#.3g", threshold);

    os << std::right;
    os << "\n------------------------------------------\n";
    os << "Maximum-likelihood haplotype frequencies :\n";
    os << "------------------------------------------\n\n";
    os << "Total number of possible haplotypes      :" << std::setw(15) << n << "\n";
    os << "Minimum frequency to reach for output    :" << std::setw(15) << thr << "\n\n";
    os << "---------------------------------------\n";
    // The s.d. column shows sum_sq, which is a standard deviation only after calc_sd has run.
    os << std::setw(5) << "#" << std::setw(12) << "Haplotype" << std::setw(10) << "Freq."
       << std::setw(10) << "s.d."
       << "\n---------------------------------------\n\n";
    os << std::fixed << std::showpoint << std::setprecision(6);

    // The reference can exist without a mask, as after init_ref_hapl, so both are tested.
    const bool full = flag != 0 && locus_mask != nullptr && reference != nullptr;
    int listed = 0, unlisted = 0;
    double total = 0, listed_total = 0;
    for (TPopHaplotype* h : rows) {
        total += h->freq;
        if (!(h->freq > threshold)) {
            // Entries not above the threshold are numbered -1, -2 and so on, so the sign of id
            // tells whether a haplotype was listed. They still count in the overall total.
            h->id = -(++unlisted);
            continue;
        }
        h->id = ++listed;
        listed_total += h->freq;
        if (full) {
            os << std::setw(5) << h->id << std::setw(12) << h->name.str << "\t" << std::setw(10)
               << h->freq << std::setw(10) << h->sum_sq << "\t";
            int next = 0;
            // Rebuilds the full length of a compacted haplotype: next advances only at polymorphic
            // loci, and the others come from the reference. With mask 1, 0, 1, haplotype A, C and
            // reference allele B at locus 1, the row reads A, B, C.
            for (int i = 0; i < reference->alleles.count; ++i) {
                const TAllele* a;
                if (i < mask_len && locus_mask[i] == 1)
                    a = h->allele(next++);
                else
                    a = reference->alleles.data[i];
                os << name_of(a);
                if (h->separator != 0) os << h->separator;
            }
            os << "\n";
        } else {
            os << std::setw(5) << h->id << std::setw(12) << h->name.str << std::setw(10) << h->freq
               << std::setw(12) << h->sum_sq << "\t" << *h << "\n";
        }
    }
    os << "---------------------------------------\n\n";
    os << "Sum of all " << n << " haplotype frequencies : " << total << "\n\n";
    os << "Sum of " << listed << " listed frequencies : " << listed_total << "\n\n";
}

void TPopHaploDB::empty() {
    delete_all();
    release_mask();
    delete reference;
    reference = nullptr;
    delete undef_allele;
    undef_allele = nullptr;
}

int TPopHaploDB::update_lk_equil() {
    // Per position, the total frequency of each allele: one pass over the
    // database instead of one per haplotype and position.
    int max_pos = 0;
    for (int i = 0; i < haplotypes.count; ++i)
        max_pos = std::max(max_pos, haplotypes.data[i]->alleles.count);
    std::vector<std::unordered_map<const TAllele*, double>> totals(static_cast<size_t>(max_pos));
    for (int i = 0; i < haplotypes.count; ++i) {
        const TPopHaplotype* h = haplotypes.data[i];
        // Totals are kept per position, so an allele pointer that occurs at two positions is not
        // added together.
        for (int j = 0; j < h->alleles.count; ++j) totals[j][h->alleles.data[j]] += h->freq;
    }
    for (int i = 0; i < haplotypes.count; ++i) {
        TPopHaplotype* h = haplotypes.data[i];
        double expected = 1;
        double pj[2] = {1, 1};
        for (int j = 0; j < h->alleles.count; ++j) {
            const double p = totals[j][h->alleles.data[j]];
            expected *= p;
            if (j < 2) pj[j] = p;
        }
        // Observed frequency minus the product of the allele frequencies. With AB 0.4, Ab 0.1, aB
        // 0.1 and ab 0.4 each allele totals 0.5, so D for AB is 0.4 - 0.25 = 0.15. The bound is
        // then 0.25 and D' is 0.6. The frequencies should sum to 1, or the totals are not
        // proportions.
        h->ld_d = h->freq - expected;
        const double p = pj[0], q = pj[1];
        const double dmax =
            h->ld_d <= 0 ? std::min(p * q, (1 - p) * (1 - q)) : std::min((1 - p) * q, p * (1 - q));
        // The bound vanishes when one of the two positions has a single allele; D' is then set to
        // 0 instead of dividing by almost nothing. A negative D keeps its sign in D'.
        h->ld_dprime = std::fabs(dmax) > 1e-6 ? h->ld_d / dmax : 0.0;
    }
    return 1;
}

// Shuffles each of the first positions separately across the haplotypes: the alleles present at a
// position stay the same, but their combination with other positions becomes random. Any index
// built earlier no longer matches the entries.
void TPopHaploDB::permute(int* num_positions) {
    const int npos = num_positions ? *num_positions : 0;
    const int nh = haplotypes.count;
    for (int s = 0; s < npos; ++s) {
        for (int i = 1; i <= nh; ++i) {
            const double u = running_uniform();
            // Picks a partner from the entries not yet settled: with nh = 4, i = 2 and u = 0.5, r
            // = 1 + int(1.5) = 2. A draw of exactly 1 would give r = nh, which the next test
            // catches.
            const int r = i - 1 + static_cast<int>(u * (nh - i + 1));
            if (r >= nh) {
                E.error(ERROR, "TPopHaploDB::permute_alleles()", kMsgAlleleIndexTooLarge);
                return;
            }
            TPopHaplotype* a = haplotypes.data[i - 1];
            TPopHaplotype* b = haplotypes.data[r];
            if (s < a->alleles.count && s < b->alleles.count)
                std::swap(a->alleles.data[s], b->alleles.data[s]);
        }
    }
}

double TPopHaploDB::calc_hapl_lk_dis() const {
    double s = 0;
    for (int i = 0; i < haplotypes.count; ++i) {
        // freq has to hold counts here: the fraction is cut off, so relative frequencies below 1
        // would all turn into 0.
        s += factln(trunc_to_int(haplotypes.data[i]->freq));
    }
    return s;
}

void TPopHaploDB::init_ref_hapl(const int* num_loci) {
    const int n = (num_loci && *num_loci > 0) ? *num_loci : 0;
    delete reference;
    reference = nullptr;
    delete undef_allele;
    undef_allele = nullptr;
    try {
        reference = new TPopHaplotype();
        reference->separator = ' ';
        // The placeholder belongs to the database: haplotypes never own alleles.
        undef_allele = new TAllele();
        reference->reset_alleles(n);
        // All positions share the one placeholder, which lets operator= redirect a copied
        // reference by comparing with a single pointer. locus_mask is not changed here.
        for (int i = 0; i < n; ++i) reference->alleles.Add(undef_allele);
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, "TPopHaploDB::init_ref_hapl()", kMsgNotEnoughMemory);
    }
}

// Merges entries of equal content into the first of them and keeps the order: AB 0.2, AC 0.3, AB
// 0.1 becomes AB 0.3, AC 0.3. Apart from freq, the values of a later duplicate are lost.
void TPopHaploDB::check_redundancy() {
    // The kept entries, looked up by content instead of compared pairwise.
    THaploIndex kept;
    kept.reserve(static_cast<std::size_t>(haplotypes.count));
    int w = 0;
    for (int i = 0; i < haplotypes.count; ++i) {
        TPopHaplotype* h = haplotypes.data[i];
        const auto it = kept.find(h);
        if (it != kept.end()) {
            it->second->freq += h->freq;
            // Deleting is possible here because only surviving entries serve as keys in the index.
            delete h;
        } else {
            kept.emplace(h, h);
            haplotypes.data[w++] = h;
        }
    }
    for (int i = w; i < haplotypes.count; ++i) haplotypes.data[i] = nullptr;
    haplotypes.count = w;
}

// Turns counts into single entries: a haplotype with freq 3 ends up with freq 1 and two copies of
// freq 1 at the end of the list.
void TPopHaploDB::explode_base() {
    const int start = haplotypes.count;
    // Frequencies come from the data: the copies are counted, and refused
    // when they cannot fit, before any is made.
    double needed = start;
    for (int i = 0; i < start; ++i) {
        // The added 0.1 makes a count stored as 2.9999999 come out as 3 rather than 2.
        const int n = trunc_to_int(haplotypes.data[i]->freq + 0.1);
        // The entry itself serves as one of the n, so only n - 1 are new. The sum is kept as a
        // double because large counts could overflow an int.
        if (n > 1) needed += n - 1.0;
    }
    if (needed > kMaxExplodedEntries) {
        E.error(ERROR, "TPopHaploDB::explode_base()", kMsgNotEnoughMemory);
        return;
    }
    // Stops at the original count, so the copies appended on the way are not visited.
    for (int i = 0; i < start; ++i) {
        TPopHaplotype* h = haplotypes.data[i];
        const int n = trunc_to_int(h->freq + 0.1);
        // Warns when the value was not a whole number: 2.95 becomes 3, which is off by 0.05.
        if (std::fabs(n - h->freq) > 0.0001)
            E.error(WARNING, "TPopHaploDB::explode_base()", kMsgFrequenciesNotAbsolute);
        // Entries that round to 1 or less stay in the list with their freq unchanged, even at 0.
        if (n <= 1) continue;
        h->freq = 1;
        for (int c = 1; c < n; ++c) {
            TPopHaplotype* copy = new TPopHaplotype(*h);
            copy->freq = 1;
            append(copy);
        }
    }
}

// Unlike empty, this leaves the reference, the placeholder and the mask in place.
void TPopHaploDB::flush_haplotypes() { delete_all(); }

// Writes in database order and leaves the ids alone. Compacted haplotypes appear without their
// removed loci, since the reference is not consulted.
std::ostream& operator<<(std::ostream& os, const TPopHaploDB& db) {
    for (int i = 0; i < db.haplotypes.count; ++i) {
        const TPopHaplotype* h = db.haplotypes.data[i];
        os << *h << "  " << h->freq << "\n";
    }
    os << "\n";
    os.flush();
    return os;
}
