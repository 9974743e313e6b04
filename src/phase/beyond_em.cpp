// Maximum-likelihood haplotype frequencies of diploid genotypes of unknown
// phase by the EM algorithm, from several random starts, with an optional
// inbreeding coefficient and an optional restriction of the candidates to
// extensions of an earlier estimate.
#include "phase/beyond_em.h"
#include "phase/em_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "model/alldb.h"
#include "model/model_shared.h"
#include "model/pheno.h"
#include "phase/phase_state.h"
#include "population/popbase.h"

namespace {

constexpr const char* kEMContext = "Population::calc_ML_hapl_freq_hill95_LD()";

typedef std::pair<const TPopHaplotype*, const TPopHaplotype*> PairKey;
// Orders the two pointers so that (a, b) and (b, a) give the same key, since a genotype has no
// first haplotype. std::less is used because a plain < on unrelated pointers has no guaranteed
// order.
PairKey pair_key(const TPopHaplotype* a, const TPopHaplotype* b) {
    return std::less<const TPopHaplotype*>()(a, b) ? PairKey(a, b) : PairKey(b, a);
}

// The ERROR that stops an estimation, with what it concerns in the context.
void refuse(int message, const std::string& what) {
    const std::string ctx = std::string(kEMContext) + ": " + what;
    E.error(ERROR, my_string(ctx.c_str()), message);
}

double genotype_prob(const TGenotype& g, bool model, double f) {
    const double pa = g.hapl1->freq;
    if (g.hapl1 == g.hapl2) return model ? f * pa + (1 - f) * pa * pa : pa * pa;
    const double two = 2.0 * pa * g.hapl2->freq;
    return model ? two * (1 - f) : two;
}

// The configurations of the restricted genotype build, in the same order,
// held as two allele arrays that each step changes only where the counter's
// digits change, with the keys of their restrictions to the mask updated
// alongside: nothing is copied, built or allocated per configuration.
struct ExchangeEnumeration {
    const TPhenotype& p;
    const int* mask;
    int mask_len;
    TAlleleDB* adb;
    const THaploKeyIndex& keys;
    double threshold;

    // What build_sub_haplotype keeps.
    bool kept(const TAllele* a) const {
        // A null mask keeps nothing, and a locus outside the mask counts as dropped, so the mask
        // is never read beyond mask_len.
        return a && mask && a->locus >= 0 && a->locus < mask_len && mask[a->locus] != 0;
    }

    // One digit of the counter: its position and the alleles of the two
    // haplotypes there with the digit 0 and 1.
    struct Digit {
        int pos;
        TAllele* off1;
        TAllele* off2;
        TAllele* on1;
        TAllele* on2;
        int sub1, sub2;              // position in the restrictions, -1 when dropped
        std::uint64_t flip1, flip2;  // key change when the digit changes
    };

    // Runs accept(h1, h2) for every configuration whose restrictions are
    // entries above the threshold, and leaves the alleles' work_locus as the
    // last restriction would. False, with nothing done, when a digit would
    // change which positions the restriction keeps.
    template <class Accept>
    bool run(const std::vector<int>& het, bool phase_mode, int digits_used, int K,
             Accept& accept) const {
        const TPopHaplotype& g1 = *p.gamete1;
        const TPopHaplotype& g2 = *p.gamete2;
        const int n1 = g1.alleles.count, n2 = g2.alleles.count;
        std::vector<Digit> digits(static_cast<size_t>(digits_used));
        for (int k = 0; k < digits_used; ++k) {
            Digit& d = digits[static_cast<size_t>(k)];
            // In phase mode digit k moves heterozygous locus k + 1; het[0] has no digit, because
            // swapping every locus at once would only exchange the two haplotypes. Otherwise each
            // locus has its own digit.
            d.pos = phase_mode ? het[static_cast<size_t>(k) + 1] : k;
            d.off1 = g1.alleles.data[d.pos];
            d.off2 = g2.alleles.data[d.pos];
            d.on1 = d.off2;
            d.on2 = d.off1;
            // This condition must stay the same as the one in the plain loop of
            // build_compatible_genotypes. The digit normally swaps the two alleles; only an
            // apparent homozygote for an allele other than the locus's first one keeps it on
            // haplotype 1 and puts the first allele on haplotype 2.
            if (!phase_mode) {
                const TLocus* loc = (d.off1 && adb) ? adb->locus(d.off1->locus) : nullptr;
                TAllele* first = loc ? loc->allele(0) : nullptr;
                if (!(d.off1 != d.off2 || d.off1 == first || !first)) {
                    d.on1 = d.off1;
                    d.on2 = first;
                }
            }
            // All four alleles a digit can place must be kept or dropped alike. The places in s1
            // and s2 are fixed once below, and an allele that came or went with a digit would
            // shift every later one. The test precedes any output, so the caller can still run the
            // plain loop.
            const bool k1 = kept(d.off1);
            if (kept(d.off2) != k1 || kept(d.on1) != k1 || kept(d.on2) != k1) return false;
        }
        std::vector<TAllele*> a1(g1.alleles.data, g1.alleles.data + n1);
        std::vector<TAllele*> a2(g2.alleles.data, g2.alleles.data + n2);
        std::vector<int> sp1(static_cast<size_t>(n1), -1), sp2(static_cast<size_t>(n2), -1);
        std::vector<TAllele*> s1, s2;
        s1.reserve(static_cast<size_t>(n1));
        s2.reserve(static_cast<size_t>(n2));
        for (int j = 0; j < n1; ++j)
            if (kept(a1[static_cast<size_t>(j)])) {
                sp1[static_cast<size_t>(j)] = static_cast<int>(s1.size());
                s1.push_back(a1[static_cast<size_t>(j)]);
            }
        for (int j = 0; j < n2; ++j)
            if (kept(a2[static_cast<size_t>(j)])) {
                sp2[static_cast<size_t>(j)] = static_cast<int>(s2.size());
                s2.push_back(a2[static_cast<size_t>(j)]);
            }
        // XOR undoes itself, so one flip value serves both directions: applied when the digit
        // turns on, it replaces the term of the off allele by that of the on allele, and applied
        // again it restores it. A dropped position has no term, hence 0.
        for (Digit& d : digits) {
            d.sub1 = sp1[static_cast<size_t>(d.pos)];
            d.sub2 = sp2[static_cast<size_t>(d.pos)];
            d.flip1 = d.sub1 < 0 ? 0
                                 : THaploKeyIndex::position_term(d.sub1, d.off1) ^
                                       THaploKeyIndex::position_term(d.sub1, d.on1);
            d.flip2 = d.sub2 < 0 ? 0
                                 : THaploKeyIndex::position_term(d.sub2, d.off2) ^
                                       THaploKeyIndex::position_term(d.sub2, d.on2);
        }
        const int ns1 = static_cast<int>(s1.size()), ns2 = static_cast<int>(s2.size());
        // From here on key1 and key2 are only updated, never recomputed, so they must remain what
        // key_of would return for s1 and s2. That rests on key_of combining its position terms by
        // XOR.
        std::uint64_t key1 = THaploKeyIndex::key_of(s1.data(), ns1);
        std::uint64_t key2 = THaploKeyIndex::key_of(s2.data(), ns2);

        // What the inserted copies take besides their alleles.
        TPopHaplotype h1(*p.gamete1), h2(*p.gamete2);
        h1.name = "UNKNOWN";
        h2.name = "UNKNOWN";
        h1.fixed = h2.fixed = 0;

        // The counter's used digits read c modulo 2^digits_used.
        const std::uint32_t span = (std::uint32_t(1) << digits_used) - 1;
        for (int c = 0; c < K; ++c) {
            // The second lookup is made only when the first restriction passes. The allele arrays
            // are copied into h1 and h2 after both pass, so a rejected configuration costs lookups
            // alone.
            const TPopHaplotype* f1 = keys.find(key1, s1.data(), ns1);
            if (f1 && f1->freq > threshold) {
                const TPopHaplotype* f2 = keys.find(key2, s2.data(), ns2);
                if (f2 && f2->freq > threshold) {
                    std::copy(a1.begin(), a1.end(), h1.alleles.data);
                    std::copy(a2.begin(), a2.end(), h2.alleles.data);
                    accept(h1, h2);
                }
            }
            // No step follows the last configuration: a1 and a2 must still hold it when the
            // work_locus values are written after the loop.
            if (c + 1 == K) break;
            const std::uint32_t next = static_cast<std::uint32_t>(c) + 1;
            // Only digits that differ between c and c + 1 are touched. From c = 1 to 2, 01 ^ 10 =
            // 11, so digit 0 goes off and digit 1 on; from 2 to 3 only digit 0 moves.
            std::uint32_t changed = (static_cast<std::uint32_t>(c) ^ next) & span;
            for (int b = 0; changed != 0; ++b, changed >>= 1) {
                if (!(changed & 1)) continue;
                const Digit& d = digits[static_cast<size_t>(b)];
                const bool on = (next >> b) & 1;
                TAllele* x1 = on ? d.on1 : d.off1;
                TAllele* x2 = on ? d.on2 : d.off2;
                a1[static_cast<size_t>(d.pos)] = x1;
                a2[static_cast<size_t>(d.pos)] = x2;
                // The restriction's allele and its key change together; updating one without the
                // other would make the next find look for a haplotype that s1 does not hold.
                if (d.sub1 >= 0) {
                    s1[static_cast<size_t>(d.sub1)] = x1;
                    key1 ^= d.flip1;
                }
                if (d.sub2 >= 0) {
                    s2[static_cast<size_t>(d.sub2)] = x2;
                    key2 ^= d.flip2;
                }
            }
        }
        for (int j = 0; j < n1; ++j)
            if (sp1[static_cast<size_t>(j)] >= 0) a1[static_cast<size_t>(j)]->work_locus = j;
        for (int j = 0; j < n2; ++j)
            if (sp2[static_cast<size_t>(j)] >= 0) a2[static_cast<size_t>(j)]->work_locus = j;
        return true;
    }
};

}  // namespace

void TPhenotype::build_compatible_genotypes(TPopHaploDB& restrict_db, int* mask, TPopHaploDB& out,
                                            TAlleleDB* adb, int const& recessive,
                                            double const& threshold) {
    build_compatible_genotypes(restrict_db, mask, out, adb, recessive, threshold, nullptr, nullptr);
}

// Adds to this phenotype the genotypes whose two haplotypes, cut down to the masked loci, both
// occur in restrict_db with a frequency above the threshold. It tries the stepwise enumeration
// first when keys are given and otherwise rebuilds each configuration from the gametes; both
// routes hand their finds to the same accept.
void TPhenotype::build_compatible_genotypes(TPopHaploDB& restrict_db, int* mask, TPopHaploDB& out,
                                            TAlleleDB* adb, int const& recessive,
                                            double const& threshold,
                                            const THaploKeyIndex* restrict_keys,
                                            THaploIndex* out_index) {
    if (!gamete1 || !gamete2) {
        num_het = 0;
        return;
    }
    const int L = std::min(gamete1->num_alleles(), gamete2->num_alleles());
    std::vector<int> het;
    try {
        for (int i = 0; i < L; ++i)
            if (gamete1->alleles.data[i] != gamete2->alleles.data[i]) het.push_back(i);
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, "TPhenotype::build_genotypes()", kMsgNotEnoughMemory);
        return;
    }
    const int H = static_cast<int>(het.size());
    num_het = H;
    // With recessive alleles even a phenotype without a heterozygous locus stays 0, since an
    // apparent homozygote may hide the first allele. The EM steps read 1 as a promise that a
    // single genotype of two equal haplotypes is enough.
    homozygous = H > 0 ? 0 : (recessive ? 0 : 1);

    // Hidden alleles matter only at loci that look homozygous, so a phenotype heterozygous at
    // every locus needs phases alone, even with recessive set.
    const bool phase_mode = recessive == 0 || H == L;
    const int digits_used = phase_mode ? std::max(H - 1, 0) : L;
    double combos;
    // Three heterozygous loci give 2^2 = 4 phases, while three loci with possible hidden alleles
    // give 2^3 = 8 configurations. In phase mode a positive num_genotypes takes the place of the
    // computed count, so it has to be read before it is reset below.
    if (!phase_mode)
        combos = std::ldexp(1.0, L);
    else if (num_genotypes > 0)
        combos = num_genotypes;
    else
        combos = H >= 2 ? std::ldexp(1.0, H - 1) : 1.0;
    // The count must fit an int and what the enumeration may build must fit
    // the phenotype's memory budget; otherwise nothing is built.
    if (digits_used > 30 || enumeration_bytes(combos, L) > kMaxCombinationBytes) {
        E.error(ERROR, "TPhenotype::build_genotypes()", kMsgTooManyHetLoci);
        return;
    }
    const int K = static_cast<int>(combos);
    num_genotypes = 0;
    const int mask_len = adb ? adb->num_loci() : 0;

    try {
        // Starts from the genotypes already present, so that neither they nor a pair reached by
        // two configurations is added twice.
        std::set<PairKey> seen;
        for (int i = 0; i < genotypes.count; ++i)
            if (genotypes.data[i])
                seen.insert(pair_key(genotypes.data[i]->hapl1, genotypes.data[i]->hapl2));
        // Haplotype 2 goes in before haplotype 1, which sets the order of new entries in out. The
        // duplicate test compares the returned pointers and so relies on equal haplotypes sharing
        // one entry. The haplotypes are inserted even when the pair itself turns out to be known.
        auto accept = [&](const TPopHaplotype& h1, const TPopHaplotype& h2) {
            TPopHaplotype* p2 =
                out_index ? out.insert_indexed(h2, 1.0, *out_index) : out.insert(h2, 1.0);
            TPopHaplotype* p1 =
                out_index ? out.insert_indexed(h1, 1.0, *out_index) : out.insert(h1, 1.0);
            if (seen.insert(pair_key(p1, p2)).second) {
                add_growing(genotypes, new TGenotype(p1, p2));
                ++num_genotypes;
            }
        };
        if (restrict_keys) {
            ExchangeEnumeration e{*this, mask, mask_len, adb, *restrict_keys, threshold};
            // A false return means accept has not been called, so the loop below starts from an
            // untouched state.
            if (e.run(het, phase_mode, digits_used, K, accept)) return;
        }
        auto lookup = [&](const TPopHaplotype& s) -> const TPopHaplotype* {
            if (!restrict_keys) return restrict_db.find(s);
            return restrict_keys->find(THaploKeyIndex::key_of(s.alleles.data, s.alleles.count),
                                       s.alleles.data, s.alleles.count);
        };
        std::vector<int> digits(static_cast<size_t>(L) + 6, 0);
        TPopHaplotype h1, h2, s1, s2;
        for (int c = 0; c < K; ++c) {
            h1 = *gamete1;
            h2 = *gamete2;
            h1.name = "UNKNOWN";
            h2.name = "UNKNOWN";
            h1.fixed = h2.fixed = 0;
            // Digit k - 1 belongs to heterozygous locus k. With H = 3 the digits 1, 0 swap the
            // alleles at het[1] and leave het[0] and het[2] as they are.
            if (phase_mode) {
                // The first heterozygous locus keeps the phase of the data.
                for (int k = 1; k < H; ++k)
                    if (digits[k - 1] == 1)
                        std::swap(h1.alleles.data[het[k]], h2.alleles.data[het[k]]);
            } else {
                for (int i = 0; i < L; ++i) {
                    if (digits[i] != 1) continue;
                    TAllele*& a1 = h1.alleles.data[i];
                    TAllele*& a2 = h2.alleles.data[i];
                    const TLocus* loc = (a1 && adb) ? adb->locus(a1->locus) : nullptr;
                    TAllele* first = loc ? loc->allele(0) : nullptr;
                    if (a1 != a2 || a1 == first || !first)
                        std::swap(a1, a2);
                    else
                        a2 = first;  // an apparent homozygote may hide the first allele
                }
            }
            s1.build_sub_haplotype(mask, h1, mask_len);
            s2.build_sub_haplotype(mask, h2, mask_len);
            // Both restrictions must be found before either frequency is read, as a missing one
            // comes back null.
            const TPopHaplotype* f1 = lookup(s1);
            const TPopHaplotype* f2 = lookup(s2);
            if (f1 && f2 && f1->freq > threshold && f2->freq > threshold) accept(h1, h2);
            binary_inc(digits.data(), digits_used);
        }
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, "TPhenotype::build_compatible_genotypes()", kMsgNotEnoughMemory);
    }
}

namespace em_steps {

// These are references into phase_record, not copies: a change made through either name is seen
// through the other, and the next estimation picks it up.
bool& use_lookups = phase_record.use_lookups;
double& enumeration_budget = phase_record.enumeration_budget;

// Tests a size in bytes against the budget and, when it is exceeded, tells the log, the console
// and the error list. A size equal to the budget still fits. The limit is shown in units of
// 1048576 bytes.
bool enumeration_fits(double bytes, const char* context) {
    if (!(bytes > enumeration_budget)) return true;
    const double limit_mb = enumeration_budget / 1048576;
    char line[300];
    std::snprintf(line, sizeof line,
                  "\tEM haplotype estimation not run: the genotypes of the sample would take "
                  "more than %g MB; the zipper (EMUseZipper=1) estimates them a window of "
                  "loci at a time\n",
                  limit_mb);
    *_AOS_ << line << std::flush;
    // Past the tab and before the line end: the console's line.
    SumStat.tell_na(std::string(line + 1, std::strlen(line) - 2));
    char what[120];
    std::snprintf(what, sizeof what, "%s: genotypes of the sample over %g MB", context, limit_mb);
    E.error(WARNING, my_string(what), kMsgTooManyHetLoci);
    return false;
}

// Checks the settings, builds the genotypes of every phenotype and counts the sample. Only a
// complete preparation sets run; otherwise the caller must return result as it stands, which is
// -1000 after a cancel and kEMNotRun after a refusal.
Prepared prepare(Population& pop, TPhenDB& db, TPopHaploDB& out, settings& s, int& maxima,
                 TPopHaploDB* restrict_db, int* loci, int compact, int starts, int max_iterations,
                 double epsilon, bool indexed) {
    Prepared r;
    if (s.CancelRun) {
        r.result = -1000;
        return r;
    }
    r.result = Population::kEMNotRun;
    // Written as !(epsilon > 0) so that a NaN is refused along with zero and negative values.
    if (starts < 1 || max_iterations < 1 || !(epsilon > 0)) {
        char what[120];
        if (starts < 1)
            std::snprintf(what, sizeof what, "starts=%d", starts);
        else if (max_iterations < 1)
            std::snprintf(what, sizeof what, "MaximumNumOfIterationsEM=%d", max_iterations);
        else
            std::snprintf(what, sizeof what, "EpsilonValue=%g", epsilon);
        refuse(kMsgInvalidKeywordValue, what);
        return r;
    }
    // Has to come before np is read and genotypes are built, because both depend on the phenotypes
    // the list holds.
    if (s.EMCheckPhenRedundancy) db.check_pheno_redundancy();

    const int np = db.num_phenotypes();
    // An unrestricted build is refused before it starts; what a restricted
    // one keeps is known only as it goes, so it is stopped there.
    if (!restrict_db &&
        !enumeration_fits(db.enumeration_bytes(pop.alleleDB, pop.recessiveAlleles), kEMContext)) {
        out.reset_freq();
        maxima = 0;
        return r;
    }
    {
        // Both indexes live only in this block, so they are gone before out.compact() is called
        // further down. out_index starts from the entries already in out, and insertions made
        // while it is in use go through it.
        THaploIndex out_index;
        THaploKeyIndex restrict_keys;
        if (indexed) {
            out.index_entries(out_index);
            if (restrict_db) restrict_keys.build(*restrict_db);
        }
        double kept = 0;
        for (int i = 0; i < np; ++i) {
            TPhenotype* p = db.at(i);
            if (restrict_db) {
                // The sizes before the call let only the growth be charged. A phenotype that adds
                // 4 genotypes and 3 new haplotypes raises kept by 4 * kGenotypeBytes + 3 *
                // haplotype_bytes(L); haplotypes shared with earlier phenotypes cost nothing more.
                const int haplotypes = out.num_haplotypes(), genotypes = p->genotypes.count;
                p->build_compatible_genotypes(
                    *restrict_db, loci, out, pop.alleleDB, pop.recessiveAlleles, 0.0,
                    indexed ? &restrict_keys : nullptr, indexed ? &out_index : nullptr);
                const int L = p->gamete1 ? p->gamete1->num_alleles() : 0;
                kept += (p->genotypes.count - genotypes) * TPhenotype::kGenotypeBytes +
                        (out.num_haplotypes() - haplotypes) * TPhenotype::haplotype_bytes(L);
                if (!enumeration_fits(kept, kEMContext)) {
                    // Phenotypes after i have not been built in this pass, so the lists are
                    // released up to and including i.
                    for (int j = 0; j <= i; ++j) db.at(j)->kill_gen_list();
                    out.reset_freq();
                    maxima = 0;
                    return r;
                }
            } else if (indexed) {
                p->build_genotypes(out, pop.alleleDB, pop.recessiveAlleles, false, &out_index);
            } else {
                p->build_genotypes(out, pop.alleleDB, pop.recessiveAlleles, false);
            }
        }
    }
    // A phenotype without a genotype would make every start impossible: the
    // sample is refused instead, naming the individual.
    for (int i = 0; i < np; ++i) {
        const TPhenotype* p = db.at(i);
        if (p->genotypes.count > 0) continue;
        const std::string who = std::string("individual ") + (p->name.str ? p->name.str : "");
        // Under a restriction, an empty list with at most 30 heterozygous loci is reported as no
        // configuration having passed; in the other cases the number of loci is named as the
        // cause.
        refuse(restrict_db && p->num_het <= 30 ? kMsgZeroPhenotypeProbability : kMsgTooManyHetLoci,
               who);
        out.reset_freq();
        maxima = 0;
        return r;
    }
    if (compact) out.compact(pop.alleleDB, pop.profile.MissingData);

    // Gene copies of the sample; counted from db when the sample holds none.
    r.gene_copies = pop.sampleSize;
    // Each individual carries two gene copies: phenotypes with counts 3 and 5 give 16.
    if (!(r.gene_copies > 0)) {
        r.gene_copies = 0;
        for (int i = 0; i < np; ++i) r.gene_copies += 2 * db.at(i)->count;
    }
    r.individuals = db.nb_individuals();
    r.run = true;
    return r;
}

// Expected number of homozygous individuals whose two copies are identical by descent, in total
// and per haplotype. With f = 0.1, frequency 0.2 and count 14, d = 0.1 + 0.2 * 0.9 = 0.28 and tau
// = 1.4 / 0.28 = 5. The terms are cleared first because they accumulate. When f and the frequency
// are both 0, tau is 0 instead of a division by zero.
double inbreeding_terms(TPhenDB& db, TPopHaploDB& out, double f) {
    for (int h = 0; h < out.num_haplotypes(); ++h) out.at(h)->inbreeding_term = 0;
    double T = 0;
    for (int i = 0; i < db.num_phenotypes(); ++i) {
        TPhenotype* p = db.at(i);
        if (p->homozygous != 1 || p->genotypes.count == 0) continue;
        TPopHaplotype* h = p->genotypes.data[0]->hapl1;
        const double d = f + h->freq * (1 - f);
        const double tau = d != 0 ? f * p->count / d : 0.0;
        h->inbreeding_term += tau;
        T += tau;
    }
    return T;
}

// Stores each genotype's probability unnormalised and their sum in the phenotype; m_step divides
// one by the other. It must see the old frequencies, so it runs before m_step resets them.
void e_step(TPhenDB& db, bool model, double f) {
    for (int i = 0; i < db.num_phenotypes(); ++i) {
        TPhenotype* p = db.at(i);
        double P = 0;
        const int ng = p->homozygous == 1 ? std::min(p->genotypes.count, 1) : p->genotypes.count;
        for (int k = 0; k < ng; ++k) {
            TGenotype* g = p->genotypes.data[k];
            g->prob = genotype_prob(*g, model, f);
            P += g->prob;
        }
        p->prob = P;
    }
}

// Turns the phenotype counts into gene copies per haplotype and then into frequencies. It needs
// the probabilities of e_step, under the model also the terms and total of inbreeding_terms, and
// at least one genotype in each homozygous phenotype, which prepare ensures.
void m_step(TPhenDB& db, TPopHaploDB& out, bool model, double n, double T) {
    out.reset_freq();
    for (int i = 0; i < db.num_phenotypes(); ++i) {
        TPhenotype* p = db.at(i);
        const double c = p->count;
        if (p->homozygous == 1) {
            p->genotypes.data[0]->hapl1->freq += 2 * c;
        } else if (p->genotypes.count == 1) {
            // A lone genotype takes the whole count whatever its probability, so no division is
            // needed and a probability of 0 does no harm.
            p->genotypes.data[0]->hapl1->freq += c;
            p->genotypes.data[0]->hapl2->freq += c;
        } else if (p->prob > 0) {
            for (int k = 0; k < p->genotypes.count; ++k) {
                TGenotype* g = p->genotypes.data[k];
                // The count is shared in proportion to probability: count 6 with probabilities
                // 0.02 and 0.01 gives weights 4 and 2. A phenotype whose sum is 0 is skipped and
                // adds nothing.
                const double w = c * g->prob / p->prob;
                g->hapl1->freq += w;
                g->hapl2->freq += w;
            }
        }
    }
    // Two copies identical by descent count as one draw, so each such individual takes one copy
    // off its haplotype and off the total. Homozygotes with count 14 and a term of 5 leave 28 - 5
    // = 23 copies; with n = 100 and T = 5 the frequency is 23 / 95, about 0.242.
    const double denom = model ? n - T : n;
    for (int h = 0; h < out.num_haplotypes(); ++h) {
        TPopHaplotype* x = out.at(h);
        x->freq = model ? (x->freq - x->inbreeding_term) / denom : x->freq / denom;
    }
}

// Counts a likelihood as new when it is at least same away from each one recorded. Values that
// were not recorded play no part: with same = 0.1, after -100 and -100.05 the value -100.12 is
// still new.
void note_maximum(std::vector<double>& maxima, double L, double same) {
    for (double m : maxima)
        if (std::fabs(L - m) < same) return;
    maxima.push_back(L);
}

BestStart::BestStart() : lnL_(TPhenDB::kImpossibleLnL) {}

// Allocates everything up front, so that consider needs no memory in the middle of the run: one
// frequency per haplotype and at most one maximum per start. The haplotype list must therefore not
// grow or be reordered until restore.
bool BestStart::reserve(const TPopHaploDB& out, int starts) {
    try {
        freq_.assign(static_cast<size_t>(out.num_haplotypes()) + 2, 0.0);
        maxima_.reserve(static_cast<size_t>(starts) + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void BestStart::consider(const TPopHaploDB& out, double L, double f, double same) {
    // The strict comparison keeps the earlier of two equal starts. A start no better than
    // kImpossibleLnL is not recorded, though its value still goes into the list of maxima.
    if (L > lnL_) {
        const int nh = out.num_haplotypes();
        for (int h = 0; h < nh; ++h) freq_[static_cast<size_t>(h)] = out.at(h)->freq;
        f_ = f;
        lnL_ = L;
        recorded_ = true;
    }
    note_maximum(maxima_, L, same);
}

void BestStart::restore(TPopHaploDB& out) const {
    // Without a recorded start the list keeps the frequencies of the last one.
    if (!recorded_) return;
    const int nh = out.num_haplotypes();
    for (int h = 0; h < nh; ++h) out.at(h)->freq = freq_[static_cast<size_t>(h)];
}

}  // namespace em_steps

namespace {

// Prepares the genotypes once, then runs EM from each random start and keeps the frequencies of
// the most likely one. The genotype lists are shared by all starts; only frequencies,
// probabilities and f change between them.
double estimate(Population& pop, TPhenDB& db, TPopHaploDB& out, settings& s, int& maxima,
                int const& model_on, double& f_io, TPopHaploDB* restrict_db, int* loci,
                int const& compact, int const& starts, int const& max_iterations,
                double const& epsilon, bool indexed) {
    const em_steps::Prepared prep =
        em_steps::prepare(pop, db, out, s, maxima, restrict_db, loci, compact, starts,
                          max_iterations, epsilon, indexed);
    if (!prep.run) return prep.result;

    em_steps::BestStart best;
    if (!best.reserve(out, starts)) {
        E.error(MEMORY, kEMContext, kMsgNotEnoughMemory);
        return 0;
    }
    const bool model = model_on != 0;
    // An incoming coefficient of exactly 0 asks for f to be estimated; any other value is held
    // fixed throughout.
    const bool estimated = model && f_io == 0.0;
    const double n = prep.gene_copies;
    const int individuals = prep.individuals;

    for (int start = 0; start < starts; ++start) {
        out.assign_rand_init_freq(1000);
        double f = 0;
        if (estimated)
            f = model_shared::running_uniform() / 3;
        else if (model)
            f = f_io;
        for (int it = 0; it < max_iterations; ++it) {
            double T = 0;
            if (model) {
                // T comes from the previous f and frequencies and must be taken before either
                // changes. With T = 5 and 50 individuals the new f is 0.1, which e_step uses at
                // once, while m_step needs the same T for its denominator.
                T = em_steps::inbreeding_terms(db, out, f);
                if (estimated) f = individuals > 0 ? T / individuals : 0.0;
            }
            em_steps::e_step(db, model, f);
            em_steps::m_step(db, out, model, n, T);
            // A start that uses up max_iterations without converging is still considered like the
            // others.
            if (out.convergence(epsilon)) break;
        }
        best.consider(out, db.calc_ln_likelihood(), f);
        settings::global_work_done += 100;
        settings::print_message();
        // Cancelling is noticed only between starts. The best start is then not restored, and
        // maxima and f_io keep the values the caller passed.
        if (s.CancelRun) return -1000;
    }
    maxima = best.maxima();
    best.restore(out);
    db.inbreeding_coeff = model ? best.f_or(f_io) : 0.0;
    // Written back only when it was estimated, so a fixed coefficient reaches the caller
    // unchanged.
    if (estimated) f_io = best.f_or(f_io);
    return best.lnL();
}

}  // namespace

double calc_ML_hapl_freq_hill95_LD(Population& pop, TPhenDB& db, TPopHaploDB& out, settings& s,
                                   int& maxima, int const& inbreedingModel, double& f,
                                   TPopHaploDB* restrictTo, int* loci, int const& compact,
                                   int const& starts, int const& maxIterations,
                                   double const& epsilon) {
    return estimate(pop, db, out, s, maxima, inbreedingModel, f, restrictTo, loci, compact, starts,
                    maxIterations, epsilon, em_steps::use_lookups);
}

// Passing false makes this entry search through out.insert and restrict_db.find without the
// indexes, whatever use_lookups says.
double calc_ML_hapl_freq_hill95_LD_linear(Population& pop, TPhenDB& db, TPopHaploDB& out,
                                          settings& s, int& maxima, int const& inbreedingModel,
                                          double& f, TPopHaploDB* restrictTo, int* loci,
                                          int const& compact, int const& starts,
                                          int const& maxIterations, double const& epsilon) {
    return estimate(pop, db, out, s, maxima, inbreedingModel, f, restrictTo, loci, compact, starts,
                    maxIterations, epsilon, false);
}
