// Hardy-Weinberg exact test of a sample's individuals: a Markov chain on
// the triangular genotype table with fixed allele counts, locus by locus
// and, with a known phase, on whole gametes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <new>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "core/glbobj.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/textstream.h"
#include "model/pheno.h"
#include "population/popbase.h"

namespace {

// A table of n alleles holds (n + 2)^2 ints; beyond this many cells (256 MB)
// it is refused as out of memory, the same in both builds.
constexpr double kMaxTableCells = 67108864.0;

// Visited tables at most this much (in log) more probable than the observed
// one count as hits, so that rounding in the running sum keeps ties.
constexpr double kHitTolerance = 1e-6;

int truncated_count(double c) {
    if (!(c > 0)) return 0;  // NaN too
    return c < 2147483647.0 ? static_cast<int>(c) : 2147483647;
}

struct GameteHash {
    std::size_t operator()(const TPopHaplotype* g) const {
        std::uint64_t h = 1469598103934665603ULL;
        for (int i = 0; i < g->alleles.count; ++i) {
            h ^= reinterpret_cast<std::uintptr_t>(g->alleles.data[i]);
            h *= 1099511628211ULL;
        }
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
};
struct GameteEqual {
    bool operator()(const TPopHaplotype* a, const TPopHaplotype* b) const {
        return a->alleles.count == b->alleles.count && *a == *b;
    }
};

// Releases the sample's table on every exit of a test.
class TableGuard {
public:
    TableGuard(Population& p, int* locus) : p_(p), locus_(locus) {}
    ~TableGuard() { p_.clear_table(&locus_[0]); }
    TableGuard(const TableGuard&) = delete;
    TableGuard& operator=(const TableGuard&) = delete;

private:
    Population& p_;
    int* locus_;
};

void add_work(double amount) {
    settings::global_work_done += amount;
    settings::print_message();
}

// Natural logarithms of the ratios the chain returns. The tables are small
// and keep giving the same few ratios, so a ratio met before gives the
// logarithm computed for it then, bit for bit, without a call to log.
class ChainLog {
public:
    ChainLog() : slots_(std::size_t{1} << kBits) {}

    double operator()(double r) {
        std::uint64_t bits;
        std::memcpy(&bits, &r, sizeof bits);
        Slot& s = slots_[static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ULL) >> (64 - kBits))];
        if (s.bits == bits && bits != 0) return s.log;
        s.bits = bits;  // +0 (never asked: r > 0 or 1) is never kept: 0 marks a free slot
        s.log = std::log(r);
        return s.log;
    }

private:
    static constexpr int kBits = 12;  // 4096 slots, 64 KB
    struct Slot {
        std::uint64_t bits = 0;
        double log = 0;
    };
    std::vector<Slot> slots_;
};

// Uniform deviates through a long seed variable, as ran3 takes it.
struct SeededDraw {
    long& seed;
    double operator()() {
        int s = static_cast<int>(seed);
        const double u = ran3_inline(&s);
        seed = s;
        return u;
    }
};

// Cell (min(x, y), max(x, y)) of the sample's table.
struct RowTable {
    int** rows;
    int& operator()(int x, int y) const { return x <= y ? rows[x][y] : rows[y][x]; }
};

// Cells in one block, row x at x n (x <= y), for the chain's own copy.
struct FlatTable {
    int* cells;
    int n;
    // The index without a branch: which of x and y is smaller is a coin toss.
    int& operator()(int x, int y) const {
        const int lo = x < y ? x : y;
        const int hi = x < y ? y : x;
        return cells[lo * n + hi];
    }
};

// One step on a table of n alleles: the ratio r of the new table's
// probability to the old one's when the move is accepted, else 1.
template <class Table, class Uniform>
[[gnu::always_inline]] inline double hw_step(Table& cell, int n, Uniform& uniform) {
    auto draw = [&]() {
        int x;
        do {
            x = static_cast<int>(uniform() * n);
        } while (x == n);
        return x;
    };
    const int b = draw();
    const int d = draw();
    int e, g;
    do {
        e = draw();
    } while (e == b);
    do {
        g = draw();
    } while (g == d);
    const unsigned un = static_cast<unsigned>(n);  // a negative index is out of range too
    if (static_cast<unsigned>(b) >= un || static_cast<unsigned>(d) >= un ||
        static_cast<unsigned>(e) >= un || static_cast<unsigned>(g) >= un) {
        E.error(ERROR, "Population::swap_in_table2()", kMsgInvalidTableIndex);
        return 1;
    }
    int& bd = cell(b, d);
    int& eg = cell(e, g);
    int& bg = cell(b, g);
    int& ed = cell(e, d);
    // A move that would take an individual from an empty class has r = 0
    // (-0 in the second case): refused after its uniform draw, so the stream
    // advances the same way whatever the table holds.
    double r;
    if (b == d && e == g) {
        r = 4.0 * bd * eg / ((bg + 1.0) * (ed + 2.0));
    } else if (g == b && e == d) {
        r = static_cast<double>(bd) * (bd - 1.0) / (4.0 * (bg + 1.0) * (ed + 1.0));
    } else {
        // In doubles: the product of two large counts would overflow an int.
        r = static_cast<double>(bd) * eg / ((bg + 1.0) * (ed + 1.0));
        // Doubled when b = d; doubled when e = g, else halved when g = b;
        // halved when e = d. Powers of two scale exactly, so one factor
        // gives the same bits as the steps one by one.
        static const double kScale[5] = {0.25, 0.5, 1, 2, 4};
        const int k = (b == d) + (e == g ? 1 : -(g == b)) - (e == d);
        r *= kScale[k + 2];
    }
    const double u = uniform();
    const int moved = !(u >= r);
    bd -= moved;
    eg -= moved;
    bg += moved;
    ed += moved;
    return moved ? r : 1.0;
}

// The chain on its own copy of the sample's table (built and not yet
// released), with the running log ratio of the current table to the
// observed one (ln 1 = +0 for a refused move, from the cache like any other).
class ChainRun {
public:
    ChainRun(const Population& pop, int n) : n_(n), cells_(static_cast<std::size_t>(n) * n, 0) {
        FlatTable t{cells_.data(), n};
        for (int x = 0; x < n; ++x)
            for (int y = x; y < n; ++y) t(x, y) = pop.hwTable[x][y];
    }
    // Runs `steps` steps (seed 1: the shared stream goes on), handing each
    // one's hit (1 when the table is at most as probable as the observed
    // one, 0 else or on NaN) to each(), which returns false to stop.
    // Everything a step touches is local here, in registers where it fits.
    template <class Each>
    bool run(long long steps, Each each) {
        Ran3Cursor stream;
        auto draw = [&stream]() { return stream.next(); };
        FlatTable table{cells_.data(), n_};
        double log_ratio = log_ratio_;  // ln P(current table) - ln P(observed table)
        bool going = true;
        for (long long i = 0; i < steps && going; ++i) {
            log_ratio += log_(hw_step(table, n_, draw));
            going = each(static_cast<int>(log_ratio <= kHitTolerance));
        }
        log_ratio_ = log_ratio;
        return going;
    }
    void burn_in(long long d) {
        run(d, [](int) { return true; });
    }

private:
    int n_;
    std::vector<int> cells_;
    ChainLog log_;
    double log_ratio_ = 0;
};

std::string fixed_text(double v, int decimals) {
    TTextStream os;
    os << std::fixed << std::setprecision(decimals) << v;
    return os.str();
}

}  // namespace

int Population::make_hw_table(int* locus) {
    hwMonomorphic = 0;
    locus[0] = 0;
    const int index = locus[1];
    const int people = individuals.phenotypes.count;
    // Each used individual as the list positions of its two alleles.
    std::vector<int> first, second, counts;
    first.reserve(static_cast<std::size_t>(people));
    second.reserve(static_cast<std::size_t>(people));
    counts.reserve(static_cast<std::size_t>(people));
    int n = 0;
    if (index >= 0) {
        const char missing = profile.MissingData;
        std::unordered_map<const TAllele*, int> position;
        auto place = [&](const TAllele* a) {
            auto it = position.emplace(a, n);
            if (it.second) ++n;
            return it.first->second;
        };
        for (int i = 0; i < people; ++i) {
            const TPhenotype* p = individuals.phenotypes.data[i];
            if (!p) continue;
            if (!p->gamete1 || !p->gamete2 || p->gamete1->num_alleles() <= index ||
                p->gamete2->num_alleles() <= index) {
                E.error(ERROR, "Population::make_hw_table() ", kMsgInvalidTableIndex);
                return 0;
            }
            const TAllele* a = p->gamete1->allele(index);
            const TAllele* b = p->gamete2->allele(index);
            auto is_missing = [missing](const TAllele* x) {
                return !x || (x->name.str && x->name.str[0] == missing);
            };
            if (is_missing(a) || is_missing(b)) continue;
            first.push_back(place(a));
            second.push_back(place(b));
            counts.push_back(truncated_count(p->count));
        }
        if (n < 2) hwMonomorphic = 1;
    } else {
        std::unordered_map<const TPopHaplotype*, int, GameteHash, GameteEqual> position;
        auto place = [&](const TPopHaplotype* g) {
            auto it = position.emplace(g, n);
            if (it.second) ++n;
            return it.first->second;
        };
        for (int i = 0; i < people; ++i) {
            const TPhenotype* p = individuals.phenotypes.data[i];
            if (!p) continue;
            if (!p->gamete1 || !p->gamete2) {
                E.error(ERROR, "Population::make_hw_table()", kMsgInvalidTableIndex);
                return 0;
            }
            first.push_back(place(p->gamete1));
            second.push_back(place(p->gamete2));
            counts.push_back(truncated_count(p->count));
        }
    }
    if (n < 2) return 1;

    const double side = static_cast<double>(n) + 2;
    if (side * side > kMaxTableCells)
        E.error(MEMORY, "Population::make_hw_table()", kMsgNotEnoughMemory);
    try {
        hwTable = new int*[static_cast<std::size_t>(n) + 2]();
        locus[0] = n;  // from here on clear_table knows the rows
        for (int i = 0; i < n + 2; ++i) hwTable[i] = new int[static_cast<std::size_t>(n) + 2]();
    } catch (const std::bad_alloc&) {
        clear_table(&locus[0]);
        locus[0] = 0;
        E.error(MEMORY, "Population::make_hw_table()", kMsgNotEnoughMemory);
        return 0;
    }
    for (std::size_t k = 0; k < counts.size(); ++k) {
        const int a = first[k] < second[k] ? first[k] : second[k];
        const int b = first[k] < second[k] ? second[k] : first[k];
        hwTable[a][b] += counts[k];
    }
    return 1;
}

double Population::swap_in_table2(int* locus, long& seed) {
    if (!hwTable) {
        E.error(ERROR, "Population::swap_in_table2()", kMsgInvalidTableIndex);
        return 1;
    }
    RowTable cell{hwTable};
    SeededDraw draw{seed};
    return hw_step(cell, locus[0], draw);
}

double Population::make_hw_test2(long long chainLength, double& sd, settings& s,
                                 long long& stepsDone, int* locus) {
    sd = 0;
    stepsDone = 0;
    TableGuard guard(*this, locus);
    if (!make_hw_table(locus)) return kHWNotComputed;
    if (locus[0] < 2) {
        add_work(static_cast<double>(chainLength));
        return 1;
    }
    const long long batches = static_cast<long long>(std::sqrt(static_cast<double>(chainLength)));
    const long long length = chainLength / batches + 1;
    const long long total = batches * length;
    std::vector<long long> hits_of(static_cast<std::size_t>(batches) + 2, 0);
    ChainRun chain(*this, locus[0]);
    chain.burn_in(s.MarkovChainDememorisationStepsHW);
    // Batch j holds steps j e .. (j + 1) e - 1: successive states of a chain
    // are alike, so batches of interleaved steps would look alike too and
    // their spread would understate the error of P.
    long long hits = 0;
    long long batch = 0;
    long long in_batch = 0;
    long long since_progress = 0;
    const bool whole = chain.run(total, [&](int hit) {
        hits += hit;  // counted without a branch
        hits_of[static_cast<std::size_t>(batch)] += hit;
        if (++in_batch == length) {
            in_batch = 0;
            ++batch;
        }
        if (++since_progress == batches) {
            since_progress = 0;
            add_work(0.001 * static_cast<double>(batches));
            if (s.CancelRun) return false;
        }
        return true;
    });
    if (!whole) return kHWCancelled;
    const double p = static_cast<double>(hits) / static_cast<double>(total);
    if (batches >= 2) {
        double ss = 0;
        for (long long j = 0; j < batches; ++j) {
            const double f = static_cast<double>(hits_of[static_cast<std::size_t>(j)]) /
                             static_cast<double>(length);
            ss += (f - p) * (f - p);
        }
        sd = std::sqrt(ss / (static_cast<double>(batches) * static_cast<double>(batches - 1)));
    }
    stepsDone = total;
    return p;
}

double Population::make_hw_test3(long long chainLength, double& sd, settings& s,
                                 long long& stepsDone, int* locus) {
    const long long batches = static_cast<long long>(std::sqrt(static_cast<double>(chainLength)));
    const long long length = chainLength / batches + 1;
    stepsDone = 0;
    sd = 1;
    long long hits = 0;
    double p = 0;
    std::vector<double> freq;
    for (long long k = 0; k < batches; ++k) {
        TableGuard guard(*this, locus);
        if (!make_hw_table(locus)) {
            sd = 0;
            stepsDone = 0;
            return kHWNotComputed;
        }
        if (locus[0] < 2) {
            add_work(static_cast<double>(chainLength));
            sd = 0;
            stepsDone = 0;
            return 1;
        }
        ChainRun chain(*this, locus[0]);
        chain.burn_in(s.MarkovChainDememorisationStepsHW);
        long long batch_hits = 0;
        chain.run(length, [&batch_hits](int hit) {
            batch_hits += hit;
            return true;
        });
        hits += batch_hits;
        stepsDone += length;
        freq.push_back(static_cast<double>(batch_hits) / static_cast<double>(length));
        p = static_cast<double>(hits) / static_cast<double>(stepsDone);
        bool last = false;
        if (k >= 2) {
            // The stopping rule weighs the batches before the current one.
            double ss = 0;
            for (long long r = 0; r < k; ++r) {
                const double f = freq[static_cast<std::size_t>(r)];
                ss += (f - p) * (f - p);
            }
            sd = std::sqrt(ss / (static_cast<double>(k) * static_cast<double>(k - 1)));
            last = sd < s.PrecisionOnPValueHW;
        }
        add_work(0.001 * static_cast<double>(length));
        if (s.CancelRun) {
            stepsDone = 0;
            return kHWCancelled;
        }
        if (last) break;
    }
    return p;
}

double Population::make_hw_test1(const TPhenDB& db, double& chi2, settings& s, int* loci) {
    chi2 = 0;
    if (!loci || loci[0] < 1) return 0;
    TPhenDB temp;
    temp.create_temp_PhenDB(loci, db);
    if (s.EMCheckPhenRedundancy) temp.check_pheno_redundancy();
    chi2 = temp.hw_chi_stat(alleleDB, loci[1], profile.MissingData, testDegreesOfFreedom);
    return 0;
}

void Population::make_all_hw(std::fstream& out, const TPhenDB& db, long long chainLength,
                             settings& s) {
    const char* const fn = "Population::make_all_hw()";
    if (chainLength < 1 || s.MarkovChainDememorisationStepsHW < 0) {
        *_AOS_ << "\tMarkovChainStepsHW=" << chainLength
               << " and MarkovChainDememorisationStepsHW=" << s.MarkovChainDememorisationStepsHW
               << ": the chain needs at least one step and no negative burn-in; no "
                  "Hardy-Weinberg "
                  "test is run\n";
        E.error(ERROR, fn, kMsgInvalidKeywordValue);
        return;
    }
    const TPhenotype* p0 = db.phenotypes.count > 0 ? db.phenotypes.data[0] : nullptr;
    const int loci = p0 && p0->gamete1 ? p0->gamete1->num_alleles() : 0;
    const bool phase_known = profile.GameticPhase == 1;
    const bool haplotypes_only = s.TypeOfTestHW == 1 && phase_known;
    const std::string rule = std::string(72, '-') + "\n";
    auto chain_lines = [&](const char* what) {
        out << "\nExact test using a Markov chain (for all " << what << "):"
            << "\nForecasted chain length     :" << s.MarkovChainStepsHW
            << "\nDememorization steps        :" << s.MarkovChainDememorisationStepsHW << "\n\n";
    };
    if (!haplotypes_only) chain_lines("Loci");
    out << rule << std::right << std::setw(5) << "Locus" << std::setw(8) << "#Genot"
        << std::setw(15) << "Obs.Het." << std::setw(13) << "Exp.Het." << std::setw(10) << "P-value"
        << std::setw(9) << "s.d." << std::setw(13) << "Steps done\n"
        << rule;
    out << std::fixed << std::setprecision(5);

    // The block of batch rows is kept whole and written at once, ended
    // also when the run is cancelled.
    std::string batch;
    if (ofs_HW) {
        batch += "\"";
        batch += settings::input_file.str ? settings::input_file.str : "";
        batch += "\"\t\"";
        batch += name.str ? name.str : "";
        batch += "\"\n";
    }
    auto finish = [&]() {
        if (ofs_HW) {
            *ofs_HW << batch << "\n";
            ofs_HW->flush();
        }
        out << "\n";
        out.flush();
    };

    bool cancelled = false;
    for (int i = 0; i < loci && !cancelled; ++i) {
        if (s.MakeHWExactTest && !haplotypes_only) {
            out << std::setw(5) << i + 1;
            int locus[2] = {0, i};
            double sd = 0;
            long long steps = 0;
            double pvalue = 1;
            try {
                pvalue = make_hw_test2(chainLength, sd, s, steps, locus);
            } catch (ExceptionType) {
                pvalue = kHWNotComputed;  // reported as out of memory
                sd = 0;
                steps = 0;
            }
            cancelled = pvalue == kHWCancelled;
            if (hwMonomorphic) {
                out << "   This locus is monomorphic: no test done.";
                if (ofs_HW) batch += std::to_string(i + 1) + "\t0\t0\t1\t0\n";
            } else {
                double obs = 0, exp = 0;
                int typed = 0;
                compute_locus_heterozygosity(i, obs, exp, typed);
                const bool computed = pvalue >= 0;
                out << std::setw(8) << typed << std::setw(14) << obs << std::setw(13) << exp;
                if (computed)
                    out << std::setw(11) << pvalue << std::setw(9) << sd;
                else
                    out << std::setw(11) << "N.A." << std::setw(9) << "N.A.";
                out << std::setw(12) << steps;
                if (ofs_HW) {
                    batch += std::to_string(i + 1) + "\t" + fixed_text(obs, 6) + "\t" +
                             fixed_text(exp, 6) + "\t";
                    batch += computed ? fixed_text(pvalue, 6) + "\t" + fixed_text(sd, 6) : "NA\tNA";
                    batch += "\n";
                }
            }
        }
        out << "\n";
    }
    out << rule;

    if (!cancelled && s.MakeHWExactTest && (s.TypeOfTestHW == 1 || s.TypeOfTestHW == 2) &&
        phase_known) {
        chain_lines("Haplotypes");
        out << "Markov Chain test:  P value : ";
        int locus[2] = {0, -1};
        double sd = 0;
        long long steps = 0;
        double pvalue;
        try {
            pvalue = chainLength <= 200000 ? make_hw_test2(chainLength, sd, s, steps, locus)
                                           : make_hw_test3(chainLength, sd, s, steps, locus);
        } catch (ExceptionType) {
            pvalue = kHWNotComputed;
            sd = 0;
            steps = 0;
        }
        if (pvalue >= 0)
            out << pvalue << " +/- " << std::setw(10) << sd;
        else
            out << "N.A."
                << " +/- " << std::setw(10) << "N.A.";
        out << std::setw(8) << " (" << steps << " steps done\n";
    }
    finish();
}
