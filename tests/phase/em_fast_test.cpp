// The genotype builds of the EM that look haplotypes up and enumerate by
// exchanges against their plain form, which walks the databases and builds
// every configuration whole: same genotypes, same databases in the same
// order, same report text.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../support/result_document.h"
#include "../support/test_support.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/xml.h"
#include "model/alldb.h"
#include "phase/phase_estimation.h"
#include "model/hpopdb.h"
#include "model/pheno.h"
#include "phase/em_steps.h"
#include "population/popgen.h"

namespace {

const char* const kNames[] = {"0", "1", "2"};

std::string allele_name(const TAllele* a) { return a ? a->name.str : "-"; }

std::string content(const TPopHaplotype& h) {
    std::string s;
    for (int i = 0; i < h.num_alleles(); ++i) s += allele_name(h.alleles.data[i]) + ".";
    return s;
}

int position_in(const TPopHaploDB& db, const TPopHaplotype* h) {
    for (int i = 0; i < db.num_haplotypes(); ++i)
        if (db.at(i) == h) return i;
    return -1;
}

// Every entry of a database with the values the build gives it.
std::string dump(const TPopHaploDB& db) {
    std::ostringstream os;
    os.precision(17);
    for (int i = 0; i < db.num_haplotypes(); ++i) {
        const TPopHaplotype* h = db.at(i);
        os << content(*h) << " " << h->name.str << " " << h->freq << " " << h->fixed << "\n";
    }
    return os.str();
}

std::string dump_work_loci(const TAlleleDB& adb) {
    std::string s;
    for (int j = 0; j < adb.num_loci(); ++j)
        for (int k = 0; k < adb.locus(j)->num_alleles(); ++k)
            s += std::to_string(adb.locus(j)->allele(k)->work_locus) + " ";
    return s;
}

void clear_work_loci(const TAlleleDB& adb) {
    for (int j = 0; j < adb.num_loci(); ++j)
        for (int k = 0; k < adb.locus(j)->num_alleles(); ++k)
            adb.locus(j)->allele(k)->work_locus = -1;
}

// Loci with the alleles "0" (the first, hidden under the recessive model),
// "1" and "2".
void fill_loci(TAlleleDB& adb, int loci) {
    for (int j = 0; j < loci; ++j)
        for (const char* n : kNames) adb.InsertAllPos(j, my_string(n), 1.0);
}

// A restriction of each random phenotype is made an entry of the
// restricting database in most trials, so that both accepted and refused
// configurations occur; null alleles and alleles of another locus make
// positions whose restriction depends on the configuration.
struct BuildCase {
    const char* what;
    int recessive;
    double threshold;
    bool odd_alleles;  // null alleles and alleles of another locus
    int recorded;      // a number of genotypes recorded before the build
};

TEST(EMFastBuild, RestrictedGenotypesMatchThePlainBuild) {
    const BuildCase cases[] = {
        {"phase, threshold 0", 0, 0.0, false, 0},
        {"phase, threshold above some entries", 0, 0.05, false, 0},
        {"recessive", 1, 0.0, false, 0},
        {"odd alleles", 0, 0.0, true, 0},
        {"odd alleles, recessive", 1, 0.0, true, 0},
        {"recorded number of genotypes", 0, 0.0, false, 5},
    };
    const int loci = 9;
    int mask[loci] = {1, 0, 1, 1, 0, 1, 0, 0, 1};
    for (const BuildCase& bc : cases) {
        SCOPED_TRACE(bc.what);
        std::mt19937 gen(4242);
        TAlleleDB adb;
        fill_loci(adb, loci);
        std::uniform_int_distribution<int> pick(0, 2), percent(0, 99);
        for (int trial = 0; trial < 40; ++trial) {
            TPopHaplotype g1, g2;
            for (int j = 0; j < loci; ++j) {
                TAllele* a = adb(j, my_string(kNames[pick(gen)]));
                TAllele* b = percent(gen) < 50 ? a : adb(j, my_string(kNames[pick(gen)]));
                if (bc.odd_alleles && percent(gen) < 8) a = nullptr;
                if (bc.odd_alleles && percent(gen) < 8) b = adb((j + 1) % loci, my_string("1"));
                g1.append_allele(a);
                g2.append_allele(b);
            }
            // Restrictions of random phases of the phenotype, a duplicate of
            // one of them (the first entry's frequency counts) and one
            // foreign haplotype.
            TPopHaploDB restrict_db;
            TPopHaplotype s;
            for (int k = 0; k < 6; ++k) {
                TPopHaplotype h;
                for (int j = 0; j < loci; ++j)
                    h.append_allele(percent(gen) < 50 ? g1.alleles.data[j] : g2.alleles.data[j]);
                s.build_sub_haplotype(mask, h, loci);
                restrict_db.append_copy(s, percent(gen) < 20 ? 0.0 : 0.01 * (1 + percent(gen)));
            }
            restrict_db.append_copy(*restrict_db.at(trial % 6), 0.5);
            TPopHaplotype foreign;
            for (int j = 0; j < 5; ++j) foreign.append_allele(adb(j, my_string("2")));
            restrict_db.append_copy(foreign, 0.3);

            auto build = [&](bool fast, std::string& out_text) {
                clear_work_loci(adb);
                TPhenotype p(&g1, &g2, trial);
                p.num_genotypes = bc.recorded;
                TPopHaploDB out;
                THaploKeyIndex keys;
                THaploIndex out_index;
                keys.build(restrict_db);
                // Twice into one database: the second build meets the
                // genotypes and haplotypes of the first.
                for (int pass = 0; pass < 2; ++pass) {
                    if (fast)
                        p.build_compatible_genotypes(restrict_db, mask, out, &adb, bc.recessive,
                                                     bc.threshold, &keys, &out_index);
                    else
                        p.build_compatible_genotypes(restrict_db, mask, out, &adb, bc.recessive,
                                                     bc.threshold);
                }
                std::ostringstream os;
                os << p.num_het << " " << p.homozygous << " " << p.num_genotypes << " "
                   << p.genotypes.count << "\n";
                for (int i = 0; i < p.genotypes.count; ++i)
                    os << position_in(out, p.genotypes.data[i]->hapl1) << "/"
                       << position_in(out, p.genotypes.data[i]->hapl2) << " ";
                os << "\n" << dump(out) << dump_work_loci(adb);
                out_text = os.str();
            };
            std::string fast, plain;
            build(false, plain);
            build(true, fast);
            ASSERT_EQ(fast, plain) << "trial " << trial;
        }
    }
}

// The EM block on a random sample: zipper, conventional pass with
// bootstraps and allele tables, written with the fast builds and with the
// plain ones from the same seed.
struct ReportCase {
    const char* what;
    int loci, window, orders, recessive, model;
    double fixed_f;
};

std::string report(const ReportCase& rc, bool lookups, std::string& work_loci) {
    test_support::ScratchDir scratch("em_fast_report");
    TAlleleDB adb;
    fill_loci(adb, rc.loci);
    PopGenetics pop;
    pop.alleleDB = &adb;
    pop.recessiveAlleles = rc.recessive;
    // Individuals pair haplotypes of a small pool, so that the windows find
    // haplotypes of high frequency, and now and then carry a new allele.
    std::mt19937 gen(99);
    std::uniform_int_distribution<int> pick(0, 2), percent(0, 99);
    std::vector<std::vector<int>> pool(6, std::vector<int>(static_cast<size_t>(rc.loci)));
    for (auto& h : pool)
        for (int& a : h) a = pick(gen);
    for (int i = 0; i < 30; ++i) {
        TPopHaplotype h1, h2;
        const auto& a = pool[static_cast<size_t>(percent(gen) % 6)];
        const auto& b = pool[static_cast<size_t>(percent(gen) % 6)];
        for (int j = 0; j < rc.loci; ++j) {
            h1.append_allele(adb(j, my_string(kNames[a[static_cast<size_t>(j)]])));
            const int y = percent(gen) < 5 ? pick(gen) : b[static_cast<size_t>(j)];
            h2.append_allele(adb(j, my_string(kNames[y])));
        }
        add_growing(pop.individuals.phenotypes, new TPhenotype(&h1, &h2, i));
        pop.sampleSize += 2;
    }
    settings s;
    s.ComputeAllHaplotypesEM = 1;
    s.ComputeAllAllelesEM = 1;
    s.EMUseZipper = 1;
    s.EMWinSize = rc.window;
    s.EMNumZipRandOrders = rc.orders;
    s.EMEstimateInbreedingCoeff = rc.model;
    s.EMInbreedingFixedVal = rc.fixed_f;
    s.InitialConditionsEM = 2;
    s.MaximumNumOfIterationsEM = 300;
    s.EpsilonValue = 1e-9;
    s.NumBootstrapReplicatesEM = 2;
    s.NumInitCondBootstrapEM = 1;
    s.PrintResults = 1;
    int result = 0;
    const std::string text = test_support::written_document(s, scratch.file("r.htm"), [&] {
        const bool was_xml = xmlOutput;
        xmlOutput = false;
        em_steps::use_lookups = lookups;
        clear_work_loci(adb);
        initialize_ran3(-2024);
        result = comp_gam_phase_EM(pop, s);
        em_steps::use_lookups = true;
        xmlOutput = was_xml;
    });
    work_loci = dump_work_loci(adb);
    return std::to_string(result) + "\n" + text;
}

TEST(EMFastBuild, ZipperAndConventionalReportsMatchThePlainBuild) {
    const ReportCase cases[] = {
        {"file order, incomplete last window", 11, 3, 0, 0, 0, 0.0},
        {"random orders", 12, 4, 3, 0, 0, 0.0},
        {"recessive alleles", 8, 2, 2, 1, 0, 0.0},
        {"inbreeding estimated", 10, 5, 2, 0, 1, 0.0},
        {"inbreeding fixed, window 1", 6, 1, 2, 0, 1, 0.1},
    };
    for (const ReportCase& rc : cases) {
        SCOPED_TRACE(rc.what);
        std::string fast_loci, plain_loci;
        const std::string plain = report(rc, false, plain_loci);
        const std::string fast = report(rc, true, fast_loci);
        ASSERT_NE(plain.find("Zipper version of the EM algorithm"), std::string::npos) << plain;
        ASSERT_NE(plain.find("Conventional EM algorithm"), std::string::npos) << plain;
        EXPECT_EQ(fast, plain);
        EXPECT_EQ(fast_loci, plain_loci);
    }
}

}  // namespace
