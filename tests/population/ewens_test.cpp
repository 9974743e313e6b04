// Chakraborty's test, the Ewens-Watterson and Slatkin tests, the allele
// classes and their tables, against the Ewens sampling distribution worked
// out by hand on small configurations.
#include "population/popgen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "../support/test_support.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/xml.h"

namespace {

using test_support::LogCapture;

constexpr double kNotComputable = 3.4028234663852886e38;

// A sample of the given haplotype counts (definitions are not needed).
void fill(PopGenetics& p, const std::vector<int>& counts) {
    double n = 0;
    for (int c : counts) {
        p.haplotypeEntries.Add(new PHaploDef(nullptr, c));
        n += c;
    }
    p.sampleSize = n;
    p.dataLineCount = static_cast<int>(counts.size());
    p.num_hapl = p.dataLineCount;
    p.entryCountBeforeMerge = p.dataLineCount;
}

void add_class(THaplFreqList& list, double count) {
    AHaplFreq* f = new AHaplFreq;
    f->count = count;
    f->sumSquares = count * count;
    list.Add(f);
}

// One class per haplotype entry of the sample.
void classes_of(const PopGenetics& p, THaplFreqList& list) {
    for (int i = 0; i < p.haplotypeEntries.count; ++i)
        add_class(list, p.haplotypeEntries.data[i]->count);
}

// Unsigned Stirling numbers of the first kind by |s(m+1, j)| = m |s(m, j)| + |s(m, j-1)|.
double stirling(int n, int k) {
    std::vector<std::vector<double>> s(n + 1, std::vector<double>(n + 1, 0));
    s[0][0] = 1;
    for (int m = 0; m < n; ++m)
        for (int j = 1; j <= m + 1; ++j) s[m + 1][j] = m * s[m][j] + s[m][j - 1];
    return s[n][k];
}

// P(K = j) = |s(n, j)| theta^j / (theta (theta+1) ... (theta+n-1)).
double ewens_k(int j, int n, double theta) {
    double rising = 1;
    for (int i = 0; i < n; ++i) rising *= theta + i;
    return stirling(n, j) * std::pow(theta, j) / rising;
}

std::string line_with(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('\n', at) - at);
}

// Runs the Ewens-Watterson test on the sample's own haplotypes with a fixed
// seed and gives back the result text.
std::string run_ew(PopGenetics& p, int reps, int seed = -4321) {
    settings s;
    s.NumIterationsNeutralityTests = reps;
    s.InferHaplotypeDefinitionFromDistanceMatrix = 0;
    THaplFreqList classes;
    classes_of(p, classes);
    initialize_ran3(seed);
    std::ostringstream out;
    p.EW_neutrality_tests(s, out, classes);
    return out.str();
}

}  // namespace

TEST(Chakraborty, ProbabilityOfKOrMoreAllelesFromTheEwensDistribution) {
    struct Case {
        std::vector<int> counts;
    };
    const Case cases[] = {{{2, 1}}, {{2, 1, 1}}, {{3, 2, 2}}, {{5, 3, 1, 1}}};
    for (const Case& c : cases) {
        PopGenetics p;
        fill(p, c.counts);
        std::ostringstream out;
        p.Chakraborty_neutr_test(out);
        const int n = static_cast<int>(p.sampleSize);
        const int k = p.dataLineCount;
        // theta(H) solves theta (1 + 2 (theta+1) / ((theta+2)(theta+3))) = 1/Hom - 1.
        const double t = p.theta_H;
        const double g = 1 / p.homozygosity - 1;
        EXPECT_NEAR(t * (1 + 2 * (t + 1) / ((t + 2) * (t + 3))), g, 1e-6) << n;
        double at_least = 0;
        for (int j = k; j <= n; ++j) at_least += ewens_k(j, n, t);
        EXPECT_NEAR(p.chakraborty_P, at_least, 1e-9) << n;
        double expected = 0;
        for (int i = 0; i < n; ++i) expected += t / (t + i);
        EXPECT_NEAR(p.exp_num_alleles, expected, 1e-9);
        std::ostringstream want;
        want.setf(std::ios::fixed);
        want.precision(5);
        want << "P(exactly k alleles)         :";
        want.width(12);
        want << ewens_k(k, n, t);
        EXPECT_EQ(line_with(out.str(), "P(exactly k alleles)"), want.str());
    }

    // Hand check of one case: counts 2 and 1, Hom = 1 - 3/2 (1 - 5/9) = 1/3,
    // P(K = 1) = 2 / ((t+1)(t+2)), so P(K >= 2) = 1 - 2 / ((t+1)(t+2)).
    PopGenetics p;
    fill(p, {2, 1});
    std::ostringstream out;
    p.Chakraborty_neutr_test(out);
    EXPECT_NEAR(p.homozygosity, 1.0 / 3, 1e-12);
    const double t = p.theta_H;
    EXPECT_NEAR(p.chakraborty_P, 1 - 2 / ((t + 1) * (t + 2)), 1e-12);
}

TEST(Chakraborty, SamplesItCannotTest) {
    LogCapture log;
    {
        PopGenetics one;
        fill(one, {4});
        std::ostringstream out;
        one.Chakraborty_neutr_test(out);
        EXPECT_EQ(out.str(),
                  "Warning: Chakraborty's test of selective neutrality cannot be performed \n"
                  "when there is a single haplotype in the sample. Skipping task...\n\n");
        EXPECT_TRUE(
            log.has("\t\twhen there is a single haplotype in the sample. Skipping task...\n"));
        EXPECT_EQ(one.chakraborty_P, -1);
    }
    {
        PopGenetics all;
        fill(all, {1, 1, 1});
        std::ostringstream out;
        all.Chakraborty_neutr_test(out);
        EXPECT_EQ(out.str(),
                  "No. of genes in sample   :      3.00000\n"
                  "No. of alleles in sample :            3\n"
                  "\nThe test is impossible because all gene copies are different\n\n");
        EXPECT_EQ(all.chakraborty_P, -1);
    }
    {
        // 5000 gene copies: refused for the sample, accepted for a list.
        PopGenetics big;
        fill(big, {4999, 1});
        std::ostringstream out;
        big.Chakraborty_neutr_test(out);
        EXPECT_EQ(out.str(),
                  "Chakraborty neutrality test not possible with more than 1000 alleles or\n"
                  "more than 5000 gene copy.\n\n");
        EXPECT_EQ(big.chakraborty_P, -1);
        THaplFreqList list;
        classes_of(big, list);
        std::ostringstream out2;
        big.Chakraborty_neutr_test(out2, list);
        EXPECT_NE(out2.str().find("P(k or more alleles)"), std::string::npos);
        EXPECT_GE(big.chakraborty_P, 0);
        EXPECT_LE(big.chakraborty_P, 1);
    }
    {
        // 1000 alleles: refused for the sample.
        PopGenetics many;
        for (int i = 0; i < 1000; ++i)
            many.haplotypeEntries.Add(new PHaploDef(nullptr, i == 0 ? 2 : 1));
        many.sampleSize = 1001;
        many.dataLineCount = 1000;
        std::ostringstream out;
        many.Chakraborty_neutr_test(out);
        EXPECT_NE(out.str().find("not possible with more than 1000 alleles"), std::string::npos);
        EXPECT_EQ(many.chakraborty_P, -1);
    }
}

TEST(Chakraborty, ListFormPrintsMergedCounts) {
    // Five original haplotypes merged into classes 3, 1, 1 of 5 copies:
    // sum p^2 = 11/25, Hom = 1 - 5/4 (14/25) = 0.3.
    PopGenetics p;
    fill(p, {1, 2, 1, 1});
    p.entryCountBeforeMerge = 5;
    THaplFreqList list;
    for (double c : {3.0, 1.0, 1.0}) add_class(list, c);
    std::ostringstream out;
    p.Chakraborty_neutr_test(out, list);
    const std::string text = out.str();
    const std::string head = "Haplotype real differences were checked before tests\n\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(line_with(text, "No. of original"),
              "No. of original haplotypes in sample      :           5");
    EXPECT_EQ(line_with(text, "Obs. Homozygosity"),
              "Obs. Homozygosity                         :     0.30000");
    const double t = p.theta_H;
    EXPECT_NEAR(t * (1 + 2 * (t + 1) / ((t + 2) * (t + 3))), 1 / 0.3 - 1, 1e-6);
    EXPECT_NEAR(p.chakraborty_P, ewens_k(3, 5, t) + ewens_k(4, 5, t) + ewens_k(5, 5, t), 1e-9);
}

// The second copy of P holds the test on the sample's own haplotypes: the
// test on a merged list changes P but not the copy, and the reset clears it.
TEST(Chakraborty, SecondCopyKeepsTheTestOnTheSampleItself) {
    // theta solves F(theta) = 1/Hom - 1 with F(x) = x (1 + 2 (x+1) / ((x+2)(x+3))).
    const auto F = [](double x) { return x * (1 + 2 * (x + 1) / ((x + 2) * (x + 3))); };
    PopGenetics p;
    EXPECT_EQ(p.chakraborty_P_copy, -1);
    // Counts 2, 1, 1: sum p^2 = 6/16, H = 4/3 (10/16) = 5/6, Hom = 1/6;
    // P(K >= 3) = (|s(4,3)| t^3 + t^4) / (t (t+1)(t+2)(t+3)), |s(4,3)| = 6.
    fill(p, {2, 1, 1});
    std::ostringstream out;
    p.Chakraborty_neutr_test(out);
    const double t = p.theta_H;
    EXPECT_NEAR(F(t), 1 / (1.0 / 6) - 1, 1e-6);
    const double own = t * t * (6 + t) / ((t + 1) * (t + 2) * (t + 3));
    EXPECT_NEAR(p.chakraborty_P_copy, own, 1e-9);
    EXPECT_EQ(p.chakraborty_P, p.chakraborty_P_copy);

    // Merged into classes 3 and 1: H = 4/3 (1 - 10/16) = 1/2, Hom = 1/2;
    // P(K >= 2) = 1 - |s(4,1)| t / (t (t+1)(t+2)(t+3)), |s(4,1)| = 6.
    THaplFreqList list;
    add_class(list, 3);
    add_class(list, 1);
    p.Chakraborty_neutr_test(out, list);
    const double u = p.theta_H;
    EXPECT_NEAR(F(u), 1 / 0.5 - 1, 1e-6);
    EXPECT_NEAR(p.chakraborty_P, 1 - 6 / ((u + 1) * (u + 2) * (u + 3)), 1e-9);
    EXPECT_NEAR(p.chakraborty_P_copy, own, 1e-9);

    p.initialize();
    EXPECT_EQ(p.chakraborty_P_copy, -1);
}

TEST(FrequencyLists, ListFormsOfTheDiversityIndices) {
    PopGenetics p;
    fill(p, {3, 2});
    THaplFreqList list;
    add_class(list, 3);
    add_class(list, 2);
    EXPECT_DOUBLE_EQ(p.calc_F(list), 13.0 / 25);
    // H = 5/4 (1 - 13/25) = 0.6.
    EXPECT_DOUBLE_EQ(p.calc_sample_homozygosity(list), 0.4);
    const double t = p.calc_theta_Hom(list);
    EXPECT_NEAR(t * (1 + 2 * (t + 1) / ((t + 2) * (t + 3))), 1 / 0.4 - 1, 1e-6);
    EXPECT_EQ(t, p.theta_H);

    // Entries below 1 are frequencies already: 0.5^2 + 0.5^2.
    THaplFreqList freqs;
    add_class(freqs, 0.5);
    add_class(freqs, 0.5);
    EXPECT_DOUBLE_EQ(p.calc_F(freqs), 0.5);
    THaplFreqList empty;
    EXPECT_TRUE(std::isnan(p.calc_F(empty)));

    // As many classes as copies: theta cannot be computed; homozygosity 0.
    PopGenetics q;
    fill(q, {1, 1});
    THaplFreqList all;
    add_class(all, 1);
    add_class(all, 1);
    EXPECT_EQ(q.calc_theta_Hom(all), kNotComputable);
    EXPECT_EQ(q.calc_sample_homozygosity(all), 0);
}

TEST(FrequencyRecords, SumsBecomeMeansAndDeviations) {
    // Sizes 2, 3 and 4 in three replicates of 10 copies: mean 3,
    // variance (29 - 81/3) / 2 = 1.
    AHaplFreq f;
    f.count = 9;
    f.sumSquares = 29;
    f.calc_mean_freq(3, 10);
    EXPECT_DOUBLE_EQ(f.mean, 3);
    EXPECT_DOUBLE_EQ(f.sd, 1);
    EXPECT_DOUBLE_EQ(f.count, 0.3);
    EXPECT_DOUBLE_EQ(f.sumSquares, 0.1);

    AHaplFreq one;
    one.count = 4;
    one.sumSquares = 16;
    one.calc_mean_freq(1, 8);
    EXPECT_EQ(one.sd, 0);
    EXPECT_DOUBLE_EQ(one.count, 0.5);

    AHaplFreq none;
    none.count = 4;
    none.calc_mean_freq(5, 0);
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.mean, 0);

    // The sum adds the two sums only; lists keep decreasing counts.
    AHaplFreq a;
    a.count = 1;
    a.sumSquares = 2;
    a.mean = 7;
    a += f;
    EXPECT_DOUBLE_EQ(a.count, 1.3);
    EXPECT_DOUBLE_EQ(a.sumSquares, 2.1);
    EXPECT_EQ(a.mean, 7);
    THaplFreqList list;
    for (double c : {1.0, 5.0, 3.0}) add_class(list, c);
    EXPECT_EQ(list.data[0]->count, 5);
    EXPECT_EQ(list.data[2]->count, 1);
}

TEST(FrequencyRecords, ObservedAndExpectedTables) {
    // 0.25 of 10 copies is a frequency: int(2.5 + 0.5) = 3 copies.
    THaplFreqList list;
    add_class(list, 7);
    add_class(list, 0.25);
    const bool was_xml = xmlOutput;
    xmlOutput = false;
    std::ostringstream out;
    print_obs_hapl_freq(out, list, 10, my_string("pop"));
    xmlOutput = true;
    std::ostringstream xml;
    print_obs_hapl_freq(xml, list, 10, my_string("pop"));
    xmlOutput = was_xml;
    EXPECT_EQ(xml.str().find("</data> <obsHapFreq pop=\"pop\""), 0u);
    EXPECT_NE(xml.str().find("</obsHapFreq> <data>\n"), std::string::npos);
    const std::string dashes(45, '-');
    EXPECT_EQ(out.str(), "\n" + dashes + "\nObserved haplotype frequencies\n" + dashes + "\n" +
                             "     All.#  Rel. freq.      Abs. Freq.\n" + dashes + "\n" +
                             "         1   0.7000000          7.0000\n" +
                             "         2   0.3000000          3.0000\n" + dashes + "\n" +
                             "     Total   1.0000000         10.0000\n" + dashes + "\n\n");

    AHaplFreq f;
    f.count = 0.3;
    f.sumSquares = 0.1;
    f.mean = 3;
    f.sd = 1;
    std::ostringstream row;
    row << f;
    EXPECT_EQ(row.str(), "   0.3000000   0.1000000          3.0000      1.0000\n");
}

TEST(EwensSampling, FirstClassSizeFollowsTheEwensDistribution) {
    // n = 6, k = 3: configurations {4,1,1}, {3,2,1}, {2,2,2} have Ewens
    // weights 1/(4*2!), 1/(3*2), 1/(2^3*3!) = 6/48, 8/48, 1/48, so
    // probabilities 6/15, 8/15, 1/15. The first class of a random order has
    // size j with probability E[a_j]/3: 20/45, 11/45, 8/45, 6/45
    // (cumulative .4444, .6889, .8667, 1).
    struct Case {
        double u;
        int size;
    };
    const Case cases[] = {{0.0, 1},  {0.44, 1}, {0.45, 2}, {0.68, 2},
                          {0.70, 3}, {0.86, 3}, {0.87, 4}, {0.999, 4}};
    for (const Case& c : cases) EXPECT_EQ(ewens_first_class_size(c.u, 6, 3), c.size) << c.u;
    EXPECT_EQ(ewens_first_class_size(0.5, 6, 1), 0);
    EXPECT_EQ(ewens_first_class_size(0.5, 2, 3), 0);

    // The mean first class is n/k (the classes are exchangeable), also where
    // the scaled Stirling numbers overflow a double (4000 copies, 900 alleles).
    for (const auto& nk : {std::pair<int, int>{60, 7}, std::pair<int, int>{4000, 900}}) {
        const int grid = 20000;
        double sum = 0;
        for (int i = 0; i < grid; ++i)
            sum += ewens_first_class_size((i + 0.5) / grid, nk.first, nk.second);
        EXPECT_NEAR(sum / grid, static_cast<double>(nk.first) / nk.second, 0.2) << nk.first;
    }
    EXPECT_FALSE(std::isfinite(PopGenetics::BMat.rows[3999][899]));
}

TEST(EwensWatterson, ObservedAndExpectedFAndSlatkinsTest) {
    // n = 6, k = 3 (see above): F = 18/36, 14/36, 12/36 with probabilities
    // 6/15, 8/15, 1/15; E[F] = (6*18 + 8*14 + 12) / (15*36) = 232/540.
    // Slatkin ranks by probability with the a_j! term: {3,2,1} is the most
    // probable, then {4,1,1}, then {2,2,2}.
    struct Case {
        std::vector<int> counts;
        double f_obs;
        double p_ew;
        double p_slatkin;
        double score;
    };
    const Case cases[] = {
        {{4, 1, 1}, 18.0 / 36, 1.0, 7.0 / 15, -std::log(8.0)},  // ln 4 + ln 2!
        {{3, 2, 1}, 14.0 / 36, 9.0 / 15, 1.0, -std::log(6.0)},
        {{2, 2, 2}, 12.0 / 36, 1.0 / 15, 1.0 / 15, -std::log(48.0)},  // 3 ln 2 + ln 3!
    };
    const int reps = 20000;
    for (const Case& c : cases) {
        PopGenetics p;
        fill(p, c.counts);
        const std::string text = run_ew(p, reps);
        EXPECT_DOUBLE_EQ(p.ew_obs_F, c.f_obs);
        EXPECT_NEAR(p.slatkin_obs_stat, c.score, 1e-12);
        // Four standard deviations of a proportion of 20000 draws.
        EXPECT_NEAR(p.ew_exp_F, 232.0 / 540, 0.004);
        EXPECT_NEAR(p.ew_P, c.p_ew, 0.015);
        EXPECT_NEAR(p.slatkin_P, c.p_slatkin, 0.015);
        // Expected class sizes: largest 50/15, then 24/15, then 16/15.
        EXPECT_NE(text.find("         1   0.55", text.find("Expected haplotype")),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("No. of simulated samples               :       20000"),
                  std::string::npos);
    }
}

TEST(EwensWatterson, ResultLinesAndTables) {
    PopGenetics p;
    p.name = "pop";
    fill(p, {3, 1});
    // n = 4, k = 2: {3,1} (probability 8/11) or {2,2} (3/11); F_obs = 10/16
    // is the largest F, so every replicate counts.
    const std::string text = run_ew(p, 50);
    const std::string head =
        "Original haplotype definition was used for the tests\n\n"
        "No. of genes in sample                 :           4\n"
        "No. of haplotypes in sample            :           2\n"
        "Observed F value                       :     0.62500\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(line_with(text, "Pr(rand F"),
              "Pr(rand F &lt;= obs F)                    :     1.00000");
    EXPECT_NE(text.find("Observed haplotype frequencies"), std::string::npos);
    EXPECT_NE(text.find("Expected haplotype frequencies under the infinite-allele model"),
              std::string::npos);
    // With a single replicate the expected classes have no spread.
    PopGenetics q;
    fill(q, {3, 1});
    const std::string one = run_ew(q, 1);
    const std::size_t at = one.find("         1   0.", one.find("Expected haplotype"));
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(one.substr(at + 22, 12), "   0.0000000");
}

TEST(EwensWatterson, SameSeedSameResults) {
    PopGenetics a;
    PopGenetics b;
    fill(a, {5, 4, 2, 1, 1, 1});
    fill(b, {5, 4, 2, 1, 1, 1});
    EXPECT_EQ(run_ew(a, 500, -777), run_ew(b, 500, -777));
    EXPECT_EQ(a.ew_P, b.ew_P);
    EXPECT_EQ(a.slatkin_P, b.slatkin_P);
    EXPECT_EQ(a.ew_exp_F, b.ew_exp_F);
}

TEST(EwensWatterson, CasesWithoutATest) {
    struct Case {
        std::vector<int> counts;
        int reps;
        std::string text;
    };
    const std::string dashes = "\n------------------------------------------------------------\n\n";
    std::vector<int> ten(10, 1);
    const Case cases[] = {
        {ten, 100,
         "No. of genes in sample   : 10\nNo. of alleles in sample : 10\n"
         "\nThe test is impossible because all gene copies are different" +
             dashes},
        {{6},
         100,
         "No. of genes in sample   : 6\nNo. of alleles in sample : 1\n"
         "\nThe test is impossible because there is only one allele in \nthe sample" +
             dashes},
        {{4999, 1},
         100,
         "Watterson F-test of selective neutrality is not possible with more than 1000 alleles or "
         "\n"
         "with more than 5000 gene copies\n"},
        {{5000, 1},
         100,
         "No. of genes in sample   : 5001\nNo. of alleles in sample : 2\n"
         "\nThe test is impossible because the number of genes is bigger than 5000\n"
         " or the number of Alleles is bigger than 1000 ." +
             dashes},
        {{3, 1}, 0, ""},
    };
    for (const Case& c : cases) {
        PopGenetics p;
        double n = 0;
        for (int v : c.counts) {
            p.haplotypeEntries.Add(new PHaploDef(nullptr, v));
            n += v;
        }
        p.sampleSize = n;
        p.num_hapl = static_cast<int>(c.counts.size());
        EXPECT_EQ(run_ew(p, c.reps), c.text) << n;
        EXPECT_EQ(p.ew_P, -1);
        EXPECT_EQ(p.slatkin_P, -1);
    }
}

TEST(HaplotypeClasses, DistanceZeroMerges) {
    LogCapture log;
    // Entries 0 and 1 at distance 0, entry 2 at distance 0 from 1 only:
    // it joins 1's class, which is 0's.
    struct Case {
        double d10, d20, d21;
        std::vector<double> classes;
    };
    const Case cases[] = {
        {0, 1, 1, {3, 3}},
        {0, 1, 0, {6}},
        {1, 1, 1, {3, 2, 1}},
    };
    for (const Case& c : cases) {
        PopGenetics p;
        fill(p, {2, 1, 3});
        RectMat m(3, 3);
        m(1, 0) = c.d10;
        m(2, 0) = c.d20;
        m(2, 1) = c.d21;
        THaplFreqList classes;
        EXPECT_EQ(p.check_hapl_freqs(m, classes), 1);
        ASSERT_EQ(classes.count, static_cast<int>(c.classes.size()));
        for (int i = 0; i < classes.count; ++i) {
            EXPECT_EQ(classes.data[i]->count, c.classes[i]);
            EXPECT_EQ(classes.data[i]->sumSquares, c.classes[i] * c.classes[i]);
        }
    }
    EXPECT_FALSE(log.has_report());

    // Counts that do not add up to the sample size: error 169, classes kept.
    PopGenetics p;
    fill(p, {2, 1, 3});
    p.sampleSize = 7;
    RectMat m(3, 3);
    THaplFreqList classes;
    EXPECT_EQ(p.check_hapl_freqs(m, classes), 0);
    EXPECT_TRUE(log.reported("ERROR", 169));
    ASSERT_EQ(classes.count, 1);
    EXPECT_EQ(classes.data[0]->count, 6);

    // A matrix smaller than the list: nothing done.
    RectMat small(2, 2);
    THaplFreqList none;
    EXPECT_EQ(p.check_hapl_freqs(small, none), 0);
    EXPECT_EQ(none.count, 0);
}
