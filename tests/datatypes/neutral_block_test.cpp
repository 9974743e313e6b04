// Tajima's and Fu's blocks of DNA and RFLP samples: observed values by hand,
// the replicate statistics against the full sample pipeline, reproducible
// P values, replicates without a statistic, and the null distribution of P.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "core/glbobj.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "datatypes/blocks.h"
#include "datatypes/driver.h"
#include "datatypes/popdna.h"
#include "datatypes/poprflp.h"
#include "model/hapldb.h"
#include "../support/plain_sprinkle.h"
#include "../support/result_document.h"
#include "../support/sample_entries.h"
#include "../support/test_support.h"

namespace {

using test_support::LogCapture;
using test_support::ScratchDir;

void neutral_settings(settings& s, int task, int replicates) {
    s.TaskNumber = task;
    s.PrintResults = 1;
    s.GenotypicData = 0;
    s.TransitionWeight = s.TranversionWeight = s.DeletionWeight = 1;
    s.RecessiveAllelesEM = 0;
    s.InferHaplotypeDefinitionFromDistanceMatrix = 0;
    s.AllowedLevelOfMissingData = 0.05;
    s.NumSimulFuTest = replicates;
}

void add(PopGenetics& pop, Haplo_DB& list, const char* def, int n) {
    test_support::add_entry(pop, list, def, n);
    pop.sampleSize += n;
}

// A DNA sample named `name` whose missing data are written '?'.
void name_dna(PopulDNA& d, const char* name) {
    d.name = name;
    d.profile.MissingData = '?';
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Mean pairwise differences straight from the tips, pair by pair.
double all_pairs_pi(const TTree& t, Mut_Type model, double ts, double tv) {
    const int n = t.size;
    const int L = t.nodes[0].num_sites;
    double sum = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j)
            for (int s = 0; s < L; ++s) {
                const int a = t.nodes[i].state_at(s);
                const int b = t.nodes[j].state_at(s);
                if (model == kMutTwoState) {
                    sum += (a == 1) != (b == 1);
                } else if (a != b) {
                    const bool transition = (a <= 1) == (b <= 1);
                    sum += transition ? ts : tv;
                }
            }
    return sum / (n * (n - 1) / 2.0);
}

// The fixture of the hand-computed case: four sequences,
//   AAAAAA
//   GAAAAA
//   GGAAAA
//   AAAAAC
// S = 3 (sites 1, 2 and 6); pairwise differences 1 2 1 1 2 3, pi = 10/6.
void four_sequences(PopulDNA& d, Haplo_DB& list) {
    name_dna(d, "pop");
    add(d, list, "AAAAAA", 1);
    add(d, list, "GAAAAA", 1);
    add(d, list, "GGAAAA", 1);
    add(d, list, "AAAAAC", 1);
}

// The P values of the fixture's two blocks computed the long way, from the
// same seed: every replicate is sprinkled in the plain whole-vector form and
// goes through a full DNA sample (haplotypes, site comparison, distance
// matrix, molecular diversity).
struct LongWay {
    double tajima_P = -1;
    double fu_P = -1;
};
LongWay long_way(int seed, int n, int sites, double theta_S, double D, double theta_pi, double FS,
                 int N) {
    settings s;
    neutral_settings(s, 0, 0);
    initialize_ran3(seed);
    PopGenetics obs;
    obs.sampleSize = n;
    obs.tree.allocate_tree(n);
    LongWay r;
    for (int block = 0; block < 2; ++block) {
        int c1 = 0;
        for (int i = 0; i < N; ++i) {
            plain_sprinkle::simulate_sample(obs.tree, n, (block == 0 ? theta_S : theta_pi) / 2,
                                            sites, kMutDNA, 0, 0.33);
            Haplo_DB list;
            PopulDNA rep;
            rep.profile.MissingData = '?';
            rep.read_simulated_sample(obs.tree, list, kMutDNA);
            rep.sampleSize = n;
            rep.check_data();
            rep.allowed_missing = s.AllowedLevelOfMissingData;
            if (rep.build_arbitrary_haplotype()) rep.compare_DNA_sequences();
            rep.indel_weight = block == 0 ? 0 : 1;
            rep.compute_distance_matrix(nullptr, &s, 0);
            rep.compute_molecular_diversity(s);
            if (block == 0) {
                c1 += *rep.fast_tajimaD(n, rep.mean_pairwise_diff, rep.num_subst_sites) <= D;
            } else {
                double fs = 0;
                rep.Fu_Fs(*rep.calc_theta_pi(rep.mean_pairwise_diff), rep.num_hapl, fs, false);
                c1 += fs <= FS;
            }
        }
        TNode::hits.count = 0;
        (block == 0 ? r.tajima_P : r.fu_P) = static_cast<double>(c1) / N;
    }
    return r;
}

// What a writer of a result record prints on a fresh stream.
template <class Result>
std::string printed(void (*write)(std::ostream&, const Result&), const Result& r) {
    std::ostringstream os;
    write(os, r);
    return os.str();
}

}  // namespace

TEST(NeutralBlocks, ReplicateStatisticsEqualTheFullSamplePipeline) {
    struct Case {
        Mut_Type model;
        int n;
        double theta;
        double tv;  // transversion weight
    };
    const Case cases[] = {
        {kMutDNA, 2, 5, 1},   {kMutDNA, 7, 3, 1},       {kMutDNA, 30, 10, 2.5},
        {kMutDNA, 40, 60, 1}, {kMutTwoState, 12, 4, 1}, {kMutTwoState, 25, 15, 1},
    };
    int seed = -4242;
    initialize_ran3(seed);
    for (const Case& c : cases) {
        const int L = 80;
        settings s;
        neutral_settings(s, 0, 0);
        s.TranversionWeight = c.tv;
        PopGenetics obs;
        obs.sampleSize = c.n;
        ASSERT_TRUE(obs.tree.allocate_tree(c.n));
        for (int rep = 0; rep < 15; ++rep) {
            obs.simulate_sample(c.theta / 2, L, c.model, 0, 1.0, 1.0, 0.33);
            const SimSampleStats st = sim_sample_stats(obs.tree, c.model, 1.0, c.tv);
            const int k = count_sim_haplotypes(obs.tree);
            const double pairs = all_pairs_pi(obs.tree, c.model, 1.0, c.tv);
            EXPECT_NEAR(st.pi, pairs, 1e-9 * std::max(1.0, pairs));

            Haplo_DB list;
            if (c.model == kMutDNA) {
                PopulDNA r;
                r.profile.MissingData = '?';
                ASSERT_EQ(r.read_simulated_sample(obs.tree, list, c.model), 1);
                r.sampleSize = c.n;
                r.check_data();
                r.allowed_missing = s.AllowedLevelOfMissingData;
                if (r.build_arbitrary_haplotype()) r.compare_DNA_sequences();
                r.transition_weight = 1.0;
                r.transversion_weight = c.tv;
                r.indel_weight = 0;
                r.compute_distance_matrix(nullptr, &s, 0);
                r.compute_molecular_diversity(s);
                EXPECT_EQ(st.S, r.num_subst_sites) << c.n << " rep " << rep;
                EXPECT_NEAR(st.pi, r.mean_pairwise_diff, 1e-9 * std::max(1.0, pairs));
                EXPECT_EQ(k, r.num_hapl);
            } else {
                PopulRFLP r;
                r.profile.MissingData = '?';
                ASSERT_EQ(r.read_simulated_sample(obs.tree, list, c.model), 1);
                r.sampleSize = c.n;
                r.check_data();
                r.allowed_missing = s.AllowedLevelOfMissingData;
                if (r.build_arbitrary_haplotype()) r.compare_RFLP_haplotypes();
                r.compute_distance_matrix(nullptr, &s, 0);
                r.compute_molecular_diversity(s);
                EXPECT_EQ(st.S, r.num_subst_sites) << c.n << " rep " << rep;
                EXPECT_NEAR(st.pi, r.mean_pairwise_diff, 1e-9 * std::max(1.0, pairs));
                EXPECT_EQ(k, r.num_hapl);
            }
        }
        TNode::hits.count = 0;
    }
}

TEST(NeutralBlocks, ObservedValuesByHandAndReproduciblePValues) {
    ScratchDir dir("neutral");
    LogCapture log;
    // n = 4, S = 3, pi = 5/3: d = 5/3 - 3/(11/6) = 1/33 and
    // V = 3 e1 + 6 e2 = 6/363 + 6 * 83/30855 = 1008/30855 (e1, e2 of n = 4).
    const double D = (1.0 / 33) / std::sqrt(1008.0 / 30855);
    // k = n = 4, theta(pi) = 5/3: S' = P(K = 4) = t^3/((t+1)(t+2)(t+3))
    // = 125/1232, so FS = ln(125/1107).
    const double FS = std::log(125.0 / 1107);

    double P[2][2];
    double observed[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
        initialize_ran3(-97);
        ofs_tajima = new TBatchStream(dir.file("tajima.txt").c_str(), false);
        ofs_fu_fs = new TBatchStream(dir.file("fu.txt").c_str(), false);
        _TAJIMA_ = _FU_FS_ = 1;
        settings::input_file = "in.arp";
        Haplo_DB list;
        PopulDNA d;
        four_sequences(d, list);
        settings s;
        neutral_settings(s, 64 | 16384, 200);
        test_support::driver_document(d, sampledriver::kDna, s, dir.file("doc.txt"));
        delete ofs_tajima;
        delete ofs_fu_fs;
        ofs_tajima = ofs_fu_fs = nullptr;
        _TAJIMA_ = _FU_FS_ = 0;

        EXPECT_NEAR(d.tajima_D, D, 1e-12);
        EXPECT_NEAR(d.fu_FS, FS, 1e-9);
        EXPECT_NEAR(d.theta_pi, 5.0 / 3, 1e-12);
        observed[0] = d.tajima_D;
        observed[1] = d.fu_FS;
        P[run][0] = d.tajima_D_P;
        P[run][1] = d.fu_FS_P;
        for (double p : P[run]) {
            EXPECT_GE(p, 0);
            EXPECT_LE(p, 1);
            // P counts whole replicates out of 200.
            EXPECT_NEAR(p * 200, std::round(p * 200), 1e-9);
        }

        const std::string doc = test_support::read_file(dir.file("doc.txt"));
        EXPECT_TRUE(has(doc,
                        "Sample size                           :        4\n"
                        "No. of sites with substitutions (S)   :        3\n"
                        "Mean No. of pairwise differences (Pi) :  1.66667"))
            << doc;
        EXPECT_TRUE(has(doc,
                        "\nNo. of simulations                    :      200\n"
                        "Obs. Theta(S)                         :  1.63636"))
            << doc;
        EXPECT_TRUE(has(doc,
                        "Original No. of alleles(k)   :           4\n"
                        "Theta(Pi)                    :     1.66667\n"))
            << doc;
        // Rows: names, n, S, theta(S) = 3/(11/6), pi, D, P before the
        // simulations, then P, share at or below 0 and N.
        const std::string taj = test_support::read_file(dir.file("tajima.txt"));
        EXPECT_EQ(taj.rfind("\"in.arp\"\t\"pop\"\t4\t3\t1.636364\t1.666667\t", 0), 0u) << taj;
        EXPECT_TRUE(has(taj, "\t200\n")) << taj;
        EXPECT_EQ(std::count(taj.begin(), taj.end(), '\t'), 10) << taj;
        const std::string fu = test_support::read_file(dir.file("fu.txt"));
        EXPECT_EQ(fu.rfind("\"in.arp\"\t\"pop\"\t4\t4\t1.666667\t", 0), 0u) << fu;
        EXPECT_EQ(std::count(fu.begin(), fu.end(), '\t'), 8) << fu;
    }
    EXPECT_EQ(P[0][0], P[1][0]);
    EXPECT_EQ(P[0][1], P[1][1]);
    const LongWay ref = long_way(-97, 4, 6, 3 / (11.0 / 6), observed[0], 5.0 / 3, observed[1], 200);
    EXPECT_EQ(P[0][0], ref.tajima_P);
    EXPECT_EQ(P[0][1], ref.fu_P);
}

TEST(NeutralBlocks, PValuesEqualThePlainFormWhenSitesAreHitAgain) {
    // Ten copies over four sites, all of them variable:
    //   AAAA x4, GAAA x3, GGAA x2, AACT x1
    // The replicates place more mutations than there are sites, so that
    // sites are hit again and mutated back; the P values must still be those
    // of the plain form from the same seed.
    ScratchDir dir("neutral_plain");
    LogCapture log;
    initialize_ran3(-31);
    Haplo_DB list;
    PopulDNA d;
    name_dna(d, "pop");
    add(d, list, "AAAA", 4);
    add(d, list, "GAAA", 3);
    add(d, list, "GGAA", 2);
    add(d, list, "AACT", 1);
    settings s;
    neutral_settings(s, 64 | 16384, 300);
    test_support::driver_document(d, sampledriver::kDna, s, dir.file("doc.txt"));
    ASSERT_EQ(d.num_usable_loci, 4);
    const LongWay ref = long_way(-31, 10, 4, d.theta_S, d.tajima_D, d.theta_pi, d.fu_FS, 300);
    EXPECT_EQ(d.tajima_D_P, ref.tajima_P);
    EXPECT_EQ(d.fu_FS_P, ref.fu_P);
}

TEST(NeutralBlocks, ReplicateStatisticsEqualThePlainForm) {
    // S, pi and k of each replicate, read from the genealogy while no site
    // was hit twice, else from the hit sites of the sparse tips, against a
    // per-site tally over every site of the plain whole vectors drawn from
    // the same seed; exact, with the tips' haplotype marks. Low, real and
    // high theta; sites hit again (few sites, or rates drawn per site);
    // every mutation model.
    struct Case {
        Mut_Type model;
        int n, sites;
        double theta, tv, gamma;
        // Some replicates without, and some with, a site hit twice.
        bool single, repeats;
    };
    // Up to 64 sites the replicates are tallied from the tips' changes, above
    // from the laid-out tips: both sides of the bound, most sites hit.
    // Transversion weights that are not sums of halves make pi depend on the
    // order of the sites' terms.
    const Case cases[] = {
        {kMutDNA, 10, 4, 6, 0.3, 0, false, true},
        {kMutDNA, 50, 2000, 10, 2.5, 0, true, false},
        {kMutDNA, 100, 5000, 37, 0.7, 0, true, false},
        {kMutDNA, 50, 2000, 80, 1.3, 0, true, false},
        {kMutDNA, 30, 3000, 10, 0.3, 0.5, true, true},
        {kMutDNA, 12, 64, 40, 1.1, 0, false, true},
        {kMutDNA, 12, 65, 40, 1.1, 0, false, true},
        {kMutTwoState, 15, 3, 5, 1, 0, false, true},
        {kMutTwoState, 30, 200, 8, 1, 0, true, false},
        {kMutTwoState, 12, 64, 40, 1, 0, false, true},
        {kMutTwoState, 12, 65, 40, 1, 0, false, true},
        {kMutTwoState, 40, 2000, 10, 1, 1.0, true, true},
        {kMutStepwise, 20, 500, 10, 1, 0, true, false},
        {kMutStepwise, 20, 5, 10, 1, 0, false, true},
        {kMutStepwise, 20, 1000, 10, 1, 0.5, true, true},
        {kMutInfAlleles, 20, 500, 10, 1, 0, true, false},
        {kMutInfAlleles, 20, 6, 10, 1, 0, false, true},
        {kMutInfAlleles, 20, 1000, 10, 1, 0.5, true, true},
    };
    // A site's classes: the four bases, or state 1 against any other.
    const auto state_class = [](Mut_Type model, int state) {
        return model == kMutDNA ? state : state == 1;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " n " << c.n << " sites "
                                        << c.sites << " theta " << c.theta << " gamma " << c.gamma);
        const int reps = 20;
        std::vector<SimSampleStats> fast, fast_without_k;
        std::vector<int> fast_k;
        std::vector<std::vector<int>> marks;  // is_hapl, hapl_count of each tip
        int single = 0;
        PopGenetics obs;
        obs.sampleSize = c.n;
        ASSERT_TRUE(obs.tree.allocate_tree(c.n));
        genealogy_record.reset();
        initialize_ran3(-808);
        for (int r = 0; r < reps; ++r) {
            obs.simulate_sample(c.theta / 2, c.sites, c.model, c.gamma, 1.0, 1.0, 0.33);
            single += obs.tree.read_branch_mutations(false);
            fast_without_k.push_back(sim_sample_stats(obs.tree, c.model, 1.0, c.tv));
            fast.push_back(sim_sample_stats(obs.tree, c.model, 1.0, c.tv, true));
            marks.emplace_back();
            for (int t = 0; t < c.n; ++t) {
                marks.back().push_back(obs.tree.nodes[t].is_hapl);
                marks.back().push_back(obs.tree.nodes[t].hapl_count);
            }
            fast_k.push_back(count_sim_haplotypes(obs.tree));
        }
        if (c.single) {
            EXPECT_GT(single, 0);
        }
        if (c.repeats) {
            EXPECT_LT(single, reps);
        }
        genealogy_record.reset();
        TTree plain;
        ASSERT_TRUE(plain.allocate_tree(c.n));
        initialize_ran3(-808);
        for (int r = 0; r < reps; ++r) {
            plain_sprinkle::simulate_sample(plain, c.n, c.theta / 2, c.sites, c.model, c.gamma,
                                            0.33);
            int S = 0;
            double weighted = 0;
            for (int site = 0; site < c.sites; ++site) {
                long long count[4] = {0, 0, 0, 0};
                for (int t = 0; t < c.n; ++t)
                    ++count[state_class(c.model, plain.nodes[t].states->data[site])];
                const int kinds = (count[0] > 0) + (count[1] > 0) + (count[2] > 0) + (count[3] > 0);
                if (kinds < 2) continue;
                ++S;
                // Pairs with a transition (A-G, C-T) and with a transversion.
                const long long ts = count[0] * count[1] + count[2] * count[3];
                const long long tv = (count[0] + count[1]) * (count[2] + count[3]);
                weighted += 1.0 * static_cast<double>(ts) + c.tv * static_cast<double>(tv);
            }
            const std::vector<int> lead = plain_sprinkle::leads(plain);
            int k = 0;
            std::vector<int> plain_marks;
            for (int t = 0; t < c.n; ++t) {
                k += lead[t] == t;
                plain_marks.push_back(lead[t] == t);
                plain_marks.push_back(
                    lead[t] == t ? static_cast<int>(std::count(lead.begin(), lead.end(), t)) : 1);
            }
            EXPECT_EQ(fast[r].S, S) << r;
            EXPECT_EQ(fast[r].pi, weighted / (c.n * (c.n - 1.0) / 2)) << r;
            EXPECT_EQ(fast[r].k, k) << r;
            EXPECT_EQ(fast_without_k[r].S, S) << r;
            EXPECT_EQ(fast_without_k[r].pi, fast[r].pi) << r;
            EXPECT_EQ(fast_k[r], k) << r;
            EXPECT_EQ(marks[r], plain_marks) << r;
        }
        TNode::hits.count = 0;
    }
    genealogy_record.reset();
}

TEST(NeutralBlocks, FsBeyondTheTablesIsNAAndNotSimulated) {
    // 5000 gene copies are beyond the Ewens tables: the observed FS has no
    // value (NA, not the 0 the field held), so no replicate is compared
    // with it and its P value is NA too; the console is told.
    ScratchDir dir("neutral_left_out");
    LogCapture log;
    initialize_ran3(-5);
    Haplo_DB list;
    PopulDNA d;
    name_dna(d, "big");
    add(d, list, "AAAAA", 2500);
    add(d, list, "GGGGG", 2500);
    d.fu_FS = 0;
    SumStat.take_na_notices();
    settings s;
    neutral_settings(s, 16384, 3);
    test_support::driver_document(d, sampledriver::kDna, s, dir.file("doc.txt"));
    EXPECT_TRUE(std::isnan(d.fu_FS_P));
    EXPECT_TRUE(std::isnan(d.fu_FS));
    EXPECT_FALSE(d.fu_FS_mark);
    const std::string text = log.text();
    EXPECT_TRUE(has(text, "too many alleles, or too large sample")) << text;
    const std::vector<std::string> told = SumStat.take_na_notices();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0],
              "Fu's FS of sample \"big\" could not be computed for its 5000 gene copies and 2 "
              "alleles: FS is NA");
    const std::string doc = test_support::read_file(dir.file("doc.txt"));
    EXPECT_FALSE(has(doc, "No. of simulations")) << doc;
    EXPECT_TRUE(has(doc, "Fs                           :        N.A.\n")) << doc;
}

TEST(NeutralBlocks, TajimaPValuesOfNeutralSamplesAreUniform) {
    // Samples drawn under the null model, each tested against 99 replicates:
    // c1 (replicates at or below the observed D) is then uniform on 0..99,
    // so P(P <= 0.05) = P(c1 <= 4) = 5/100 and P(P <= 0.5) = 50/100. Tolerances are four
    // standard errors of a proportion over 1000 samples.
    LogCapture log;
    initialize_ran3(-20261214);
    const int samples = 1000;
    const int n = 15;
    const int L = 300;
    PopGenetics source;
    source.sampleSize = n;
    ASSERT_TRUE(source.tree.allocate_tree(n));
    int low = 0, half = 0, valid = 0;
    double sum = 0;
    for (int i = 0; i < samples; ++i) {
        source.simulate_sample(10.0 / 2, L, kMutDNA, 0, 1.0, 1.0, 0.33);
        Haplo_DB list;
        PopulDNA d;
        d.name = "sim";
        d.profile.MissingData = '?';
        ASSERT_EQ(d.read_simulated_sample(source.tree, list, kMutDNA), 1);
        TNode::hits.count = 0;
        settings s;
        neutral_settings(s, 64, 99);
        sampledriver::run(d, sampledriver::kDna, s);
        if (d.tajima_D_P < 0) continue;
        ++valid;
        sum += d.tajima_D_P;
        low += d.tajima_D_P <= 0.05 + 1e-9;
        half += d.tajima_D_P <= 0.5 + 1e-9;
    }
    ASSERT_GT(valid, 990);
    const auto tol = [valid](double p) { return 4 * std::sqrt(p * (1 - p) / valid); };
    EXPECT_NEAR(static_cast<double>(low) / valid, 0.05, tol(0.05));
    EXPECT_NEAR(static_cast<double>(half) / valid, 0.5, tol(0.5));
    EXPECT_NEAR(sum / valid, 0.5, 4 * std::sqrt(1.0 / 12 / valid));
}

// With the definitions checked against the distance matrix, haplotypes at
// distance 0 count as one allele. The fixture's four sequences and a fifth,
// AAAA?A, whose only difference from AAAAAA is missing (site 5 is also
// unusable: 1 copy of 5 missing). On the 5 usable sites the ten pairwise
// differences sum to 10 + (0 + 1 + 2 + 1) = 14, so theta(pi) = 1.4; k' = 4 of
// n = 5, and S' = P(K >= 4) = (10 t^4 + t^5) / (t (t+1) (t+2) (t+3) (t+4)).
TEST(NeutralBlocks, FuCountsTheAllelesMergedOnTheMatrix) {
    ScratchDir dir("neutral_merged");
    LogCapture log;
    initialize_ran3(-3);
    Haplo_DB list;
    PopulDNA d;
    four_sequences(d, list);
    add(d, list, "AAAA?A", 1);
    d.entryCountBeforeMerge = 5;
    settings s;
    neutral_settings(s, 16384, 0);
    s.InferHaplotypeDefinitionFromDistanceMatrix = 1;
    test_support::driver_document(d, sampledriver::kDna, s, dir.file("doc.txt"));
    const double t = 1.4;
    const double sp =
        (10 * std::pow(t, 4) + std::pow(t, 5)) / (t * (t + 1) * (t + 2) * (t + 3) * (t + 4));
    EXPECT_NEAR(d.theta_pi, t, 1e-12);
    EXPECT_NEAR(d.fu_FS, std::log(sp / (1 - sp)), 1e-9);
    const std::string doc = test_support::read_file(dir.file("doc.txt"));
    EXPECT_TRUE(has(doc,
                    "Original No. of alleles      :           5\n"
                    "Actual No. of # alleles  (k) :           4\n"))
        << doc;
}

// The writers read only the record: values chosen to print exactly.
TEST(NeutralBlocks, FuRecordGivesTheDocumentLinesAndTheBatchRow) {
    sampledriver::FuResult r;
    r.n = 4;
    r.k = 4;
    r.hapl = 5;
    r.k_before_merge = 5;
    r.merged = true;
    r.theta_pi = 1.5;
    r.expected_k = 2.25;
    r.fs = -2.5;
    const std::string names = "\"in.arp\"\t\"pop\"\t";
    // Without replicates the row ends after Fs.
    EXPECT_EQ(sampledriver::fu_row(names, r), names + "4\t5\t1.500000\t-2.500000\n");
    EXPECT_EQ(printed(sampledriver::write_fu_observed, r),
              "Original No. of alleles      :           5\n"
              "Actual No. of # alleles  (k) :           4\n"
              "Theta(Pi)                    :     1.50000\n"
              "Exp. No. of alleles          :     2.25000\n"
              "Fs                           :    -2.50000\n");

    // 200 replicates, 50 at or below Fs and 25 at or below 0.
    r.simulations = 200;
    r.p = 50 / 200.0;
    r.share_at_most_zero = 25 / 200.0;
    r.theta_mean = 1.25;
    r.theta_sd = 0.5;
    r.k_mean = 3.5;
    r.k_sd = 0.75;
    EXPECT_EQ(sampledriver::fu_row(names, r),
              names + "4\t5\t1.500000\t-2.500000\t0.250000\t0.125000\t200\n");
    EXPECT_EQ(printed(sampledriver::write_fu_simulations, r),
              "\nNo. of simulations           :         200"
              "\nMean Theta(Pi)               :     1.25000"
              "\nS.D. Theta(Pi)               :     0.50000"
              "\nMean k                       :     3.50000"
              "\nS.D. k                       :     0.75000"
              "\n\nProb(sim_Fs &lt;=obs_Fs)        :     0.25000\n\n");
}

// The writers read only the record: values chosen to print exactly. Six
// copies, S = S' = 3 sites with substitutions, no replicate yet.
TEST(NeutralBlocks, TajimaRecordGivesTheDocumentLinesAndTheBatchRow) {
    sampledriver::TajimaResult r;
    r.n = 6;
    r.sample_size = 6;
    r.S = r.S_prime = 3;
    r.pi = 1.25;
    r.theta_S = 1.5;
    r.D = -0.75;
    r.p_before_simulations = -1;
    const std::string names = "\"in.arp\"\t\"pop\"\t";
    // Without replicates the row ends after the P held before them.
    EXPECT_EQ(sampledriver::tajima_row(names, r),
              names + "6\t3\t1.500000\t1.250000\t-0.750000\t-1.000000\n");
    EXPECT_EQ(printed(sampledriver::write_tajima_observed, r),
              "Sample size                           :        6\n"
              "No. of sites with substitutions (S)   :        3\n"
              "Mean No. of pairwise differences (Pi) :  1.25000\n"
              "Distance method                       : "
              "Pairwise difference (no Gamma correction, indels not taken into account)\n"
              "\nTajima's D                            : -0.75000\n");

    // An RFLP sample with one indel site: the D's S is 4, but the lines and
    // the row give the 3 sites with substitutions; 4 decimals, and the
    // sample size in the notation the stream already has.
    r.rflp = true;
    r.S = 4;
    std::ostringstream os;
    os << std::fixed << std::setprecision(2);
    sampledriver::write_tajima_observed(os, r);
    EXPECT_EQ(os.str(),
              "Sample size                           :     6.00\n"
              "No. of segregating sites (S)          :        3\n"
              "Mean No. of pairwise differences (Pi) :   1.2500\n"
              "Distance method                       : Pairwise difference (no Gamma correction)\n"
              "Tajima's D                            :  -0.7500\n");
    EXPECT_EQ(sampledriver::tajima_row(names, r),
              names + "6\t3\t1.500000\t1.250000\t-0.750000\t-1.000000\n");

    // 200 replicates, 50 at or below D and 25 at or below 0; the row keeps
    // the earlier P beside the simulated one.
    r.simulations = 200;
    r.p = 50 / 200.0;
    r.share_at_most_zero = 25 / 200.0;
    r.theta_mean = 1.375;
    r.theta_sd = 0.5;
    r.d_mean = -0.0625;
    r.d_sd = 0.875;
    EXPECT_EQ(sampledriver::tajima_row(names, r),
              names + "6\t3\t1.500000\t1.250000\t-0.750000\t-1.000000\t0.250000\t0.125000\t200\n");
    EXPECT_EQ(printed(sampledriver::write_tajima_simulations, r),
              "\nNo. of simulations                    :      200"
              "\nObs. Theta(S)                         :  1.50000"
              "\nMean Theta(S)                         :  1.37500"
              "\nS.D. Theta(S)                         :  0.50000"
              "\nMean D                                : -0.06250"
              "\nS.D. D                                :  0.87500"
              "\n\nP(D simul &lt; D obs)                    :  0.25000\n\n");
}
