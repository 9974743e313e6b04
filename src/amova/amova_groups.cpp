// Designs with several groups of populations: four levels with individuals,
// and three levels at the gene-copy level (tested by moving gene copies or
// whole individuals).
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
namespace vc = variance_components;

namespace {

// Sums of one pass over the groups as they are currently filled.
struct GroupSums {
    double S = 0;       // sum of N_g^2
    double R = 0;       // sum over groups of Q_g / N_g
    double Q = 0;       // sum of N_p^2
    double Aprime = 0;  // sum of N_p^2 (C - N_g) / (C N_g)
    double W = 0;       // sum of the groups' within-group SSD
    double T = 0;       // sum of the populations' within-population SSD
};

// One sweep serves the observed data and the among-group tests of both designs. A group's pair sum
// is the total of the popMat entries of its members, and dividing it by the group's size gives the
// group's SSD. groupSize and groupSSD are overwritten by group index, so each needs at least
// groups.size() elements. No group or population may be empty, because both sizes are divisors.
GroupSums group_pass(const std::vector<std::vector<Population*>>& groups, const TriMat& popMat,
                     double C, std::vector<double>& groupSize, std::vector<double>& groupSSD) {
    GroupSums s;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        double Ng = 0;
        // The size has to be complete before the populations are visited again, since every term
        // of Aprime needs the final Ng.
        for (Population* p : groups[g]) Ng += p->sampleSize;
        groupSize[g] = Ng;
        s.S += Ng * Ng;
        double D = 0, Qg = 0;
        for (std::size_t i = 0; i < groups[g].size(); ++i) {
            const Population* p = groups[g][i];
            const int pi = p->sampleIndex;
            D += popMat(pi, pi);
            // Starting at i + 1 takes each pair of populations once; the pairs inside a population
            // came with the diagonal entry.
            for (std::size_t j = i + 1; j < groups[g].size(); ++j)
                D += popMat(pi, groups[g][j]->sampleIndex);
            s.T += popMat(pi, pi) / p->sampleSize;
            Qg += p->sampleSize * p->sampleSize;
            // The factor equals 1 / Ng - 1 / C. With populations of 10 and 20 copies in a group of
            // 30 and C = 60, the terms are 100 and 400 times 30 / 1800, together 8.33. A group
            // that holds all C copies adds 0.
            s.Aprime += p->sampleSize * p->sampleSize * (C - Ng) / (C * Ng);
        }
        s.Q += Qg;
        s.R += Qg / Ng;
        groupSSD[g] = D / Ng;
        s.W += groupSSD[g];
    }
    return s;
}

// Each round of the among-group test calls this again with the coefficients of its own grouping,
// so the among-population test works from a copy of the observed n_coef1.
void store_n_coefficients(Amova& a, const vc::NCoefficients& k) {
    a.n_coef1 = k.n;
    a.n_coef2 = k.n_prime;
    a.n_coef3 = k.n_second;
}

// Degrees of freedom, sums of squared deviations, variance components and
// fixation indices of the observed data into the analysis; the group sums
// stay with the tests.
GroupSums observe_four_levels(Amova& a) {
    const int G = a.structure->numGroups();
    const int P = static_cast<int>(a.pops.size());
    const int N = static_cast<int>(a.nbUnits);
    // With 2 groups, 5 populations and 50 individuals the four values are 1, 3, 45 and 50. They
    // add up to 99, the gene copies less one, when every individual has two copies.
    a.dfAG = G - 1;
    a.dfAP = P - G;
    a.dfWP = N - P;
    a.dfWI = N;

    // These four calls come first because group_pass reads popMat and the differences below read
    // totalPairSum and SSDWI.
    a.compute_SSDP();
    a.compute_total_SSD();
    a.load_HaplotypeIndexVector();
    a.compute_SSDWI();

    const double C = a.nbGeneCopies;
    GroupSums gs = group_pass(a.groupPops, a.popMat, C, a.groupSize, a.groupSSD);
    // Each level is the SSD left within the level above less the SSD left within its own units, so
    // the four parts add up to totalPairSum / C. If that is 20, with W = 17, T = 15 and SSDWI = 9,
    // the parts are 3, 2, 6 and 9.
    a.SSDAG = a.totalPairSum / C - gs.W;
    a.SSDAP = gs.W - gs.T;
    a.SSDWP = gs.T - a.SSDWI;
    const double ssdWI = a.SSDWI;
    a.SSDT = a.SSDAG + a.SSDAP + a.SSDWP + ssdWI;
    a.MSD1 = a.SSDAG / a.dfAG;
    a.MSD2 = a.SSDAP / a.dfAP;
    a.MSD3 = a.SSDWP / a.dfWP;
    a.MSD4 = ssdWI / a.dfWI;
    const vc::NCoefficients k = vc::of_individuals(C, gs.R, gs.Aprime, gs.S, a.dfAG, a.dfAP);
    store_n_coefficients(a, k);
    // The components are solved from the lowest level upwards: sigma2b needs the coefficient n,
    // and sigma2a needs the finished sigma2b.
    a.sigma2d = a.MSD4;
    a.sigma2c = vc::among_individuals(a.MSD3, a.MSD4);
    a.sigma2b = vc::among_populations(a.MSD2, a.MSD3, k.n);
    a.sigma2a = vc::among_groups(a.MSD1, a.MSD3, a.sigma2b, k);
    a.sigma2T = a.sigma2a + a.sigma2b + a.sigma2c + a.sigma2d;
    if (a.sigma2T == 0) {
        // The tiny total keeps a nonzero divisor for the percentages of the table, and it is also
        // the total that goes into the results record. A negative total does not come here, as
        // only an exact zero is caught.
        a.sigma2T = 1e-18;
        a.FIT = a.FCT = a.FSC = a.FST = 0;
    } else {
        // Not printed with this design, but the record's FST is what the
        // selection scan compares across loci.
        a.FST = (a.sigma2a + a.sigma2b) / a.sigma2T;
        a.FCT = a.sigma2a / a.sigma2T;
        // The among-group component is left out of this denominator. With components 1, 2, 3 and 4
        // the indices are FST 0.3, FCT 0.1, FSC 2/9 and FIT 0.6, and FIS below is 3/7.
        a.FSC = a.sigma2b / (a.sigma2b + a.sigma2c + a.sigma2d);
        a.FIT = (a.sigma2a + a.sigma2b + a.sigma2c) / a.sigma2T;
    }
    // FIS has its own guard outside the branch because its denominator can be zero while the total
    // is not, and the other way round.
    a.FIS = std::fabs(a.sigma2c + a.sigma2d) > 0 ? a.sigma2c / (a.sigma2c + a.sigma2d) : 0;
    return gs;
}

// The result block of the observed four-level analysis.
void print_four_level_table(std::ostream& os, const Amova& a) {
    print_block_head(os);
    // The number after the degrees of freedom complements the last line of the label: 12 after "
    // groups" (7 characters) and 7 after " populations" (12 characters), 19 in both cases. A
    // changed label needs a changed number.
    print_row(os, " Among\n groups", a.dfAG, 12, a.SSDAG, a.sigma2a, " Va", a.sigma2T, "\n\n");
    print_row(os, " Among\n populations\n within\n groups", a.dfAP, 12, a.SSDAP, a.sigma2b, " Vb",
              a.sigma2T, "\n\n");
    print_row(os, " Among\n individuals\n within\n populations", a.dfWP, 7, a.SSDWP, a.sigma2c,
              " Vc", a.sigma2T, "");
    print_row(os, "\n Within\n individuals", a.dfWI, 7, a.SSDWI, a.sigma2d, " Vd", a.sigma2T, "\n");
    print_total(os, static_cast<int>(a.nbGeneCopies - 1), a.SSDT, a.sigma2T);
    print_indices(os, {"      FIS : ", "      FSC : ", "      FCT : ", "      FIT : "},
                  {a.FIS, a.FSC, a.FCT, a.FIT});
}

// Sums of squared deviations, variance components and fixation indices of
// the observed data at the gene-copy level into the analysis (its degrees
// of freedom already set); the group sums stay with the tests.
GroupSums observe_three_levels(Amova& a) {
    // Everything here is counted in gene copies, so this N takes the place that C has with four
    // levels.
    const double N = a.nbGeneCopies;
    a.compute_SSDP();
    a.compute_total_SSD();
    GroupSums gs = group_pass(a.groupPops, a.popMat, N, a.groupSize, a.groupSSD);
    a.SSDAG = a.totalPairSum / N - gs.W;
    a.SSDAP = gs.W - gs.T;
    // Without an individual level, all of the SSD within populations stays in the lowest row, and
    // its mean square is directly the component sigma2c.
    a.SSDWP = gs.T;
    a.SSDT = a.SSDAG + a.SSDAP + a.SSDWP;
    a.MSD1 = a.SSDAG / a.dfAG;
    a.MSD2 = a.SSDAP / a.dfAP;
    a.MSD3 = a.SSDWP / a.dfWP;
    const vc::NCoefficients k = vc::of_gene_copies(N, gs.R, gs.Q, gs.S, a.dfAG, a.dfAP);
    store_n_coefficients(a, k);
    a.sigma2c = a.MSD3;
    a.sigma2b = vc::among_populations(a.MSD2, a.MSD3, k.n);
    a.sigma2a = vc::among_groups(a.MSD1, a.MSD3, a.sigma2b, k);
    a.sigma2T = a.sigma2a + a.sigma2b + a.sigma2c;
    // The fallback matches the four-level design: a zero total is replaced by a tiny divisor and
    // the indices that rest on it become 0. FSC is guarded apart, as it does not use the total.
    if (std::fabs(a.sigma2T) > 0) {
        a.FCT = a.sigma2a / a.sigma2T;
        a.FST = (a.sigma2a + a.sigma2b) / a.sigma2T;
    } else {
        a.sigma2T = 1e-18;
        a.FCT = a.FST = 0;
    }
    a.FSC = std::fabs(a.sigma2b + a.sigma2c) > 0 ? a.sigma2b / (a.sigma2b + a.sigma2c) : 0;
    return gs;
}

// The result block of the observed three-level analysis; the indices in
// the order of the design.
void print_three_level_table(std::ostream& os, const Amova& a, bool byIndividuals) {
    print_block_head(os);
    print_row(os, " Among\n groups", a.dfAG, 12, a.SSDAG, a.sigma2a, " Va", a.sigma2T, "\n\n");
    print_row(os, " Among\n populations\n within\n groups", a.dfAP, 12, a.SSDAP, a.sigma2b, " Vb",
              a.sigma2T, "\n\n");
    print_row(os, " Within\n populations", a.dfWP, 7, a.SSDWP, a.sigma2c, " Vc", a.sigma2T, "\n");
    print_total(os, static_cast<int>(a.nbGeneCopies - 1), a.SSDT, a.sigma2T);
    if (byIndividuals)
        print_indices(os, {"      FST : ", "      FSC : ", "      FCT : "}, {a.FST, a.FSC, a.FCT});
    else
        print_indices(os, {"      FSC : ", "      FST : ", "      FCT : "}, {a.FSC, a.FST, a.FCT});
}

}  // namespace

// Returns without output when there is no results stream. withP adds the column of P values and
// the number of permutations to the heading.
void Amova::print_fis_table(bool withP) {
    settings& s = *sett;
    if (!s.ResultsStream) return;
    const bool pooled = samples && samples->pooledGroups;
    print_amova_anchor(2, s, my_string(pooled ? "GR_AMOVA_FIS" : "POP_AMOVA_FIS"),
                       my_string(pooled ? "FIS per group" : "FIS per pop"));
    int L = 0;
    for (Population* p : pops) L = std::max(L, p->name.length);
    // The name column is at least 10 wide and otherwise two wider than the longest name: a longest
    // name of 5 or 8 characters gives 10, one of 12 gives 14.
    const int w = L + 2 > 9 ? L + 2 : 10;
    // The rule spans 6 for the number, w for the name and 10 for FIS, which makes w + 16; the P
    // column adds 25. These figures have to follow the setw calls of the heading.
    const int D = w + (withP ? 41 : 16);
    std::ostream& os = *s.ResultsStream;
    set_table_format(os);
    if (withP)
        os << "\n-------------------------------------------------------"
           << "\nPopulation specific FIS indices (" << nbPermutations << " permutations)\n";
    else
        os << "\n-------------------------------"
           << "\nPopulation specific FIS indices\n";
    os << std::string(D, '-') << "\n" << std::setw(6) << "Pop#" << std::setw(w) << "Name";
    if (withP)
        os << std::setw(10) << "FIS" << std::setw(25) << "P(Rand FIS>=Obs FIS)\n";
    else
        os << std::setw(10) << "FIS\n";
    os << std::string(D, '-') << "\n";
    int running = 0;
    for (int g = 0; g < structure->numGroups(); ++g)
        for (Population* p : structure->groups[g]) {
            // The running number, not the population's own index, selects the FIS value. popFIS
            // and popFISTestCount must therefore be in the order in which the groups list their
            // populations.
            ++running;
            os << std::setw(6) << running << std::setw(w) << p->name;
            put(os, popFIS[running - 1], 10, 5);
            // The value is printed as stored, without division by nbPermutations, so it has to be
            // a proportion already when withP is set.
            if (withP) put(os, popFISTestCount[running - 1], 20, 6);
            os << "\n";
        }
    os << std::string(D, '-') << "\n\n";
}

// Computes and reports the observed four-level analysis, then tests the components from the lowest
// level to the highest. Returns 0 if the pair check or a test run fails. The record is filled
// before the tests, so after a failed run it still holds the observed values and the P values of
// the tests already finished.
int Amova::AMOVA_G_P_I() {
    static const char* const kName = "Amova::AMOVA_G_P_I()";
    if (!check_pairs(kName)) return 0;
    settings& s = *sett;
    const int P = static_cast<int>(pops.size());
    const GroupSums gs = observe_four_levels(*this);
    const double C = nbGeneCopies;
    // A copy is kept because compute_SSDWI() rewrites the member in each round of the Vc test,
    // while the Vb test needs the observed value.
    const double ssdWI = SSDWI;
    compute_population_fis();

    std::ostream* out = s.ResultsStream;
    if (print == 1) {
        if (out) print_four_level_table(*out, *this);
        if (SumStat.GLOBAL_FSTAT) {
            store_sumstat(SumStat.FIS, SumStat.hasFIS, FIS);
            store_sumstat(SumStat.FSC, SumStat.hasFSC, FSC);
            store_sumstat(SumStat.FCT, SumStat.hasFCT, FCT);
            store_sumstat(SumStat.FIT, SumStat.hasFIT, FIT);
        }
        // The batch row stays open after these columns. It is closed below when no permutations
        // are asked for, or else after the P values have been added.
        if (batchRowOpen_ && ofs_amova_res) {
            std::ostream& b = *ofs_amova_res;
            b << dfAG << "\t" << dfAP << "\t" << dfWP << "\t" << dfWI;
            put_batch_values(b, {sigma2a, sigma2b, sigma2c, sigma2d, FIT, FCT, FSC, FIS});
        }
    }
    if (nbPermutations <= 0 && print == 1 && s.PopSpecificFIS) print_fis_table(false);
    results->set_amova_results(dfAG, SSDAG, sigma2a, dfAP, SSDAP, sigma2b, dfWP, SSDWP, sigma2c,
                               dfWI, ssdWI, sigma2d, static_cast<int>(nbUnits - 1), SSDT, sigma2T,
                               FST, FSC, FCT, FIT, FIS, 0, 0, 0, 0, 0, nullptr, popFIS.data(),
                               nullptr, P);
    if (nbPermutations <= 0) {
        end_batch_row();
        return 1;
    }

    // Permutation tests.
    const bool comps[4] = {true, true, true, true};
    TestRun run(*this, comps);
    const double ssdWIObserved = ssdWI;
    // These observed quantities are fixed before any round runs, since the among-group rounds
    // overwrite n_coef1, SSDAG and SSDAP.
    const double W = gs.W, nObserved = n_coef1, ssdC = SSDWP;
    auto within_sum = [&]() { return within_ssd_sum(pops, *distMat); };

    Test vd(kName, 3, sigma2d, "Vd and FIT : P(rand. value &lt; obs. value)  = ");
    // This test counts low values: structure makes the copies within an individual more alike,
    // which lowers Vd and raises FIT.
    vd.lower = true;
    vd.next = [&]() {
        PHAPAG();
        distribute_HaplotypeIndexVector();
        const int C2 = static_cast<int>(nbGeneCopies);
        if (C2 <= 0) return 0.0;
        double sum = 0;
        // Neighbouring entries of the vector form an individual: six copies give the pairs (0,1),
        // (2,3) and (4,5). The condition keeps the second index in range.
        for (int i = 0; 2 * i + 1 < C2; ++i)
            sum +=
                amova_delta(*distMat, HaplotypeIndexVector[2 * i], HaplotypeIndexVector[2 * i + 1]);
        // The SSD of two copies is their distance divided by 2, and nbUnits equals dfWI, so the
        // result is the mean square that defines sigma2d.
        return (sum / 2) / nbUnits;
    };
    if (!run.run(vd)) return 0;
    results->P_FIT = vd.p;

    load_HaplotypeIndexVector();
    // Only the rounds of the next test call count_population_fis(), so the counts are cleared
    // right before it.
    std::fill(popFISTestCount.begin(), popFISTestCount.end(), 0.0);
    *_AOS_ << "\t\tPermuting Haplotypes among Individuals Within Populations. ... \n";
    // The variable has the same name as the namespace alias, yet vc:: in the lambda still means
    // the namespace, because a name before :: is looked up among namespaces and types only.
    Test vc(kName, 2, sigma2c, "Vc and FIS : P(rand. value > obs. value)  = ");
    vc.next = [&]() {
        PHAIWP();
        distribute_HaplotypeIndexVector();
        // The new pairing has to be measured before SSDWI is used in the return value; S less
        // SSDWI is then the SSD among individuals within populations.
        compute_SSDWI();
        const double S = within_sum();
        count_population_fis();
        return vc::among_individuals((S - SSDWI) / dfWP, SSDWI / dfWI);
    };
    if (!run.run(vc)) return 0;
    results->P_FIS = vc.p;

    load_HaplotypeIndexVector();
    Test vb(kName, 1, sigma2b, "Vb and FSC : P(rand. value > obs. value)  = ");
    // Whole individuals move inside their group, so W, the observed SSD within individuals and the
    // coefficient n all stay valid, and only S is computed anew.
    vb.next = [&]() {
        PIAPWG();
        distribute_HaplotypeIndexVector();
        const double S = within_sum();
        return vc::among_populations((W - S) / dfAP, (S - ssdWIObserved) / dfWP, nObserved);
    };
    if (!run.run(vb)) return 0;
    results->P_FSC = vb.p;

    load_HaplotypeIndexVector();
    // popMat is computed once for the whole test: populations move as a whole, so the sums between
    // and within them do not change from round to round, only their grouping does.
    compute_SSDP();
    Test va(kName, 0, sigma2a, "Va and FCT : P(rand. value > obs. value)  = ");
    va.withPops = true;
    va.next = [&]() {
        PPAG();
        distribute_populations();
        GroupSums g = group_pass(groupPops, popMat, C, groupSize, groupSSD);
        // Moving populations of different sizes changes the group sizes, so the coefficients of
        // the observed grouping cannot be reused here.
        const vc::NCoefficients k = vc::of_individuals(C, g.R, g.Aprime, g.S, dfAG, dfAP);
        store_n_coefficients(*this, k);
        SSDAG = totalPairSum / nbGeneCopies - g.W;
        SSDAP = g.W - g.T;
        return vc::among_groups_of_individuals(SSDAG, SSDAP, ssdC, dfAG, dfAP, dfWP, k);
    };
    if (!run.run(va)) return 0;
    results->P_FCT = va.p;

    if (batchRowOpen_ && ofs_amova_res) {
        std::ostream& b = *ofs_amova_res;
        b << "\t" << nbPermutations;
        // The P values are written from the highest level to the lowest, the reverse of the order
        // in which the tests ran.
        for (double v : {va.p, vb.p, vc.p, vd.p}) b << "\t" << v;
        end_batch_row();
    }
    if (s.KeepNullDistrib && print == 1 && out)
        run.print_histogram(*out, {&va, &vb, &vc, &vd}, {sigma2a, sigma2b, sigma2c, sigma2d}, 0,
                            true);
    finish_population_fis();
    return 1;
}

int Amova::AMOVA_G_P_H() { return three_level_design(false); }
int Amova::AMOVA_G_P_IH() { return three_level_design(true); }

// The flag changes the units moved by the two lower tests, the pair check and the order of the
// printed indices; the observed values are the same either way. Returns 0 for an ill-defined
// structure, a failed pair check or a failed test run.
int Amova::three_level_design(bool byIndividuals) {
    const char* const kName = byIndividuals ? "Amova::AMOVA_G_P_IH()" : "Amova::AMOVA_G_P_H()";
    settings& s = *sett;
    const int G = structure->numGroups();
    const int P = static_cast<int>(pops.size());
    // The levels count gene copies, whatever the individual level says.
    const double N = nbGeneCopies;
    dfAG = G - 1;
    dfAP = P - G;
    dfWP = static_cast<int>(N) - P;
    // Each of the three serves as a divisor of a mean square, so a single group, or one population
    // in every group, is refused before anything is computed.
    if (dfAG == 0 || dfAP == 0 || dfWP == 0) {
        E.error(ERROR, kName, kMsgIllDefinedStructure);
        return 0;
    }
    if (byIndividuals && !check_pairs(kName)) return 0;

    const GroupSums gs = observe_three_levels(*this);

    std::ostream* out = s.ResultsStream;
    if (print == 1) {
        if (out) print_three_level_table(*out, *this, byIndividuals);
        if (SumStat.GLOBAL_FSTAT) {
            store_sumstat(SumStat.FST, SumStat.hasFST, FST);
            store_sumstat(SumStat.FCT, SumStat.hasFCT, FCT);
            store_sumstat(SumStat.FSC, SumStat.hasFSC, FSC);
        }
        if (batchRowOpen_ && ofs_amova_res) {
            std::ostream& b = *ofs_amova_res;
            // The zeros written in this row stand in the places of the fourth level and the fourth
            // index, so the row has as many columns as one of the four-level design.
            b << dfAG << "\t" << dfAP << "\t" << dfWP << "\t" << 0;
            put_batch_values(b, {sigma2a, sigma2b, sigma2c});
            b << "\t" << 0;
            put_batch_values(b, {FCT, FSC, FST});
            b << "\t" << 0;
        }
    }
    results->set_amova_results(dfAG, SSDAG, sigma2a, dfAP, SSDAP, sigma2b, dfWP, SSDWP, sigma2c,
                               dfWI, SSDWI, sigma2d, static_cast<int>(nbUnits - 1), SSDT, sigma2T,
                               FST, FSC, FCT, FIT, FIS, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                               0);
    if (nbPermutations <= 0) {
        end_batch_row();
        return 1;
    }

    const bool comps[4] = {true, true, true, false};
    TestRun run(*this, comps);
    const double W = gs.W, nObserved = n_coef1, ssdC = SSDWP, ssdTotal = SSDT;
    auto within_sum = [&]() { return within_ssd_sum(pops, *distMat); };

    Test vc(kName, 2, sigma2c, "Vc and FST : P(rand. value &lt; obs. value)  = ");
    vc.lower = true;
    vc.next = [&]() {
        if (byIndividuals)
            PIAPAG();
        else
            PHAPAG();
        distribute_HaplotypeIndexVector();
        // With three levels the lowest component is the mean square itself. For example, S = 38
        // and dfWP = 95 give 0.4.
        return within_sum() / dfWP;
    };
    if (!run.run(vc)) return 0;
    results->P_FST = vc.p;

    load_HaplotypeIndexVector();
    Test vb(kName, 1, sigma2b, "Vb and FSC : P(rand. value > obs. value)  = ");
    vb.next = [&]() {
        if (byIndividuals)
            PIAPWG();
        else
            PHAPWG();
        distribute_HaplotypeIndexVector();
        const double S = within_sum();
        return vc::among_populations((W - S) / dfAP, S / dfWP, nObserved);
    };
    if (!run.run(vb)) return 0;
    results->P_FSC = vb.p;

    load_HaplotypeIndexVector();
    Test va(kName, 0, sigma2a, "Va and FCT : P(rand. value > obs. value)  = ");
    va.withPops = true;
    // The rounds write their group SSDs here, so the member groupSSD keeps the observed ones;
    // groupSize is overwritten by each round.
    std::vector<double> scratch(groupSSD.size());
    va.next = [&]() {
        PPAG();
        distribute_populations();
        GroupSums g = group_pass(groupPops, popMat, N, groupSize, scratch);
        const vc::NCoefficients k = vc::of_gene_copies(N, g.R, g.Q, g.S, dfAG, dfAP);
        store_n_coefficients(*this, k);
        // Regrouping whole populations leaves the total and the SSD within populations unchanged,
        // so only g.W moves SSD between the two upper levels.
        return vc::among_groups_of_gene_copies(ssdTotal - g.W, g.W - ssdC, ssdC, dfAG, dfAP, dfWP,
                                               k);
    };
    if (!run.run(va)) return 0;
    results->P_FCT = va.p;

    if (batchRowOpen_ && ofs_amova_res) {
        std::ostream& b = *ofs_amova_res;
        b << "\t" << nbPermutations;
        for (double v : {va.p, vb.p, vc.p}) b << "\t" << v;
        // This fills the place of the fourth P value, so the row stays as long as that of the
        // four-level design.
        b << "\t" << 0;
        end_batch_row();
    }
    if (s.KeepNullDistrib && print == 1 && out)
        run.print_histogram(*out, {&va, &vb, &vc}, {sigma2a, sigma2b, sigma2c}, 0, true);
    return 1;
}
