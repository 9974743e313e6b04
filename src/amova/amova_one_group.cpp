// Designs with a single group: populations at the gene-copy level (tested
// by moving gene copies or whole individuals), populations with
// individuals, and one population of individuals.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>

#include "amova/amova_design_util.h"
#include "core/glbobj.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "core/variance_components.h"
#include "model/dmat.h"
#include "samples/sample.h"

using namespace amova_detail;

namespace {

// Name column width and rule length of the population tables.
void table_widths(const std::vector<Population*>& pops, int extra, int& L, int& w) {
    // The rule has to span the three columns, 6 for the number, L for the name and 10 for the
    // index, so with extra = 18 both branches give w = 6 + L + 10. A longest name of 12 gives L =
    // 14 and w = 30; names of 8 or fewer share L = 10 and w = 26.
    int longest = 0;
    for (Population* p : pops) longest = std::max(longest, p->name.length);
    if (longest + 2 > 9) {
        L = longest + 2;
        w = longest + extra;
    } else {
        L = 10;
        w = 8 + extra;
    }
}

// The result block of the observed analysis of one group with
// individuals.
void print_individual_level_table(std::ostream& os, const Amova& a) {
    print_block_head(os);
    print_row(os, " Among\n populations", a.dfAG, 7, a.SSDAP, a.sigma2a, " Va", a.sigma2T, "\n\n");
    print_row(os, " Among\n individuals\n within\n populations", a.dfAP, 7, a.SSDWP, a.sigma2b,
              " Vb", a.sigma2T, "\n\n");
    print_row(os, " Within\n individuals", a.dfWP, 7, a.SSDWI, a.sigma2c, " Vc", a.sigma2T, "\n");
    // nbUnits counts individuals here, so the total is the sum of the three rows: (P - 1) + (M -
    // P) + M = 2M - 1. With 3 populations and 30 individuals that is 2 + 27 + 30 = 59.
    print_total(os, static_cast<int>(2 * a.nbUnits - 1), a.SSDT, a.sigma2T);
    print_indices(os, {"      FIS : ", "      FST : ", "      FIT : "}, {a.FIS, a.FST, a.FIT});
}

}  // namespace

// Both entry points share the observed analysis and differ only in what the null distribution
// moves: single gene copies here, whole individuals in AMOVA_1G_P_IH.
int Amova::AMOVA_1G_P_H() { return one_group_gene_copies(false); }
int Amova::AMOVA_1G_P_IH() { return one_group_gene_copies(true); }

// Computes the two-level analysis, hands the observed values to results, and only then runs the
// permutation test. Returns 0 for an unusable structure, a failed pair check or a test run that
// did not complete, otherwise 1.
int Amova::one_group_gene_copies(bool byIndividuals) {
    const char* const kName = byIndividuals ? "Amova::AMOVA_1G_P_IH()" : "Amova::AMOVA_1G_P_H()";
    settings& s = *sett;
    const int G = structure->numGroups();
    const int P = static_cast<int>(pops.size());
    // In this design nbUnits is the number of gene copies, the same unit as sampleSize; in the
    // designs with individuals below it counts individuals.
    const double U = nbUnits;
    dfAG = P - G;
    dfAP = static_cast<int>(U) - P;
    // Both degrees of freedom are divisors of the mean squares below, so a single population in
    // the group, or one gene copy per population, ends the analysis here.
    if (dfAG == 0 || dfAP == 0) {
        E.error(ERROR, kName, kMsgIllDefinedStructure);
        return 0;
    }
    if (byIndividuals && !check_pairs(kName)) return 0;

    // Population pass on the counts as initialize left them.
    double D = 0, ssdWP = 0, S2 = 0;
    // D gathers the distance over every unordered pair of gene copies, within and between
    // populations, while ssdWP divides each within-population sum by that population's own size.
    // compute_ssdwp has to come first because it sets the ssdWithin read on the next line.
    for (int p = 0; p < P; ++p) {
        D += *compute_ssdwp(*pops[p], *distMat);
        ssdWP += pops[p]->ssdWithin / pops[p]->sampleSize;
        S2 += pops[p]->sampleSize * pops[p]->sampleSize;
        for (int q = p + 1; q < P; ++q) D += compute_ssdap(*pops[p], *pops[q], *distMat);
    }
    // D / U is the total sum of squares, and what the populations do not explain is removed. Two
    // populations of 2 copies, at distance 0 within and 1 between, give D = 4, U = 4 and SSDAP =
    // 1.
    SSDAP = D / U - ssdWP;
    SSDWP = ssdWP;
    SSDT = SSDAP + SSDWP;
    MSD1 = SSDAP / dfAG;
    MSD2 = SSDWP / dfAP;
    // An average population size corrected for unequal samples: sizes 10 and 10 give (20 - 200 /
    // 20) / 1 = 10, but 10 and 30 give (40 - 1000 / 40) / 1 = 15, below the plain mean of 20.
    n_coef1 = (U - S2 / U) / dfAG;
    sigma2b = MSD2;
    sigma2a = variance_components::among_populations(MSD1, MSD2, n_coef1);
    sigma2T = sigma2a + sigma2b;
    if (sigma2T != 0) {
        FST = sigma2a / sigma2T;
        // Each population's own within-term replaces MSD2. Weighted by sampleSize / U these terms
        // add up to MSD2, so the weighted mean of popFST is (MSD1 - MSD2) / (n_coef1 * sigma2T).
        if (s.PopSpecificFST)
            for (int p = 0; p < P; ++p)
                popFST[p] = (MSD1 - U * pops[p]->ssdWithinPerCopy / (dfAP * pops[p]->sampleSize)) /
                            (n_coef1 * sigma2T);
    } else {
        // Without any variance the ratio is undefined: the indices become 0 and a tiny total keeps
        // the value passed to the tables from being zero.
        sigma2T = 1e-18;
        FST = 0;
        std::fill(popFST.begin(), popFST.end(), 0.0);
    }

    std::ostream* out = s.ResultsStream;
    if (print == 1) {
        if (out) {
            std::ostream& os = *out;
            print_block_head(os);
            print_row(os, " Among\n populations", dfAG, 7, SSDAP, sigma2a, " Va", sigma2T, "\n\n");
            print_row(os, " Within\n populations", dfAP, 7, SSDWP, sigma2b, " Vb", sigma2T, "\n");
            print_total(os, static_cast<int>(U - 1), SSDT, sigma2T);
            os << " Fixation Index      FST : ";
            put(os, FST, 12, 5);
            os << "\n";
            os << std::string(70, '-') << std::endl;
            if (s.PopSpecificFST) {
                int L, w;
                table_widths(pops, 18, L, w);
                os << "\n-------------------------------"
                   << "\nPopulation specific FST indices\n"
                   << std::string(w, '-') << "\n"
                   << std::setw(6) << "Pop#" << std::setw(L) << "Name" << std::setw(10) << "FST\n"
                   << std::string(w, '-') << "\n";
                for (int p = 0; p < P; ++p) {
                    os << std::setw(6) << p + 1 << std::setw(L) << pops[p]->name;
                    put(os, popFST[p], 10, 5);
                    os << "\n";
                }
                os << std::string(w, '-') << "\n\n";
            }
        }
        if (SumStat.GLOBAL_FSTAT) store_sumstat(SumStat.FST, SumStat.hasFST, FST);
        // Levels this design lacks are written as 0 to hold their columns. The row stays open,
        // since the permutation columns are added after the test; each path that returns 1 closes
        // it with end_batch_row.
        if (batchRowOpen_ && ofs_amova_res) {
            std::ostream& b = *ofs_amova_res;
            b << dfAG << "\t" << dfAP << "\t0\t0\t";
            put_batch(b, sigma2a);
            b << "\t";
            put_batch(b, sigma2b);
            b << "\t0\t0\t";
            put_batch(b, FST);
            b << "\t0\t0\t0";
        }
    }
    results->set_amova_results(dfAG, 0, sigma2a, dfAP, SSDAP, sigma2b, 0, SSDWP, 0, 0, 0, 0,
                               static_cast<int>(U - 1), SSDT, sigma2T, FST, 0, 0, 0, 0, 0, 0, 0, 0,
                               0, popFST.data(), nullptr, nullptr, P);
    if (nbPermutations <= 0) {
        end_batch_row();
        return 1;
    }

    const bool comps[4] = {true, false, false, false};
    TestRun run(*this, comps);
    // Moving copies between populations changes neither the pooled sample nor the population
    // sizes, so the total and n_coef1 stay at their observed values and only the within part is
    // recomputed.
    const double n = n_coef1, ssdTotal = SSDT;
    Test va(kName, 0, sigma2a, "Va and FST : P(rand. value > obs. value)  = ");
    va.workPer100 = 3;
    va.next = [&]() {
        if (byIndividuals)
            PIAPWG();
        else
            PHAPWG();
        // The shuffle changes only the index vector; the population counts must be rebuilt from it
        // before the sums are taken.
        distribute_HaplotypeIndexVector();
        const double S = within_ssd_sum(pops, *distMat);
        // This is (MSD1 - MSD2) / n for the shuffled data. With total 1, n = 2, dfAG = 1 and dfAP
        // = 2, S = 0 gives 0.5, while fully mixed populations with S = 1 give 0 - 1 / 4 = -0.25.
        return (ssdTotal - S) / (n * dfAG) - S / (n * dfAP);
    };
    va.popList = true;
    if (!run.run(va)) return 0;
    results->P_FST = va.p;
    if (batchRowOpen_ && ofs_amova_res) {
        *ofs_amova_res << "\t" << nbPermutations << "\t" << va.p << "\t0\t0\t0";
        end_batch_row();
    }
    if (s.KeepNullDistrib && print == 1 && out)
        run.print_histogram(*out, {&va}, {sigma2a}, 0, true);
    return 1;
}

// Three-level analysis: among populations, among individuals within populations, and within
// individuals. The tests then run in the order Vb, Va, Vc, each with its own shuffling scheme and
// each starting from a freshly loaded index vector.
int Amova::AMOVA_1G_P_I() {
    static const char* const kName = "Amova::AMOVA_1G_P_I()";
    settings& s = *sett;
    if (s.CancelRun) return 0;
    const int P = static_cast<int>(pops.size());
    const int M = static_cast<int>(nbUnits);
    const double C = nbGeneCopies;
    dfAG = P - 1;
    dfAP = M - P;
    dfWP = M;
    if (dfAG == 0 || dfAP == 0 || M == 0) {
        E.error(ERROR, kName, kMsgIllDefinedStructure);
        return 0;
    }
    if (!check_pairs(kName)) return 0;

    load_HaplotypeIndexVector();
    compute_SSDWI();
    double D = 0, ssdWP = 0, S2 = 0;
    // Shared by the observed analysis and the Va test. It resets and refills D, ssdWP and S2 in
    // place, so these locals hold the last permutation's values once that test has run.
    auto population_pass = [&]() {
        D = ssdWP = S2 = 0;
        for (int p = 0; p < P; ++p) {
            D += *compute_ssdwp(*pops[p], *distMat);
            ssdWP += pops[p]->ssdWithin / pops[p]->sampleSize;
            S2 += pops[p]->sampleSize * pops[p]->sampleSize;
            for (int q = p + 1; q < P; ++q) D += compute_ssdap(*pops[p], *pops[q], *distMat);
        }
    };
    population_pass();
    // Kept apart from the member because the Vb test overwrites SSDWI on each permutation, and the
    // Va test still needs the observed value afterwards.
    const double ssdWI = SSDWI;
    SSDAP = D / C - ssdWP;
    // The within-population sum is split into a part among individuals and a part within them, so
    // the three parts of SSDT add up to D / C.
    SSDWP = ssdWP - ssdWI;
    SSDT = SSDAP + SSDWP + ssdWI;
    MSD1 = SSDAP / dfAG;
    MSD2 = SSDWP / dfAP;
    MSD3 = ssdWI / dfWP;
    n_coef1 = (C - S2 / C) / dfAG;
    sigma2c = MSD3;
    sigma2b = variance_components::among_individuals(MSD2, MSD3);
    sigma2a = variance_components::among_populations(MSD1, MSD2, n_coef1);
    sigma2T = sigma2a + sigma2b + sigma2c;
    if (std::fabs(sigma2T) > 0) {
        FIT = (sigma2a + sigma2b) / sigma2T;
        // With components 2, 1 and 1, FIT = 0.75, FST = 0.5 and FIS = 0.5, which keeps 1 - FIT =
        // (1 - FIS)(1 - FST) = 0.25.
        FST = sigma2a / sigma2T;
    } else {
        sigma2T = 1e-18;
        FIT = FST = 0;
    }
    // FIS leaves out sigma2a, so its denominator can be zero while sigma2T is not, and it needs
    // its own test.
    FIS = std::fabs(sigma2b + sigma2c) > 0 ? sigma2b / (sigma2b + sigma2c) : 0;
    compute_population_fis();

    std::ostream* out = s.ResultsStream;
    if (print == 1) {
        if (out) {
            print_individual_level_table(*out, *this);
            // When permutations follow, the table is not printed here because the per-population
            // test counts have not been gathered yet.
            if (nbPermutations <= 0 && s.PopSpecificFIS) print_fis_table(false);
        }
        if (SumStat.GLOBAL_FSTAT) {
            store_sumstat(SumStat.FIS, SumStat.hasFIS, FIS);
            store_sumstat(SumStat.FST, SumStat.hasFST, FST);
            store_sumstat(SumStat.FIT, SumStat.hasFIT, FIT);
        }
        if (batchRowOpen_ && ofs_amova_res) {
            std::ostream& b = *ofs_amova_res;
            b << dfAG << "\t" << dfAP << "\t" << dfWP << "\t0";
            put_batch_values(b, {sigma2a, sigma2b, sigma2c});
            b << "\t0";
            put_batch_values(b, {FIT, FST, FIS});
            b << "\t0";
        }
    }
    results->set_amova_results(dfAG, 0, sigma2a, dfAP, SSDAP, sigma2b, dfWP, SSDWP, sigma2c, 0,
                               ssdWI, 0, static_cast<int>(nbUnits - 1), SSDT, sigma2T, FST, 0, 0,
                               FIT, FIS, 0, 0, 0, 0, 0, nullptr, popFIS.data(), nullptr, P);
    if (nbPermutations <= 0) {
        end_batch_row();
        return 1;
    }

    const bool comps[4] = {true, true, true, false};
    TestRun run(*this, comps);
    const double n = n_coef1;

    load_HaplotypeIndexVector();
    std::fill(popFISTestCount.begin(), popFISTestCount.end(), 0.0);
    Test vb(kName, 1, sigma2b, "Vb and FIS : P(rand. value > obs. value)  = ");
    // SSDWI and each population's ssdWithin are refreshed before count_population_fis is called.
    // The result is (MSD2 - MSD3) / 2: S = 10, SSDWI = 4, dfAP = 3 and dfWP = 4 give 6 / 6 - 4 / 8
    // = 0.5.
    vb.next = [&]() {
        PHAIWP();
        distribute_HaplotypeIndexVector();
        compute_SSDWI();
        double S = 0;
        for (Population* p : pops) S += *compute_ssdwp(*p, *distMat) / p->sampleSize;
        count_population_fis();
        return (S - SSDWI) / (2.0 * dfAP) - SSDWI / (2.0 * dfWP);
    };
    if (!run.run(vb)) return 0;
    results->P_FIS = vb.p;

    // Undoes the shuffling of the Vb test. Whole individuals move next, so their original pairs of
    // copies must be back in place for the observed ssdWI to hold in each permutation.
    load_HaplotypeIndexVector();
    Test va(kName, 0, sigma2a, "Va and FST : P(rand. value > obs. value)  = ");
    va.popList = true;
    va.missingKind = ERROR;
    va.lineEndAfterMs = true;
    va.next = [&]() {
        PIAPWG();
        distribute_HaplotypeIndexVector();
        population_pass();
        return (D / groupSize[0] - ssdWP) / (n * dfAG) - (ssdWP - ssdWI) / (n * dfAP);
    };
    if (!run.run(va)) return 0;
    results->P_FST = va.p;
    if (batchRowOpen_ && ofs_amova_res) {
        *ofs_amova_res << "\t" << nbPermutations << "\t" << va.p << "\t" << vb.p << "\t0\t0";
        end_batch_row();
    }

    load_HaplotypeIndexVector();
    Test vc(kName, 2, sigma2c, "Vc and FIT : P(rand. value &lt; obs. value)  = ");
    // Of the three tests only this one counts random values below the observed one, because an
    // excess of similar copies within individuals makes sigma2c small.
    vc.lower = true;
    vc.next = [&]() {
        PHAPWG();
        distribute_HaplotypeIndexVector();
        double sum = 0;
        const int Cn = static_cast<int>(C);
        // Neighbouring entries j and j + 1 are the two copies of one individual, whose sum of
        // squares is half their distance. Pair distances 1, 0 and 1 over 3 individuals give 0.5 *
        // 2 / 3 = 0.33.
        for (int j = 0; j + 1 < Cn; j += 2)
            sum += amova_delta(*distMat, HaplotypeIndexVector[j], HaplotypeIndexVector[j + 1]);
        return 0.5 * sum / dfWP;
    };
    if (!run.run(vc)) return 0;
    results->P_FIT = vc.p;

    if (s.KeepNullDistrib && print == 1 && out)
        run.print_histogram(*out, {&va, &vb, &vc}, {sigma2a, sigma2b, sigma2c}, 0, true);
    finish_population_fis();
    return 1;
}

// With one population the levels shift: the dfAG and sigma2a members describe variation among
// individuals, dfAP and sigma2b variation within them, and FIS is the only index.
int Amova::AMOVA_1G_1P_I() {
    static const char* const kName = "Amova::AMOVA_1G_1P_I()";
    settings& s = *sett;
    const int M = static_cast<int>(nbUnits);
    dfAG = M - 1;
    dfAP = M;
    if (!(M > 1) || pops.empty()) {
        E.error(ERROR, kName, kMsgIllDefinedStructure);
        return 0;
    }
    if (!check_pairs(kName)) return 0;
    const int P = static_cast<int>(pops.size());

    load_HaplotypeIndexVector();
    compute_SSDWI();
    // The pair sum over the population size is already the total sum of squares, since no level
    // lies above the population. It is taken from pops[0] alone.
    const double ssw1 = *ssdwp_div_freq(*pops[0], *distMat);
    const double ssdWI = SSDWI;
    SSDWP = ssw1 - ssdWI;
    SSDT = ssw1;
    MSD1 = SSDWP / dfAG;
    MSD2 = ssdWI / dfAP;
    sigma2b = MSD2;
    sigma2a = variance_components::among_individuals(MSD1, MSD2);
    sigma2T = sigma2a + sigma2b;
    // Tested before sigma2T is replaced, as FIS would otherwise be computed from the substitute
    // total.
    const bool zero = sigma2T == 0;
    if (zero) sigma2T = 1e-18;
    FIS = zero ? 0 : sigma2a / sigma2T;
    compute_population_fis();

    std::ostream* out = s.ResultsStream;
    if (print == 1) {
        if (out) {
            std::ostream& os = *out;
            print_block_head(os);
            print_row(os, " Among\n individuals", dfAG, 7, SSDWP, sigma2a, " Va", sigma2T, "\n");
            print_row(os, " Within\n individuals", dfAP, 7, ssdWI, sigma2b, " Vb", sigma2T, "\n");
            print_total(os, static_cast<int>(2 * nbUnits - 1), SSDT, sigma2T);
            os << " Fixation Index     FIS : ";
            put(os, FIS, 12, 5);
            os << "\n";
            os << std::string(70, '-') << std::endl;
            if (nbPermutations <= 0 && s.PopSpecificFIS) print_fis_table(false);
        }
        if (SumStat.GLOBAL_FSTAT) store_sumstat(SumStat.FIS, SumStat.hasFIS, FIS);
        if (batchRowOpen_ && ofs_amova_res) {
            std::ostream& b = *ofs_amova_res;
            b << dfAG << "\t" << dfAP << "\t0\t0\t";
            put_batch(b, sigma2a);
            b << "\t";
            put_batch(b, sigma2b);
            b << "\t0\t0\t";
            put_batch(b, FIS);
            b << "\t0\t0\t0";
        }
    }
    results->set_amova_results(dfAG, 0, sigma2a, dfAP, 0, sigma2b, 0, SSDWP, 0, 0, ssdWI, 0,
                               static_cast<int>(nbUnits - 1), SSDT, sigma2T, 0, 0, 0, 0, FIS, 0, 0,
                               0, 0, 0, nullptr, popFIS.data(), nullptr, P);
    if (nbPermutations <= 0) {
        end_batch_row();
        return 1;
    }

    const bool comps[4] = {true, false, false, false};
    TestRun run(*this, comps);
    std::fill(popFISTestCount.begin(), popFISTestCount.end(), 0.0);
    Test va(kName, 0, sigma2a, "Va and FIS : P(rand. value > obs. value)  = ");
    va.popList = true;
    va.workPer100 = 3;
    va.next = [&]() {
        PHAIWP();
        distribute_HaplotypeIndexVector();
        compute_SSDWI();
        const double sw = *ssdwp_div_freq(*pops[0], *distMat);
        // SSDWP and SSDWI keep the last permutation's values after the run; the observed ones were
        // handed to results before the test began.
        SSDWP = sw - SSDWI;
        if (s.PopSpecificFIS) {
            // ssdwp_div_freq has just refreshed pops[0], so the loop starts at 1; further
            // populations matter only for the population-specific counts.
            for (int p = 1; p < P; ++p) compute_ssdwp(*pops[p], *distMat);
            count_population_fis();
        }
        return (sw - SSDWI) / (2.0 * dfAG) - SSDWI / (2.0 * dfAP);
    };
    if (!run.run(va)) return 0;
    results->P_FIS = va.p;
    if (batchRowOpen_ && ofs_amova_res) {
        *ofs_amova_res << "\t" << nbPermutations << "\t" << va.p << "\t0\t0\t0";
        end_batch_row();
    }
    if (s.KeepNullDistrib && print == 1 && out)
        run.print_histogram(*out, {&va}, {sigma2a}, 12, false);
    finish_population_fis();
    return 1;
}
