// Samples read from the tips of a simulated genealogy, and data sets that
// grow locus by locus.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/random.h"
#include "core/settings.h"
#include "datatypes/popdna.h"
#include "datatypes/popmic.h"
#include "datatypes/poprflp.h"
#include "datatypes/popsta.h"
#include "samples/sample.h"
#include "../support/test_support.h"

namespace {

// Restores the shared locus separator when a test is done.
struct SeparatorGuard {
    char saved = ProfileSettings::LocusSeparator;
    explicit SeparatorGuard(char c) { ProfileSettings::LocusSeparator = c; }
    ~SeparatorGuard() { ProfileSettings::LocusSeparator = saved; }
};

void add_template(Samples& set, const char* name, int size) {
    Population* p = new Population();
    p->name = name;
    p->sampleSize = size;
    set.populations.Add(p);
}

// Tip t gets the states tips[t] (an empty row: no states at all).
void set_tips(TTree& tree, const std::vector<std::vector<int>>& tips) {
    ASSERT_EQ(tree.allocate_tree(static_cast<int>(tips.size())), 1);
    for (size_t t = 0; t < tips.size(); ++t) {
        TNode& n = tree.nodes[t];
        const int L = static_cast<int>(tips[t].size());
        n.num_sites = L;
        if (L == 0) continue;
        n.states = new myVectInt(L);
        for (int s = 0; s < L; ++s) n.states->data[s] = tips[t][s];
    }
}

std::string text(const my_string& s) { return s.str ? std::string(s.str) : std::string(); }

struct Entry {
    std::string id, definition;
    int count;
};

std::vector<Entry> entries(const Population* p) {
    std::vector<Entry> out;
    for (int i = 0; i < p->haplotypeEntries.count; ++i) {
        const PHaploDef* e = p->haplotypeEntries.data[i];
        out.push_back({text(e->hapl->id), text(e->hapl->definition), e->count});
    }
    return out;
}

void expect_entries(const Population* p, const std::vector<Entry>& want) {
    const std::vector<Entry> got = entries(p);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].id, want[i].id);
        EXPECT_EQ(got[i].definition, want[i].definition);
        EXPECT_EQ(got[i].count, want[i].count);
    }
}

}  // namespace

TEST(SimulatedSamples, HaploidDnaSamplesTakeTheTemplateNamesSizesAndDefinitions) {
    SeparatorGuard sep(' ');
    // Template: "pop1" of 3 copies (tips 0-2), "pop2" of 2 copies (tips 3-4).
    //   tip:   0 1 2 | 3 4
    //   state: 1 0 1 | 1 3      (one site; 0 A, 1 G, 3 T)
    Samples tmpl;
    add_template(tmpl, "pop1", 3);
    add_template(tmpl, "pop2", 2);
    tmpl.profile.GenotypicData = 1;
    Samples sim;
    set_tips(sim.tree, {{1}, {0}, {1}, {1}, {3}});
    Haplo_DB list;
    TAlleleDB alleles;
    sim.readPopDataFromSims(tmpl, list, &alleles, kMutDNA, false);

    ASSERT_EQ(sim.populations.count, 2);
    const Population* a = sim.populations.data[0];
    const Population* b = sim.populations.data[1];
    EXPECT_NE(dynamic_cast<const PopulDNA*>(a), nullptr);
    EXPECT_EQ(text(a->name), "pop1");
    EXPECT_EQ(text(b->name), "pop2");
    EXPECT_EQ(a->sampleIndex, 0);
    EXPECT_EQ(b->sampleIndex, 1);
    EXPECT_EQ(a->alleleDB, &alleles);
    EXPECT_EQ(a->profile.GenotypicData, 0);  // haploid although the template is not
    EXPECT_DOUBLE_EQ(a->sampleSize, 3);
    EXPECT_DOUBLE_EQ(b->sampleSize, 2);
    // Identical tips 0 and 2 are one entry of count 2.
    expect_entries(a, {{"1", "G", 2}, {"0", "A", 1}});
    expect_entries(b, {{"1", "G", 1}, {"3", "T", 1}});
    // pop2's "G" is the definition pop1 added, found again by identifier.
    EXPECT_EQ(b->haplotypeEntries.data[0]->hapl, a->haplotypeEntries.data[0]->hapl);
    EXPECT_EQ(list.num_haplotypes(), 3);
}

TEST(SimulatedSamples, SiteTextsAndClassesFollowTheMutationModel) {
    struct Case {
        Mut_Type model;
        char separator;
        int state;
        const char* definition;
        const char* id;
    };
    const Case cases[] = {
        {kMutTwoState, ' ', 1, "1", "1"},
        {kMutTwoState, ' ', 2, "0", "2"},
        {kMutDNA, ' ', 0, "A", "0"},
        {kMutDNA, ' ', 2, "C", "2"},
        {kMutStepwise, ' ', -2, "198 ", "-2"},  // state + 200, then a blank
        {kMutStepwise, 0, 7, "207 ", "7"},
        {kMutInfAlleles, ' ', 5, "205 ", "5"},  // separated: as the stepwise model
        {kMutInfAlleles, 0, 3, "3", "3"},       // '0' + state
        {kMutInfAlleles, 0, 15, "+", "+"},
        {kMutInfAlleles, 0, 44, "$", "$"},
        {kMutInfAlleles, 0, 200, "\xf8", "\xf8"},  // '0' + 200, the last one allowed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " state " + std::to_string(c.state));
        SeparatorGuard sep(c.separator);
        Samples tmpl;
        add_template(tmpl, "s", 1);
        Samples sim;
        set_tips(sim.tree, {{c.state}});
        Haplo_DB list;
        sim.readPopDataFromSims(tmpl, list, nullptr, c.model, false);
        ASSERT_EQ(sim.populations.count, 1);
        const Population* p = sim.populations.data[0];
        expect_entries(p, {{c.id, c.definition, 1}});
        switch (c.model) {
        case kMutStepwise: EXPECT_NE(dynamic_cast<const PopulMicrosat*>(p), nullptr); break;
        case kMutTwoState: EXPECT_NE(dynamic_cast<const PopulRFLP*>(p), nullptr); break;
        case kMutDNA: EXPECT_NE(dynamic_cast<const PopulDNA*>(p), nullptr); break;
        default: EXPECT_NE(dynamic_cast<const PopulStandard*>(p), nullptr); break;
        }
    }
}

TEST(SimulatedSamples, SeveralSitesKeepDifferentHaplotypesApart) {
    SeparatorGuard sep(' ');
    // Two sites; tips 0 and 1 share the first site's state but differ at the
    // second, so they are two haplotypes with two definitions.
    Samples tmpl;
    add_template(tmpl, "s", 3);
    Samples sim;
    set_tips(sim.tree, {{0, 1}, {0, 2}, {0, 1}});
    Haplo_DB list;
    sim.readPopDataFromSims(tmpl, list, nullptr, kMutDNA, false);
    ASSERT_EQ(sim.populations.count, 1);
    expect_entries(sim.populations.data[0], {{"0_1", "AG", 2}, {"0_2", "AC", 1}});
}

TEST(SimulatedSamples, DiploidSamplesPairConsecutiveCopiesAndDropAnOddLastOne) {
    SeparatorGuard sep(' ');
    // Five copies: (tip0, tip1) and (tip2, tip3) are individuals; tip 4 is
    // dropped. Tips 0 and 2 are identical: diploid reading merges nothing.
    Samples tmpl;
    add_template(tmpl, "d", 5);
    Samples sim;
    set_tips(sim.tree, {{0}, {1}, {0}, {3}, {2}});
    // A previous haploid reading of the same tips leaves merge flags behind.
    sim.tree.compute_hapl_freq();
    Haplo_DB list;
    sim.readPopDataFromSims(tmpl, list, nullptr, kMutDNA, true);
    ASSERT_EQ(sim.populations.count, 1);
    const Population* p = sim.populations.data[0];
    EXPECT_EQ(p->profile.GenotypicData, 1);
    EXPECT_EQ(p->haplotypeEntries.count, 0);
    EXPECT_EQ(list.num_haplotypes(), 0);
    ASSERT_EQ(p->individuals.num_phenotypes(), 2);
    const char* want[2][2] = {{"A", "G"}, {"A", "T"}};
    for (int j = 0; j < 2; ++j) {
        const TPhenotype* ind = p->individuals.phenotypes.data[j];
        EXPECT_EQ(text(ind->name), "simGen");
        EXPECT_EQ(text(ind->text1), want[j][0]);
        EXPECT_EQ(text(ind->text2), want[j][1]);
    }
    EXPECT_DOUBLE_EQ(p->sampleSize, 4);
}

TEST(SimulatedSamples, StructureOrderDecidesTheTipRanges) {
    SeparatorGuard sep(' ');
    // Visit order: "b" (1 copy, tip 0), then "a" (2 copies, tips 1-2).
    Samples tmpl;
    add_template(tmpl, "a", 2);
    add_template(tmpl, "b", 1);
    const Population* order[] = {tmpl.populations.data[1], tmpl.populations.data[0]};
    Samples sim;
    set_tips(sim.tree, {{3}, {1}, {1}});
    Haplo_DB list;
    sim.readPopDataFromSims(order, 2, tmpl.profile, list, nullptr, kMutDNA, false);
    ASSERT_EQ(sim.populations.count, 2);
    EXPECT_EQ(text(sim.populations.data[0]->name), "b");
    EXPECT_EQ(sim.populations.data[0]->sampleIndex, 0);
    expect_entries(sim.populations.data[0], {{"3", "T", 1}});
    EXPECT_EQ(text(sim.populations.data[1]->name), "a");
    EXPECT_EQ(sim.populations.data[1]->sampleIndex, 1);
    expect_entries(sim.populations.data[1], {{"1", "G", 2}});
}

TEST(SimulatedSamples, FailuresStopTheReadingAndKeepEarlierSamples) {
    struct Case {
        const char* what;
        Mut_Type model;
        std::vector<std::vector<int>> tips;
        int expectedSamples;
        const char* message;
    };
    // Template: "ok" of 1 copy, then "bad" of 2 copies.
    const Case cases[] = {
        {"state above 200 for one-character alleles",
         kMutInfAlleles,
         {{1}, {201}, {1}},
         1,
         "Too many mutations during simulations"},
        {"second sample runs past the tips",
         kMutDNA,
         {{1}, {1}},
         1,
         "error while reading haplotypic data"},
        {"second sample's first tip has no states",
         kMutDNA,
         {{1}, {}, {}},
         1,
         "error while reading haplotypic data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeparatorGuard sep(0);
        test_support::LogCapture log;
        Samples tmpl;
        add_template(tmpl, "ok", 1);
        add_template(tmpl, "bad", 2);
        Samples sim;
        set_tips(sim.tree, c.tips);
        Haplo_DB list;
        sim.readPopDataFromSims(tmpl, list, nullptr, c.model, false);
        EXPECT_EQ(sim.populations.count, c.expectedSamples);
        EXPECT_TRUE(log.has(c.message)) << log.text();
        EXPECT_TRUE(log.has("ERROR")) << log.text();
    }
}

TEST(SimulatedSamples, SprinkleRefusesCountersOfAnotherSize) {
    test_support::LogCapture log;
    TNode::hits.count = 0;
    for (int i = 0; i < 40; ++i) TNode::hits.Add(0);
    Samples sim;
    ASSERT_EQ(sim.tree.allocate_tree(6), 1);
    initialize_ran3(-5);
    sim.tree.build_tree();
    sim.numMutations = 9;
    EXPECT_EQ(sim.sprinkle_mutations(5.0, 50, kMutStepwise, 0, 0, 0, 0.33, 0), 0);
    EXPECT_EQ(sim.numMutations, 0);
    EXPECT_TRUE(log.has("hits vector has a bad size")) << log.text();
    EXPECT_TRUE(log.has("Samples::sprinkle_mutations()")) << log.text();
    TNode::hits.count = 0;
}

namespace {

// The tips of `tree` below `node`.
void tips_below(const TNode* node, const TTree& tree, std::set<int>& out) {
    if (!node->left && !node->right) {
        out.insert(static_cast<int>(node - tree.nodes));
        return;
    }
    if (node->left) tips_below(node->left, tree, out);
    if (node->right) tips_below(node->right, tree, out);
}

// True when the tips in `derived` are exactly the tips below some node of
// the tree other than the root.
bool is_clade(const TTree& tree, const std::set<int>& derived) {
    for (int i = 0; i < 2 * tree.size - 2; ++i) {
        std::set<int> below;
        tips_below(&tree.nodes[i], tree, below);
        if (below == derived) return true;
    }
    return false;
}

}  // namespace

TEST(SimulatedSamples, OneSnpFallsOnABranchOfTheCurrentGenealogy) {
    // MinDafFreq 0.05 leaves internal branches to choose from; 1.0 leaves
    // only the root (no length), so the SNP goes on any branch and the other
    // nodes read 2. A branch list left by another genealogy must not be
    // used: its node is not in this tree and no tip would change.
    struct Case {
        double minDaf;
        int ancestral;
    };
    const Case cases[] = {{0.05, 0}, {1.0, 2}};
    TTree other;
    ASSERT_EQ(other.allocate_tree(8), 1);
    initialize_ran3(-11);
    other.build_tree();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minDaf);
        settings s;
        s.MinDafFreq = c.minDaf;
        for (int rep = 0; rep < 20; ++rep) {
            Samples sim;
            sim.profile.aux = &s;
            ASSERT_EQ(sim.tree.allocate_tree(20), 1);
            sim.tree.build_tree();
            TTree::matchingNodes.Flush();
            TTree::nodeWeights.count = 0;
            TTree::matchingNodes.Add(&other.nodes[3]);
            TTree::nodeWeights.Add(1.0);
            TNode::hits.count = 0;
            EXPECT_EQ(sim.sprinkle_mutations(1.0, 1, kMutDNA, 0, 0, 0, 0.33, 0), 1);
            std::set<int> derived;
            for (int t = 0; t < 20; ++t) {
                const int v = sim.tree.nodes[t].states->data[0];
                ASSERT_TRUE(v == 1 || v == c.ancestral) << v;
                if (v == 1) derived.insert(t);
            }
            ASSERT_FALSE(derived.empty());
            EXPECT_TRUE(is_clade(sim.tree, derived));
            if (c.minDaf > 0.5 || derived.size() == 1) continue;
            EXPECT_GE(derived.size() / 20.0, c.minDaf);
        }
    }
    TTree::matchingNodes.Flush();
    TTree::nodeWeights.count = 0;
    TNode::hits.count = 0;
}

TEST(SimulatedSamples, SameSeedSameSample) {
    SeparatorGuard sep(' ');
    std::vector<std::string> runs;
    for (int run = 0; run < 2; ++run) {
        initialize_ran3(-77);
        TNode::hits.count = 0;
        Samples tmpl;
        add_template(tmpl, "p", 12);
        Samples sim;
        ASSERT_EQ(sim.tree.allocate_tree(12), 1);
        sim.tree.build_tree();
        sim.sprinkle_mutations(2.0, 4, kMutStepwise, 0, 0, 0, 0.33, 0);
        Haplo_DB list;
        sim.readPopDataFromSims(tmpl, list, nullptr, kMutStepwise, false);
        ASSERT_EQ(sim.populations.count, 1);
        std::string all = std::to_string(sim.numMutations);
        for (const Entry& e : entries(sim.populations.data[0]))
            all += "|" + e.definition + ":" + std::to_string(e.count);
        runs.push_back(all);
    }
    TNode::hits.count = 0;
    EXPECT_EQ(runs[0], runs[1]);
}

TEST(DataSetLoci, HaploidCopiesBecomeIndividualsAndGrowByOneAllelePerLocus) {
    SeparatorGuard sep(' ');
    // First locus: "G" twice, "A" three times: 5 copies give (G,G) (A,A)
    // and (A, empty). Second locus: "T" five times, filling the gametes in
    // the same order.
    HaploDef g, a, t;
    g.definition = "G";
    a.definition = "A";
    t.definition = "T";
    Samples first, second;
    Population* p1 = new Population();
    p1->name = "x";
    p1->haplotypeEntries.Add(new PHaploDef(&g, 2));
    p1->haplotypeEntries.Add(new PHaploDef(&a, 3));
    first.populations.Add(p1);
    Population* p2 = new Population();
    p2->haplotypeEntries.Add(new PHaploDef(&t, 5));
    second.populations.Add(p2);

    Samples data;
    data.addLocus(first, 0, 2, false);
    ASSERT_EQ(data.populations.count, 1);
    const Population* d = data.populations.data[0];
    EXPECT_EQ(text(d->name), "x");
    ASSERT_EQ(d->individuals.num_phenotypes(), 3);
    const char* afterFirst[3][2] = {{"G ", "G "}, {"A ", "A "}, {"A ", ""}};
    const char* storage[3][2];
    for (int j = 0; j < 3; ++j) {
        const TPhenotype* ind = d->individuals.phenotypes.data[j];
        EXPECT_EQ(text(ind->name), "simPhen");
        EXPECT_EQ(text(ind->text1), afterFirst[j][0]);
        EXPECT_EQ(text(ind->text2), afterFirst[j][1]);
        storage[j][0] = ind->text1.str;
        storage[j][1] = ind->text2.str;
    }
    data.addLocus(second, 0, 2, false);
    const char* afterSecond[3][2] = {{"G T ", "G T "}, {"A T ", "A T "}, {"A T ", ""}};
    for (int j = 0; j < 3; ++j) {
        const TPhenotype* ind = d->individuals.phenotypes.data[j];
        EXPECT_EQ(text(ind->text1), afterSecond[j][0]);
        EXPECT_EQ(text(ind->text2), afterSecond[j][1]);
        // Room for both loci was taken at the first call.
        EXPECT_EQ(ind->text1.str, storage[j][0]);
        EXPECT_EQ(ind->text2.str, storage[j][1]);
    }
}

TEST(DataSetLoci, DiploidIndividualsKeepTheirNamesAndTakeTheChosenLocus) {
    SeparatorGuard sep(' ');
    // Source individual "i1": gametes "G C" and "A T" (two loci). Locus 1
    // first, then locus 0: "C G " / "T A ".
    Samples src;
    Population* p = new Population();
    TPhenotype ind;
    ind.name = "i1";
    ind.count = 1;
    ind.text1 = "G C";
    ind.text2 = "A T";
    p->individuals.add_copy(ind);
    src.populations.Add(p);
    Samples data;
    data.addLocus(src, 1, 2, true);
    data.addLocus(src, 0, 2, true);
    ASSERT_EQ(data.populations.count, 1);
    ASSERT_EQ(data.populations.data[0]->individuals.num_phenotypes(), 1);
    const TPhenotype* got = data.populations.data[0]->individuals.phenotypes.data[0];
    EXPECT_EQ(text(got->name), "i1");
    EXPECT_EQ(text(got->text1), "C G ");
    EXPECT_EQ(text(got->text2), "T A ");
}

TEST(DataSetLoci, AlleleTextAtALocus) {
    struct Case {
        const char* text;
        char sep;
        int locus;
        const char* want;
    };
    const Case cases[] = {
        {"201 198 ", ' ', 1, "198"}, {"201 198 ", 0, 0, "201"},  // blanks always separate
        {"AGT", 0, 2, "T"},          {"AGT", 0, 3, ""},
        {"a;;b;", ';', 1, "b"},      {"", ' ', 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(allele_text_at(my_string(c.text), c.locus, c.sep), c.want);
    }
}
