// The exact test of gametic linkage disequilibrium: the two-locus table, the
// chain step, the two chain variants and the test of every pair of
// polymorphic loci of a sample.
#include "population/popld.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "core/glbobj.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/tasks.h"
#include "core/trimat.h"
#include "core/textstream.h"
#include "population/popgen.h"

const char kLinkageLocusNumbering[] =
    "Loci are numbered from 0 in the linkage tables (as in ld_dis.xl), from 1 in the tables of "
    "diversity indices\n\n";

namespace {

constexpr long long kLongChain = 100000;  // longer chains run in batches
constexpr long long kBatchSteps = 20000;
// A table whose log probability ratio to the observed one is within this of
// 0 is as probable as the observed table: the running sum of logarithms
// must not turn a return to an equally probable table into a miss.
constexpr double kTieTolerance = 1e-6;
// Cell products stay exact in 64 bits below this many gametes.
constexpr long long kMaxGametes = 2147483647LL;

const double kNotComputed = std::numeric_limits<double>::quiet_NaN();

bool is_missing(const TAllele* a, char missing) {
    return !a || !a->name.str || a->name.str[0] == missing;
}

int index_of(const std::vector<const TAllele*>& list, const TAllele* a) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == a) return static_cast<int>(i);
    return -1;
}

void progress_step(double work) {
    settings::global_work_done += work;
    settings::print_message();
}

LDTestResult untestable() {
    LDTestResult r;
    r.p = 1;
    return r;
}

LDTestResult interrupted() {
    LDTestResult r;
    r.cancelled = true;
    return r;
}

// Cell products could overflow beyond this many gametes: no test.
bool too_many_gametes(const LDTable& t) {
    return t.rows() >= 2 && t.cols() >= 2 && t.total() > kMaxGametes;
}

long long isqrt(long long v) {
    long long r = static_cast<long long>(std::sqrt(static_cast<double>(v)));
    while (r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
}

// One step on cells (row-major, r x c, r and c at least 2) with the
// uniform deviates of `uniform`: the ratio of the probabilities (margins
// fixed) of the new table to the old one, 1 when nothing moved.
template <class Uniform>
[[gnu::always_inline]] inline double ld_step(long long* cells, int r, int c, Uniform& uniform) {
    // Integer part of u * n, drawn again while it equals n or `avoid`.
    auto index = [&uniform](int n, int avoid) {
        int i;
        do {
            i = static_cast<int>(uniform() * n);
        } while (i >= n || i == avoid);
        return i;
    };
    const int i1 = index(r, -1);
    const int j1 = index(c, -1);
    const int i2 = index(r, i1);
    const int j2 = index(c, j1);
    long long& a = cells[i1 * c + j1];
    long long& b = cells[i2 * c + j2];
    long long& x = cells[i1 * c + j2];
    long long& y = cells[i2 * c + j1];
    const long long num = a * b;
    const long long den = (x + 1) * (y + 1);
    const double ratio = static_cast<double>(num) / static_cast<double>(den);
    // The acceptance draw comes first, also for a move that a zero cell
    // then refuses: the stream advances the same way whatever the table.
    // Below 2^53 both products are exact doubles and their quotient is
    // below 1 exactly when num < den, which is known before the division.
    constexpr long long kExact = 1LL << 53;
    const bool below = num < kExact && den < kExact ? num < den : ratio < 1;
    if (below && uniform() > ratio) return 1;
    if (num <= 0) return 1;  // ratio <= 0: a zero cell to take from
    --a;
    --b;
    ++x;
    ++y;
    return ratio;
}

// Offset of the first of the 7 bytes at s that differs from v; 7 when none.
inline int first_other(const unsigned char* s, unsigned v) {
    std::uint64_t w;
    std::memcpy(&w, s, sizeof w);
    w ^= 0x0101010101010101ULL * v;
    w |= 1ULL << 56;  // byte 7 stands for "none in the first 7"
    // Little-endian: byte k of s is bits 8k .. 8k + 7 of w.
#if UINTPTR_MAX > 0xffffffffu
    return __builtin_ctzll(w) >> 3;
#else
    const std::uint32_t low = static_cast<std::uint32_t>(w);
    return low ? __builtin_ctz(low) >> 3
               : 4 + (__builtin_ctz(static_cast<std::uint32_t>(w >> 32)) >> 3);
#endif
}

// Gametes per table up to which both products of a step stay below 2^52,
// exact as doubles: each is at most (n / 2 + 1)^2.
constexpr long long kMaxFastGametes = 1LL << 26;

// Logarithms of the ratios met before, in slots picked by a hash of the
// ratio's bits and holding all its bits: each value is std::log of the same
// double, so the running sum stays bit-identical.
class LogCache {
public:
    double log(double r) {
        std::uint64_t bits;
        std::memcpy(&bits, &r, sizeof bits);
        const std::uint32_t mixed =
            (static_cast<std::uint32_t>(bits) ^ static_cast<std::uint32_t>(bits >> 32)) *
            0x9E3779B1u;
        Slot& s = slots_[mixed >> (32 - kBits)];
        if (s.bits != bits) {
            s.bits = bits;
            s.value = std::log(r);
        }
        return s.value;
    }

private:
    static constexpr int kBits = 9;
    struct Slot {
        std::uint64_t bits = 0;  // +0.0, the ratio of no move
        double value = 0;
    };
    Slot slots_[1 << kBits];
};

// A chain on its own copy of the observed table, with the running log ratio
// a of the current table to the observed one. A step that moved nothing adds
// nothing. A table of two alleles against two lies on a line of tables
// (one cell fixes the others), so its chain meets few ratios again and again
// and looks their logarithms up; the ratios of larger tables seldom recur.
//
// The step is branch-free: it reads the stream ahead (Ran3Ahead), finds the
// first redraw that differs from i1 (or j1) among the next bytes at once,
// and takes the acceptance draw only when the ratio is below 1. Each moved
// step's ratio is kept, and the logarithms, the running sum and the hits of a
// piece of steps are worked out after it, in the same order of additions. A
// stream in an odd state, a table beyond 255 rows or columns or of more than
// 2^26 gametes runs the plain step with a Ran3Cursor.
class LDChain {
public:
    explicit LDChain(const LDTable& observed)
        : cells_(observed.cells),
          rows_(observed.rows()),
          cols_(observed.cols()),
          ahead_(rows_, cols_) {
        fast_ = ahead_.ok() && observed.total() <= kMaxFastGametes &&
                __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
        if (fast_) cells32_.assign(cells_.begin(), cells_.end());
        cached_ = fast_ && rows_ == 2 && cols_ == 2;
        if (cached_) logs_.reset(new LogCache());
    }
    // Runs `steps` steps; returns the number of steps after which a <= the
    // tie tolerance (a NaN is no hit).
    long long walk(long long steps) {
        if (!fast_) return walk_plain(steps);
        long long hits = 0;
        while (steps > 0) {
            const int n = static_cast<int>(steps < kPiece ? steps : kPiece);
            hits += piece(n);
            steps -= n;
        }
        return hits;
    }
    double log_ratio() const { return a_; }
    // The current table, row-major.
    void copy_cells(std::vector<long long>& out) const {
        if (fast_)
            out.assign(cells32_.begin(), cells32_.end());
        else
            out = cells_;
    }

private:
    static constexpr int kPiece = 256;

    long long walk_plain(long long steps) {
        Ran3Cursor stream;
        auto draw = [&stream]() { return stream.next(); };
        long long* cells = cells_.data();
        double a = a_;
        long long hits = 0;
        for (long long i = 0; i < steps; ++i) {
            const double ratio = ld_step(cells, rows_, cols_, draw);
            if (ratio != 1) a += std::log(ratio);
            hits += static_cast<int>(a <= kTieTolerance);
        }
        a_ = a;
        return hits;
    }

    // n (at most kPiece) steps, then their logarithms and hits.
    long long piece(int n) {
        const double* const u = ahead_.u();
        const unsigned char* const row = ahead_.int1();
        const unsigned char* const col = ahead_.int2();
        int* const cells = cells32_.data();
        const int c = cols_;
        int p = ahead_.pos();
        int end = ahead_.end();
        int moves = 0;
        // The next index in bytes that is not v, taking the values up to it.
        const auto other = [&](const unsigned char* bytes, unsigned v) {
            int d = first_other(bytes + p, v);
            if (d == 7) {
                p = skip_equal(bytes, p + 7, v);
                d = 0;
                end = ahead_.end();
            }
            const unsigned k = bytes[p + d];
            p += d + 1;
            return k;
        };
        for (int t = 0; t < n; ++t) {
            if (end - p < Ran3Ahead::kReach) {
                p = ahead_.refill(p);
                end = ahead_.end();
            }
            const unsigned i1 = row[p];
            const unsigned j1 = col[p + 1];
            p += 2;
            const unsigned i2 = other(row, i1);
            const unsigned j2 = other(col, j1);
            int& ca = cells[i1 * c + j1];
            int& cb = cells[i2 * c + j2];
            int& cx = cells[i1 * c + j2];
            int& cy = cells[i2 * c + j1];
            const long long num = static_cast<long long>(ca) * cb;
            const long long den =
                (static_cast<long long>(cx) + 1) * (static_cast<long long>(cy) + 1);
            const double ratio = static_cast<double>(num) / static_cast<double>(den);
            // Both products are exact doubles, so the ratio is below 1 exactly
            // when num < den. Its acceptance draw is taken for every ratio
            // below 1, a zero cell to take from included.
            const bool below = num < den;
            const bool refused = below & (u[p] > ratio);
            p += below;
            const int moved = (num > 0) & !refused;
            ca -= moved;
            cb -= moved;
            cx += moved;
            cy += moved;
            ratios_[moves] = ratio;
            at_[moves] = t;
            moves += moved;
        }
        ahead_.take(p);
        return cached_ ? sum_logs(moves, n, [this](double r) { return logs_->log(r); })
                       : sum_logs(moves, n, [](double r) { return std::log(r); });
    }

    // The running sum and the hits of a piece of n steps whose moves k, at
    // steps at_[k], had the ratios ratios_[k]: steps at_[k] .. at_[k+1] - 1
    // hold the sum after move k.
    template <class Log>
    long long sum_logs(int moves, int n, Log log) {
        double a = a_;
        long long hits = 0;
        int from = 0;
        for (int k = 0; k < moves; ++k) {
            hits += static_cast<long long>(a <= kTieTolerance) * (at_[k] - from);
            a += log(ratios_[k]);
            from = at_[k];
        }
        hits += static_cast<long long>(a <= kTieTolerance) * (n - from);
        a_ = a;
        return hits;
    }

    // The position of the first byte at or after p that differs from v, with
    // the stream refilled as needed.
    [[gnu::noinline]] int skip_equal(const unsigned char* bytes, int p, unsigned v) {
        for (;; ++p) {
            if (ahead_.end() - p < Ran3Ahead::kReach) p = ahead_.refill(p);
            if (bytes[p] != v) return p;
        }
    }

    std::vector<long long> cells_;
    std::vector<int> cells32_;
    int rows_;
    int cols_;
    double a_ = 0;
    bool fast_ = false;
    bool cached_ = false;
    std::unique_ptr<LogCache> logs_;  // with cached_
    Ran3Ahead ahead_;
    double ratios_[kPiece];
    int at_[kPiece];
};

}  // namespace

int polymorphism_flag_count(const PopGenetics& pop) {
    if (!pop.locus_polym) return 0;
    // DNA and RFLP comparisons size it by the reference sequence, the
    // comparison of haplotypes by the first haplotype's loci.
    if (pop.ref_hapl.definition.str && pop.ref_hapl.definition.length > 0)
        return pop.ref_hapl.definition.length;
    const PHaploDef* first = pop.first_entry();
    return first && first->hapl ? first->hapl->num_loci() : 0;
}

std::vector<int> polymorphic_loci(PopGenetics& pop) {
    const int loci = pop.num_loci();
    const int flags = polymorphism_flag_count(pop);
    std::vector<int> list;
    for (int l = 0; l < loci && l < flags; ++l)
        if (pop.locus_polym[l]) list.push_back(l);
    return list;
}

long long LDTable::total() const {
    long long n = 0;
    for (long long c : cells) n += c;
    return n;
}

LDTableStatus build_ld_table(const PHaploList& entries, int first, int second, char missing,
                             LDTable& table) {
    table = LDTable();
    for (int e = 0; e < entries.count; ++e) {
        const PHaploDef* h = entries.data[e];
        const int loci = h && h->hapl ? h->hapl->num_loci() : 0;
        if (first < 0 || second < 0 || first >= loci || second >= loci) {
            E.error(ERROR, "PopGenetics::make_all_table()", kMsgInvalidTableIndex);
            table = LDTable();
            return LDTableStatus::badIndex;
        }
        const TAllele* a = h->hapl->allele(first);
        const TAllele* b = h->hapl->allele(second);
        if (is_missing(a, missing) || is_missing(b, missing)) continue;
        if (index_of(table.rowAlleles, a) < 0) table.rowAlleles.push_back(a);
        if (index_of(table.colAlleles, b) < 0) table.colAlleles.push_back(b);
    }
    if (table.rows() < 2 || table.cols() < 2) {
        table = LDTable();
        return LDTableStatus::degenerate;
    }
    table.cells.assign(static_cast<std::size_t>(table.rows()) * table.colAlleles.size(), 0);
    for (int e = 0; e < entries.count; ++e) {
        const PHaploDef* h = entries.data[e];
        const TAllele* a = h->hapl->allele(first);
        const TAllele* b = h->hapl->allele(second);
        if (is_missing(a, missing) || is_missing(b, missing)) continue;
        table.at(index_of(table.rowAlleles, a), index_of(table.colAlleles, b)) += h->count;
    }
    if (table.total() <= 0) {
        table = LDTable();
        return LDTableStatus::degenerate;
    }
    return LDTableStatus::built;
}

double ld_swap_step(LDTable& t, int& seed) {
    const int r = t.rows(), c = t.cols();
    if (r < 2 || c < 2) return 1;
    auto draw = [&seed]() { return ran3_inline(&seed); };
    return ld_step(t.cells.data(), r, c, draw);
}

long long ld_chain_walk(LDTable& table, long long steps, double& logRatio) {
    logRatio = 0;
    if (table.rows() < 2 || table.cols() < 2) return 0;
    long long hits = 0;
    {
        LDChain chain(table);
        hits = chain.walk(steps);
        logRatio = chain.log_ratio();
        chain.copy_cells(table.cells);
    }
    return hits;
}

LDTestResult ld_chain_classes(const LDTable& observed, long long length, long long burnin,
                              settings& s) {
    if (observed.rows() < 2 || observed.cols() < 2 || length < 1) {
        progress_step(static_cast<double>(length / 1000));
        return untestable();
    }
    const long long classes = isqrt(length);
    const long long perClass = length / classes + 1;
    const long long steps = classes * perClass;
    std::vector<long long> hits(static_cast<std::size_t>(classes), 0);
    LDChain chain(observed);
    chain.walk(burnin);
    if (s.CancelRun) return interrupted();
    // Class c holds steps c S .. (c + 1) S - 1, consecutive: successive
    // states are alike, so interleaved classes would understate the s.d.
    // The progress goes on after every B steps.
    long long total = 0;
    long long done = 0, nextProgress = classes;
    for (long long c = 0; c < classes;) {
        const long long classEnd = (c + 1) * perClass;
        const long long upTo = nextProgress < classEnd ? nextProgress : classEnd;
        const long long h = chain.walk(upTo - done);
        total += h;
        hits[static_cast<std::size_t>(c)] += h;
        done = upTo;
        if (done == classEnd) ++c;
        if (done == nextProgress) {
            nextProgress += classes;
            progress_step(static_cast<double>(classes) * 0.001);
            if (s.CancelRun) return interrupted();
        }
    }
    LDTestResult r;
    r.steps = steps;
    r.p = static_cast<double>(total) / static_cast<double>(steps);
    if (classes > 1) {
        double sum = 0;
        for (long long h : hits) {
            const double f = static_cast<double>(h) / static_cast<double>(perClass);
            sum += (f - r.p) * (f - r.p);
        }
        r.sd = std::sqrt(sum / (static_cast<double>(classes) * static_cast<double>(classes - 1)));
    }
    return r;
}

LDTestResult ld_chain_batches(const LDTable& observed, long long length, long long burnin,
                              double precision, settings& s) {
    if (observed.rows() < 2 || observed.cols() < 2) return untestable();
    // Every pair gets the same number of batches, whatever pairs ran before.
    const long long batches = length > kBatchSteps - 1 ? length / kBatchSteps + 1 : 2;
    std::vector<double> p;
    if (s.CancelRun) return interrupted();
    LDTestResult r;
    r.sd = 1;
    long long hits = 0;
    for (long long b = 0; b < batches; ++b) {
        LDChain chain(observed);
        chain.walk(burnin);
        const long long batchHits = chain.walk(kBatchSteps);
        hits += batchHits;
        p.push_back(static_cast<double>(batchHits) / kBatchSteps);
        r.steps += kBatchSteps;
        r.p = static_cast<double>(hits) / static_cast<double>(r.steps);
        bool precise = false;
        if (b >= 2) {
            double sum = 0;
            for (long long k = 0; k < b; ++k) sum += (p[k] - r.p) * (p[k] - r.p);
            r.sd = std::sqrt(sum / (static_cast<double>(b) * static_cast<double>(b - 1)));
            precise = r.sd < precision;
        }
        progress_step(20);
        if (s.CancelRun) return interrupted();
        if (precise) break;
    }
    return r;
}

LDTestResult ld_exact_test(const LDTable& observed, long long length, long long burnin,
                           double precision, settings& s) {
    if (too_many_gametes(observed)) return LDTestResult();  // not computed
    if (length <= kLongChain) return ld_chain_classes(observed, length, burnin, s);
    return ld_chain_batches(observed, length, burnin, precision, s);
}

LDTableStatus make_all_table4(const PHaploList& entries, int locus, char missing, LDTable& table) {
    table = LDTable();
    // Per entry its class and, when not missing, its allele's row.
    std::vector<int> classOf(static_cast<std::size_t>(entries.count), -1);
    std::vector<int> rowOf(static_cast<std::size_t>(entries.count), -1);
    std::vector<const HaploDef*> firstOfClass;
    const auto sameClass = [locus](const HaploDef& a, const HaploDef& b) {
        if (a.num_loci() != b.num_loci()) return false;
        for (int j = 0; j < a.num_loci(); ++j)
            if (j != locus && a.allele(j) != b.allele(j)) return false;
        return true;
    };
    for (int e = 0; e < entries.count; ++e) {
        const PHaploDef* h = entries.data[e];
        const int loci = h && h->hapl ? h->hapl->num_loci() : 0;
        if (locus < 0 || locus >= loci) {
            E.error(ERROR, "PopGenetics::make_all_table4()", kMsgInvalidTableIndex);
            table = LDTable();
            return LDTableStatus::badIndex;
        }
        std::size_t c = 0;
        while (c < firstOfClass.size() && !sameClass(*firstOfClass[c], *h->hapl)) ++c;
        if (c == firstOfClass.size()) firstOfClass.push_back(h->hapl);
        classOf[static_cast<std::size_t>(e)] = static_cast<int>(c);
        const TAllele* a = h->hapl->allele(locus);
        if (is_missing(a, missing)) continue;
        int row = index_of(table.rowAlleles, a);
        if (row < 0) {
            row = table.rows();
            table.rowAlleles.push_back(a);
        }
        rowOf[static_cast<std::size_t>(e)] = row;
    }
    table.colAlleles.assign(firstOfClass.size(), nullptr);
    if (table.rows() < 2 || table.cols() < 2) {
        table = LDTable();
        return LDTableStatus::degenerate;
    }
    table.cells.assign(static_cast<std::size_t>(table.rows()) * table.colAlleles.size(), 0);
    for (int e = 0; e < entries.count; ++e) {
        const std::size_t k = static_cast<std::size_t>(e);
        if (rowOf[k] >= 0) table.at(rowOf[k], classOf[k]) += entries.data[e]->count;
    }
    if (table.total() <= 0) {
        table = LDTable();
        return LDTableStatus::degenerate;
    }
    return LDTableStatus::built;
}

LDTestResult calc_gam_des_prob4(const PopGenetics& pop, int locus, long long length, settings& s) {
    LDTable table;
    if (make_all_table4(pop.haplotypeEntries, locus, pop.profile.MissingData, table) ==
        LDTableStatus::badIndex)
        return LDTestResult();  // not computed
    if (too_many_gametes(table)) return LDTestResult();
    // A degenerate (empty) table takes the untestable exit of the chain.
    return ld_chain_classes(table, length, s.MarkovChainDememorisationStepsLD, s);
}

namespace {

// "N.A." for a value that was not computed, else the value in the stream's
// current format.
void put_value(std::ostream& out, double v) {
    if (std::isnan(v) || v < 0)
        out << "N.A.";
    else
        out << v;
}

void batch_row(const PopGenetics& pop, int first, int second, const LDTestResult& r) {
    if (!_LINKAGE_DISEQUILIBRIUM_ || !ofs_link_dis_pro) return;
    TTextStream row;
    row << '"' << (settings::input_file.str ? settings::input_file.str : "") << "\"\t\""
        << (pop.name.str ? pop.name.str : "") << "\"\t" << first << '\t' << second << '\t'
        << r.steps << '\t';
    if (r.p < 0) {
        row << "NA\tNA\n";
    } else {
        row << r.p << '\t' << r.sd << '\n';
    }
    *ofs_link_dis_pro << row.str() << std::flush;
}

}  // namespace

void PopGenetics::calc_all_gam_des(std::ostream& result, long chainLength, settings& s) {
    const char* const ctx = "PopGenetics::calc_all_gam_des()";
    if (haplotypeEntries.count == 0) {
        E.error(ERROR, ctx, kMsgEmptyHaplotypeList);
        ld_summary_not_computed();
        return;
    }
    std::vector<int> list = polymorphic_loci(*this);
    const int npoly = static_cast<int>(list.size());
    if (npoly < 2) {
        E.error(WARNING, ctx, kMsgSingleLocusLD);
        tell_sample_skipped(*this, kTaskLinkage,
                            "the sample has fewer than 2 polymorphic loci to compare");
        ld_summary_not_computed();
        return;
    }

    result << kLinkageLocusNumbering;
    const long long length = chainLength;
    const long long burnin = s.MarkovChainDememorisationStepsLD;
    bool test = s.MakeExactTestLD != 0 && length != 0;
    if (test && (length < 0 || burnin < 0)) {
        *_AOS_ << "\t\tMarkovChainStepsLD=" << length
               << " and MarkovChainDememorisationStepsLD=" << burnin
               << ": a chain cannot run a negative number of steps; no exact test\n";
        E.error(ERROR, ctx, kMsgInvalidKeywordValue);
        test = false;
    }
    if (test) {
        result << "Test of linkage disequilibrium for all pairs of loci:\n"
               << std::string(53, '-') << "\n\n\n"
               << "Exact test using a Markov chain :"
               << "\nChain length     :" << length << "\nDememorization   :" << burnin
               << "\nNote: The test is only performed for polymorphic pairs of loci"
               << "\n\n";
        TriMat pvalues(npoly);
        if (pvalues.dim != npoly) {
            ld_summary_not_computed();
            E.error(MEMORY, ctx, kMsgNotEnoughMemory);
            return;
        }
        for (int k = 1; k < npoly && !s.CancelRun; ++k) {
            for (int l = 0; l < k && !s.CancelRun; ++l) {
                LDTable table;
                const LDTableStatus status =
                    build_ld_table(haplotypeEntries, list[l], list[k], profile.MissingData, table);
                LDTestResult r;  // not computed after an index error
                if (status == LDTableStatus::built) {
                    r = ld_exact_test(table, length, burnin, s.PrecisionOnPValueLD, s);
                } else if (status == LDTableStatus::degenerate) {
                    r = untestable();
                    if (length <= kLongChain) progress_step(static_cast<double>(length / 1000));
                }
                if (r.cancelled) break;
                pvalues(k, l) = r.p < 0 ? kNotComputed : r.p;
                result << "Pair (" << list[l] << ", " << list[k] << ") Exact P=";
                put_value(result, r.p);
                result << "  +-  ";
                put_value(result, r.p < 0 ? kNotComputed : r.sd);
                result << " (" << r.steps << " Steps done)" << '\n';
                batch_row(*this, list[l], list[k], r);
            }
        }
        if (s.CancelRun) return;
        // The "+"/"-" layout for this table only: the flag belongs to the
        // settings of the run.
        const int keptFlag = s.PrintFlagHistogramLD;
        if (s.PrintFlagHistogramLD != 3) s.PrintFlagHistogramLD = 2;
        s.print_diseq_table(pvalues, npoly, list.data());
        print_ld_histo(*this, list, pvalues, s, result);
        s.PrintFlagHistogramLD = keptFlag;
    }
    if (s.CancelRun) return;
    ld_coefficient_pass(*this, result, s, list);
}

bool all_pairs_tables(int L, const TriMat& pvalues, std::vector<int>& counts) {
    try {
        counts.assign(static_cast<std::size_t>(L), 0);
    } catch (const std::bad_alloc&) {
        counts.clear();
    }
    if (static_cast<int>(counts.size()) != L || pvalues.dim != L) {
        E.error(MEMORY, "Population::calc_all_link_des(",
                kMsgNotEnoughMemory);  // "not enough memory"
        return false;
    }
    return true;
}
