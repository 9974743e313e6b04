// The phenotype database of a sample: operations on all its phenotypes.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iomanip>
#include <new>
#include <ostream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "core/numeric.h"
#include "model/alldb.h"
#include "model/model_shared.h"
#include "model/pheno.h"

namespace {

using model_shared::running_uniform;

// x ln x, with its limit 0 at x = 0.
double x_ln_x(double x) { return x > 0 ? x * std::log(x) : 0.0; }

// The first allele of the locus that a one-locus database's first entry
// belongs to: the recessive allele under the recessive model.
TAllele* recessive_allele(const TPopHaploDB& db, const TAlleleDB* adb) {
    // Each missing link (no entry, no allele, no allele database, no locus) gives null.
    // build_resam_pheno takes a null recessive allele to mean that nothing is masked at that
    // locus.
    const TPopHaplotype* h = db.at(0);
    const TAllele* a = h ? h->allele(0) : nullptr;
    if (!a || !adb) return nullptr;
    const TLocus* loc = adb->locus(a->locus);
    return loc ? loc->allele(0) : nullptr;
}

// An empty database is refused, since nothing could be drawn from it. The tolerance allows for
// rounded input: a sum of 0.9995 passes and 0.99 does not. A NaN frequency fails as well, because
// the comparison is then false.
bool sums_to_one(const TPopHaploDB& db) {
    if (db.num_haplotypes() == 0) return false;
    double s = 0;
    for (int i = 0; i < db.num_haplotypes(); ++i) s += db.at(i)->freq;
    return std::fabs(s - 1.0) <= 0.001;
}

// Phenotypes keyed by their unordered allele pair at every locus.
struct PhenoHash {
    // The two allele hashes of a locus are added, not chained, so A/B and B/A hash alike, as
    // PhenoEqual requires. Both gametes are dereferenced, and the second is read over the length
    // of the first, so uniform_phenotypes has to have accepted the list beforehand.
    size_t operator()(const TPhenotype* p) const {
        const TPopHaplotype* g1 = p->gamete1;
        const TPopHaplotype* g2 = p->gamete2;
        size_t x = static_cast<size_t>(g1->num_alleles());
        const std::hash<const void*> h;
        for (int i = 0; i < g1->num_alleles(); ++i)
            x = x * 1000003u ^ (h(g1->alleles.data[i]) + h(g2->alleles.data[i]));
        return x;
    }
};
struct PhenoEqual {
    bool operator()(const TPhenotype* a, const TPhenotype* b) const { return *a == *b; }
};

// Phenotype equality is an equivalence, and can go through a hash, when
// every phenotype has both gametes with the same number (at least 1) of loci.
bool uniform_phenotypes(const MY_TIArrayAsVector<TPhenotype>& list) {
    // -1 means that no locus count has been seen yet. The check is needed because operator==
    // compares only counts when the first gamete is absent, accepts anything when there are no
    // loci, and looks no further than the left side's loci. Such an equality would not agree with
    // PhenoHash.
    int loci = -1;
    for (int i = 0; i < list.count; ++i) {
        const TPhenotype* p = list.data[i];
        if (!p->gamete1 || !p->gamete2) return false;
        const int n = p->gamete1->num_alleles();
        if (n < 1 || p->gamete2->num_alleles() != n || (loci >= 0 && n != loci)) return false;
        loci = n;
    }
    return true;
}

std::vector<double> cumulative(const TPopHaploDB& db) {
    std::vector<double> cum(static_cast<size_t>(db.num_haplotypes()) + 1, 0.0);
    for (int j = 0; j < db.num_haplotypes(); ++j) cum[j + 1] = cum[j] + db.at(j)->freq;
    return cum;
}

}  // namespace

TPhenDB::TPhenDB() : TPhenDB(9, 100) {}

TPhenDB::TPhenDB(int upper, int step)
    : phenotypes(upper, step),
      cursor(nullptr),
      ln_likelihood(0),
      inbreeding_coeff(0),
      if_coeff(0),
      num_ambiguous(0),
      num_ambiguous_ok(0) {}

TPhenDB::TPhenDB(const TPhenDB& src) : TPhenDB() { *this = src; }

// Builds n individuals by drawing two haplotypes independently for each, so the gametes are paired
// at random. Individuals are named by their index from 0 and have count 1. An n of zero or less
// leaves the database empty.
TPhenDB::TPhenDB(const int& n, const TPopHaploDB& hdb) : TPhenDB(10, 10) {
    int index = 0, failures = 0;
    try {
        while (index < n) {
            const TPopHaplotype* h1 = hdb.select_haplotype(running_uniform());
            const TPopHaplotype* h2 = hdb.select_haplotype(running_uniform());
            if (h1 && h2) {
                TPhenotype drawn(h1, h2, index);
                add_copy(drawn);
                ++index;
            } else {
                E.error(ERROR, "TPhenDB::create_random_list()", kMsgAlleleNotFoundSpecified);
                // Failures are counted over the whole run, not in a row. A failed draw is tried
                // again for the same index, and the 101st failure ends the loop with fewer than n
                // phenotypes, so an unusable database cannot keep it running for ever.
                if (++failures > 100) break;
            }
        }
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, "TPhenDB::create_random_list()", kMsgNotEnoughMemory);
    }
}

TPhenDB::~TPhenDB() { delete_all(); }

void TPhenDB::delete_all() { phenotypes.Flush(); }

// An index out of range gives null, which num_loci relies on for an empty database. The loops here
// read phenotypes.data directly because their index is already bounded by count.
TPhenotype* TPhenDB::at(int i) const {
    if (i < 0 || i >= phenotypes.count) return nullptr;
    return phenotypes.data[i];
}

// The list holds pointers to phenotypes made with new and owned by this database;
// check_pheno_redundancy deletes merged ones itself. A phenotype on the stack must therefore go in
// through this copy, never by its address.
void TPhenDB::add_copy(const TPhenotype& p) {
    TPhenotype* c = new TPhenotype(p);
    add_growing(phenotypes, c);
}

TPhenDB& TPhenDB::operator=(const TPhenDB& src) {
    // Without this test, self-assignment would empty the source before it was copied.
    if (this == &src) return *this;
    delete_all();
    for (int i = 0; i < src.phenotypes.count; ++i)
        if (src.phenotypes.data[i]) add_copy(*src.phenotypes.data[i]);
    ln_likelihood = src.ln_likelihood;
    inbreeding_coeff = src.inbreeding_coeff;
    num_ambiguous = src.num_ambiguous;
    num_ambiguous_ok = src.num_ambiguous_ok;
    return *this;
}

// Sums count times ln(prob), so the probabilities must be current: update_genotypes comes first.
// Counts 2 and 1 with probabilities 0.5 and 0.25 give 2 ln 0.5 + ln 0.25, about -2.77. An empty
// database gives 0.
double TPhenDB::calc_ln_likelihood() {
    double lnl = 0;
    for (int i = 0; i < phenotypes.count; ++i) {
        const TPhenotype* p = phenotypes.data[i];
        // Written as a negation so that NaN is caught along with zero and negative values. One
        // impossible phenotype makes the whole sample impossible, even if its count is 0.
        if (!(p->prob > 0)) {
            ln_likelihood = kImpossibleLnL;
            return ln_likelihood;
        }
        lnl += p->count * std::log(p->prob);
    }
    ln_likelihood = lnl;
    return lnl;
}

// Takes the haplotype frequencies as they stand and renews every phenotype's genotype
// probabilities from them. It has to run before update_hapl_freq, which resets those same
// frequencies.
void TPhenDB::update_genotypes() {
    for (int i = 0; i < phenotypes.count; ++i) phenotypes.data[i]->update_gen_prob();
}

void TPhenDB::update_hapl_freq(TPopHaploDB& hdb) {
    // The phenotypes add to the frequencies, so old values must be reset first. What they add are
    // expected numbers of copies, not proportions, and nothing here divides them by the number of
    // gametes.
    hdb.reset_freq();
    for (int i = 0; i < phenotypes.count; ++i) phenotypes.data[i]->update_hapl_freq_in_genotypes();
}

// Sets each relative frequency to the phenotype's share of all individuals: counts 3 and 1 become
// 0.75 and 0.25. The total needs a pass of its own before any share can be taken.
void TPhenDB::convert_freq_to_real() {
    double total = 0;
    for (int i = 0; i < phenotypes.count; ++i) total += phenotypes.data[i]->count;
    // With no individuals counted there is no frequency to give: 0.
    for (int i = 0; i < phenotypes.count; ++i)
        phenotypes.data[i]->rel_freq = total != 0 ? phenotypes.data[i]->count / total : 0.0;
}

// Multiplies allele frequencies instead of using haplotype frequencies, so no genotypes need to be
// built. The result is only returned; the stored ln_likelihood stays as it was.
double TPhenDB::link_equil_ln_likelihood() {
    double lnl = 0;
    for (int i = 0; i < phenotypes.count; ++i) {
        TPhenotype* p = phenotypes.data[i];
        const double pr = p->link_equil_pheno_prob();
        if (!(pr > 0)) return kImpossibleLnL;
        lnl += std::log(pr) * p->count;
    }
    return lnl;
}

// Each count is truncated before it is added, so two phenotypes with count 1.6 make 2 individuals,
// not 3. The sum is kept in a long long so that adding many int values cannot overflow it.
int TPhenDB::nb_individuals() {
    long long n = 0;
    for (int i = 0; i < phenotypes.count; ++i) n += trunc_to_int(phenotypes.data[i]->count);
    return trunc_to_int(static_cast<double>(n));
}

// Only the first gamete of the first phenotype is looked at, so the answer holds for the sample
// only if all its gametes have the same length.
int TPhenDB::num_loci() const {
    const TPhenotype* p = at(0);
    return (p && p->gamete1) ? p->gamete1->num_alleles() : 0;
}

// Shuffles the alleles at position 0 among all gametes and leaves the other positions alone. This
// breaks any association between the first locus and a second one, while the number of copies of
// each allele stays the same. list[0] holds the number of loci, and a null list counts as 0, which
// ends the call after the error.
void TPhenDB::permute_alleles(const int* list, long& seed) {
    const int k = list ? list[0] : 0;
    if (k != 1 && k != 2) {
        E.error(ERROR, "TPhenDB::permute_alleles()", kMsgInvalidLocusCount);
        if (k < 1) return;
    }
    const int two_n = 2 * phenotypes.count;
    // The slots the alleles come from, so that they go back to the same
    // gametes.
    std::vector<TAllele**> slots;
    slots.reserve(static_cast<size_t>(two_n));
    for (int t = 0; t < phenotypes.count; ++t) {
        TPhenotype* p = phenotypes.data[t];
        if (p->gamete1 && p->gamete1->num_alleles() > 0)
            slots.push_back(&p->gamete1->alleles.data[0]);
        if (p->gamete2 && p->gamete2->num_alleles() > 0)
            slots.push_back(&p->gamete2->alleles.data[0]);
    }
    const int m = static_cast<int>(slots.size());
    if (m != two_n) E.error(WARNING, "TPhenDB::permute_alleles", kMsgInvalidLocusCount);

    std::vector<TAllele*> entries(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) entries[i] = *slots[i];
    // An in-place shuffle: position i is exchanged with one drawn from i to m - 1. With m = 4, i =
    // 1 and u = 0.5, j is 1 + int(1.5) = 2. Drawing from the whole range at every step would not
    // make all orders equally likely.
    for (int i = 0; i < m; ++i) {
        const double u = ran3_seeded(seed);
        const int j = i + static_cast<int>(u * (m - i));
        // A draw of exactly 1 would give j = m, one past the end. Since entries is a working copy,
        // returning here leaves every gamete as it was.
        if (j >= m) {
            E.error(ERROR, "TPhenDB::permute_alleles()", kMsgAlleleIndexTooLarge);
            return;
        }
        std::swap(entries[i], entries[j]);
    }
    for (int i = 0; i < m; ++i) *slots[i] = entries[i];
    // Every gathered allele is written back: the count falls short of 2N
    // only where gametes had no allele to gather.
    if (m != two_n) E.error(ERROR, "TPhenDB::permute_alleles()", kMsgAllelesChangedByPermutation);
}

// The log of the multinomial coefficient N! / (n1! n2! ...). Counts 2, 1 and 1 give ln(4! / 2!) =
// ln 12. As in nb_individuals, each count is truncated before it enters the total, so that N
// agrees with the sum of the terms.
double TPhenDB::calc_ln_multinom() {
    long long total = 0;
    double s = 0;
    for (int i = 0; i < phenotypes.count; ++i) {
        const int n = trunc_to_int(phenotypes.data[i]->count);
        total += n;
        s += factln(n);
    }
    return factln(trunc_to_int(static_cast<double>(total))) - s;
}

// Likelihood-ratio statistic for Hardy-Weinberg proportions at one locus: twice the log-likelihood
// of the observed genotype proportions less that expected from the allele frequencies. Equal
// genotypes must already be merged into one entry, because t takes x ln x of each entry's count.
// Failures return -1000 with df left at 0.
double TPhenDB::hw_chi_stat(TAlleleDB* adb, int locus, char missing, int& df) {
    df = 0;
    // All phenotypes are checked before any is counted, because the counting loop dereferences
    // both gametes without testing them.
    for (int i = 0; i < phenotypes.count; ++i) {
        const TPhenotype* p = phenotypes.data[i];
        if (!p->gamete1 || !p->gamete2 || p->gamete1->num_alleles() != 1 ||
            p->gamete2->num_alleles() != 1) {
            E.error(ERROR, "TPhenDB::hw_chi_stat()", kMsgInvalidLocusCount);
            return -1000;
        }
    }
    const TLocus* loc = adb ? adb->locus(locus) : nullptr;
    if (!loc) {
        E.error(ERROR, "TPhenDB::hw_chi_stat()", kMsgAlleleIndexTooLarge);
        return -1000;
    }

    std::vector<double> allele_counts;
    try {
        allele_counts.assign(static_cast<size_t>(loc->num_alleles()), 0.0);
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, "TPhenDB::hw_chi_stat(AllDB, sel_loci,   miss_data)", kMsgNotEnoughMemory);
        return -1000;
    }

    double n = 0, het = 0, t = 0;
    for (int i = 0; i < phenotypes.count; ++i) {
        const TPhenotype* p = phenotypes.data[i];
        const TAllele* a1 = p->gamete1->allele(0);
        const TAllele* a2 = p->gamete2->allele(0);
        if (!a1 || !a2) continue;
        // The missing-data mark is looked for in the first character of the allele name. One
        // missing allele drops the whole individual, so n, het and the allele counts stay based on
        // the same people.
        if (a1->name.str[0] == missing || a2->name.str[0] == missing) continue;
        n += p->count;
        if (!(*p->gamete1 == *p->gamete2)) het += p->count;
        t += x_ln_x(p->count);
        // Both alleles are counted even when they are the same, so a homozygote adds twice to one
        // position and the allele counts add up to 2n when every name is found in the locus.
        for (const TAllele* a : {a1, a2}) {
            const int pos = loc->find_allele_pos_by_name(a->name);
            if (pos >= 0 && pos < static_cast<int>(allele_counts.size()))
                allele_counts[pos] += p->count;
        }
    }

    int k = 0;
    double s = 0;
    for (double c : allele_counts)
        if (c > 0) {
            ++k;
            s += x_ln_x(c);
        }
    // With a single allele only one genotype is possible and there is nothing to test; the
    // statistic and df are both 0.
    if (k < 2) return 0;
    // k(k + 1)/2 genotypes less 1, less the k - 1 free allele frequencies, leaves k(k - 1)/2: 3
    // for three alleles.
    df = k * (k - 1) / 2;
    // For 5 individuals of each of two homozygotes, n = 10, het = 0 and both allele counts are 10.
    // The expression comes to 20 ln 2, about 13.86, with df = 1.
    return 2.0 * (t - x_ln_x(n) - het * std::log(2.0) - s + x_ln_x(2 * n));
}

// Degrees of freedom of the table crossing the alleles of the first two loci: 3 and 4 distinct
// alleles give 2 * 3 = 6. Alleles are told apart by address. An empty sample, or a gamete that is
// absent or has fewer than two loci, gives 1; a locus with one allele gives 0.
int TPhenDB::get_num_of_deg_freed() {
    if (phenotypes.count == 0) return 1;
    std::unordered_set<const TAllele*> first, second;
    for (int i = 0; i < phenotypes.count; ++i) {
        const TPhenotype* p = phenotypes.data[i];
        for (const TPopHaplotype* g : {p->gamete1, p->gamete2}) {
            if (!g || g->num_alleles() < 2) return 1;
            first.insert(g->alleles.data[0]);
            second.insert(g->alleles.data[1]);
        }
    }
    return (static_cast<int>(first.size()) - 1) * (static_cast<int>(second.size()) - 1);
}

void TPhenDB::explode_base() {
    const int start = phenotypes.count;
    // Counts come from the data: the copies are counted, and refused when
    // they cannot fit, before any is made.
    double needed = start;
    for (int i = 0; i < start; ++i) {
        // The small addition keeps a count stored as 2.99999 from being cut to 2. The second loop
        // has to use the same expression, or the check on size would not match the copies made.
        const int d = trunc_to_int(phenotypes.data[i]->count + 0.0001);
        if (d > 1) needed += d - 1.0;
    }
    if (needed > kMaxExplodedEntries) {
        E.error(ERROR, "TPhenDB::explode_base()", kMsgNotEnoughMemory);
        return;
    }
    long long total = 0;
    for (int i = 0; i < start; ++i) {
        TPhenotype* p = phenotypes.data[i];
        const int d = trunc_to_int(p->count + 0.0001);
        // The relative frequency is shared out before copying, so the copies inherit the divided
        // value and the sum is unchanged: 0.3 with count 3 becomes three entries of 0.1.
        if (d >= 2) p->rel_freq /= d;
        p->count = 1;
        // Copies go to the end of the list, beyond start, so they are not expanded in turn. p
        // points at the phenotype itself and stays valid if the list's storage moves while
        // growing.
        for (int k = 1; k < d; ++k) add_copy(*p);
        total += d;
    }
    // An entry whose count truncates to 0 stays in the list but adds nothing to total, so it shows
    // up here as a difference.
    if (phenotypes.count != total)
        E.error(ERROR, "TPhenDB::explode_base()", kMsgPhenotypesChangedByExpansion);
}

void TPhenDB::resample(const int& n, TPopHaploDB& db1, TPopHaploDB& db2, long& seed,
                       TAlleleDB* adb) {
    // Emptied before the frequency check, so a refused call leaves no phenotypes rather than those
    // of the previous sample.
    delete_all();
    if (!sums_to_one(db1) || !sums_to_one(db2)) {
        *_AOS_ << "     TPhenDB::resample:  summ of freqs is not 1" << std::endl;
        return;
    }
    // The running sums and the recessive alleles are the same for all individuals, so they are
    // worked out once. Each locus is drawn from its own database, which makes the two loci
    // independent in the new sample.
    std::vector<double> cum1 = cumulative(db1);
    std::vector<double> cum2 = cumulative(db2);
    TAllele* rec1 = recessive_allele(db1, adb);
    TAllele* rec2 = recessive_allele(db2, adb);
    const int n1 = db1.num_haplotypes(), n2 = db2.num_haplotypes();
    for (int i = 0; i < n; ++i) {
        TPhenotype* p = new TPhenotype();
        p->name = "UNKNOWN";
        add_growing(phenotypes, p);
        // The phenotype is already in the list and is filled in through p. Numbers go up by two
        // because each individual has two gametes: individual 3 gets 6 and 7.
        p->build_resam_pheno(n, 2 * i, cum1.data(), n1, cum2.data(), n2, db1, db2, seed, adb, rec1,
                             rec2);
    }
}

TPhenDB& TPhenDB::create_temp_PhenDB(const int* list, const TPhenDB& src) {
    // delete_all below would destroy a source that is this same object, so the work is done from a
    // copy. The nested call sees a different address and goes no deeper.
    if (this == &src) {
        const TPhenDB copy(src);
        return create_temp_PhenDB(list, copy);
    }
    delete_all();
    try {
        for (int i = 0; i < src.phenotypes.count; ++i) {
            // A new scratch for each phenotype keeps anything from the previous one out of it.
            // add_copy makes the lasting object, so scratch can be destroyed at the end of the
            // pass.
            TPhenotype scratch;
            scratch.copy_restricted_pheno(list, *src.phenotypes.data[i]);
            add_copy(scratch);
        }
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, "TPhenDB::create_temp_PhenDB()", kMsgNotEnoughMemory);
    }
    // Carried over from the source, not computed for the chosen loci; calc_ln_likelihood replaces
    // it once probabilities have been renewed.
    ln_likelihood = src.ln_likelihood;
    return *this;
}

// Works like create_temp_PhenDB but chooses loci by a mask of mask_len entries. The phenotypes
// differ in one point: their num_het starts at 0 instead of the source's value.
TPhenDB& TPhenDB::build_sub_PhenDB(const int* mask, const TPhenDB& src, int mask_len) {
    if (this == &src) {
        const TPhenDB copy(src);
        return build_sub_PhenDB(mask, copy, mask_len);
    }
    delete_all();
    try {
        for (int i = 0; i < src.phenotypes.count; ++i) {
            TPhenotype scratch;
            scratch.build_sub_phenotype(mask, *src.phenotypes.data[i], mask_len);
            add_copy(scratch);
        }
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, "TPhenDB::build_sub_PhenDB()", kMsgNotEnoughMemory);
    }
    ln_likelihood = src.ln_likelihood;
    return *this;
}

// Estimates the memory build_all_genotypes would need without building anything. Both pass false
// for working_locus, so the plans agree. A phenotype that would be refused, or has a gamete
// missing, enters with no configurations.
double TPhenDB::enumeration_bytes(TAlleleDB* adb, const int& recessive) const {
    double bytes = 0;
    for (int i = 0; i < phenotypes.count; ++i) {
        const TPhenotype* p = phenotypes.data[i];
        if (!p || !p->gamete1 || !p->gamete2) continue;
        const int L = std::min(p->gamete1->num_alleles(), p->gamete2->num_alleles());
        bytes +=
            TPhenotype::enumeration_bytes(p->genotype_configurations(adb, recessive, false), L);
    }
    return bytes;
}

int TPhenDB::build_all_genotypes(TPopHaploDB& hdb, TAlleleDB* adb, const int& recessive) {
    // One index of the database for all phenotypes: walking the growing
    // database for every insertion would be quadratic in the sample size.
    THaploIndex index;
    try {
        // The index must describe every entry present before the first phenotype is built, and
        // nothing else may insert into hdb while it is in use, or lookups would miss entries. The
        // return value is 1 on every path; failures are reported only through E.
        hdb.index_entries(index);
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, "TPhenDB::build_all_genotypes()", kMsgNotEnoughMemory);
        return 1;
    }
    for (int i = 0; i < phenotypes.count; ++i)
        phenotypes.data[i]->build_genotypes(hdb, adb, recessive, false, &index);
    return 1;
}

void TPhenDB::check_pheno_redundancy() {
    const int n = phenotypes.count;
    // Flags left from an earlier call or copied by operator= would otherwise make the last loop
    // delete phenotypes that were never folded.
    for (int i = 0; i < n; ++i) phenotypes.data[i]->merged = 0;
    if (uniform_phenotypes(phenotypes)) {
        // Each phenotype is folded into the first one equal to it, in the
        // order of the pairwise walk, with one lookup instead of a pass over
        // all earlier phenotypes.
        std::unordered_map<const TPhenotype*, TPhenotype*, PhenoHash, PhenoEqual> first;
        try {
            first.reserve(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) {
                TPhenotype* q = phenotypes.data[i];
                const auto it = first.find(q);
                if (it == first.end()) {
                    // The map is keyed by the phenotype itself. Changing count and rel_freq later
                    // is harmless, because the hash and the equality look only at alleles here.
                    first.emplace(q, q);
                    continue;
                }
                TPhenotype* p = it->second;
                p->count += q->count;
                p->rel_freq += q->rel_freq;
                q->merged = 1;
            }
        } catch (const std::bad_alloc&) {
            E.error(MEMORY, "TPhenDB::check_pheno_redundancy()", kMsgNotEnoughMemory);
            return;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            TPhenotype* p = phenotypes.data[i];
            // A merged phenotype has already given its count to an earlier one; letting it collect
            // others would lose their counts when it is deleted.
            if (p->merged) continue;
            for (int j = i + 1; j < n; ++j) {
                TPhenotype* q = phenotypes.data[j];
                if (q->merged || !(*p == *q)) continue;
                p->count += q->count;
                p->rel_freq += q->rel_freq;
                q->merged = 1;
            }
        }
    }
    // Dropping the merged ones in place leaves the same phenotypes, in the
    // same order, as copying the kept ones out and back.
    int w = 0;
    // w never passes i, so a kept pointer is written only to a slot that has already been read.
    // With the second of three merged, the third moves to slot 1 and w ends at 2.
    for (int i = 0; i < n; ++i) {
        TPhenotype* p = phenotypes.data[i];
        if (p->merged) {
            delete p;
        } else {
            phenotypes.data[w++] = p;
        }
    }
    // The slots past w still hold pointers that were moved forward or deleted, so they are cleared
    // before count shrinks.
    for (int i = w; i < n; ++i) phenotypes.data[i] = nullptr;
    phenotypes.count = w;
}

void TPhenDB::printGenotypeFrequencies(std::ostream& os, const double& threshold) {
    os << "\n\n-------------------------------------------"
       << "\nMaximum-likelihood frequencies of genotypes"
       << "\n-------------------------------------------\n\n"
       << "(Haplotypes that are not listed above have a negative id)\n\n";
    // Printing is not read-only: each phenotype recomputes its probabilities and sorts its
    // genotypes. Anything that depends on their original order, such as
    // percent_correct_gametic_phase, has to run before this.
    for (int k = 0; k < phenotypes.count; ++k)
        phenotypes.data[k]->printGenotypeFreqs(os, k, threshold);
}

// Compares the most probable genotype of each phenotype with the gametes given in the data, and
// returns the share of individuals for which they agree. It makes sense only when the phase of the
// data is known and the genotype probabilities are current.
double TPhenDB::percent_correct_gametic_phase(std::ostream& os) {
    num_ambiguous = 0;
    num_ambiguous_ok = 0;
    double right = 0, total = 0;
    for (int t = 0; t < phenotypes.count; ++t) {
        const TPhenotype* p = phenotypes.data[t];
        const int b = t + 1;
        double s = 0;
        const TGenotype* best = nullptr;
        for (int i = 0; i < p->genotypes.count; ++i) {
            const TGenotype* g = p->genotypes.data[i];
            s += g->prob;
            // The strict comparison keeps the earliest genotype on a tie.
            if (!best || g->prob > best->prob) best = g;
        }
        // The first genotype stands for the phase of the data because build_genotypes starts with
        // the combination that exchanges nothing. This holds only while the list keeps its
        // building order.
        const TGenotype* first = p->genotypes.count > 0 ? p->genotypes.data[0] : nullptr;
        if (os.good()) {
            os << std::fixed;
            os << "Phenotype : " << b << " (freq: " << p->count << ")\n";
            if (first && best) {
                os << "\tCorrect genotype      : \t" << std::setprecision(5)
                   << (s != 0 ? first->prob / s : 0.0) << "\t[";
                if (p->gamete1) os << *p->gamete1;
                os << "] & [";
                if (p->gamete2) os << *p->gamete2;
                os << "]"
                   << "\n\tMost likely genotype  : \t" << (s != 0 ? best->prob / s : 0.0) << "\t[";
                if (best->hapl1) os << *best->hapl1;
                os << "] & [";
                if (best->hapl2) os << *best->hapl2;
                os << "]\t";
            } else {
                os << "\tGenotypes are undefined for this phenotype\t";
            }
        }
        const int c = trunc_to_int(p->count);
        // With fewer than two heterozygous loci, exchanging alleles gives back the same pair, so
        // the phase can be in doubt only from two upwards.
        if (p->num_het >= 2) num_ambiguous += c;
        bool ok = false;
        if (best && best->hapl1 && best->hapl2 && p->gamete1 && p->gamete2) {
            // The two haplotypes of an individual have no order, so both assignments to the
            // gametes count as a match.
            ok = (*best->hapl1 == *p->gamete1 && *best->hapl2 == *p->gamete2) ||
                 (*best->hapl1 == *p->gamete2 && *best->hapl2 == *p->gamete1);
        }
        if (ok) {
            right += c;
            if (p->num_het >= 2) num_ambiguous_ok += c;
            if (os.good()) os << "Phase OK\n";
        } else {
            if (os.good()) os << "Bad phase\n";
        }
        total += c;
    }
    // No individual: no fraction to give.
    return total != 0 ? right / total : 0.0;
}

// One minus half the summed absolute differences between the haplotype frequencies in the data and
// those in hdb. Equal distributions give 1 and those with nothing in common 0. If the data hold A
// and B at 0.5 each and hdb has A and C at 0.5 each, d = 0 + 0.5 + 0.5 = 1 and the result is 0.5.
double TPhenDB::compute_IF_coeff(TPopHaploDB* hdb) {
    // Lookups go through indexes: walking the lists would be quadratic in
    // the number of gametes.
    TPopHaploDB read;
    THaploIndex in_read, in_hdb;
    for (int t = 0; t < phenotypes.count; ++t) {
        const TPhenotype* p = phenotypes.data[t];
        // Each phenotype adds its two gametes once, whatever its count, which matches the divisor
        // of twice the number of entries below.
        if (p->gamete1) read.insert_indexed(*p->gamete1, 1.0, in_read);
        if (p->gamete2) read.insert_indexed(*p->gamete2, 1.0, in_read);
    }
    const double two_n = 2.0 * phenotypes.count;
    for (int i = 0; i < read.num_haplotypes(); ++i) read.at(i)->freq /= two_n;
    // Without hdb its index stays empty, so every haplotype read counts as unmatched with its full
    // frequency.
    if (hdb) hdb->index_entries(in_hdb);

    double d = 0;
    int matched = 0;
    for (int i = 0; i < read.num_haplotypes(); ++i) {
        const TPopHaplotype* e = read.at(i);
        const auto it = in_hdb.find(e);
        if (it != in_hdb.end()) {
            TPopHaplotype* f = it->second;
            ++matched;
            d += std::fabs(e->freq - f->freq);
            f->mark = 1;
        } else {
            d += e->freq;
        }
    }
    // If every entry of hdb was matched, none is left over. Otherwise the unmarked ones, absent
    // from the data, add their whole frequency; marked ones already took part above and must not
    // count twice.
    if (hdb && matched != hdb->num_haplotypes()) {
        for (int i = 0; i < hdb->num_haplotypes(); ++i) {
            TPopHaplotype* f = hdb->at(i);
            if (f->mark) continue;
            const auto it = in_read.find(f);
            if (it != in_read.end()) {
                d += std::fabs(it->second->freq - f->freq);
                f->mark = 1;
            } else {
                d += f->freq;
            }
        }
    }
    if_coeff = 1 - d / 2;
    return if_coeff;
}

void TPhenDB::print_all_genotypes(std::ostream& os) {
    os << "\n\nList of detailed genotypes"
       << "\n==========================\n\n";
    for (int i = 0; i < phenotypes.count; ++i) phenotypes.data[i]->print_detailed_genotypes(os);
}

std::ostream& operator<<(std::ostream& os, const TPhenDB& db) {
    for (int i = 0; i < db.phenotypes.count; ++i) {
        os << *db.phenotypes.data[i] << "\n";
        os.flush();
    }
    return os;
}
