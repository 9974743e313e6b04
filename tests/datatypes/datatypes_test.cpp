// The four sample classes: typed copies of a read sample.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/settings.h"
#include "datatypes/popdna.h"
#include "datatypes/popmic.h"
#include "datatypes/poprflp.h"
#include "datatypes/popsta.h"

namespace {

template <class T>
void check_typed_copy(const char* what) {
    Haplo_DB list;
    HaploDef* h = new HaploDef();
    h->id = "h1";
    list.haplotypes.Add(h);
    Population read;
    read.name = "sample";
    read.sampleIndex = 2;
    read.sampleSize = 4;
    read.profile.MissingData = '-';
    read.haplotypeEntries.Add(new PHaploDef(h, 4));
    std::unique_ptr<Population> typed(new T(read));
    EXPECT_STREQ(typed->name.str, "sample") << what;
    EXPECT_EQ(typed->sampleIndex, 2) << what;
    EXPECT_EQ(typed->sampleSize, 4) << what;
    EXPECT_EQ(typed->profile.MissingData, '-') << what;
    ASSERT_EQ(typed->haplotypeEntries.count, 1) << what;
    EXPECT_EQ(typed->haplotypeEntries.data[0]->hapl, h) << what;
    EXPECT_NE(typed->haplotypeEntries.data[0], read.haplotypeEntries.data[0]) << what;
    // Gene diversity is not run (recessive data); Tajima's test is, on a
    // sample without segregating sites: D = 0, and every replicate of its
    // size without mutations gives D = 0 too, so P(D_sim <= 0) = 1 for DNA
    // and RFLP, while the allelic types leave P "not computed".
    settings s;
    s.NumSimulFuTest = 20;
    s.TaskNumber = 1 | 2 | 64;
    s.RecessiveAllelesEM = 1;
    EXPECT_EQ(typed->test_methods(s), 1) << what;
    PopGenetics& g = dynamic_cast<PopGenetics&>(*typed);
    EXPECT_EQ(g.gene_diversity, -1) << what;
    const bool sequences = dynamic_cast<PopulDNA*>(&g) || dynamic_cast<PopulRFLP*>(&g);
    EXPECT_EQ(g.tajima_D, 0) << what;
    EXPECT_EQ(g.tajima_D_P, sequences ? 1 : -1) << what;
    EXPECT_EQ(g.recessiveAlleles, 1) << what;
}

}  // namespace

TEST(SampleClasses, BuildTypedCopies) {
    check_typed_copy<PopulDNA>("DNA");
    check_typed_copy<PopulRFLP>("RFLP");
    check_typed_copy<PopulMicrosat>("MICROSAT");
    check_typed_copy<PopulStandard>("STANDARD");
}

TEST(SampleClasses, FieldsOthersReadStartCleared) {
    PopulDNA d;
    EXPECT_EQ(d.transition_weight, 1.0);
    EXPECT_EQ(d.num_transitions + d.num_transversions + d.num_substitutions + d.num_indels, 0);
    EXPECT_EQ(d.num_subst_sites, 0);
    EXPECT_EQ(d.site_transition, nullptr);
    PopulRFLP r;
    EXPECT_EQ(r.num_subst_sites, 0);
}
