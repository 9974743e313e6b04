// Summary tables of a pass and the within-sample values they store, on
// hand-built samples whose analysis results are assigned directly.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/sumstat.h"
#include "core/xml.h"
#include "datatypes/popdna.h"
#include "datatypes/popmic.h"
#include "model/alldb.h"
#include "population/popgen.h"
#include "project/project.h"
#include "samples/sample.h"
#include "../support/result_document.h"
#include "../support/test_support.h"

namespace {

using test_support::read_file;
using test_support::ScratchDir;

// A locus whose alleles carry the given counts.
TLocus locus_of(const std::vector<double>& counts) {
    // The counts go in as they are, not as proportions, so the function under test has to find the
    // number of copies by summing them. The alleles are named "0", "1" and so on, which keeps any
    // of them from matching the missing-data character '?'.
    TLocus l;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        TAllele* a = new TAllele(my_string(std::to_string(i).c_str()));
        a->freq = counts[i];
        l.alleles.Add(a);
    }
    return l;
}

// Copies the list into a new array for a sample's raw pointer fields. The length does not travel
// with the pointer, so a caller must give as many flags as the sample has sites.
int* flags(std::initializer_list<int> v) {
    int* a = new int[v.size()];
    int i = 0;
    for (int x : v) a[i++] = x;
    return a;
}

// A DNA sample over the sites of ref, with its per-site flags.
PopulDNA* dna_sample(const char* name, const char* ref, std::initializer_list<int> ts,
                     std::initializer_list<int> tv, std::initializer_list<int> polym,
                     std::initializer_list<int> usable) {
    // Builds the sample by hand instead of running an analysis: the four lists are positional, one
    // entry per character of ref, and land directly in the arrays that the summary code reads. The
    // transversion weight is not set here and keeps the value the constructor gives it.
    PopulDNA* p = new PopulDNA();
    p->name = name;
    p->ref_hapl.definition = ref;
    p->site_transition = flags(ts);
    p->site_transversion = flags(tv);
    p->locus_polym = flags(polym);
    p->usable_locus = flags(usable);
    p->transition_weight = 1;
    return p;
}

void set_global_sites(std::initializer_list<int> v) {
    // The list is static and shared by all samples, so it outlives a test. Setting the count back
    // to zero before adding keeps the sites of an earlier test out; an empty argument leaves an
    // empty list.
    MY_TArrayAsVector<char>& g = PopGenetics::globalSubstPolymSites;
    g.count = 0;
    for (int x : v) g.Add(static_cast<char>(x));
}

// Settings writing into a result document and a script in dir.
struct Output {
    // By the time this body runs the members are already built, so the stream is open and the
    // settings can take its address. The settings then point into this object, which has to live
    // as long as they are in use.
    explicit Output(const ScratchDir& dir) : doc(dir.file("proj.htm")) {
        s.ResultsStream = &stream;
        s.ResultsFile = doc.c_str();
        s.TreeScriptFile = dir.file("tree.js").c_str();
        // A fixed stamp makes the anchor names predictable. In the expected texts its slashes and
        // colons have become underscores and its blanks are gone.
        s.RunStamp = "12/03/2024 at 10:15:02";
        script = dir.file("tree.js");
    }
    std::string text() { return stream.text(); }
    // Must stay declared before stream: members are initialised in order of declaration, and
    // stream is opened with this path.
    std::string doc;
    std::string script;
    test_support::OpenDocument stream{doc};
    settings s;
};

// The part of text from the line holding start up to and including the
// next line of dashes after the count-th one following start.
std::string table_text(const std::string& text, const std::string& start, int rules) {
    // A title that is absent gives an empty string, so the comparison in the calling test fails
    // there.
    std::size_t from = text.find(start);
    if (from == std::string::npos) return "";
    from = text.rfind('\n', from);
    // From here on at is the newline that ends the current line. It starts at the end of the title
    // line, so a rule above the title is not counted; the newline in front of the title is part of
    // the result, which is why expected tables begin with one.
    std::size_t at = text.find("\n", from + 1);
    int seen = 0;
    while (at != std::string::npos) {
        std::size_t next = text.find('\n', at + 1);
        if (next == std::string::npos) break;
        // A line is a rule when it is not empty, starts with a dash and has its first other
        // character at its own end. Counting the rules lets a test cut at a chosen depth: the size
        // table has one above the headings, one below them, one after the loci and one after the
        // s.d. row, hence 4, while 3 stops after the loci.
        if (next > at + 1 && text.compare(at + 1, 1, "-") == 0 &&
            text.find_first_not_of('-', at + 1) == next && ++seen == rules)
            return text.substr(from, next + 1 - from);
        at = next;
    }
    // Reached when the text ends before enough rules were seen, so a truncated table is never
    // returned as if it were whole.
    return "";
}

// Over loci, fewer than two give the plain sum; from two on the mean and
// s.d. of core/mean_sd.h.
TEST(SummaryFormulas, MeanAndSdOverLoci) {
    // For 3 and 5 the mean is 4 and the s.d. is sqrt(((9 + 25)/2 - 16) * 2) = sqrt(2), the form
    // with n - 1 in the divisor. A single value has no spread and gives 0, and a null array is
    // acceptable when the count is 0.
    const double one[] = {7}, two[] = {3, 5};
    EXPECT_EQ(summary_over_loci(one, 1).mean, 7);
    EXPECT_EQ(summary_over_loci(one, 1).sd, 0);
    EXPECT_EQ(summary_over_loci(nullptr, 0).mean, 0);
    EXPECT_DOUBLE_EQ(summary_over_loci(two, 2).sd, std::sqrt(2.0));
}

// Checks n/(n - 1) times one less the sum of squared frequencies. For counts 5 and 5 that is (1 -
// 0.5) * 10/9, and for three single copies (1 - 3/9) * 3/2 = 1. With one copy or none the factor
// has no meaning, and the expected result is 0 rather than a division by zero.
TEST(SummaryFormulas, GeneDiversityOfALocus) {
    struct Case {
        std::vector<double> counts;
        double expected;
    };
    const Case cases[] = {
        {{5, 5}, 0.5 * 10 / 9},
        {{10, 0}, 0},
        {{1}, 0},
        {{}, 0},
        // n = 4: (1 - (4 + 1 + 1) / 16) * 4/3
        {{2, 1, 1}, (1 - 6.0 / 16) * 4 / 3},
        {{1, 1, 1}, 1},  // every copy distinct
    };
    for (const Case& c : cases) {
        // Built afresh for each case. The tolerance below is there because the expected values are
        // worked out by a slightly different order of floating-point steps.
        TLocus l = locus_of(c.counts);
        EXPECT_NEAR(computeHeterozygosity(&l, '?'), c.expected, 1e-15) << c.counts.size();
    }
    EXPECT_EQ(computeHeterozygosity(nullptr, '?'), 0);
    std::ostringstream os;
    // printLine returns its stream, so the calls nest: the inner one writes five dashes and a
    // newline, the outer one no dash and just the newline.
    printLine(printLine(os, 5), 0);
    EXPECT_EQ(os.str(), "-----\n\n");
}

// One call has two effects: it writes the anchor into the result document and adds an entry to the
// script that links to it. Both must carry the same name, or the entry would lead nowhere.
TEST(SummaryAnchors, NameTheSectionInBothPasses) {
    xmlOutput = false;
    ScratchDir dir("anchor");
    Output out(dir);
    Samples set;
    // This flag alone puts "_gr" into the name. It keeps the summary of the pooled groups and that
    // of the single samples apart when both go into one document with the same stamp.
    set.pooledGroups = true;
    set.print_computation_anchor(2, out.s, my_string("K"), my_string("Number K"));
    set.pooledGroups = false;
    set.print_computation_anchor(2, out.s, my_string("K"), my_string("Number K"));
    EXPECT_EQ(out.text(),
              "<A NAME=\"12_03_2024at10_15_02_gr_comp_sum_K\"></A>\n"
              "<A NAME=\"12_03_2024at10_15_02_comp_sum_K\"></A>\n");
    // The opening quote directly before the file name shows that the link holds just the name of
    // the document, without the scratch directory.
    const std::string script = read_file(out.script);
    EXPECT_NE(script.find("\"Number K\", \"proj.htm#12_03_2024at10_15_02_gr_comp_sum_K\""),
              std::string::npos)
        << script;
    EXPECT_NE(script.find("\"Number K\", \"proj.htm#12_03_2024at10_15_02_comp_sum_K\""),
              std::string::npos);
}

// Works on flags set by hand, so no sequences are needed. A site counts for a sample when it is
// flagged in the pooled list, shows a substitution in that sample and shows none in the others.
// The 2 in p1's transversions still adds one site, since sites are counted and not the
// substitutions at them.
TEST(SummaryPrivateSites, OnlyASampleAloneWithASubstitutionCounts) {
    ProfileSettings::DataType = DNA;
    // site:        0  1  2  3  4
    // p1 ts/tv:    ts tv .  .  ts
    // p2 ts/tv:    ts .  .  ts .    (site 3 unusable in p2)
    // p3 ts/tv:    .  .  ts ts .    (site 2 not flagged in the pooled list)
    // flagged:     1  1  0  1  1
    Samples set;
    set.populations.Add(dna_sample("p1", "ACGTA", {1, 0, 0, 0, 1}, {0, 2, 0, 0, 0}, {1, 1, 0, 0, 1},
                                   {1, 1, 1, 1, 1}));
    set.populations.Add(dna_sample("p2", "ACGTA", {1, 0, 0, 1, 0}, {0, 0, 0, 0, 0}, {1, 0, 0, 0, 0},
                                   {1, 1, 1, 0, 1}));
    set.populations.Add(dna_sample("p3", "ACGTA", {0, 0, 1, 1, 0}, {0, 0, 0, 0, 0}, {0, 0, 1, 1, 0},
                                   {1, 1, 1, 1, 1}));
    // Site 2 is left out here although p3 alone has a transition there. That is the one reason why
    // p3 ends with 0 at this site, while at site 3 it loses the count to p2.
    set_global_sites({1, 1, 0, 1, 1});
    settings s;
    set.computeNumPrivateSubstSitesPerPop(s);
    // Reads the result through the base class, where the counter lives.
    auto priv = [&](int k) {
        return static_cast<PopGenetics*>(set.populations.data[k])->num_private_subst_sites;
    };
    EXPECT_EQ(priv(0), 2);  // sites 1 and 4
    EXPECT_EQ(priv(1), 0);  // site 0 is shared
    EXPECT_EQ(priv(2), 0);  // site 3 is shared with p2, which cannot use it
}

// Private sites are the sites of a sample's S that no other sample shows,
// under the weights of the run, and every call counts them afresh.
TEST(SummaryPrivateSites, FollowTheSitesThatTheWeightsCount) {
    // Unlike the test before, this one starts from sequences and lets evaluate_polymorphism derive
    // the flags, so that the weights take part in the result.
    ProfileSettings::DataType = DNA;
    // With a null separator each character of a definition is a locus of its own, as the six
    // columns of the drawing below assume.
    ProfileSettings::LocusSeparator = '\0';
    // site:      0   1   2   3   4   5
    // sample 1:  A   C   G   T   A   C
    //            G   C   T   T   A   C
    //            A   A   G   T   A   C
    //            ts  tv  tv
    // sample 2:  A   C   G   T   A   C
    //            C   C   T   T   G   C
    //            A   C   G   G   A   A
    //            tv      tv  tv  ts  tv
    const std::vector<const char*> seqs[] = {{"ACGTAC", "GCTTAC", "AAGTAC"},
                                             {"ACGTAC", "CCTTGC", "ACGGAA"}};
    // The weights of transitions and transversions, then for both samples the number of
    // segregating sites and how many of these are private. A weight of 0 takes its kind of
    // substitution out of both numbers; with both at 0 no site is left.
    struct Case {
        double ts, tv;
        int S1, S2, priv1, priv2;
    };
    const Case cases[] = {
        // S_1 {0 1 2}, S_2 {0 2 3 4 5}: 0 and 2 shared.
        {1, 1, 3, 5, 1, 3},
        // S_1 {1 2}, S_2 {0 2 3 5}: at site 0 sample 1 has a transition
        // only, which does not count, so the site is sample 2's alone.
        {0, 1, 2, 4, 1, 3},
        // S_1 {0}, S_2 {4}: sample 2's transversion at site 0 does not count.
        {1, 0, 1, 1, 1, 1},
        {0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ts) + " " + std::to_string(c.tv));
        // Declared before the samples and so destroyed after them, which keeps the definitions
        // alive as long as the entries that point to them.
        Haplo_DB defs;  // owns the definitions the samples point to
        settings s;
        // The sequences of this test contain no missing data, so the limit takes no site away and
        // the weights alone decide.
        s.AllowedLevelOfMissingData = 0.05;
        Samples set;
        for (const auto& sample : seqs) {
            PopulDNA* p = new PopulDNA();
            p->profile.MissingData = '?';
            p->profile.GenotypicData = 0;
            // The weights belong to each sample and must be in place before evaluate_polymorphism
            // runs. Both samples get the same pair, since the private sites are compared across
            // them.
            p->transition_weight = c.ts;
            p->transversion_weight = c.tv;
            // A nonzero start value shows that the counter is set and not added to: in the first
            // case sample 1 would otherwise end with 8 instead of 1.
            p->num_private_subst_sites = 7;  // left by an earlier pass
            for (const char* def : sample) {
                HaploDef* h = new HaploDef();
                h->definition = def;
                defs.haplotypes.Add(h);
                // Each sequence is one copy, and the sample size grows with it. The two have to
                // agree, because the share of missing data is taken relative to the copies in the
                // sample.
                p->haplotypeEntries.Add(new PHaploDef(h, 1));
                p->sampleSize += 1;
            }
            set.populations.Add(p);
        }
        // Clears the pooled list that the test before, or the previous round of this loop, left
        // behind.
        set_global_sites({});
        // Both samples have to be evaluated before the private sites are counted, as the count for
        // one sample reads the flags of the other. A failure ends the test at once, since the
        // numbers below would then mean nothing.
        for (int k = 0; k < 2; ++k)
            ASSERT_EQ(static_cast<PopulDNA*>(set.populations.data[k])->evaluate_polymorphism(s), 1);
        auto dna = [&](int k) { return static_cast<PopulDNA*>(set.populations.data[k]); };
        // The counts of segregating sites are checked first: a private site must be one of these,
        // so an error here would explain one further down.
        EXPECT_EQ(dna(0)->num_subst_sites, c.S1);
        EXPECT_EQ(dna(1)->num_subst_sites, c.S2);
        set.computeNumPrivateSubstSitesPerPop(s);
        EXPECT_EQ(dna(0)->num_private_subst_sites, c.priv1);
        EXPECT_EQ(dna(1)->num_private_subst_sites, c.priv2);
    }
}

// A site shown by a sample that cannot use it (too much missing data) is
// still no private site of another sample: the flags come from the sequences,
// the missing-data limit only decides what the sample itself counts.
TEST(SummaryPrivateSites, ASampleShowingTheSiteSharesItWhateverItsMissingData) {
    ProfileSettings::DataType = DNA;
    ProfileSettings::LocusSeparator = '\0';
    // One site, 20 copies a sample, limit 5 %: "A9 G9 ?2" is segregating with
    // 2/20 = 10 % missing, so the sample cannot use the site.
    const std::vector<std::pair<const char*, int>> seg = {{"A", 10}, {"G", 10}};
    const std::vector<std::pair<const char*, int>> seg_missing = {{"A", 9}, {"G", 9}, {"?", 2}};
    const std::vector<std::pair<const char*, int>> mono = {{"A", 20}};
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, int>> s1, s2;
        int priv1, priv2;
    };
    // In the second case sample 2 cannot count the site itself, yet it still takes it away from
    // sample 1. In the last one nobody shares the site, but sample 1 has too much missing data to
    // count it, so neither sample gets it.
    const Case cases[] = {
        {"monomorphic in sample 2", seg, mono, 1, 0},
        {"segregating in 2 above its limit", seg, seg_missing, 0, 0},
        {"unusable in 1, usable in 2", seg_missing, seg, 0, 0},
        {"unusable in 1, monomorphic in 2", seg_missing, mono, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Haplo_DB defs;  // owns the definitions the samples point to
        settings s;
        s.AllowedLevelOfMissingData = 0.05;
        Samples set;
        // The order of the two pointers fixes the positions in the set: s1 becomes sample 0 and s2
        // sample 1, as the expectations below assume.
        for (const auto* copies : {&c.s1, &c.s2}) {
            PopulDNA* p = new PopulDNA();
            p->profile.MissingData = '?';
            p->profile.GenotypicData = 0;
            for (const auto& [def, n] : *copies) {
                HaploDef* h = new HaploDef();
                h->definition = def;
                defs.haplotypes.Add(h);
                // One entry stands for n copies, so the sample size has to grow by n and not by
                // one; otherwise 2 missing copies would not be 2 out of 20.
                p->haplotypeEntries.Add(new PHaploDef(h, n));
                p->sampleSize += n;
            }
            set.populations.Add(p);
        }
        set_global_sites({});
        for (int k = 0; k < 2; ++k)
            ASSERT_EQ(static_cast<PopulDNA*>(set.populations.data[k])->evaluate_polymorphism(s), 1);
        set.computeNumPrivateSubstSitesPerPop(s);
        EXPECT_EQ(static_cast<PopGenetics*>(set.populations.data[0])->num_private_subst_sites,
                  c.priv1);
        EXPECT_EQ(static_cast<PopGenetics*>(set.populations.data[1])->num_private_subst_sites,
                  c.priv2);
    }
}

// Two conditions are tested one after the other: first what the project database says about a
// site, with a sample that always agrees, then what the samples say, with a database that always
// agrees.
TEST(SummaryPolymorphicSites, AllelesAfterTheBlankDecide) {
    // Project database: the blank allele "null" first at every locus.
    struct Case {
        // The blank is added by the loop below and does not count as a variant: "A" alone gives
        // two alleles with it and is still not polymorphic. The missing-data character and, for
        // DNA, the ambiguity code N do not count either, so "A" with either of them gives 0.
        std::vector<const char*> alleles;  // after the blank
        bool dna;
        int counted;
    };
    const Case cases[] = {
        {{"A", "N"}, true, 0},                               // 3 alleles, 1 set aside
        {{"A", "G"}, true, 1},  {{"A", "G", "-"}, true, 1},  // 4 alleles, 1 set aside
        {{"A", "?"}, true, 0},  {{"A"}, true, 0},
        {{"A", "N"}, false, 1},  // ambiguity codes only for DNA
    };
    for (const Case& c : cases) {
        TAlleleDB db;
        // Has to go in first at each locus, because the total looks at the alleles that follow it.
        db.InsertAllPos(0, my_string("null"), 0.0);
        for (const char* a : c.alleles) db.InsertAllPos(0, my_string(a), 1.0);
        MY_TIArrayAsVector<Population> samples;
        // The sample finds its one site polymorphic and usable, so the outcome depends on the
        // alleles alone.
        samples.Add(dna_sample("p", "A", {0}, {0}, {1}, {1}));
        EXPECT_EQ(count_polymorphic_site_total(samples, 1, &db, '?', c.dna), c.counted)
            << c.alleles.size() << c.dna;
    }
    // A site counts only where some sample finds it polymorphic and usable.
    TAlleleDB db;
    for (int l = 0; l < 3; ++l) {
        db.InsertAllPos(l, my_string("null"), 0.0);
        db.InsertAllPos(l, my_string("A"), 1.0);
        db.InsertAllPos(l, my_string("G"), 1.0);
    }
    MY_TIArrayAsVector<Population> samples;
    // Site 0 is polymorphic in both samples but usable in neither, and site 2 is usable in both
    // but polymorphic in neither. Site 1 meets both conditions in p1, which is enough, so the
    // total is 1.
    samples.Add(dna_sample("p1", "AAA", {0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 1}));
    samples.Add(dna_sample("p2", "AAA", {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 1}));
    EXPECT_EQ(count_polymorphic_site_total(samples, 3, &db, '?', true), 1);
    // Sites past a sample's arrays are not read.
    EXPECT_EQ(count_polymorphic_site_total(samples, 5, &db, '?', true), 1);
}

// Two DNA samples of 8 sites (values as their analyses would leave them).
void fill_dna_fixture(Samples& set) {
    // The data type is a static of the profile settings. Setting it here means that a test wanting
    // another type has to change it after calling this function.
    ProfileSettings::DataType = DNA;
    // sites:       0  1  2  3
    // pop1:        ts ts tv .
    // pop2:        ts .  .  .
    PopulDNA* a =
        dna_sample("pop1", "ACGT", {1, 1, 0, 0}, {0, 0, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 1});
    PopulDNA* b =
        dna_sample("pop2", "ACGT", {1, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 1, 1});
    a->sampleSize = 10;
    b->sampleSize = 12;
    // The counts are plain fields, independent of the flag arrays above: 8 loci are reported
    // although four sites carry flags. The private sites are not assigned, as the summary derives
    // them from the flags.
    a->n_loci = b->n_loci = 8;
    // The two samples differ here and in most of the fields below, so a row that took its values
    // from the wrong field or sample would show up in the expected tables.
    a->num_usable_loci = 8;
    b->num_usable_loci = 7;
    a->num_transitions = 2, b->num_transitions = 1;
    a->num_transversions = 1, b->num_transversions = 0;
    a->num_substitutions = 3, b->num_substitutions = 1;
    a->num_indels = 0, b->num_indels = 1;
    a->num_transition_sites = 2, b->num_transition_sites = 1;
    a->num_transversion_sites = 1, b->num_transversion_sites = 0;
    a->num_subst_sites = 3, b->num_subst_sites = 1;
    a->num_indel_sites = 0, b->num_indel_sites = 1;
    a->mean_pairwise_diff = 1.5, b->mean_pairwise_diff = 0.5;
    // A negative estimate stands for a value that was not computed. The table prints N.A. for pop2
    // and then also for the mean and s.d. of that row, while the limits below it are summarised as
    // usual.
    a->theta_k = 1.2, b->theta_k = -1;
    a->theta_k_low = 0.5, b->theta_k_low = 0.25;
    a->theta_k_high = 3, b->theta_k_high = 2;
    a->theta_S = 1.25, b->theta_S = 0.5;
    a->theta_S_sd = 0.5, b->theta_S_sd = 0.25;
    a->num_hapl = 4, b->num_hapl = 2;
    a->gene_diversity = 0.8, b->gene_diversity = 0.5;
    a->gene_diversity_sd = 0.1, b->gene_diversity_sd = 0.2;
    set.populations.Add(a);
    set.populations.Add(b);
    // Site 3 is not flagged because neither sample has a substitution there.
    set_global_sites({1, 1, 1, 0});
    // Project database: sites 0 and 1 two bases, site 2 two bases and a gap,
    // site 3 two bases but polymorphic nowhere.
    static TAlleleDB db;
    // The database is static so that the pointers given to the samples stay valid after the
    // return. For the same reason it has to be emptied first, or each further call would add its
    // alleles to those of the call before.
    db.destroy();
    const std::vector<std::vector<const char*>> sites = {
        {"A", "G"}, {"C", "T"}, {"G", "T", "-"}, {"T", "C"}};
    for (int l = 0; l < 4; ++l) {
        db.InsertAllPos(l, my_string("null"), 0.0);
        for (const char* x : sites[l]) db.InsertAllPos(l, my_string(x), 1.0);
    }
    // Both samples share one database, from which the total of substitution sites is taken. It
    // comes to 3: site 3 has two bases in the database, but no sample finds it polymorphic.
    a->alleleDB = b->alleleDB = &db;
}

TEST(SummaryDna, BasicAndMolecularDiversityTables) {
    xmlOutput = false;
    ScratchDir dir("dna");
    Output out(dir);
    Samples set;
    fill_dna_fixture(set);
    // The pooled allele counts are static and other tests fill them, so they are emptied to keep
    // foreign loci out of this summary.
    PopGenetics::globalAllelicDB.destroy();
    // Bit 1 asks for the basic properties and bit 2 for the molecular diversity, as the cases of
    // the gates test further down show one by one.
    out.s.TaskNumber = 3;
    out.s.ComputeTheta = 4 | 2;
    set.WriteSummaryStatistics(0, out.s);
    const std::string text = out.text();

    // Each rule is as wide as its table: a label column of 20 or 25 characters and four columns of
    // 12, for the two samples, the mean and the s.d.
    const std::string rule68(68, '-'), rule73(73, '-');
    const std::string basic =
        "<A NAME=\"12_03_2024at10_15_02_comp_sum_Basic\"></A>\n"
        "\n----------------\nBasic properties\n" +
        rule68 + "\n" + "          Statistics        pop1        pop2        Mean        s.d.\n" +
        rule68 + "\n" +
        // mean 11; ((100 + 144)/2 - 121) * 2 = 2
        "  No. of gene copies          10          12      11.000       1.414\n"
        "         No. of loci           8           8       8.000       0.000\n"
        // ((64 + 49)/2 - 56.25) * 2 = 0.5
        "  No. of usable loci           8           7       7.500       0.707\n"
        "  No. of polym. loci           3           1       2.000       1.414\n" +
        rule68 + "\n";
    const std::size_t at = text.find("<A NAME=\"12_03_2024at10_15_02_comp_sum_Basic\"");
    ASSERT_NE(at, std::string::npos) << text;
    // Compares just the length of the expected section, because the molecular diversity section
    // follows it. The banner before it is covered by the gates test.
    EXPECT_EQ(text.substr(at, basic.size()), basic);

    const std::string moldiv =
        "<A NAME=\"12_03_2024at10_15_02_comp_sum_moldiv\"></A>\n"
        "\n---------------------------\nMolecular diversity indexes\n" +
        rule73 + "\n" +
        "               Statistics        pop1        pop2        Mean        s.d.\n" + rule73 +
        "\n" +
        "       No. of transitions           2           1       1.500       0.707\n"
        "     No. of transversions           1           0       0.500       0.707\n"
        "     No. of substitutions           3           1       2.000       1.414\n"
        "            No. of indels           0           1       0.500       0.707\n"
        "         No. of ts. sites           2           1       1.500       0.707\n"
        "         No. of tv. sites           1           0       0.500       0.707\n"
        // sites 0, 1 and 2 (A,G / C,T / G,T,- after the blank)
        "      No. of subst. sites           3           1       2.000       1.414  Total:         "
        "  3\n"
        // site 0 is shared; sites 1 and 2 are pop1's alone
        " No. private subst. sites           2           0       1.000       1.414\n"
        "       No. of indel sites           0           1       0.500       0.707\n"
        // ((2.25 + 0.25)/2 - 1) * 2 = 0.5
        "                       Pi       1.500       0.500     1.00000     0.70711\n\n"
        "                  Theta_k     1.20000        N.A.        N.A.        N.A.\n"
        "            Theta_k_lower     0.50000     0.25000     0.37500     0.17678\n"
        "            Theta_k_upper     3.00000     2.00000     2.50000     0.70711\n"
        // ((1.5625 + 0.25)/2 - 0.765625) * 2 = 0.28125
        "                  Theta_S     1.25000     0.50000     0.87500     0.53033\n"
        "             s.d. Theta_S     0.50000     0.25000     0.37500     0.17678\n" +
        rule73 + "\n";
    const std::size_t md = text.find("<A NAME=\"12_03_2024at10_15_02_comp_sum_moldiv\"");
    ASSERT_NE(md, std::string::npos) << text;
    // Here the comparison runs to the end of the document, so it also fails if anything is written
    // after this table.
    EXPECT_EQ(text.substr(md), moldiv);
}

TEST(SummaryDna, ValuesOfThePass) {
    // This switch is global and keeps its value after the test, which is why the tests that
    // compare plain text set it to false themselves.
    xmlOutput = true;
    ScratchDir dir("dnavalues");
    Output out(dir);
    Samples set;
    fill_dna_fixture(set);
    PopGenetics::globalAllelicDB.destroy();
    Project project;
    // The definitions can stay empty, since it is their number that is passed on as the total
    // number of haplotypes.
    for (int i = 0; i < 5; ++i) project.haplotypeList.haplotypes.Add(new HaploDef());
    // SumStat is one global object, so a pass has to begin with this call, which clears the values
    // of the pass before. The requests are set after it and before the summary is written.
    SumStat.beginPass();
    SumStat.MEAN_K = SumStat.TOT_K = SumStat.MEAN_H = SumStat.TOT_S = SumStat.MEAN_PI = true;
    SumStat.SD_PI = SumStat.MEAN_S = SumStat.SD_S = true;
    // Left out on purpose: the per-sample values are stored all the same, but the s.d. across
    // samples stays NaN, as checked below.
    SumStat.SD_K = false;
    out.s.TaskNumber = 3;
    set.WriteSummaryStatistics(project.haplotypeList.num_haplotypes(), out.s);

    // Copies the stored values into a standard vector, so that the comparison covers their number
    // as well as their contents.
    auto vec = [](const MY_TArrayAsVector<double>& v) {
        return std::vector<double>(v.data, v.data + v.count);
    };
    EXPECT_EQ(vec(SumStat.S), (std::vector<double>{3, 1}));
    // A count of segregating sites has no s.d. within a sample, so the matching array stays empty.
    // For K, by contrast, zeros are stored.
    EXPECT_EQ(SumStat.Ssd.count, 0);
    EXPECT_EQ(SumStat.meanS, 2);
    EXPECT_DOUBLE_EQ(SumStat.sdS, std::sqrt(2.0));
    EXPECT_EQ(vec(SumStat.prS), (std::vector<double>{2, 0}));
    EXPECT_EQ(vec(SumStat.Pi), (std::vector<double>{1.5, 0.5}));
    EXPECT_DOUBLE_EQ(SumStat.meanPi, 1);
    EXPECT_DOUBLE_EQ(SumStat.sdPi, std::sqrt(0.5));
    EXPECT_EQ(SumStat.totS, 3);
    // Haplotypic: K counts haplotypes, its s.d. is 0, H is the gene diversity.
    EXPECT_EQ(vec(SumStat.K), (std::vector<double>{4, 2}));
    EXPECT_EQ(vec(SumStat.Ksd), (std::vector<double>{0, 0}));
    EXPECT_EQ(SumStat.meanK, 3);
    EXPECT_TRUE(std::isnan(SumStat.sdK));  // not requested
    EXPECT_EQ(SumStat.totK, 5);
    // The number passed to WriteSummaryStatistics is also kept in the sample set, not just in the
    // statistics.
    EXPECT_EQ(set.numHaplClasses, 5);
    EXPECT_EQ(vec(SumStat.H), (std::vector<double>{0.8, 0.5}));
    EXPECT_EQ(vec(SumStat.Hsd), (std::vector<double>{0.1, 0.2}));
    EXPECT_DOUBLE_EQ(SumStat.meanH, 0.65);
    // Microsatellite values are not this pass's.
    EXPECT_EQ(SumStat.GW.count, 0);
    // NaN marks a total that the pass did not set, which keeps it apart from a real total of 0.
    EXPECT_TRUE(std::isnan(SumStat.totGW));

    // The elements of the XML document wrap the tables.
    const std::string text = out.text();
    EXPECT_NE(text.find("Molecular diversity indexes</data> <sumMolecDivIndexes samp=\"moldiv\""),
              std::string::npos);
    EXPECT_NE(text.find("</sumMolecDivIndexes> <data>\n\n" + std::string(73, '-') + "\n"),
              std::string::npos);
    EXPECT_NE(text.find(std::string(66, '-') + "\n</sumExpHeterozygosity> <data>\n\n"),
              std::string::npos);
}

// Two microsatellite samples of two loci, unknown phase.
//   locus 0: pop1 sizes 10..14 (3 alleles), pop2 20..22 (2 alleles): R = 12
//   locus 1: both monomorphic for 100: R = 0
void fill_microsat_fixture(Samples& set) {
    // Sets the data type that sends the summary down the microsatellite path; it stays set after
    // the return.
    ProfileSettings::DataType = MICROSAT;
    PopulMicrosat* a = new PopulMicrosat();
    PopulMicrosat* b = new PopulMicrosat();
    a->name = "north";
    b->name = "a_longer_name_15";  // 16 characters: columns of 18
    // The smallest and largest size, the number of different sizes and the expected heterozygosity
    // of one locus in one sample. Range and Garza-Williamson index are derived from these in the
    // loop.
    struct Locus {
        int min, max, k;
        double het;
    };
    const Locus la[] = {{10, 14, 3, 0.5}, {100, 100, 1, 0}};
    const Locus lb[] = {{20, 22, 2, 0.75}, {100, 100, 1, 0}};
    for (int l = 0; l < 2; ++l) {
        // Runs over both samples for each locus, so all per-locus arrays of both get their entries
        // in the same locus order.
        for (auto [p, d] : {std::pair<PopGenetics*, const Locus*>{a, la}, {b, lb}}) {
            p->locus_min_size.Add(d[l].min);
            p->locus_max_size.Add(d[l].max);
            p->locus_range.Add(d[l].max - d[l].min);
            p->locus_num_alleles.Add(d[l].k);
            // Number of alleles over range plus one, the number of sizes that would fit in the
            // range: 3/5 for pop1 and 2/3 for pop2 at locus 0. A single size gives 1/1, so the
            // index of a monomorphic locus is 1 and not undefined.
            p->locus_gw.Add(static_cast<double>(d[l].k) / (d[l].max - d[l].min + 1));
            p->locus_exp_het.Add(d[l].het);
        }
    }
    // The means over loci are assigned, not computed, and have to match the loop above: (0.5 +
    // 0)/2 = 0.25, (3 + 1)/2 = 2 alleles, (4 + 0)/2 = 2 for the range and (3/5 + 1)/2 = 0.8 for
    // the index.
    a->mean_exp_het = 0.25, b->mean_exp_het = 0.375;
    a->mean_exp_het_sd = 0.35, b->mean_exp_het_sd = 0.53;
    a->mean_num_alleles = 2, b->mean_num_alleles = 1.5;
    a->mean_num_alleles_sd = 1.4, b->mean_num_alleles_sd = 0.7;
    a->mean_range = 2, b->mean_range = 1;
    a->mean_gw = 0.8, b->mean_gw = 5.0 / 6;
    a->num_poly_loci = 1, b->num_poly_loci = 1;
    a->sampleSize = b->sampleSize = 8;
    set.populations.Add(a);
    set.populations.Add(b);
    // Pooled counts: locus 0 holds 5 sizes over 8 copies, locus 1 one size
    // and the missing-data allele.
    TAlleleDB& g = PopGenetics::globalAllelicDB;
    // Emptied first because the database is static. The counts at locus 0 have squares adding up
    // to 4 + 1 + 1 + 9 + 1 = 16, which gives the total diversity of 6/7 expected below. That value
    // is the mean over diverse loci; a mean over both loci would be 3/7.
    g.destroy();
    g.InsertAllPos(0, my_string("10"), 2.0);
    g.InsertAllPos(0, my_string("12"), 1.0);
    g.InsertAllPos(0, my_string("14"), 1.0);
    g.InsertAllPos(0, my_string("20"), 3.0);
    g.InsertAllPos(0, my_string("22"), 1.0);
    g.InsertAllPos(1, my_string("100"), 8.0);
    // A missing-data entry must not count as a size: with it locus 1 would seem to have two
    // alleles, and the total number of alleles would be 3.5 instead of 3.
    g.InsertAllPos(1, my_string("?"), 0.0);
}

TEST(SummaryMicrosat, SizeTablesAndValuesOfAnUnknownPhasePass) {
    xmlOutput = false;
    ScratchDir dir("msat");
    Output out(dir);
    Samples set;
    fill_microsat_fixture(set);
    // Starts the pass before any request is set, so that nothing stored by another test remains.
    SumStat.beginPass();
    SumStat.MEAN_K = SumStat.SD_K = SumStat.TOT_K = SumStat.TOT_H = SumStat.MEAN_H = true;
    SumStat.MEAN_NGW = SumStat.MEAN_GW = true;
    // Molecular diversity, mismatch and neutrality tests are requested as well, so that their
    // absence from the result is due to the data type and not to the task.
    out.s.TaskNumber = 1 | 2 | 4 | 64 | 16384;
    // Genotypic data without a known phase has no haplotypes to count, so K and H are then means
    // over loci. The two values are set both in the settings and in the profile of the set, and
    // have to agree.
    out.s.GenotypicData = 1;
    out.s.GameticPhase = 0;
    set.profile.GenotypicData = 1;
    set.profile.GameticPhase = 0;
    set.WriteSummaryStatistics(0, out.s);

    auto vec = [](const MY_TArrayAsVector<double>& v) {
        return std::vector<double>(v.data, v.data + v.count);
    };
    EXPECT_EQ(vec(SumStat.K), (std::vector<double>{2, 1.5}));
    EXPECT_EQ(vec(SumStat.Ksd), (std::vector<double>{1.4, 0.7}));
    EXPECT_DOUBLE_EQ(SumStat.meanK, 1.75);
    EXPECT_DOUBLE_EQ(SumStat.sdK, std::sqrt(0.125));  // ((4 + 2.25)/2 - 3.0625) * 2
    EXPECT_DOUBLE_EQ(SumStat.totK, 3);                // (5 + (2 - 1)) / 2
    EXPECT_EQ(vec(SumStat.H), (std::vector<double>{0.25, 0.375}));
    EXPECT_EQ(vec(SumStat.Hsd), (std::vector<double>{0.35, 0.53}));
    // Only locus 0 is diverse when pooled: (1 - 16/64) * 8/7.
    EXPECT_DOUBLE_EQ(SumStat.totH, 6.0 / 7);
    // For this kind of pass S holds the number of polymorphic loci, 1 in each sample, as locus 1
    // has a single size.
    EXPECT_EQ(vec(SumStat.S), (std::vector<double>{1, 1}));
    // Size tables.
    EXPECT_EQ(vec(SumStat.R), (std::vector<double>{2, 1}));
    EXPECT_DOUBLE_EQ(SumStat.meanR, 1.5);
    EXPECT_DOUBLE_EQ(SumStat.sdR, std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(SumStat.totR, 6);  // (12 + 0) / 2
    // (5/13 + 1/1) / 2
    EXPECT_DOUBLE_EQ(SumStat.totGW, 9.0 / 13);
    EXPECT_DOUBLE_EQ(SumStat.meanGW, (0.8 + 5.0 / 6) / 2);
    // Modified index: pop1 (3/5)(5/13) = 3/13 and 1; pop2 (2/3)(3/13) = 2/13 and 1.
    ASSERT_EQ(SumStat.NGW.count, 2);
    // The modified index divides by the pooled range plus one, 13, where the plain one divides by
    // the sample's own range plus one. For pop1 the mean over loci is (3/13 + 1)/2 = 8/13, for
    // pop2 (2/13 + 1)/2 = 15/26.
    EXPECT_DOUBLE_EQ(SumStat.NGW.data[0], 8.0 / 13);
    EXPECT_DOUBLE_EQ(SumStat.NGW.data[1], 15.0 / 26);
    // pop1: ((9/169 + 1)/2 - 64/169) * 2 = 50/169; pop2: 242/676
    EXPECT_DOUBLE_EQ(SumStat.NGWsd.data[0], 5 * std::sqrt(2.0) / 13);
    EXPECT_DOUBLE_EQ(SumStat.NGWsd.data[1], 11 * std::sqrt(2.0) / 26);
    EXPECT_DOUBLE_EQ(SumStat.meanNGW, (8.0 / 13 + 15.0 / 26) / 2);
    // Molecular diversity is not for microsatellites, nor the neutrality and
    // mismatch summaries.
    EXPECT_EQ(SumStat.Pi.count, 0);
    EXPECT_TRUE(std::isnan(SumStat.totS));

    const std::string text = out.text();
    // The title must be missing altogether, not merely followed by an empty table.
    EXPECT_EQ(text.find("Molecular diversity"), std::string::npos);
    // Columns of 18: the longest name and 2.
    const std::string range = table_text(text, "Allelic size range", 4);
    // The rule is 78 wide: 6 for the locus label, 18 for each sample and 12 each for mean, s.d.
    // and total. The total of a locus is the range of the pooled sizes, 22 - 10 = 12, and not the
    // sum of the two ranges.
    EXPECT_EQ(
        range,
        "\nAllelic size range\n" + std::string(2 * 18 + 42, '-') + "\n" +
            "Locus#             north  a_longer_name_15        Mean        s.d.  Tot. range\n" +
            std::string(78, '-') + "\n" +
            "     1                 4                 2       3.000       1.414          12\n"
            "     2                 0                 0       0.000       0.000           0\n" +
            std::string(78, '-') + "\n" +
            "  Mean             2.000             1.000       1.500       0.707       6.000\n"
            // R over loci: ((144 + 0)/2 - 36) * 2 = 72
            "  s.d.             0.000             0.000       0.000       0.000       8.485\n" +
            std::string(78, '-') + "\n");
    // Theta(H), stepwise: h = 0.5 -> (4 - 1)/2; h = 0.75 -> (16 - 1)/2; h = 0: N.A.
    const std::string theta = table_text(text, "Theta(H) under the stepwise", 3);
    // The mean is (1.5 + 7.5)/2 = 4.5 and the s.d. 6/sqrt(2) = 4.24264. These columns stay 12 wide
    // while the sample columns follow the longest name.
    EXPECT_NE(theta.find("     1           1.50000           7.50000     4.50000     4.24264\n"),
              std::string::npos)
        << theta;
    EXPECT_NE(theta.find("     2              N.A.              N.A.        N.A.        N.A.\n"),
              std::string::npos);
    // The number-of-alleles total drops the missing-data allele.
    const std::string alleles = table_text(text, "Number of alleles", 4);
    EXPECT_NE(
        alleles.find(
            "     2                 1                 1       1.000       0.000           1\n"),
        std::string::npos)
        << alleles;
}

// Ten equal samples: every s.d. across them is 0, the modified index's too
// once the line recomputes it (a mean of squares less the squared mean
// would leave 1.1e-8 for 0.6).
TEST(SummaryMicrosat, EqualSamplesHaveNoSpread) {
    xmlOutput = false;
    ScratchDir dir("msateq");
    Output out(dir);
    ProfileSettings::DataType = MICROSAT;
    Samples set;
    // Ten samples and a value such as 0.6, which has no exact binary form, are what brings
    // rounding errors out; two samples with round numbers might hide them.
    for (int k = 0; k < 10; ++k) {
        // One locus: sizes 10, 12, 14, range 4, G-W 3/5; the pooled range is
        // 4 too, so the modified index is 3/5 as well.
        PopulMicrosat* p = new PopulMicrosat();
        p->name = ("s" + std::to_string(k)).c_str();
        p->locus_min_size.Add(10);
        p->locus_max_size.Add(14);
        p->locus_range.Add(4);
        p->locus_num_alleles.Add(3);
        p->locus_gw.Add(3.0 / 5);
        p->locus_exp_het.Add(0.6);
        p->mean_exp_het = 0.6;
        p->mean_num_alleles = 3;
        p->mean_range = 4;
        p->mean_gw = 0.6;
        p->num_poly_loci = 1;
        p->sampleSize = 6;
        set.populations.Add(p);
    }
    TAlleleDB& g = PopGenetics::globalAllelicDB;
    g.destroy();
    // Three sizes with 20 copies each make up the 60 copies of ten samples of 6.
    for (const char* size : {"10", "12", "14"}) g.InsertAllPos(0, my_string(size), 20.0);
    SumStat.beginPass();
    SumStat.MEAN_NGW = SumStat.SD_NGW = SumStat.MEAN_GW = SumStat.SD_GW = true;
    SumStat.MEAN_K = SumStat.SD_K = SumStat.MEAN_H = SumStat.SD_H = true;
    out.s.TaskNumber = 1;
    out.s.GenotypicData = 1;
    set.profile.GenotypicData = 1;
    set.WriteSummaryStatistics(0, out.s);
    // Has to come after the summary is written, since it works on the per-sample values stored
    // there.
    SumStat.outputStats(MICROSAT);
    ASSERT_EQ(SumStat.NGW.count, 10);
    // An exact comparison: averaging ten equal values must give back that very value, with no
    // rounding left over. The next check ties it to 3/5, within the usual tolerance.
    EXPECT_EQ(SumStat.meanNGW, SumStat.NGW.data[0]);
    EXPECT_NEAR(SumStat.meanNGW, 0.6, 1e-15);
    for (double sd : {SumStat.sdNGW, SumStat.sdGW, SumStat.sdK, SumStat.sdH, SumStat.sdR}) {
        // NaN compares unequal to 0, so this also shows that each s.d. was really computed.
        EXPECT_EQ(sd, 0);
        // Negative zero passes the check above, because it equals 0, and would be printed with a
        // minus sign. The sign therefore needs a check of its own.
        EXPECT_FALSE(std::signbit(sd));
    }
    // Leaves the static database empty, so that later tests do not meet these sizes.
    g.destroy();
}

TEST(SummaryMicrosat, HaplotypicPassCountsHaplotypes) {
    ScratchDir dir("msathap");
    Output out(dir);
    Samples set;
    fill_microsat_fixture(set);
    // The fixture has already given these samples means of 2 and 1.5 alleles over loci. The
    // different values set here show which source the pass reads: 4 and 3 mean that haplotypes
    // were counted.
    static_cast<PopGenetics*>(set.populations.data[0])->num_hapl = 4;
    static_cast<PopGenetics*>(set.populations.data[1])->num_hapl = 3;
    static_cast<PopGenetics*>(set.populations.data[0])->gene_diversity = 0.9;
    static_cast<PopGenetics*>(set.populations.data[1])->gene_diversity = 0.7;
    Project project;
    // Six haplotypes in the project against 4 and 3 in the samples, so the total cannot be
    // mistaken for a sum or a maximum of the sample counts.
    for (int i = 0; i < 6; ++i) project.haplotypeList.haplotypes.Add(new HaploDef());
    SumStat.beginPass();
    SumStat.TOT_K = true;
    out.s.TaskNumber = 1;
    out.s.GenotypicData = 0;
    set.WriteSummaryStatistics(project.haplotypeList.num_haplotypes(), out.s);
    ASSERT_EQ(SumStat.K.count, 2);
    EXPECT_EQ(SumStat.K.data[0], 4);
    EXPECT_EQ(SumStat.K.data[1], 3);
    EXPECT_EQ(SumStat.Ksd.data[1], 0);
    EXPECT_EQ(SumStat.H.data[0], 0.9);
    EXPECT_EQ(SumStat.totK, 6);
    // Genotypic data with a known phase are haplotypic too.
    SumStat.beginPass();
    SumStat.TOT_K = true;
    out.s.GenotypicData = 1;
    out.s.GameticPhase = 1;
    set.WriteSummaryStatistics(project.haplotypeList.num_haplotypes(), out.s);
    EXPECT_EQ(SumStat.K.data[1], 3);
    EXPECT_EQ(SumStat.totK, 6);
}

TEST(SummaryGates, SectionsFollowTaskAndRecessiveSettings) {
    xmlOutput = false;
    // What the settings ask for and what may then appear. The banner is written as soon as some
    // summary is requested and there is a sample to summarise, even if neither of the two sections
    // checked here follows.
    struct Case {
        int task;
        int recessive;
        bool pooled;
        bool empty;
        const char* banner;  // null: nothing at all
        bool basic, moldiv;
    };
    const char* pops = "== Summary of computations done within populations";
    const char* groups = "== Summary of computations done within groups";
    const Case cases[] = {
        {0, 0, false, false, nullptr, false, false}, {512, 0, false, false, nullptr, false, false},
        {3, 0, false, true, nullptr, false, false},  // no sample
        {8, 0, false, false, pops, false, false},    {16, 0, true, false, groups, false, false},
        {3, 1, false, false, pops, false, false},  // recessive: no A nor B
        {2, 0, false, false, pops, false, true},     {1, 0, true, false, groups, true, false},
    };
    for (const Case& c : cases) {
        // A new directory for each case, so that document and script start out empty and an
        // unwanted entry cannot be confused with one from the case before.
        ScratchDir dir("gates");
        Output out(dir);
        Samples set;
        if (!c.empty) fill_dna_fixture(set);
        set.pooledGroups = c.pooled;
        out.s.TaskNumber = c.task;
        out.s.RecessiveAllelesEM = c.recessive;
        set.WriteSummaryStatistics(0, out.s);
        const std::string text = out.text();
        const std::string script = read_file(out.script);
        // Packs both settings into one number for the failure message: 31 is task 3 with recessive
        // alleles.
        SCOPED_TRACE(c.task * 10 + c.recessive);
        if (!c.banner) {
            EXPECT_EQ(text, "");
            EXPECT_EQ(script, "");
            continue;
        }
        // The length covers two newlines, a line of 80 signs with its newline, the banner with its
        // own, and the second line of signs. Whatever comes after the banner is not compared.
        EXPECT_EQ(
            text.substr(0, 2 + 81 + std::string(c.banner).size() + 1 + 81),
            "\n\n" + std::string(80, '=') + "\n" + c.banner + "\n" + std::string(80, '=') + "\n");
        EXPECT_EQ(script.find(c.pooled ? "\"Within-groups summary\""
                                       : "\"Within-samples summary\"") != std::string::npos,
                  true)
            << script;
        EXPECT_EQ(text.find("Basic properties") != std::string::npos, c.basic);
        EXPECT_EQ(text.find("Molecular diversity indexes") != std::string::npos, c.moldiv);
        if (c.basic) {
            // The name for single samples is searched together with the end of the stamp. Without
            // that the check would accept the name for groups as well, since both end in
            // "_comp_sum_Basic".
            EXPECT_NE(text.find(c.pooled ? "_gr_comp_sum_Basic" : "at10_15_02_comp_sum_Basic"),
                      std::string::npos);
        }
    }
}

}  // namespace

namespace {

// One row of a summary table: the label right-aligned in `width`, then
// the cells as they stand (already formatted, 12 characters each).
std::string table_row(const char* label, int width, std::initializer_list<const char*> cells) {
    // The lower bound of 0 matters for a label longer than width: a negative number converted to
    // an unsigned size would ask for an enormous string.
    std::string r(
        static_cast<std::size_t>(std::max(0, width - static_cast<int>(std::string(label).size()))),
        ' ');
    r += label;
    // A cell may have 12 characters at most, as the unsigned difference would wrap around beyond
    // that. The longest used below, in scientific notation, has 11.
    for (const char* c : cells) r += std::string(12 - std::string(c).size(), ' ') + c;
    return r + "\n";
}

void fill_neutrality_results(Samples& set) {
    fill_dna_fixture(set);
    PopulDNA* a = dynamic_cast<PopulDNA*>(set.populations.data[0]);
    PopulDNA* b = dynamic_cast<PopulDNA*>(set.populations.data[1]);
    a->ew_obs_F = 0.3, b->ew_obs_F = 0.5;
    a->ew_exp_F = 0.25, b->ew_exp_F = 0.35;
    a->ew_P = -1, b->ew_P = 0.6;  // not computed in pop1
    a->slatkin_P = 0.2, b->slatkin_P = 0.4;
    // Negative like the missing probability above, but treated differently by the table: the cell
    // is N.A., yet -0.5 still enters the mean, (-0.5 + 0.7)/2 = 0.1.
    a->homozygosity = -0.5, b->homozygosity = 0.7;
    a->exp_num_alleles = 2, b->exp_num_alleles = 3;
    a->chakraborty_P = 0.3, b->chakraborty_P = 0.9;
    // Here a negative value is a valid result and is printed as it is. For the p-value in the next
    // line, -1 again stands for not computed.
    a->tajima_D = -1.2, b->tajima_D = 0.4;
    a->tajima_D_P = 0.1, b->tajima_D_P = -1;
    a->theta_pi = 1.5, b->theta_pi = 0.5;
    a->fu_FS = 2.5, b->fu_FS = -0.5;
    a->fu_FS_P = 0.75, b->fu_FS_P = 0.25;
}

}  // namespace

TEST(SummaryNeutrality, TableOfTheFourTestsAndTheirValues) {
    xmlOutput = false;
    ScratchDir dir("neutrality");
    Output out(dir);
    Samples set;
    fill_neutrality_results(set);
    SumStat.beginPass();
    SumStat.MEAN_TAJIMAD = SumStat.SD_TAJIMAD = SumStat.MEAN_FUFS = true;
    SumStat.SD_FUFS = false;
    // Each bit brings in one test; the cases of the next test single out those for Tajima's D,
    // Chakraborty's test and Fu's FS. In the table the order of the tests is fixed and does not
    // follow the values of the bits.
    out.s.TaskNumber = 64 | 128 | 256 | 16384;
    out.s.InferHaplotypeDefinitionFromDistanceMatrix = 0;
    set.WriteSummaryStatistics(0, out.s);
    const std::string text = out.text();

    // A label column of 60 and four columns of 12 make 108.
    const std::string rule(2 * 12 + 84, '-');
    const char* NA = "N.A.";
    const std::string expected =
        "<A NAME=\"12_03_2024at10_15_02_comp_sum_neutests\"></A>\n"
        "\n----------------\nNeutrality tests\n" +
        rule + "\n" + table_row("Statistics", 60, {"pop1", "pop2", "Mean", "s.d."}) + rule + "\n" +
        "Ewens-Watterson test\n--------------------\n" +
        // sizes 10 and 12: mean 11, s.d. sqrt(2)
        table_row("Sample size", 60, {"10", "12", "11.00000", "1.41421"}) +
        table_row("No. of alleles(unchecked)", 60, {"4", "2", "3.00000", "1.41421"}) +
        table_row("Observed F value", 60, {"0.30000", "0.50000", "0.40000", "0.14142"}) +
        table_row("Expected F value", 60, {"0.25000", "0.35000", "0.30000", "0.07071"}) +
        // N1: a cell not computed makes the row's mean and s.d. N.A. too
        table_row("   Watterson test: Pr(rand F &lt;= obs F)", 60, {NA, "0.60000", NA, NA}) +
        table_row("Slatkin's exact test P-value", 60,
                  {"0.20000", "0.40000", "0.30000", "0.14142"}) +
        "Chakraborty's test\n------------------\n" +
        table_row("Sample size", 60, {"10", "12", "11.00000", "1.41421"}) +
        table_row("No. of alleles(unchecked)", 60, {"4", "2", "3.00000", "1.41421"}) +
        // N2: the cell is N.A., the mean (0.1 >= 0) and s.d. sqrt(0.72) stay
        table_row("Obs. homozygosity", 60, {NA, "0.70000", "0.10000", "0.84853"}) +
        table_row("Exp. no. of alleles", 60, {"2.00000", "3.00000", "2.50000", "0.70711"}) +
        table_row("P(k or more alleles)", 60, {"0.30000", "0.90000", "0.60000", "0.42426"}) +
        "Tajima's D test\n---------------\n" +
        table_row("Sample size", 60, {"10", "12", "11.00000", "1.41421"}) +
        table_row("S", 60, {"3", "1", "2.00000", "1.41421"}) +
        table_row("Pi", 60, {"1.50000", "0.50000", "1.00000", "0.70711"}) +
        // mean -0.4, s.d. sqrt(0.64 + 0.64) = sqrt(1.28)
        table_row("Tajima's D", 60, {"-1.20000", "0.40000", "-0.40000", "1.13137"}) +
        table_row("Tajima's D p-value", 60, {"0.10000", NA, NA, NA}) +
        "Fu's FS test\n------------\n" +
        table_row("No. of alleles(unchecked)", 60, {"4", "2", "3.00000", "1.41421"}) +
        table_row("Theta_pi", 60, {"1.50000", "0.50000", "1.00000", "0.70711"}) +
        table_row("Exp. no. of alleles", 60, {"2.00000", "3.00000", "2.50000", "0.70711"}) +
        // mean 1, s.d. sqrt(2.25 + 2.25)
        table_row("FS", 60, {"2.50000", "-0.50000", "1.00000", "2.12132"}) +
        table_row("FS p-value", 60, {"0.75000", "0.25000", "0.50000", "0.35355"}) + rule + "\n";
    const std::size_t at = text.find("<A NAME=\"12_03_2024at10_15_02_comp_sum_neutests\"");
    ASSERT_NE(at, std::string::npos) << text;
    // Runs to the end of the document, so the neutrality table has to be the last thing written.
    EXPECT_EQ(text.substr(at), expected);

    auto vec = [](const MY_TArrayAsVector<double>& v) {
        return std::vector<double>(v.data, v.data + v.count);
    };
    EXPECT_EQ(vec(SumStat.D), (std::vector<double>{-1.2, 0.4}));
    // D and FS are single values per sample with no s.d. of their own, hence the empty arrays. The
    // s.d. in sdD is the one across samples: both lie 0.8 from the mean, which gives sqrt(0.64 +
    // 0.64).
    EXPECT_EQ(SumStat.Dsd.count, 0);
    EXPECT_DOUBLE_EQ(SumStat.meanD, -0.4);
    EXPECT_DOUBLE_EQ(SumStat.sdD, std::sqrt(1.28));
    EXPECT_EQ(vec(SumStat.FS), (std::vector<double>{2.5, -0.5}));
    EXPECT_EQ(SumStat.FSsd.count, 0);
    EXPECT_DOUBLE_EQ(SumStat.meanFS, 1);
    EXPECT_TRUE(std::isnan(SumStat.sdFS));  // not requested
}

TEST(SummaryNeutrality, OnlyTheRequestedTestsAndAllelicTypesWithoutTajimaAndFu) {
    xmlOutput = false;
    struct Case {
        int task;
        TDataType type;
        bool ew, chakraborty, tajima, fu;
    };
    const Case cases[] = {
        {64, DNA, false, false, true, false},
        {16384 | 256, RFLP, false, true, false, true},
        // Standard data: the table frame, but neither Tajima's nor Fu's rows.
        {64 | 16384, STANDARD, false, false, false, false},
    };
    for (const Case& c : cases) {
        ScratchDir dir("neutrality_gates");
        Output out(dir);
        Samples set;
        fill_neutrality_results(set);
        // Has to come after the fixture, which sets the type to DNA.
        ProfileSettings::DataType = c.type;
        out.s.TaskNumber = c.task;
        set.WriteSummaryStatistics(0, out.s);
        const std::string text = out.text();
        SCOPED_TRACE(c.task);
        // The heading is expected in all cases, also for standard data, where no row of a test
        // follows it.
        EXPECT_NE(text.find("\nNeutrality tests\n"), std::string::npos);
        EXPECT_EQ(text.find("Ewens-Watterson test\n") != std::string::npos, c.ew);
        EXPECT_EQ(text.find("Chakraborty's test\n") != std::string::npos, c.chakraborty);
        EXPECT_EQ(text.find("Tajima's D test\n") != std::string::npos, c.tajima);
        EXPECT_EQ(text.find("Fu's FS test\n") != std::string::npos, c.fu);
    }
    // The type is static, so it is set back to DNA for the tests that come after.
    ProfileSettings::DataType = DNA;
}

// The statistics line takes Fu's Fs from the samples, not from the table:
// without a result document it gets the same values.
TEST(SummaryNeutrality, FsValuesWithoutADocument) {
    xmlOutput = false;
    ScratchDir dir("neutrality_no_document");
    Output out(dir);
    // A null stream means that there is no document to write to. The summary must then skip the
    // text but still store its values.
    out.s.ResultsStream = nullptr;
    Samples set;
    fill_neutrality_results(set);
    SumStat.beginPass();
    SumStat.MEAN_FUFS = SumStat.SD_FUFS = true;
    out.s.TaskNumber = 16384;
    set.WriteSummaryStatistics(0, out.s);
    // The file exists because Output opened it, and it must have stayed empty.
    EXPECT_EQ(out.text(), "");
    ASSERT_EQ(SumStat.FS.count, 2);
    EXPECT_EQ(SumStat.FS[0], 2.5);
    EXPECT_EQ(SumStat.FS[1], -0.5);
    // Fs 2.5 and -0.5: mean 1, s.d. sqrt((1.5^2 + 1.5^2) / 1) = sqrt(4.5).
    EXPECT_DOUBLE_EQ(SumStat.meanFS, 1);
    EXPECT_DOUBLE_EQ(SumStat.sdFS, std::sqrt(4.5));
}

TEST(SummaryMismatch, ExpansionRowsAndTheScientificSwitchOfLargeM) {
    xmlOutput = false;
    ScratchDir dir("mismatch");
    Output out(dir);
    Samples set;
    fill_dna_fixture(set);
    PopGenetics* a = dynamic_cast<PopGenetics*>(set.populations.data[0]);
    PopGenetics* b = dynamic_cast<PopGenetics*>(set.populations.data[1]);
    for (int i = 0; i < PopGenetics::kExpFitValues; ++i) {
        // Position i holds i + 1, so each printed number tells from which position its row was
        // taken. Pop2 has twice the value, which makes mean and s.d. easy to derive.
        a->sudden_exp_fit[i] = a->spatial_exp_fit[i] = i + 1;
        b->sudden_exp_fit[i] = b->spatial_exp_fit[i] = 2 * (i + 1);
    }
    // Replaces the 6 at the third position, and in the spatial fit alone. The switch to scientific
    // notation starts at this cell, so the 3.00000 of pop1 in the same row is still in fixed
    // notation, and it lasts through the SSD and raggedness rows. The demographic rows come
    // earlier and are not affected.
    b->spatial_exp_fit[2] = 250000;  // M of pop2
    out.s.TaskNumber = 4;
    out.s.MismatchDemogExp = true;
    out.s.MismatchSpatialExp = true;
    // Without bootstrap replicates the p-value rows are left out, which is why the fifth position
    // does not appear in either block.
    out.s.NumBootExpDem = 0;
    set.WriteSummaryStatistics(0, out.s);
    const std::string text = out.text();

    // A label column of 25 and four columns of 12 make 73.
    const std::string rule(2 * 12 + 49, '-');
    const std::string expected =
        "<A NAME=\"12_03_2024at10_15_02_comp_sum_mismatch\"></A>\n"
        "\n-----------------\nMismatch analysis\n" +
        rule + "\n" + table_row("Statistics", 25, {"pop1", "pop2", "Mean", "s.d."}) + rule + "\n" +
        "\nDemographic expansion\n" + std::string(21, '-') + "\n" +
        // positions 1, 2, 3, 4 and 6 (no bootstrap rows); values v and 2v:
        // mean 1.5 v, s.d. v / sqrt(2)
        table_row("Tau", 25, {"1.00000", "2.00000", "1.50000", "0.70711"}) +
        table_row("Theta0", 25, {"2.00000", "4.00000", "3.00000", "1.41421"}) +
        table_row("Theta1", 25, {"3.00000", "6.00000", "4.50000", "2.12132"}) +
        table_row("SSD", 25, {"4.00000", "8.00000", "6.00000", "2.82843"}) +
        table_row("Raggedness index", 25, {"6.00000", "12.00000", "9.00000", "4.24264"}) +
        "\nSpatial expansion\n" + std::string(17, '-') + "\n" +
        table_row("Tau", 25, {"1.00000", "2.00000", "1.50000", "0.70711"}) +
        table_row("Theta", 25, {"2.00000", "4.00000", "3.00000", "1.41421"}) +
        // (3 + 250000)/2 = 125001.5; s.d. 249997/sqrt(2) = 176774.9...
        table_row("M", 25, {"3.00000", "2.50000e+05", "1.25002e+05", "1.76775e+05"}) +
        table_row("SSD", 25, {"4.00000e+00", "8.00000e+00", "6.00000e+00", "2.82843e+00"}) +
        table_row("Raggedness index", 25,
                  {"6.00000e+00", "1.20000e+01", "9.00000e+00", "4.24264e+00"}) +
        rule + "\n";
    const std::size_t at = text.find("<A NAME=\"12_03_2024at10_15_02_comp_sum_mismatch\"");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.substr(at), expected);
}
