#include "comparisons/assign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "../support/result_document.h"
#include "../support/test_support.h"
#include "core/settings.h"
#include "core/xml.h"
#include "model/alldb.h"
#include "model/hpopdb.h"
#include "model/pheno.h"
#include "population/popbase.h"
#include "samples/sample.h"

using test_support::LogCapture;
using test_support::ScratchDir;

namespace {

// epsilon of a sample of n individuals: the frequency missed with
// probability 0.95 in 2n gene copies, 1 - 0.95^(1/(2n)).
double eps(int n) { return 1 - std::pow(0.95, 1.0 / (2 * n)); }

// Two loci: A, B and the missing-data code "?" at the first; C, D at the
// second. Individuals are given as their two gametes, allele names per locus.
struct Fixture {
    ScratchDir dir{"assign"};
    settings s;
    TAlleleDB adb;
    Samples samples;
    test_support::OpenDocument doc{dir.file("res.htm")};

    explicit Fixture(int phase) {
        for (const char* a : {"A", "B", "?"}) adb.InsertAllPos(0, my_string(a), 1.0);
        for (const char* a : {"C", "D"}) adb.InsertAllPos(1, my_string(a), 1.0);
        samples.profile.GenotypicData = 1;
        samples.profile.GameticPhase = phase;
        s.AlleleDB = &adb;
        s.InitialConditionsEM = 3;
        s.MaximumNumOfIterationsEM = 1000;
        s.CancelRun = 0;
        s.ResultsStream = &doc;
    }
    Population* add_sample(const char* name) {
        Population* p = new Population();
        p->name = my_string(name);
        p->alleleDB = &adb;
        samples.populations.Add(p);
        return p;
    }
    TPopHaplotype gamete(const char* l0, const char* l1) {
        TPopHaplotype h;
        h.alleles.Add(adb(0, my_string(l0)));
        h.alleles.Add(adb(1, my_string(l1)));
        return h;
    }
    // g1 and g2 as "xy": allele x at the first locus, y at the second.
    void add(Population* p, const char* name, const char* g1, const char* g2) {
        const std::string a(g1), b(g2);
        const TPopHaplotype h1 = gamete(a.substr(0, 1).c_str(), a.substr(1, 1).c_str());
        const TPopHaplotype h2 = gamete(b.substr(0, 1).c_str(), b.substr(1, 1).c_str());
        TPhenotype ind(&h1, &h2, 1);
        ind.name = my_string(name);
        p->individuals.add_copy(ind);
    }
    IndLikelihood test() {
        IndLikelihood t;
        t.sett = &s;
        t.samples = &samples;
        return t;
    }
    std::string document() { return doc.text(); }
};

// Three samples of unknown phase (frequencies by allele counting, which is
// what the one-locus EM converges to):
//   sample 1: i1 A/A C/D, i2 A/B C/C   -> A 3/4 B 1/4 ; C 3/4 D 1/4
//   sample 2: j1 B/B D/D, j2 B/? C/D   -> B 3/4 ? 1/4 ; C 1/4 D 3/4
//   sample 3: k1 A/B C/C               -> A 1/2 B 1/2 ; C 1
void three_samples(Fixture& f) {
    Population* p1 = f.add_sample("north");
    f.add(p1, "i1", "AC", "AD");
    f.add(p1, "i2", "AC", "BC");
    Population* p2 = f.add_sample("south");
    f.add(p2, "j1", "BD", "BD");
    f.add(p2, "j2", "BC", "?D");
    Population* p3 = f.add_sample("east");
    f.add(p3, "k1", "AC", "BC");
}

TEST(Assignment, LogLikelihoodsOfEveryGenotypeInEverySample) {
    LogCapture log;
    Fixture f(0);
    three_samples(f);
    const double e2 = eps(2), e1 = eps(1);
    struct Case {
        int pop, ind, sample;
        double product;
    };
    // Products of f(a)f(b) (times 2 when heterozygous) over both loci.
    const Case cases[] = {
        {0, 0, 0, (0.75 * 0.75) * (2 * 0.75 * 0.25)},
        {0, 0, 1, (e2 * e2) * (2 * 0.25 * 0.75)},
        {0, 0, 2, (0.5 * 0.5) * (2 * 1.0 * e1)},
        {0, 1, 0, (2 * 0.75 * 0.25) * (0.75 * 0.75)},
        {0, 1, 1, (2 * e2 * 0.75) * (0.25 * 0.25)},
        {0, 1, 2, (2 * 0.5 * 0.5) * (1.0 * 1.0)},
        {1, 0, 0, (0.25 * 0.25) * (0.25 * 0.25)},
        {1, 0, 1, (0.75 * 0.75) * (0.75 * 0.75)},
        {1, 0, 2, (0.5 * 0.5) * (e1 * e1)},
        {1, 1, 0, (2 * 0.25 * e2) * (2 * 0.75 * 0.25)},  // "?" is not in sample 1
        {1, 1, 1, (2 * 0.75 * 0.25) * (2 * 0.25 * 0.75)},
        {1, 1, 2, (2 * 0.5 * e1) * (2 * 1.0 * e1)},
        {2, 0, 0, (2 * 0.75 * 0.25) * (0.75 * 0.75)},
        {2, 0, 1, (2 * e2 * 0.75) * (0.25 * 0.25)},
        {2, 0, 2, (2 * 0.5 * 0.5) * (1.0 * 1.0)},
    };
    IndLikelihood t = f.test();
    t.calc_alleles_freqs();
    for (const Case& c : cases) {
        const TPhenotype* ind = f.samples.populations.data[c.pop]->individuals.at(c.ind);
        EXPECT_NEAR(t.ln_likelihood(*ind, c.sample), std::log(c.product), 1e-9)
            << ind->name << " in sample " << c.sample + 1;
    }
    EXPECT_NEAR(t.epsilon, 0.0253206, 1e-7);  // sample 3, one individual
    f.adb.reset_all_pop_freqs();
    EXPECT_EQ(log.text().find("WARNING"), std::string::npos) << log.text();
}

// Known phase: haplotype frequencies, the factor 2 only for two different
// haplotypes, epsilon for a haplotype the sample lacks.
TEST(Assignment, KnownPhaseUsesHaplotypeFrequencies) {
    Fixture f(1);
    Population* p1 = f.add_sample("a");
    f.add(p1, "x1", "AC", "AD");
    f.add(p1, "x2", "AC", "AC");
    Population* p2 = f.add_sample("b");
    f.add(p2, "y1", "BD", "BD");
    f.add(p2, "y2", "BD", "AD");
    IndLikelihood t = f.test();
    t.calc_alleles_freqs();
    struct Case {
        int pop, ind, sample;
        double product;
    } const cases[] = {
        {0, 0, 0, 2 * 0.75 * 0.25},  // AC 3/4, AD 1/4 in sample 1
        {0, 1, 0, 0.75 * 0.75},      // one haplotype twice: no factor 2
        {0, 1, 1, eps(2) * eps(2)},  // AC absent from sample 2
        {1, 0, 1, 0.75 * 0.75},      // BD 3/4, AD 1/4 in sample 2
        {1, 1, 0, 2 * eps(2) * 0.25},
    };
    for (const auto& c : cases) {
        const TPhenotype* ind = f.samples.populations.data[c.pop]->individuals.at(c.ind);
        EXPECT_NEAR(t.ln_likelihood(*ind, c.sample), std::log(c.product), 1e-12) << ind->name;
    }
}

// The whole document block on one sample: headings, references, labels and
// a one-column matrix; the frequencies are gone afterwards.
TEST(Assignment, DocumentBlock) {
    LogCapture log;
    Fixture f(0);
    Population* p = f.add_sample("only");
    f.add(p, "ind1", "AC", "AC");
    f.add(p, "ind2", "BC", "BC");
    IndLikelihood t = f.test();
    const bool xml = xmlOutput;
    xmlOutput = false;
    EXPECT_EQ(t.run(), 1);
    xmlOutput = xml;
    // A 1/2, C 1: ln(1/4) = -1.386 for both.
    const std::string expected =
        "\n===========================================================\n"
        "== LIKELIHOOD OF INDIVIDUAL GENOTYPES IN ALL POPULATIONS ==\n"
        "===========================================================\n\n"
        "           <i>Paetkau, D., Calvert, W., Stirling, I. and Strobeck, C. 1995</i>\n"
        "           <i>Waser, P.M. and Strobeck, C. 1998</i>\n"
        "\nList of labels for population samples used below:"
        "\n=================================================\n"
        "Sample label  \tSample name\n"
        "------------  \t----------\n"
        "       1:\tonly\n"
        "\n"
        "Sample1\n----------\n"
        "                   1\n"
        "      ind1\t    -1.386\n"
        "      ind2\t    -1.386\n"
        "\n";
    // The navigation anchor, then the block.
    const std::string doc = f.document();
    ASSERT_GE(doc.size(), expected.size()) << doc;
    EXPECT_EQ(doc.substr(doc.size() - expected.size()), expected);
    EXPECT_NE(doc.substr(0, doc.size() - expected.size()).find("_genot_assignment"),
              std::string::npos)
        << doc;
    for (int k = 0; k < f.adb.num_loci(); ++k)
        for (int a = 0; a < f.adb.locus(k)->num_alleles(); ++a)
            EXPECT_EQ(f.adb(k, a)->pop_freq, nullptr);
    EXPECT_EQ(p->assignmentData, nullptr);
}

// An empty sample and a known-phase sample whose counts sum to 0 are left
// out with a WARNING; the others are assigned with their own values.
TEST(Assignment, UnusableSamplesAreLeftOut) {
    for (int phase : {0, 1}) {
        LogCapture log;
        Fixture f(phase);
        Population* p1 = f.add_sample("full");
        f.add(p1, "i1", "AC", "BC");
        f.add_sample("empty");
        Population* p3 = f.add_sample("zero");
        f.add(p3, "z1", "AC", "AC");
        p3->individuals.at(0)->count = 0;
        Population* p4 = f.add_sample("last");
        f.add(p4, "k1", "AC", "AC");
        IndLikelihood t = f.test();
        const bool xml = xmlOutput;
        xmlOutput = true;
        EXPECT_EQ(t.run(), 1);
        xmlOutput = xml;
        const std::string doc = f.document();
        EXPECT_NE(log.text().find("WARNING"), std::string::npos) << log.text();
        EXPECT_NE(doc.find("Sample 2 left out: no individual with usable data\n"),
                  std::string::npos);
        EXPECT_NE(doc.find("Sample 3 left out: no individual with usable data\n"),
                  std::string::npos);
        EXPECT_EQ(doc.find("Sample2\n"), std::string::npos);
        EXPECT_EQ(doc.find("Sample3\n"), std::string::npos);
        EXPECT_NE(doc.find("<genotypeLikelihoodMatrix pop=\"last\""), std::string::npos);
        // i1 (A/B, C/C) in sample 1: 2(1/2)(1/2) * 1 -> ln 0.5; in sample 4,
        // where B is absent: 2(1)eps(1) * 1.
        char row[80];
        std::snprintf(row, sizeof row, "        i1\t%10.3f%10.3f\n", std::log(0.5),
                      std::log(2 * eps(1)));
        EXPECT_NE(
            doc.find(std::string("Sample1\n----------\n                   1         4\n") + row),
            std::string::npos)
            << doc;
        EXPECT_NE(doc.find("        k1\t"), std::string::npos);
    }
}

}  // namespace
