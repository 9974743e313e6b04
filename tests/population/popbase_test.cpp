// Population housekeeping and the conversions between its data forms.
#include "population/popbase.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../support/sample_entries.h"
#include "../support/test_support.h"
#include "core/settings.h"
#include "model/dmat.h"

using test_support::LogCapture;

namespace {

using test_support::use_profile;

// Id and count of each entry in list order. Comparing two of these checks the ids, the counts and
// the order together, so a test that expects a merged entry also fixes its place in the list.
typedef std::vector<std::pair<std::string, int>> Entries;

// The id is read through the entry's definition, so two different definitions with the same id
// would look alike here. Tests that depend on which definition is held give each one its own id.
Entries entries_of(const PHaploList& list) {
    Entries v;
    for (int i = 0; i < list.count; ++i)
        v.emplace_back(list.data[i]->hapl->id.str, list.data[i]->count);
    return v;
}

// A definition of the list, linked to the allele database one locus per
// character.
HaploDef* add_def(Haplo_DB& list, TAlleleDB& db, const char* id, const char* content) {
    HaploDef* h = new HaploDef();
    h->id = id;
    h->definition = content;
    // The content must be set before this call, which splits it into loci and links each one to an
    // allele of db. A definition that skips this step has no loci, and pooling then treats it
    // differently.
    h->build_haplovect(&db, '\0', 0, 0.0);
    list.haplotypes.Add(h);
    return h;
}

// The name comes second here but last in the support function, so the arguments are reordered on
// the way through.
void add_individual(Population& p, const char* name, double count, const char* g1, const char* g2) {
    test_support::add_individual(p, count, g1, g2, name);
}

}  // namespace

TEST(PopulationHousekeeping, FreshSampleIsEmpty) {
    Population p;
    EXPECT_STREQ(p.name.str, "");
    EXPECT_EQ(p.sampleIndex, -1);
    EXPECT_EQ(p.sampleSize, 0);
    EXPECT_EQ(p.dataLineCount, 0);
    EXPECT_EQ(p.haplotypeEntries.count, 0);
    EXPECT_EQ(p.individuals.phenotypes.count, 0);
    EXPECT_EQ(p.polymorphicLoci, nullptr);
    EXPECT_EQ(p.alleleDB, nullptr);
    // The pointer refers to the object's own member. A plain memberwise copy of a population would
    // leave it aimed at the list of the source.
    EXPECT_EQ(p.amova_hapl_list, &p.haplotypeEntries);
}

// The source is given every kind of content first: plain values, two entry lists, an owned array
// and an individual. The target must end up with its own copies of the data it takes over, while
// the gene copy list stays empty and the allele database is unset.
TEST(PopulationHousekeeping, AssignmentCopiesTheDataButNotTheLinks) {
    use_profile(DNA, 0);
    TAlleleDB db;
    Haplo_DB list;
    HaploDef* h1 = add_def(list, db, "h1", "AC");
    Population b;
    b.name = "b";
    b.sampleIndex = 4;
    b.sampleSize = 3;
    b.dataLineCount = 1;
    b.alleleDB = &db;
    b.isPooledGroup = true;
    b.haplotypeEntries.Add(new PHaploDef(h1, 3));
    b.geneCopyEntries.Add(new PHaploDef(h1, 1));
    b.polymorphicLoci = new int[2]{0, 1};
    b.polymorphicLociLength = 2;
    add_individual(b, "i1", 1, "AC", "AC");

    Population a;
    // Set before the assignment so that the null pointer expected below shows that assignment
    // clears the link. Left at its initial null, the check would pass even if assignment ignored
    // the field.
    a.alleleDB = &db;
    a = b;
    EXPECT_STREQ(a.name.str, "b");
    EXPECT_EQ(a.sampleIndex, 4);
    EXPECT_EQ(a.sampleSize, 3);
    EXPECT_TRUE(a.isPooledGroup);
    EXPECT_EQ(a.alleleDB, nullptr);
    EXPECT_EQ(a.geneCopyEntries.count, 0);
    EXPECT_EQ(entries_of(a.haplotypeEntries), (Entries{{"h1", 3}}));
    EXPECT_NE(a.haplotypeEntries.data[0], b.haplotypeEntries.data[0]);  // own entries
    ASSERT_NE(a.polymorphicLoci, nullptr);
    EXPECT_NE(a.polymorphicLoci, b.polymorphicLoci);
    EXPECT_EQ(a.polymorphicLoci[1], 1);
    ASSERT_EQ(a.individuals.phenotypes.count, 1);
    EXPECT_STREQ(a.individuals.phenotypes.data[0]->text1.str, "AC");
    // An assignment that clears the target before copying would empty the source as well when both
    // are the same object.
    a = a;  // no change
    EXPECT_EQ(a.haplotypeEntries.count, 1);
}

TEST(PopulationHousekeeping, PoolingMergesEntriesOfTheSameAlleles) {
    use_profile(DNA, 0);
    TAlleleDB db;
    Haplo_DB list;
    HaploDef* h1 = add_def(list, db, "h1", "AC");
    HaploDef* h2 = add_def(list, db, "h2", "AG");
    HaploDef* h1b = add_def(list, db, "h1b", "AC");  // other id, same alleles as h1
    Population group;
    // The pool holds h1b before h1 arrives. The three copies of h1 are added to that entry, which
    // keeps the id h1b and reaches 1 + 3 = 4; h2 has other alleles and is appended.
    group.haplotypeEntries.Add(new PHaploDef(h1b, 1));
    group.sampleSize = 1;
    Population other;
    other.haplotypeEntries.Add(new PHaploDef(h1, 3));
    other.haplotypeEntries.Add(new PHaploDef(h2, 2));
    other.sampleSize = 5;
    other.alleleDB = &db;
    other.recessiveAlleles = 1;
    group += other;
    EXPECT_EQ(entries_of(group.haplotypeEntries), (Entries{{"h1b", 1 + 3}, {"h2", 2}}));
    EXPECT_EQ(group.dataLineCount, 2);
    EXPECT_EQ(group.sampleSize, 6);
    EXPECT_DOUBLE_EQ(group.inverseSampleSize, 1.0 / 6);
    // The group had no database of its own and takes the one of the sample added to it, as it does
    // the recessive allele setting.
    EXPECT_EQ(group.alleleDB, &db);
    EXPECT_EQ(group.recessiveAlleles, 1);

    // Definitions not linked to any allele are only merged with themselves.
    Haplo_DB raw;
    HaploDef* u = new HaploDef();
    u->id = "u";
    raw.haplotypes.Add(u);
    HaploDef* v = new HaploDef();
    v->id = "v";
    raw.haplotypes.Add(v);
    Population x;
    x.haplotypeEntries.Add(new PHaploDef(u, 1));
    Population y;
    y.haplotypeEntries.Add(new PHaploDef(v, 2));
    y.haplotypeEntries.Add(new PHaploDef(u, 4));
    x += y;
    // y lists v first, but u already has an entry in x and keeps its place: u becomes 1 + 4 = 5
    // and v follows as a new entry with 2.
    EXPECT_EQ(entries_of(x.haplotypeEntries), (Entries{{"u", 5}, {"v", 2}}));
}

// Individuals are not matched by name or genotype: both are called "a" and carry the same data,
// yet the second is appended with its count of 2 unchanged.
TEST(PopulationHousekeeping, PoolingAppendsIndividualsUnmerged) {
    Population group;
    add_individual(group, "a", 1, "AC", "AC");
    Population other;
    add_individual(other, "a", 2, "AC", "AC");
    other.sampleSize = 4;
    group += other;
    ASSERT_EQ(group.individuals.phenotypes.count, 2);
    EXPECT_EQ(group.individuals.phenotypes.data[1]->count, 2);
    EXPECT_EQ(group.sampleSize, 4);
}

// A group pooled at once gives what the plain walk gives: each entry of each
// sample in turn to the first entry of the pool holding its definition or
// (for a definition linked to alleles) its alleles, else a new entry.
TEST(PopulationHousekeeping, PoolingAGroupAsThePlainWalk) {
    use_profile(DNA, 0);
    const char* const contents[] = {"AC", "AG", "TT", "AC", "GG", "TT"};  // two pairs alike
    for (unsigned seed = 1; seed <= 20; ++seed) {
        // The seed alone decides the draws, so the seed printed on failure is enough to run the
        // same case again.
        std::mt19937 rng(seed);
        auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        TAlleleDB db;
        Haplo_DB list;
        std::vector<HaploDef*> defs;
        for (int i = 0; i < 12; ++i) {
            const std::string id = "h" + std::to_string(i);
            // Indices 3, 7 and 11 stay unlinked. The other nine definitions share only four
            // distinct contents, so some of them must carry the same alleles under different ids,
            // and each seed has merges by content to offer.
            if (i % 4 == 3) {  // no alleles: merged with itself only
                HaploDef* h = new HaploDef();
                h->id = id.c_str();
                list.haplotypes.Add(h);
                defs.push_back(h);
            } else {
                defs.push_back(add_def(list, db, id.c_str(), contents[below(6)]));
            }
        }
        MY_TIArrayAsVector<Population> group(10, 10);
        for (int k = 0; k < 30; ++k) {
            Population* p = new Population();
            // A sample gets 0 to 4 entries, so empty samples occur, and the same definition may be
            // drawn twice within one sample.
            for (int e = below(5); e > 0; --e)
                p->haplotypeEntries.Add(new PHaploDef(defs[below(12)], 1 + below(4)));
            // The size is drawn independently of the entry counts. The total checked at the end
            // can therefore only come from adding up the sizes, not from summing the entries.
            p->sampleSize = 1 + below(9);
            group.Add(p);
        }
        Population pooled;
        // The pool is not empty at the start, so the search must also find entries that were there
        // before the group was added.
        pooled.haplotypeEntries.Add(new PHaploDef(defs[below(12)], 2));
        pooled.sampleSize = 2;

        // The expected result is built before pool() runs, because that call changes the list
        // copied here. plain and plainDefs run in parallel: position at in one belongs to position
        // at in the other.
        Entries plain = entries_of(pooled.haplotypeEntries);
        std::vector<const HaploDef*> plainDefs{pooled.haplotypeEntries.data[0]->hapl};
        double plainSize = pooled.sampleSize;
        for (int k = 0; k < group.count; ++k) {
            for (int e = 0; e < group.data[k]->haplotypeEntries.count; ++e) {
                const PHaploDef* in = group.data[k]->haplotypeEntries.data[e];
                std::size_t at = 0;
                for (; at < plainDefs.size(); ++at) {
                    const HaploDef* held = plainDefs[at];
                    // The same definition matches in any case. Different definitions match only if
                    // both are linked to alleles and have the same text; without the locus checks,
                    // unlinked definitions would be merged by their text. The first match ends the
                    // search, so the order of the pool decides which entry receives the count.
                    if (held == in->hapl ||
                        (held->num_loci() > 0 && in->hapl->num_loci() > 0 &&
                         std::string(held->definition.str) == in->hapl->definition.str))
                        break;
                }
                // A new entry starts at 0 because the addition below runs for found and new
                // entries alike.
                if (at == plainDefs.size()) {
                    plainDefs.push_back(in->hapl);
                    plain.emplace_back(in->hapl->id.str, 0);
                }
                plain[at].second += in->count;
            }
            plainSize += group.data[k]->sampleSize;
        }

        pooled.pool(group);
        EXPECT_EQ(entries_of(pooled.haplotypeEntries), plain) << "seed " << seed;
        EXPECT_EQ(pooled.dataLineCount, static_cast<int>(plain.size()));
        EXPECT_EQ(pooled.sampleSize, plainSize);
    }
}

// Names of up to eight characters are cut to the first six. The longer ones here keep those six
// and add their last three characters backwards, so "Population_12" gives "Popula" and then "21_".
// Names that differ only at the end can thus stay distinct.
TEST(PopulationHousekeeping, SmallNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"Pop1", "Pop1"},
        {"Population", "Populanoi"},  // last three characters, reversed
        {"Population_12", "Popula21_"},
        {"Populat x", "Populaxt"},  // blank skipped; positions 0..5 never reached
        {"Pop 1234", "Pop 12"},     // eight characters: first six only
    };
    for (const auto& c : cases) {
        Population p;
        p.name = c.first;
        EXPECT_STREQ(p.get_small_name().str, c.second) << c.first;
    }
}

TEST(PopulationHousekeeping, NumberOfLoci) {
    use_profile(MICROSAT, ' ');
    Population gen;
    gen.profile.GenotypicData = 1;
    EXPECT_EQ(gen.evaluate_nb_loci(), 0);
    add_individual(gen, "i", 1, " 120 132  140", " 120 132 140");
    // The leading blank and the double blank do not produce empty loci: 120, 132 and 140 make
    // three.
    EXPECT_EQ(gen.evaluate_nb_loci(), 3);
    use_profile(DNA, 0);
    // The same population is counted again under the new profile, now with blanks as characters.
    // The first text has 13 characters and the second 12, so the result also shows that the first
    // one is measured.
    EXPECT_EQ(gen.evaluate_nb_loci(), 13);  // one locus per character

    TAlleleDB db;
    Haplo_DB list;
    Population hap;
    EXPECT_EQ(hap.evaluate_nb_loci(), 0);
    hap.haplotypeEntries.Add(new PHaploDef(add_def(list, db, "h", "ACGTA"), 1));
    EXPECT_EQ(hap.evaluate_nb_loci(), 5);
}

// Work units, added to global_work_to_do; each row worked out by hand.
TEST(PopulationHousekeeping, WorkEstimate) {
    struct Case {
        const char* name;
        bool genotypic;
        int task;
        int hwType;
        int zipper;
        double expected;
    };
    // Haplotypic DNA with 4 sites: mismatch bootstraps 100; LD 4*3*10000/2/1000
    // = 60; HW type 0 (2500*4)/1000 = 10, type 2 2500/1000 + 10 = 12, other
    // 2500/1000 = 2; FST 1000/100 = 10; Ewens-Watterson 1000/100 = 10; Fu and
    // Tajima 1000/50 = 20 each.
    // Genotypic, unknown phase, 4 loci: EM 50*100 = 5000 (zipper: (4/2)*3*100*50
    // = 30000); Gibbs 12/5 + 2*30 = 62; bootstraps 4*100*2*3 = 2400; LD
    // 3*4*100/2*7*(10000+1) = 42004200.
    const Case cases[] = {
        {"mismatch", false, 4, 0, 0, 100},
        {"linkage, known phase", false, 16, 0, 0, 60},
        {"HW type 0", false, 32, 0, 0, 10},
        {"HW type 2", false, 32, 2, 0, 12},
        {"HW type 1", false, 32, 1, 0, 2},
        {"FST, EW, Fu, Tajima", false, 1024 | 128 | 16384 | 64, 0, 0, 10 + 10 + 20 + 20},
        {"EM", true, 8, 0, 0, 5000 + 62 + 2400},
        {"EM with zipper", true, 8, 0, 1, 30000 + 62 + 2400},
        {"linkage, unknown phase", true, 16, 0, 0, 42004200},
        {"mismatch needs haplotypes", true, 4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        use_profile(DNA, 0);
        TAlleleDB db;
        Haplo_DB list;
        Population p;
        p.profile.GenotypicData = c.genotypic;
        // Phase is set to unknown for the haplotypic rows too. The row "linkage, known phase"
        // still gets the cheap formula, so this flag matters there only when the data are
        // genotypic.
        p.profile.GameticPhase = 0;
        if (c.genotypic)
            add_individual(p, "i", 1, "ACGT", "ACGA");
        else
            p.haplotypeEntries.Add(new PHaploDef(add_def(list, db, "h", "ACGT"), 1));
        settings s;
        // The task number is a set of bits, and the row with four tasks joined by | adds up four
        // amounts. All options below are switched on for every row, so work counted for a task
        // that was not asked for would show up in the total.
        s.TaskNumber = c.task;
        s.RecessiveAllelesEM = 1;
        s.MismatchDemogExp = true;
        s.MismatchSpatialExp = false;
        s.NumBootExpDem = 100;
        s.MakeExactTestLD = 1;
        s.MarkovChainStepsLD = 10000;
        s.InitialCondEMLD = 7;
        s.MakeHWExactTest = 1;
        s.TypeOfTestHW = c.hwType;
        // 2500 is no multiple of 1000, which makes the integer division visible: type 1 gives 2,
        // not 2.5, while type 0 multiplies by the 4 sites first and loses nothing, 10000/1000 =
        // 10.
        s.MarkovChainStepsHW = 2500;
        s.NumPermutationsFST = 1000;
        s.NumIterationsNeutralityTests = 1000;
        s.NumSimulFuTest = 1000;
        s.ComputeAllHaplotypesEM = 1;
        s.EMUseZipper = c.zipper;
        s.EMWinSize = 2;
        s.EMLociRandOrder = 1;
        s.EMNumZipRandOrders = 3;
        s.InitialConditionsEM = 50;
        s.GibbsInferGamPhase = 1;
        // Also chosen to leave a remainder: 12/5 counts as 2, which gives 2 + 2*30 = 62.
        s.GibbsBurnIn = 12;
        s.GibbsNumSamples = 2;
        s.NumBootstrapReplicatesEM = 2;
        s.NumInitCondBootstrapEM = 3;
        s.ComputeAllSubHaplotypesEM = 0;
        // The total is static and shared by all cases, so it is reset for each. Starting from 1
        // instead of 0 tells adding to the total from overwriting it.
        settings::global_work_to_do = 1;
        p.evaluate_work(&s);
        EXPECT_DOUBLE_EQ(settings::global_work_to_do, 1 + c.expected) << c.name;
        EXPECT_EQ(p.recessiveAlleles, 1);
    }
}

TEST(PopulationHousekeeping, TextHelpers) {
    const std::pair<const char*, const char*> ends[] = {
        {"ab  \t# c", "ab"}, {"   ", " "}, {"#x", ""}, {"a b", "a b"}};
    for (const auto& c : ends) {
        std::string s = c.first;
        // The function shortens the text in place, so it needs a writable buffer. Copying the
        // characters of a string leaves out the terminator, which is added by hand.
        std::vector<char> buf(s.begin(), s.end());
        buf.push_back('\0');
        Population::rm_blanks_at_end(buf.data());
        EXPECT_STREQ(buf.data(), c.second) << c.first;
    }
    my_string out;
    rm_mult_delim(my_string("  a  b   c "), out, ' ');
    // Runs shrink to a single delimiter at both ends too; the text is not trimmed.
    EXPECT_STREQ(out.str, " a b c ");
}

TEST(PopulationHousekeeping, SharedHaplotypesAtDistanceZero) {
    Haplo_DB list;
    Population p;
    p.name = "P";
    for (int i = 0; i < 3; ++i) {
        HaploDef* h = new HaploDef();
        h->id = ("h" + std::to_string(i + 1)).c_str();
        // Index and position in the sample are the same number here, so m(1, 0) is the pair h2 and
        // h1 either way. Only the lower triangle is filled in.
        h->index = i;
        list.haplotypes.Add(h);
        p.haplotypeEntries.Add(new PHaploDef(h, 1));
    }
    DistMat m;
    ASSERT_EQ(m.initializeMatrixAndArrays(3), 1);
    m(1, 0) = 0;  // h1 and h2 are the same haplotype
    m(2, 0) = 1;
    m(2, 1) = 2;
    std::ostringstream out;
    EXPECT_EQ(p.print_out_redondant(&p, out, m), 1);
    // The diagonal pairs of a sample with itself are not listed.
    EXPECT_EQ(out.str(), "\n   Haplotypes shared between \"P\" and \"P\":\n\n\t\th1 = h2\n");
    // With no pair left at distance 0 the heading must disappear as well, not just the lines below
    // it.
    m(1, 0) = 1;
    std::ostringstream none;
    p.print_out_redondant(&p, none, m);
    EXPECT_EQ(none.str(), "");
}

TEST(PopulationHousekeeping, LinkedLociHistogramFile) {
    test_support::ScratchDir dir("xl");
    Population p;
    p.name = "P";
    // The last column prints this array by position: 1 for locus 0 and 0 for locus 1. Locus 2 lies
    // beyond its length of two and is printed as 0.
    p.polymorphicLoci = new int[2]{1, 0};
    p.polymorphicLociLength = 2;
    const int counts[] = {2, 0, 5};
    p.make_xl_file(dir.file("ld.xl").c_str(), 3, counts);
    EXPECT_EQ(test_support::read_file(dir.file("ld.xl")),
              "Histogram for population : P\n\n"
              "Loci \t  Number of linked loci\t Polymorphic Locus\n"
              "0\t2\t1\n1\t0\t0\n2\t5\t0\n\n\n");
}

TEST(PopulationGametes, IndividualsBecomeEntries) {
    use_profile(DNA, 0);
    Haplo_DB list;
    Population p;
    add_individual(p, "i1", 1, "ACGT", "ACGA");
    add_individual(p, "i2", 2, "ACGT", "ACGT");
    settings s;
    // With this task the call also fills the list of single gene copies; task 1 at the end of the
    // test leaves that list empty.
    s.TaskNumber = 512;
    p.phen_to_gam(&list, nullptr, &s);
    ASSERT_EQ(list.haplotypes.count, 2);
    EXPECT_STREQ(list.haplotypes.data[0]->id.str, "h1");
    EXPECT_STREQ(list.haplotypes.data[0]->definition.str, "ACGT");
    EXPECT_EQ(list.haplotypes.data[0]->count, 1 + 2 + 2);
    EXPECT_EQ(list.haplotypes.data[0]->index, 1);
    EXPECT_STREQ(list.haplotypes.data[1]->definition.str, "ACGA");
    EXPECT_EQ(list.haplotypes.data[1]->count, 1);
    EXPECT_EQ(entries_of(p.haplotypeEntries), (Entries{{"h1", 5}, {"h2", 1}}));
    EXPECT_EQ(p.dataLineCount, 2);
    EXPECT_EQ(p.gametesFromGenotypes, 1);
    // One entry per gene copy, individuals in order: i1 once, i2 twice.
    EXPECT_EQ(entries_of(p.geneCopyEntries),
              (Entries{{"h1", 1}, {"h2", 1}, {"h1", 1}, {"h1", 1}, {"h1", 1}, {"h1", 1}}));

    // Again: numbering continues after the list's definitions, and the gene
    // copies are not listed twice.
    add_individual(p, "i3", 1, "TTTT", "ACGA");
    p.phen_to_gam(&list, nullptr, &s);
    ASSERT_EQ(list.haplotypes.count, 3);
    EXPECT_STREQ(list.haplotypes.data[2]->id.str, "h3");
    EXPECT_EQ(list.haplotypes.data[2]->index, 3);
    // Twice the individuals, 2 * (1 + 2 + 1) = 8. Had the six copies of the first call been kept,
    // there would be 14.
    EXPECT_EQ(p.geneCopyEntries.count, 8);
    s.TaskNumber = 1;
    p.phen_to_gam(&list, nullptr, &s);
    EXPECT_EQ(p.geneCopyEntries.count, 0);
}

TEST(PopulationGametes, RunsOfSeparatorsAreOneSeparator) {
    use_profile(STANDARD, ' ');
    Haplo_DB list;
    Population p;
    add_individual(p, "i1", 1, "a  b", "a b");
    // The settings may be null; the entries are built all the same. Both gametes reduce to the
    // same content, so one definition receives both copies.
    p.phen_to_gam(&list, nullptr, nullptr);
    ASSERT_EQ(list.haplotypes.count, 1);
    EXPECT_EQ(entries_of(p.haplotypeEntries), (Entries{{"h1", 2}}));
}

TEST(PopulationGametes, TooManyGeneCopiesAreRefusedBeforeAllocation) {
    LogCapture log;
    use_profile(DNA, 0);
    Haplo_DB list;
    Population p;
    // Two gene copies for each of 1e9 individuals would need 2e9 separate entries. The call must
    // throw before it adds the first one, hence the empty list at the end.
    add_individual(p, "i1", 1e9, "A", "C");
    settings s;
    s.TaskNumber = 1024;
    EXPECT_THROW(p.phen_to_gam(&list, nullptr, &s), ExceptionType);
    EXPECT_TRUE(log.reported("MEMORY", 0));
    EXPECT_EQ(p.geneCopyEntries.count, 0);
}

TEST(PopulationGametes, EstimatedHaplotypesBecomeEntries) {
    use_profile(DNA, 0);
    LogCapture log;
    TAlleleDB db;
    Haplo_DB list;
    HaploDef* known = add_def(list, db, "k", "AC");
    Population p;
    p.alleleDB = &db;
    p.sampleSize = 10;
    const char* contents[] = {"AC", "GT", "AT", "GC"};
    const double freqs[] = {0.5, 0.3, 0.2, 0.04};  // 0.04 x 10 + 0.5 rounds to 0
    for (int i = 0; i < 4; ++i) {
        TPopHaplotype h;
        for (int k = 0; k < 2; ++k) {
            // Alleles are looked up or inserted per locus, and the haplotype stores the database's
            // own allele. The A and C of "AC" are already there from the definition k, which lets
            // the estimated haplotype be recognised as k.
            const int pos = db.InsertAllPos(k, contents[i][k], 0.0);
            h.append_allele(db(k, pos));
        }
        p.popHaplotypes.insert(h, freqs[i]);
    }
    p.h_pop_db_to_gam(&list, nullptr);
    // Counts are frequency times sample size plus 0.5, cut to a whole number: 5.5 gives 5, 3.5
    // gives 3 and 2.5 gives 2. The fourth comes to 0 and gets neither an entry nor a definition.
    // New ids follow the position in the list, so the first new one is h2.
    EXPECT_EQ(entries_of(p.haplotypeEntries), (Entries{{"k", 5}, {"h2", 3}, {"h3", 2}}));
    EXPECT_EQ(known->count, 5);
    EXPECT_EQ(p.sampleSize, 10);
    EXPECT_EQ(p.dataLineCount, 3);
    ASSERT_EQ(list.haplotypes.count, 3);
    const HaploDef* gt = list.haplotypes.data[1];
    EXPECT_STREQ(gt->definition.str, "GT");
    ASSERT_EQ(gt->num_loci(), 2);
    EXPECT_EQ(gt->allele(0), db(0, std::string("G").c_str()));
    EXPECT_FALSE(log.has_report()) << log.text();
}

TEST(PopulationGametes, EntriesOfTheWholeListAndMergedDuplicates) {
    LogCapture log;
    Haplo_DB list;
    const int totals[] = {2, 0, 1};
    for (int i = 0; i < 3; ++i) {
        HaploDef* h = new HaploDef();
        h->id = ("h" + std::to_string(i + 1)).c_str();
        h->count = totals[i];
        list.haplotypes.Add(h);
    }
    Population p;
    p.haplotypeEntries.Add(new PHaploDef(list.haplotypes.data[0], 9));
    // The entry with count 9 is dropped with a warning and replaced by one entry per definition in
    // the list, using the definitions' own totals. h2 is included although its total is 0.
    p.haplotype_transf(list);
    EXPECT_TRUE(log.reported("WARNING", 156));
    EXPECT_EQ(entries_of(p.haplotypeEntries), (Entries{{"h1", 2}, {"h2", 0}, {"h3", 1}}));

    Population d;
    d.haplotypeEntries.Add(new PHaploDef(list.haplotypes.data[0], 2));
    d.haplotypeEntries.Add(new PHaploDef(list.haplotypes.data[1], 1));
    d.haplotypeEntries.Add(new PHaploDef(list.haplotypes.data[0], 3));
    d.dataLineCount = 3;
    EXPECT_EQ(d.check_phaplodef_redond(), 1);
    EXPECT_EQ(entries_of(d.haplotypeEntries), (Entries{{"h1", 5}, {"h2", 1}}));
    EXPECT_EQ(d.dataLineCount, 3);
}

TEST(PopulationAlleles, RecessiveAlleleFirstOncePerDatabase) {
    LogCapture log;
    TAlleleDB db;
    Population p;
    p.alleleDB = &db;
    p.profile.GenotypicData = 1;
    p.make_all_blanks('\0');
    // The call without individuals only warns, but it still marks the database as prepared. That
    // is why the next call adds no loci even though an individual is now present.
    EXPECT_TRUE(log.reported("WARNING", 152));  // no individuals; the database is spent
    add_individual(p, "i", 1, "ACG", "ACG");
    p.make_all_blanks('\0');
    EXPECT_EQ(db.num_loci(), 0);

    db.destroy();                  // an emptied database is prepared again
    // If this allele survived, locus 0 would hold two alleles and the check for exactly one would
    // fail.
    db.InsertAllPos(0, 'X', 1.0);  // emptied first when no separator is set
    p.make_all_blanks('\0');
    ASSERT_EQ(db.num_loci(), 3);
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(db.locus(k)->num_alleles(), 1);
        EXPECT_STREQ(db(k, 0)->name.str, "null");
    }

    TAlleleDB sep_db;
    Population q;
    q.alleleDB = &sep_db;
    q.profile.GenotypicData = 1;
    q.profile.RecessiveAllele = "0";
    add_individual(q, "i", 1, " 12  14", " 12 14");
    q.make_all_blanks(' ');
    ASSERT_EQ(sep_db.num_loci(), 2);
    EXPECT_STREQ(sep_db(1, 0)->name.str, "0");
}

TEST(PopulationAlleles, GametesShareOutHalfFrequencies) {
    use_profile(DNA, 0);
    TAlleleDB db;
    Population p;
    p.alleleDB = &db;
    add_individual(p, "i1", 1, "AC", "AG");
    add_individual(p, "i2", 3, "AC", "AC");
    EXPECT_EQ(p.build_allele_vectors('\0'), 1);
    // Relative frequencies 1/4 and 3/4; each gene copy carries half of its
    // individual's: C at locus 1 gets 1/8 + 3/8 + 3/8.
    EXPECT_DOUBLE_EQ(db(0, my_string("A"))->freq, 1.0);
    EXPECT_DOUBLE_EQ(db(1, my_string("C"))->freq, 7.0 / 8);
    EXPECT_DOUBLE_EQ(db(1, my_string("G"))->freq, 1.0 / 8);
    const TPhenotype* i1 = p.individuals.phenotypes.data[0];
    ASSERT_EQ(i1->gamete2->num_alleles(), 2);
    EXPECT_EQ(i1->gamete2->allele(1), db(1, my_string("G")));
    // Equal alleles are one shared object, even between individuals, so a frequency updated in the
    // database is seen through every gamete that points to it.
    EXPECT_EQ(i1->gamete1->allele(0), p.individuals.phenotypes.data[1]->gamete2->allele(0));

    use_profile(MICROSAT, ' ');
    TAlleleDB sdb;
    Population q;
    q.alleleDB = &sdb;
    add_individual(q, "i", 1, " 120  132", " 124 132");
    q.build_allele_vectors(' ');
    ASSERT_EQ(sdb.num_loci(), 2);
    EXPECT_DOUBLE_EQ(sdb(1, my_string("132"))->freq, 1.0);
    EXPECT_EQ(q.individuals.phenotypes.data[0]->gamete1->separator, ' ');
}

TEST(PopulationAlleles, FrequenciesPerLocus) {
    use_profile(DNA, 0);
    LogCapture log;
    TAlleleDB db;
    Haplo_DB list;
    Population p;
    p.alleleDB = &db;
    p.update_allele_freq();
    EXPECT_FALSE(log.has_report());  // no locus, nothing to say
    HaploDef* h1 = add_def(list, db, "h1", "AC");
    HaploDef* h2 = add_def(list, db, "h2", "AG");
    p.update_allele_freq();
    // Now the database has loci but the population has no entries to count, which is an error;
    // without loci the same call stayed silent.
    EXPECT_TRUE(log.reported("ERROR", 158));
    p.haplotypeEntries.Add(new PHaploDef(h1, 3));
    p.haplotypeEntries.Add(new PHaploDef(h2, 1));
    log.clear();
    p.update_allele_freq();
    EXPECT_FALSE(log.has_report()) << log.text();
    // Both definitions point to the same A, which collects (3 + 1) / 4 = 1. The sample size was
    // never set here, so the divisor comes from the entry counts.
    EXPECT_DOUBLE_EQ(h1->allele(0)->freq, 1.0);
    EXPECT_DOUBLE_EQ(h1->allele(1)->freq, 3.0 / 4);
    EXPECT_DOUBLE_EQ(h2->allele(1)->freq, 1.0 / 4);
}
