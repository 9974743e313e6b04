/*
 * Expands an individual's two gametes into the haplotype pairs that could underlie them, and takes
 * those pairs through the steps of an iterative frequency estimate. build_genotypes plans the
 * enumeration, inserts candidate haplotypes into a shared database and keeps pairs of pointers to
 * its entries. update_gen_prob then turns database frequencies into pair probabilities, and
 * update_hapl_freq_in_genotypes adds the expected counts back, in that order. Phenotypes own their
 * gametes, but genotypes only point at database haplotypes, which must outlive them. The rest
 * copies phenotypes whole or over chosen loci, draws resampled ones and prints them.
 */
#include "model/pheno.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <new>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "core/public.h"
#include "core/random.h"
#include "model/alldb.h"

namespace {

// First allele of the database entry j for which cum[j] < u <= cum[j+1].
// A draw outside every interval takes the nearest end entry, so that a
// gamete never goes without an allele.
TAllele* pick_allele(double u, const double* cum, int entries, const TPopHaploDB& db) {
    // The smaller of the two sizes bounds the loop, so cum needs one element more than that, as
    // cumulative makes it.
    const int n = std::min(entries, db.num_haplotypes());
    if (n <= 0 || !cum) return nullptr;
    // This default is kept only if no interval matches. With sums ending at 0.9995, a draw of
    // 0.9999 lies beyond the last one and takes the last entry; a draw of 0 takes the first.
    int chosen = (u <= cum[0]) ? 0 : n - 1;
    for (int j = 0; j < n; ++j)
        if (cum[j] < u && u <= cum[j + 1]) {
            chosen = j;
            break;
        }
    const TPopHaplotype* h = db.at(chosen);
    return h ? h->allele(0) : nullptr;
}

typedef std::pair<const TPopHaplotype*, const TPopHaplotype*> PairKey;

// A genotype and its reverse are the same pair.
PairKey pair_key(const TPopHaplotype* a, const TPopHaplotype* b) {
    // std::less gives a consistent order even for pointers to unrelated objects, which the plain <
    // operator does not promise.
    return std::less<const TPopHaplotype*>()(a, b) ? PairKey(a, b) : PairKey(b, a);
}

// Enumerations of at least this many combinations look haplotypes up
// through an index instead of walking the database for every insertion.
const int kIndexedCombinations = 32;

// The memory model is the 64-bit build's sizes; there it must not fall short.
static_assert(sizeof(void*) < 8 ||
                  (sizeof(TGenotype) + sizeof(void*) <= TPhenotype::kGenotypeBytes &&
                   sizeof(TPopHaplotype) <= TPhenotype::kHaplotypeBytes),
              "the enumeration's memory model is below the sizes of this build");

// What build_genotypes enumerates for a phenotype with both gametes.
struct GenotypePlan {
    // Loci that both gametes have: the length of the shorter one.
    int L = 0;
    int h = 0;             // heterozygous loci
    std::vector<int> het;  // their positions
    // True when only the phase is unknown, so the alternatives are exchanges between heterozygous
    // loci. False when homozygous loci may also hide a recessive allele.
    bool phase_mode = true;
    // Under the recessive model only some loci change anything when their
    // digit is set: heterozygous ones (exchanged) and those homozygous for
    // an allele that may hide the recessive one. Loci homozygous for the
    // recessive allele (or whose locus the allele database lacks) give the
    // same pair whatever their digit, so each distinct combination stands
    // for 2^(L - active) combinations of the full count and is inserted
    // with that weight.
    std::vector<int> active;
    std::vector<TAllele*> hidden;  // recessive allele per active locus
    // Binary digits that number the combinations. In phase mode this is L, more than the h - 1
    // digits actually read there.
    int digits_used = 0;
    // Kept as a double so that a large power of two can be held and refused before it is converted
    // to int.
    double combos = 0;
    double weight = 1.0;

    // More than 32 heterozygous loci, no finite weight, or more memory than
    // one phenotype's budget.
    bool refused() const {
        return h > 32 || !std::isfinite(weight) ||
               TPhenotype::enumeration_bytes(combos, L) > TPhenotype::kMaxCombinationBytes;
    }
};

// Fills plan for p, whose gametes are both present (std::bad_alloc when the
// lists cannot be had).
void plan_genotypes(const TPhenotype& p, TAlleleDB* adb, int recessive, bool working_locus,
                    GenotypePlan& plan) {
    const TPopHaplotype* g1 = p.gamete1;
    const TPopHaplotype* g2 = p.gamete2;
    const int L = std::min(g1->num_alleles(), g2->num_alleles());
    plan.L = L;
    // Alleles are compared by address, so each allele must be represented by one shared object for
    // a locus to be seen as homozygous.
    for (int i = 0; i < L; ++i)
        if (g1->alleles.data[i] != g2->alleles.data[i]) plan.het.push_back(i);
    const int h = static_cast<int>(plan.het.size());
    plan.h = h;
    // The remaining fields keep their defaults here; refused() turns the plan down on h alone.
    if (h > 32) return;
    // When every locus is heterozygous, both alleles are visible everywhere and none can be
    // hidden, so the recessive model needs nothing beyond the phase enumeration.
    plan.phase_mode = recessive == 0 || h == L;
    if (!plan.phase_mode) {
        for (int i = 0; i < L; ++i) {
            TAllele* a1 = g1->alleles.data[i];
            TAllele* rec = nullptr;
            if (a1 && adb) {
                // working_locus tells which of the allele's two locus numbers indexes the allele
                // database; the wrong one would take the recessive allele from another locus.
                const TLocus* loc = adb->locus(working_locus ? a1->work_locus : a1->locus);
                if (loc) rec = loc->allele(0);
            }
            // With recessive allele R, a locus read as A/A is active because it could be A/R, and
            // A/B is active because it can be exchanged. R/R is not, nor is A/A when no recessive
            // allele is known.
            if (a1 != g2->alleles.data[i] || (a1 != rec && rec)) {
                plan.active.push_back(i);
                plan.hidden.push_back(rec);
            }
        }
    }
    plan.digits_used = plan.phase_mode ? L : static_cast<int>(plan.active.size());
    if (!plan.phase_mode) {
        plan.combos = std::ldexp(1.0, plan.digits_used);
        // With 5 loci of which 2 are active there are 4 combinations, each inserted with weight 8,
        // which together make up the full 32.
        plan.weight = std::ldexp(1.0, L - plan.digits_used);
    } else if (p.num_genotypes > 0) {
        // A count already held, from an earlier build or copied by operator=, is taken as the
        // number of combinations. The restricted copies and build_resam_pheno set it to 0, so that
        // the formula below applies to them.
        plan.combos = p.num_genotypes;
    } else {
        // One heterozygous locus keeps its phase, so h of them give 2^(h - 1) distinct pairs: 4
        // for three loci, and 1 for none or one.
        plan.combos = h > 1 ? std::ldexp(1.0, h - 1) : 1.0;
    }
}

}  // namespace

// ran3 works on an int seed. Its updated value is copied back to the caller's long, so that the
// next call continues the sequence.
double ran3_seeded(long& seed) {
    int s = static_cast<int>(seed);
    const double u = ran3(&s);
    seed = s;
    return u;
}

// ---------------------------------------------------------------------------
// TGenotype

void TGenotype::printGenotFreqs(std::ostream& os, const int& row, const double& pheno_prob) const {
    // A phenotype of probability 0 has no shares to give, so 0 is printed instead of dividing by
    // it. row counts from 0 and is printed from 1.
    const double rel = pheno_prob != 0 ? prob / pheno_prob : 0.0;
    os << std::fixed << std::showpoint << std::right << std::setprecision(6);
    os << std::setw(5) << row + 1 << "\t" << std::setw(12) << rel << "\t" << std::setw(12) << prob
       << "\t" << std::setw(12) << (hapl1 ? hapl1->id : 0) << "\t";
    if (hapl1) os << *hapl1;
    os << "\n";
    os << std::setw(5) << " "
       << "\t" << std::setw(12) << " "
       << "\t" << std::setw(12) << " "
       << "\t" << std::setw(12) << (hapl2 ? hapl2->id : 0) << "\t";
    if (hapl2) os << *hapl2;
    os << "\n";
}

// Puts the value and first haplotype on one line and the second haplotype below it, with blanks as
// wide as the value so that the two line up. The callers differ only in the value: print_genot
// gives the genotype's share of the phenotype, operator<< its own probability.
static void print_genotype_lines(std::ostream& os, const TGenotype& g, double value) {
    os << std::fixed << std::showpoint << std::right << std::setprecision(5);
    os << std::setw(13) << value << " ";
    if (g.hapl1) os << *g.hapl1;
    os << "\n"
       << std::setw(13) << " "
       << " ";
    if (g.hapl2) os << *g.hapl2;
    os << "\n";
}

void TGenotype::print_genot(std::ostream& os, const double& pheno_prob) const {
    print_genotype_lines(os, *this, pheno_prob != 0 ? prob / pheno_prob : 0.0);
    os.flush();
}

std::ostream& operator<<(std::ostream& os, const TGenotype& g) {
    print_genotype_lines(os, g, g.prob);
    return os;
}

// ---------------------------------------------------------------------------
// TPhenotype

TPhenotype::TPhenotype()
    : count(0),
      rel_freq(0),
      prob(0),
      num_genotypes(0),
      gamete1(nullptr),
      gamete2(nullptr),
      genotypes(15, 50),
      cursor(nullptr),
      merged(0),
      num_het(0),
      homozygous(0) {}

// Makes its own copies of the haplotypes, so the arguments may go away afterwards. If either copy
// fails, both gametes are dropped, so that no phenotype is left with half a pair. The number
// becomes the name.
TPhenotype::TPhenotype(const TPopHaplotype* h1, const TPopHaplotype* h2, const int& number)
    : TPhenotype() {
    try {
        if (h1) gamete1 = new TPopHaplotype(*h1);
        if (h2) gamete2 = new TPopHaplotype(*h2);
    } catch (const std::bad_alloc&) {
        destroy_gametes();
        E.error(MEMORY, "TPhenotype::TPhenotype(TPopHaplotype* , TPopHaplotype* , int)",
                kMsgNotEnoughMemory);
    }
    char buf[16];
    name = my_itoa(number, buf, 10);
    count = 1;
}

TPhenotype::TPhenotype(const TPhenotype& src) : TPhenotype() { *this = src; }

TPhenotype::~TPhenotype() {
    delete_pheno();
    destroy_gametes();
}

void TPhenotype::destroy_gametes() {
    // The pointers are cleared after deletion because the destructor, the assignment and error
    // paths may come here again for the same object.
    delete gamete1;
    gamete1 = nullptr;
    delete gamete2;
    gamete2 = nullptr;
}

// May throw std::bad_alloc with only the first gamete made; the callers catch it and return, and
// the pointers are still fit for destroy_gametes.
void TPhenotype::new_empty_gametes() {
    destroy_gametes();
    gamete1 = new TPopHaplotype();
    gamete2 = new TPopHaplotype();
}

// Gametes and genotype records are duplicated, but the new records point at the same database
// haplotypes as the source's. Updating frequencies through a copy therefore changes the database
// the source uses too.
TPhenotype& TPhenotype::operator=(const TPhenotype& src) {
    if (this == &src) return *this;
    name = src.name;
    count = src.count;
    rel_freq = src.rel_freq;
    prob = src.prob;
    num_genotypes = src.num_genotypes;
    num_het = src.num_het;
    homozygous = src.homozygous;
    // A target that already had genotypes would otherwise keep them in
    // front of the copied ones.
    kill_gen_list();
    try {
        destroy_gametes();
        if (src.gamete1) gamete1 = new TPopHaplotype(*src.gamete1);
        if (src.gamete2) gamete2 = new TPopHaplotype(*src.gamete2);
        const int n = src.genotypes.count;
        if (genotypes.lim < n + 1) genotypes.Reallocate(n);
        for (int i = 0; i < n; ++i) {
            const TGenotype* g = src.genotypes.data[i];
            if (!g) continue;
            TGenotype* c = new TGenotype(g->hapl1, g->hapl2);
            c->prob = g->prob;
            c->rel_prob = g->rel_prob;
            genotypes.Add(c);
        }
    } catch (const std::bad_alloc&) {
        destroy_gametes();
        E.error(MEMORY, "TPhenotype::operator=()", kMsgNotEnoughMemory);
        return *this;
    }
    text1 = src.text1;
    text2 = src.text2;
    merged = src.merged;
    return *this;
}

// Two phenotypes are equal when each locus has the same two alleles in either order. Phase is
// ignored: A1 B1 / A2 B2 equals A1 B2 / A2 B1. Without a first gamete only the counts are
// compared, and with no loci the answer is yes, so callers that need a true equivalence must check
// for gametes first.
int TPhenotype::operator==(const TPhenotype& other) const {
    if (!gamete1) return count == other.count ? 1 : 0;
    const int L = gamete1->num_alleles();
    if (L < 1) return 1;
    const TPopHaplotype* o1 = other.gamete1;
    const TPopHaplotype* o2 = other.gamete2;
    if (!gamete2 || !o1 || !o2) return 0;
    // The other three gametes may be longer than the first, but not shorter, since the loop
    // indexes all four up to L.
    if (gamete2->num_alleles() < L || o1->num_alleles() < L || o2->num_alleles() < L) return 0;
    for (int i = 0; i < L; ++i) {
        const TAllele* a = gamete1->alleles.data[i];
        const TAllele* b = gamete2->alleles.data[i];
        const TAllele* c = o1->alleles.data[i];
        const TAllele* d = o2->alleles.data[i];
        if (!((a == c && b == d) || (a == d && b == c))) return 0;
    }
    return 1;
}

// Empties the gametes but keeps the objects, along with the counts and probabilities.
// destroy_gametes is what frees them.
void TPhenotype::delete_pheno() {
    if (gamete1) gamete1->clear_alleles();
    if (gamete2) gamete2->clear_alleles();
    name = "";
    text1 = "";
    text2 = "";
    kill_gen_list();
}

void TPhenotype::kill_gen_list() { genotypes.Flush(); }

int TPhenotype::count_hetero_loci() {
    int h = 0;
    if (gamete1) {
        const int L = gamete1->num_alleles();
        // If the second gamete is absent, each locus where the first has an allele counts as
        // heterozygous.
        for (int i = 0; i < L; ++i)
            if (gamete1->allele(i) != (gamete2 ? gamete2->allele(i) : nullptr)) ++h;
    }
    num_het = h;
    return h;
}

// Adds one to a binary number stored lowest digit first: 1 1 0 becomes 0 0 1. d needs n + 1
// elements, because the step after all ones writes into d[n].
void TPhenotype::binary_inc(int* d, const int& n) {
    if (!d) return;
    if (d[0] == 0) {
        d[0] = 1;
        return;
    }
    if (n <= 0) return;
    int i = 0;
    while (i < n && d[i] == 1) d[i++] = 0;
    d[i] = 1;  // i == n when every digit was 1: the spare slot
}

void TPhenotype::build_genotypes(TPopHaploDB& hdb, TAlleleDB* adb, const int& recessive,
                                 bool working_locus) {
    build_genotypes(hdb, adb, recessive, working_locus, nullptr);
}

// Answers how many combinations build_genotypes would run through, using the same plan but
// changing nothing. 0 means that it would build none, either for want of a gamete or because the
// plan is refused.
double TPhenotype::genotype_configurations(TAlleleDB* adb, const int& recessive,
                                           bool working_locus) const {
    if (!gamete1 || !gamete2) return 0;
    GenotypePlan plan;
    try {
        plan_genotypes(*this, adb, recessive, working_locus, plan);
    } catch (const std::bad_alloc&) {
        return 0;  // the build reports it
    }
    return plan.refused() ? 0 : plan.combos;
}

// Runs through the combinations of the plan, forms the two haplotypes of each, inserts both into
// hdb and records each distinct pair once. shared_index, when given, must already cover all of
// hdb. New pairs are added to genotypes already in the list, so a rebuild from nothing needs
// kill_gen_list first.
void TPhenotype::build_genotypes(TPopHaploDB& hdb, TAlleleDB* adb, const int& recessive,
                                 bool working_locus, THaploIndex* shared_index) {
    const TPopHaplotype* g1 = gamete1;
    const TPopHaplotype* g2 = gamete2;
    if (!g1 || !g2) {
        num_het = 0;
        return;
    }
    GenotypePlan plan;
    try {
        plan_genotypes(*this, adb, recessive, working_locus, plan);
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, "TPhenotype::build_genotypes()", kMsgNotEnoughMemory);
        return;
    }
    const int h = plan.h;
    num_het = h;
    // The flag lets update_gen_prob use p * p for a single certain pair. Under the recessive model
    // it stays 0 even without heterozygous loci, because a hidden allele can still give several
    // pairs.
    if (h > 0)
        homozygous = 0;
    else
        homozygous = recessive ? 0 : 1;
    // Refused before any memory is taken.
    if (plan.refused()) {
        E.error(ERROR, "TPhenotype::build_genotypes()", kMsgTooManyHetLoci);
        return;
    }
    const std::vector<int>& het = plan.het;
    const std::vector<int>& active = plan.active;
    const std::vector<TAllele*>& hidden = plan.hidden;
    const bool phase_mode = plan.phase_mode;
    const int digits_used = plan.digits_used;
    const double weight = plan.weight;
    const int K = static_cast<int>(plan.combos);
    // Has to come after planning, which reads the old value as a possible number of combinations.
    // From here on it counts the pairs added.
    num_genotypes = 0;

    std::vector<int> digits;
    std::set<PairKey> seen;
    try {
        // One digit more than are used, for the carry that binary_inc writes after the last
        // combination.
        digits.assign(static_cast<size_t>(digits_used) + 1, 0);
        // Genotypes already in the list count as repeats too.
        for (int i = 0; i < genotypes.count; ++i) {
            const TGenotype* g = genotypes.data[i];
            if (g) seen.insert(pair_key(g->hapl1, g->hapl2));
        }
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, "TPhenotype::build_genotypes()", kMsgNotEnoughMemory);
        return;
    }

    // Long enumerations look haplotypes up through an index of the
    // database (the caller's, when it builds many phenotypes into one
    // database) instead of walking it for every insertion.
    THaploIndex local_index;
    THaploIndex* index = shared_index;
    if (!index && K >= kIndexedCombinations) index = &local_index;
    auto insert = [&](const TPopHaplotype& t) -> TPopHaplotype* {
        return index ? hdb.insert_indexed(t, weight, *index) : hdb.insert(t, weight);
    };

    TPopHaplotype t1, t2;
    try {
        if (index == &local_index) {
            // The cap of 1048576 keeps a very long enumeration from claiming a huge table at the
            // start; the index can still grow beyond it.
            local_index.reserve(static_cast<size_t>(std::min(K, 1 << 20)));
            hdb.index_entries(local_index);
        }
        // With heterozygous loci a, b and c in phase mode, the digits run 00, 10, 01, 11: exchange
        // nothing, b, c, then both. The first pass always gives the pair as read.
        for (int c = 0; c < K; ++c) {
            t1 = *g1;
            t2 = *g2;
            // Both flags start at 0 in each pass, so only a combination that puts in a hidden
            // allele marks its second haplotype.
            t1.fixed = 0;
            t2.fixed = 0;
            if (phase_mode) {
                // The first heterozygous locus keeps the phase of the data, so
                // each unordered pair is made once.
                for (int k = 1; k < h; ++k)
                    if (digits[k - 1] == 1)
                        std::swap(t1.alleles.data[het[k]], t2.alleles.data[het[k]]);
            } else {
                for (int j = 0; j < digits_used; ++j) {
                    if (digits[j] != 1) continue;
                    const int i = active[j];
                    // References into the two working haplotypes, so the exchanges and
                    // replacements never touch the phenotype's own gametes.
                    TAllele*& a1 = t1.alleles.data[i];
                    TAllele*& a2 = t2.alleles.data[i];
                    if (a1 != a2) {
                        std::swap(a1, a2);
                    } else {
                        // Apparently homozygous: one copy may be the hidden
                        // recessive allele.
                        a2 = hidden[j];
                        t2.fixed = 1;
                    }
                }
            }
            // Both haplotypes are inserted even when the pair turns out to be a repeat, so each
            // combination adds its weight to the database. t2 goes in before t1, which fixes the
            // order of new entries.
            TPopHaplotype* p2 = insert(t2);
            TPopHaplotype* p1 = insert(t1);
            // Pairs are recognised by the addresses of the database entries, so the insertions
            // must return the same entry for equal haplotypes.
            if (seen.insert(pair_key(p1, p2)).second) {
                add_growing(genotypes, new TGenotype(p1, p2));
                ++num_genotypes;
            }
            t1.clear_alleles();
            t2.clear_alleles();
            binary_inc(digits.data(), digits_used);
        }
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, "TPhenotype::build_genotypes", kMsgNotEnoughMemory);
    }
}

// Sets each genotype to 2pq from its haplotype frequencies, or p * p for a homozygous phenotype,
// and prob to their sum. Two pairs with frequencies 0.4 and 0.1, and 0.3 and 0.2, get 0.08 and
// 0.12; prob is 0.2 and the shares are 0.4 and 0.6.
void TPhenotype::update_gen_prob() {
    prob = 0;
    if (homozygous == 1) {
        TGenotype* g = genotypes.count > 0 ? genotypes.data[0] : nullptr;
        if (g && g->hapl1) {
            const double p = g->hapl1->freq;
            g->prob = p * p;
            prob = g->prob;
        }
    } else {
        for (int i = 0; i < genotypes.count; ++i) {
            TGenotype* g = genotypes.data[i];
            if (!g || !g->hapl1 || !g->hapl2) continue;
            g->prob = 2.0 * g->hapl1->freq * g->hapl2->freq;
            prob += g->prob;
        }
    }
    // The shares need the complete sum, hence a second loop. When prob is 0 they keep their
    // previous values.
    if (prob != 0 && genotypes.count > 0) {
        for (int i = 0; i < genotypes.count; ++i)
            if (genotypes.data[i]) genotypes.data[i]->rel_prob = genotypes.data[i]->prob / prob;
    }
}

// Splits the phenotype's individuals among its genotypes by their shares: with count 10 and share
// 0.4, each of the two haplotypes gets 4 copies. When both pointers name the same haplotype it
// rightly gets both additions.
void TPhenotype::update_hapl_freq_in_genotypes() {
    for (int i = 0; i < genotypes.count; ++i) {
        TGenotype* g = genotypes.data[i];
        if (!g) continue;
        const double w = count * g->rel_prob;
        if (g->hapl2) g->hapl2->freq += w;
        if (g->hapl1) g->hapl1->freq += w;
    }
}

// Multiplies over the loci the product of the two allele frequencies, doubled where the alleles
// differ. Frequencies 0.5 and 0.2 at a heterozygous locus give 0.2, a homozygote with 0.5 gives
// 0.25, and together 0.05. Without loci the product is 1.
double TPhenotype::link_equil_pheno_prob() {
    const int L = gamete1 ? gamete1->num_alleles() : 0;
    if (L < 1) return 1;
    double r = 1;
    for (int i = 0; i < L; ++i) {
        const TAllele* a1 = gamete1->allele(i);
        const TAllele* a2 = gamete2 ? gamete2->allele(i) : nullptr;
        if (!a1 || !a2) return 0;  // a locus without both alleles has no probability
        if (a1->selected != 0)
            r *= a1->freq * a2->freq;
        else
            E.error(WARNING, "TPhenotype::link_equil_pheno_prob()", kMsgNonSelectedAlleles);
        if (a1 != a2) r *= 2;
    }
    return r;
}

void TPhenotype::set_pseudo_hapl(const TPopHaplotype& h, const int& which) {
    if (which != 0 && which != 1) return;
    // A reference to the member itself, so that the deletion and the new copy act on the
    // phenotype. which is 0 for the first gamete and 1 for the second; other values are ignored.
    TPopHaplotype*& g = which == 0 ? gamete1 : gamete2;
    // Setting a gamete to itself would delete the haplotype before it could be copied.
    if (g == &h) return;
    delete g;
    g = nullptr;
    try {
        g = new TPopHaplotype(h);
    } catch (const std::bad_alloc&) {
        g = nullptr;
        E.error(MEMORY, "TPhenotype::set_pseudo_hapl()", kMsgNotEnoughMemory);
    }
}

// The part shared by both ways of keeping only some loci. The source's genotypes describe all its
// loci and are not taken over; with num_genotypes at 0 the next build works out the number of
// combinations afresh.
void TPhenotype::take_restricted_fields(const TPhenotype& src, int het) {
    name = src.name;
    count = src.count;
    rel_freq = src.rel_freq;
    prob = src.prob;
    num_het = het;
    num_genotypes = 0;
    text1 = src.text1;
    text2 = src.text2;
    merged = 0;
    kill_gen_list();
}

TPhenotype& TPhenotype::copy_restricted_pheno(const int* list, const TPhenotype& src) {
    if (this == &src) {
        const TPhenotype copy(src);
        return copy_restricted_pheno(list, copy);
    }
    try {
        new_empty_gametes();
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, "TPhenotype::copy_restricted_pheno()", kMsgNotEnoughMemory);
        return *this;
    }
    // num_het still counts all loci of the source, until count_hetero_loci or build_genotypes
    // counts the ones kept.
    take_restricted_fields(src, src.num_het);
    if (src.gamete1) gamete1->copy_restricted_hapl(list, *src.gamete1);
    if (src.gamete2) gamete2->copy_restricted_hapl(list, *src.gamete2);
    return *this;
}

// Differs from copy_restricted_pheno in choosing loci by mask and in starting num_het at 0. In
// both, a gamete missing in the source becomes an empty one here, not a null pointer.
TPhenotype& TPhenotype::build_sub_phenotype(const int* mask, const TPhenotype& src, int mask_len) {
    if (this == &src) {
        const TPhenotype copy(src);
        return build_sub_phenotype(mask, copy, mask_len);
    }
    try {
        new_empty_gametes();
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, "TPhenotype::build_sub_phenotype()", kMsgNotEnoughMemory);
        return *this;
    }
    take_restricted_fields(src, 0);
    if (src.gamete1) gamete1->build_sub_haplotype(mask, *src.gamete1, mask_len);
    if (src.gamete2) gamete2->build_sub_haplotype(mask, *src.gamete2, mask_len);
    return *this;
}

// Draws one individual at two loci, each allele independently from the running sums of its own
// locus, then applies dominance at each locus. n is the sample size and serves only for the
// relative frequency 1/n.
TPhenotype& TPhenotype::build_resam_pheno(const int& n, const int& number, double* cum1,
                                          const int& n1, double* cum2, const int& n2,
                                          TPopHaploDB& db1, TPopHaploDB& db2, long& seed,
                                          TAlleleDB* /*adb*/, TAllele* recessive1,
                                          TAllele* recessive2) {
    try {
        new_empty_gametes();
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, "TPhenotype::build_resam_pheno()", kMsgNotEnoughMemory);
        return *this;
    }
    name = number;  // "%d"
    count = 1;
    num_genotypes = 0;
    num_het = 2;
    rel_freq = n > 0 ? 1.0 / n : 0.0;
    prob = 0;
    kill_gen_list();

    // Drawn in separate declarators so that their order is fixed: both loci of the first gamete,
    // then both of the second. Four numbers are used per individual whatever comes out, which
    // keeps a seeded run repeatable.
    const double u1 = ran3_seeded(seed), u2 = ran3_seeded(seed);
    const double u3 = ran3_seeded(seed), u4 = ran3_seeded(seed);
    TAllele* x1 = pick_allele(u1, cum1, n1, db1);
    TAllele* y1 = pick_allele(u2, cum2, n2, db2);
    TAllele* x2 = pick_allele(u3, cum1, n1, db1);
    TAllele* y2 = pick_allele(u4, cum2, n2, db2);

    // Only an individual that drew the recessive allele twice shows it.
    TAllele* a1 = (recessive1 && x1 == recessive1) ? x2 : x1;
    // With recessive allele R, draws R and A both become A, as do A and R, so a carrier looks like
    // a homozygote for A. Only R and R stays R/R. Using a1 here, not x1, is what covers all these
    // cases.
    TAllele* a2 = (recessive1 && x2 == recessive1) ? a1 : x2;
    TAllele* b1 = (recessive2 && y1 == recessive2) ? y2 : y1;
    TAllele* b2 = (recessive2 && y2 == recessive2) ? b1 : y2;

    gamete1->build_sampled_haplo(number, a1, b1);
    gamete2->build_sampled_haplo(number + 1, a2, b2);
    text1 = "";
    text2 = "";
    return *this;
}

// Recomputes the genotype probabilities with each haplotype's inbreeding_term, replacing those
// left by update_gen_prob; with that term at 0 they are p * p and 2pq. It sets prob to the new
// sum, which is then printed as the relative frequency.
void TPhenotype::printGenotypeFreqs(std::ostream& os, const int& number, const double& threshold) {
    if (genotypes.count == 0) {
        prob = 0;
        os << "\nGenotypes are undefined for this phenotype...\n";
        return;
    }
    prob = 0;
    for (int i = 0; i < genotypes.count; ++i) {
        TGenotype* g = genotypes.data[i];
        if (!g || !g->hapl1 || !g->hapl2) continue;
        // Both pointers lead to the same database entry exactly when the individual has two copies
        // of one haplotype, so comparing addresses is enough.
        if (g->hapl1 == g->hapl2) {
            const double p = g->hapl1->freq, f = g->hapl1->inbreeding_term;
            g->prob = p * p * (1 + p * (1 - p) * f);
        } else {
            g->prob = 2.0 * g->hapl2->freq * g->hapl1->freq * (1 - g->hapl2->inbreeding_term);
        }
        prob += g->prob;
    }

    os << std::fixed << std::showpoint << std::right;
    const int w = name.length + 2;
    os << "\n================\n"
       << "Phenotype #" << std::setw(5) << number + 1 << "\n"
       << "================\n";
    os << std::setw(w) << "Name"
       << "\t" << std::setw(12) << "Abs. Freq."
       << "\t" << std::setw(12) << "Rel. Freq.\n";
    os << std::setw(w) << name.str << "\t" << std::setw(7) << trunc_to_int(count) << "\t"
       << std::setw(18) << std::setprecision(6) << prob << "\n\n";

    // Comes after the probabilities are renewed and reorders the stored list itself, so genotype 0
    // need no longer be the pair given in the data.
    genotypes.quickSortArray();

    os << "List of genotypes (" << std::setw(5) << genotypes.count << ")\n"
       << "-------------------------\n";
    os << std::setw(5) << "Gen. #"
       << "\t" << std::setw(12) << "Rel. Freq."
       << "\t" << std::setw(12) << "Exp. Freq."
       << "\t" << std::setw(12) << "Hapl. IDs"
       << "\t"
       << "Haplotypes\n";
    for (int i = 0; i < genotypes.count; ++i) {
        const TGenotype* g = genotypes.data[i];
        if (!g) continue;
        const double rel = prob != 0 ? g->prob / prob : 0.0;
        // The threshold applies to the share within the phenotype and is strict, so 0 still hides
        // genotypes of probability 0. The row printed is the place in the whole sorted list.
        if (rel > threshold) g->printGenotFreqs(os, i, prob);
    }
}

// Uses the probabilities as they stand, without recomputing or sorting, so they must have been set
// before. A phenotype without genotypes is printed as its two gametes instead.
void TPhenotype::print_detailed_genotypes(std::ostream& os) {
    if (genotypes.count == 0) {
        os << *this;
        return;
    }
    os << std::fixed << std::showpoint << std::right;
    os << name.str << std::setw(15) << std::setprecision(3) << count << "\n";
    for (int i = 0; i < genotypes.count; ++i) {
        const TGenotype* g = genotypes.data[i];
        if (g && g->prob > 0) g->print_genot(os, prob);
    }
}

std::ostream& operator<<(std::ostream& os, const TPhenotype& p) {
    os << std::fixed << std::showpoint << std::right;
    os << std::setw(15) << p.name.str << std::setw(13) << std::setprecision(3) << p.count << " ";
    if (p.gamete1) os << *p.gamete1;
    // Blanks as wide as the name and count columns put the second gamete directly under the first.
    os << "\n"
       << std::setw(15) << " " << std::setw(13) << " "
       << " ";
    if (p.gamete2) os << *p.gamete2;
    os << "\n";
    os.flush();
    return os;
}
