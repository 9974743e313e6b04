// Data checks and site classification of the DNA and RFLP sample classes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "datatypes/dnadist.h"
#include "datatypes/popdna.h"
#include "datatypes/popmic.h"
#include "datatypes/poprflp.h"
#include "datatypes/popsta.h"
#include "../support/sample_entries.h"
#include "../support/test_support.h"

namespace {

typedef std::vector<std::pair<const char*, int>> Alignment;  // definition, count

// A sample whose entries point into a list the fixture owns.
template <class T>
struct Sample {
    Haplo_DB list;
    T pop;
    explicit Sample(const Alignment& rows, double size = 0) {
        pop.profile.MissingData = '?';
        for (const auto& r : rows) {
            test_support::add_entry(pop, list, r.first, r.second);
        }
        pop.sampleSize = size;
    }
};

void clear_global_flags() { PopGenetics::globalSubstPolymSites.Reallocate(0); }

std::string global_flags() {
    std::string f;
    const auto& g = PopGenetics::globalSubstPolymSites;
    for (int i = 0; i < g.count; ++i) f += g[i] ? '1' : '0';
    return f;
}

struct DnaCase {
    const char* what;
    Alignment rows;
    double ts_w, tv_w, indel_w, allowed;
    // transitions, transversions, substitutions, indels,
    // transition sites, transversion sites, substitution sites, indel sites,
    // polymorphic, usable, sites
    int want[11];
    const char* polym;  // locus_polym per site
};

}  // namespace

TEST(DnaSiteScan, CountsEachSiteClass) {
    const DnaCase cases[] = {
        // ACGT
        // ACGT  one sequence: nothing polymorphic
        {"one haplotype", {{"ACGT", 3}}, 1, 1, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4}, "0000"},
        // A / G: a transition
        {"transition", {{"A", 1}, {"G", 1}}, 1, 1, 1, 0, {1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1}, "1"},
        // A / C / T: two transversion states, which differ by a transition
        {"two transversion states",
         {{"A", 1}, {"C", 1}, {"T", 1}},
         1,
         1,
         1,
         0,
         {1, 1, 2, 0, 0, 1, 1, 0, 1, 1, 1},
         "1"},
        {"two states, transitions weightless",
         {{"A", 1}, {"C", 1}, {"T", 1}},
         0,
         1,
         1,
         0,
         {0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1},
         "1"},
        // A / C / C / Y: one state; Y is an ambiguity code and adds none
        {"one transversion state",
         {{"A", 1}, {"C", 2}, {"Y", 1}},
         1,
         1,
         1,
         0,
         {0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1},
         "1"},
        // AA / -G: an indel at site 0, a transition at site 1
        {"indel counted",
         {{"AA", 1}, {"-G", 1}},
         1,
         1,
         1,
         0,
         {1, 0, 1, 1, 1, 0, 1, 1, 2, 2, 2},
         "11"},
        {"indel weightless",
         {{"AA", 1}, {"-G", 1}},
         1,
         1,
         0,
         0,
         {1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 2},
         "01"},
        // -A / -A: reference gap with no indel against it leaves the site
        {"reference gap",
         {{"-A", 1}, {"-A", 2}},
         1,
         1,
         1,
         0,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1},
         "00"},
        // ?A / ?C: all missing at site 0: not usable, still a site
        {"all missing",
         {{"?A", 1}, {"?C", 1}},
         1,
         1,
         1,
         0,
         {0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 2},
         "01"},
        // A / K: only an ambiguous difference
        {"ambiguous only",
         {{"A", 1}, {"K", 1}},
         1,
         1,
         1,
         0,
         {0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1},
         "1"},
        {"ambiguous, substitutions weightless",
         {{"A", 1}, {"K", 1}},
         0,
         0,
         1,
         0,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1},
         "0"},
        // A / R: R holds A, no difference
        {"including code",
         {{"A", 1}, {"R", 1}},
         1,
         1,
         1,
         0,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1},
         "0"},
        // AC / ?T x3: site 0 is a quarter missing
        {"missing at the limit",
         {{"AC", 1}, {"?T", 1}, {"AC", 2}},
         1,
         1,
         1,
         0.25,
         {1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 2},
         "01"},
        {"missing over the limit",
         {{"AC", 1}, {"?T", 1}, {"AC", 2}},
         1,
         1,
         1,
         0.2,
         {1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 2},
         "01"},
        // AGT / AC: the shorter sequence is missing at site 2 (half the copies)
        {"short sequence, allowed",
         {{"AGT", 1}, {"AC", 1}},
         1,
         1,
         1,
         0.5,
         {0, 1, 1, 0, 0, 1, 1, 0, 1, 3, 3},
         "010"},
        {"short sequence, refused",
         {{"AGT", 1}, {"AC", 1}},
         1,
         1,
         1,
         0.4,
         {0, 1, 1, 0, 0, 1, 1, 0, 1, 2, 3},
         "010"},
    };
    for (const DnaCase& c : cases) {
        clear_global_flags();
        Sample<PopulDNA> s(c.rows);
        s.pop.check_data();
        s.pop.transition_weight = c.ts_w;
        s.pop.transversion_weight = c.tv_w;
        s.pop.indel_weight = c.indel_w;
        settings st;
        st.AllowedLevelOfMissingData = c.allowed;
        ASSERT_EQ(s.pop.evaluate_polymorphism(st), 1) << c.what;
        const PopulDNA& d = s.pop;
        const int got[11] = {d.num_transitions,
                             d.num_transversions,
                             d.num_substitutions,
                             d.num_indels,
                             d.num_transition_sites,
                             d.num_transversion_sites,
                             d.num_subst_sites,
                             d.num_indel_sites,
                             d.num_poly_loci,
                             d.num_usable_loci,
                             d.num_sites};
        for (int k = 0; k < 11; ++k) EXPECT_EQ(got[k], c.want[k]) << c.what << " counter " << k;
        std::string polym;
        for (int i = 0; i < d.ref_hapl.definition.length; ++i)
            polym += d.locus_polym[i] ? '1' : '0';
        EXPECT_EQ(polym, c.polym) << c.what;
    }
    clear_global_flags();
}

TEST(DnaSiteScan, MissingFractionsAndUsableSites) {
    // ?AC          site 0: reference missing, every copy counted
    // ?A?  x2      site 2: 2 of 4 copies missing
    // ?GC
    Sample<PopulDNA> s({{"?AC", 1}, {"?A?", 2}, {"?GC", 1}});
    s.pop.check_data();
    settings st;
    st.AllowedLevelOfMissingData = 0.4;
    ASSERT_EQ(s.pop.evaluate_polymorphism(st), 1);
    EXPECT_EQ(s.pop.missing_freq[0], 4);
    EXPECT_EQ(s.pop.missing_freq[1], 0);
    EXPECT_EQ(s.pop.missing_freq[2], 0.5);
    EXPECT_EQ(s.pop.usable_locus[0], 0);
    EXPECT_EQ(s.pop.usable_locus[1], 1);
    EXPECT_EQ(s.pop.usable_locus[2], 0);
    clear_global_flags();
}

// The site classes as a plain scan finds them: site by site, the entries in
// list order at each site (the character codes from the comparison table).
struct SiteClasses {
    std::vector<int> ts, tv, indel, amb, usable;
    std::vector<double> missing;
    bool operator==(const SiteClasses& o) const {
        return ts == o.ts && tv == o.tv && indel == o.indel && amb == o.amb && usable == o.usable &&
               missing == o.missing;
    }
};

SiteClasses plain_site_classes(const Alignment& rows, const std::string& ref, char m, double N,
                               double allowed) {
    const std::size_t L = ref.size();
    SiteClasses s;
    s.ts.assign(L, 0), s.tv.assign(L, 0), s.indel.assign(L, 0), s.amb.assign(L, 0);
    s.usable.assign(L, 1), s.missing.assign(L, 0);
    for (std::size_t i = 0; i < L; ++i) {
        const char r = ref[i];
        if (r == m) {
            s.usable[i] = 0;
            s.missing[i] = N;
            continue;
        }
        char t = ' ';
        for (const auto& row : rows) {
            const std::string d = row.first;
            const char c = i < d.size() ? d[i] : m;
            if (c == m) {
                s.missing[i] += row.second;
                continue;
            }
            if (c == r) continue;
            switch (dnadist::compare_nucleotides(r, c)) {
            case 1: s.ts[i] = 1; break;
            case 3: s.indel[i] = 1; break;
            case 4: s.amb[i] = 1; break;
            case 2:
                if (c == 'R' || c == 'Y' || c == 'K') {  // the codes drawn
                    if (s.tv[i] == 0) s.tv[i] = 1;
                } else if (s.tv[i] == 0) {
                    s.tv[i] = 1;
                    t = c;
                } else if (t == ' ') {
                    t = c;
                } else if (c != t) {
                    s.tv[i] = 2;
                }
                break;
            }
        }
        s.missing[i] /= N;
        if (s.missing[i] > allowed) s.usable[i] = 0;
    }
    return s;
}

TEST(DnaSiteScan, EqualsThePlainSiteBySiteScan) {
    // Long runs equal to the reference, differences at random places, short
    // and long sequences, repeated rows: the scan that passes equal runs at
    // once must classify every site as the plain scan does.
    std::mt19937 rng(5);
    const char kChars[] = "ACGTACGTRYK-?";
    for (int round = 0; round < 60; ++round) {
        const int L = 1 + static_cast<int>(rng() % 70);
        std::string ref;
        for (int i = 0; i < L; ++i) ref += kChars[rng() % 13];
        std::vector<std::string> texts;
        Alignment rows;
        const int n = 1 + static_cast<int>(rng() % 6);
        double N = 0;
        for (int k = 0; k < n; ++k) {
            std::string d = ref;
            if (rng() % 4 == 0) d.resize(rng() % (L + 1));
            if (rng() % 4 == 0) d += "ACG?";
            const int changes = static_cast<int>(rng() % 4);
            for (int c = 0; c < changes && !d.empty(); ++c)
                d[rng() % d.size()] = kChars[rng() % 13];
            if (d.empty()) d = "A";
            texts.push_back(d);
        }
        for (int k = 0; k < n; ++k) {
            const int count = 1 + static_cast<int>(rng() % 3);
            rows.push_back({texts[static_cast<std::size_t>(k)].c_str(), count});
            N += count;
        }
        const double allowed = (rng() % 5) / 8.0;
        Sample<PopulDNA> s(rows, N);
        s.pop.allowed_missing = allowed;
        s.pop.ref_hapl.definition = ref.c_str();
        ASSERT_EQ(s.pop.compare_DNA_sequences(), 1);
        SiteClasses got;
        const PopulDNA& d = s.pop;
        got.ts.assign(d.site_transition, d.site_transition + L);
        got.tv.assign(d.site_transversion, d.site_transversion + L);
        got.indel.assign(d.site_indel, d.site_indel + L);
        got.amb.assign(d.site_ambiguous, d.site_ambiguous + L);
        got.missing.assign(d.missing_freq, d.missing_freq + L);
        // The usable flags before the reference-gap rule drops a site.
        for (int i = 0; i < L; ++i)
            got.usable.push_back(d.usable_locus[i] ||
                                 (ref[static_cast<std::size_t>(i)] == '-' && !d.site_indel[i] &&
                                  d.missing_freq[i] <= allowed));
        const SiteClasses want = plain_site_classes(rows, ref, '?', N, allowed);
        EXPECT_TRUE(got == want) << "round " << round << " reference " << ref;
    }
    clear_global_flags();
}

TEST(DnaReference, EachSiteTakesItsRule) {
    struct Case {
        const char* what;
        Alignment rows;
        const char* ref;
    } cases[] = {
        {"single", {{"?RA", 1}}, "?RA"},
        // ?A / GA / CA: a missing first character gives way to G
        {"first missing", {{"?A", 1}, {"GA", 1}, {"CA", 1}}, "GA"},
        // R / A / C: an ambiguity code first stays
        {"ambiguity kept", {{"R", 1}, {"A", 1}, {"C", 1}}, "R"},
        // R / ? / C: all before the last unclear: the last one's
        {"all unclear", {{"R", 1}, {"?", 1}, {"C", 1}}, "C"},
        // ? / ? / ?: the last one's, missing
        {"all missing", {{"?", 1}, {"?", 1}, {"?", 1}}, "?"},
        // ?GC / A: the short last one is missing past its end
        {"short last", {{"?GC", 1}, {"A", 1}}, "AGC"},
    };
    for (const Case& c : cases) {
        Sample<PopulDNA> s(c.rows);
        ASSERT_EQ(s.pop.build_arbitrary_haplotype(), 1) << c.what;
        EXPECT_STREQ(s.pop.ref_hapl.definition.str, c.ref) << c.what;
        EXPECT_STREQ(s.pop.ref_hapl.id.str, "Arbitrary reference haplotype") << c.what;
    }
    Sample<PopulDNA> none({});
    EXPECT_EQ(none.pop.build_arbitrary_haplotype(), 0);
    settings st;
    EXPECT_EQ(none.pop.evaluate_polymorphism(st), 0);
}

TEST(DnaSiteScan, RunFlagsKeepTheLongestReference) {
    clear_global_flags();
    settings st;
    // AAAA / GAAA: substitution at site 0
    Sample<PopulDNA> a({{"AAAA", 1}, {"GAAA", 1}});
    a.pop.evaluate_polymorphism(st);
    EXPECT_EQ(global_flags(), "1000");
    // AAA / AAC: substitution at site 2; the four flags stay
    Sample<PopulDNA> b({{"AAA", 1}, {"AAC", 1}});
    b.pop.evaluate_polymorphism(st);
    EXPECT_EQ(global_flags(), "1010");
    // AAAAA / AGAAA: a longer reference starts over
    Sample<PopulDNA> c({{"AAAAA", 1}, {"AGAAA", 1}});
    c.pop.evaluate_polymorphism(st);
    EXPECT_EQ(global_flags(), "01000");
    clear_global_flags();
}

TEST(SampleChecks, DnaCountsAndLengths) {
    test_support::LogCapture log;
    struct Case {
        const char* what;
        Alignment rows;
        double size;
        int num_hapl, genotypic, phase;
        int result;
        double size_after;
        int num_hapl_after;
        const char* message;  // expected in the log, or null for none
    } cases[] = {
        {"empty", {}, 7, 0, 0, 1, 1, 7, 0, nullptr},
        {"size taken silently", {{"AC", 10}, {"AG", 20}}, 0, 0, 0, 1, 1, 30, 2, nullptr},
        {"size corrected",
         {{"AC", 20}, {"AG", 30}},
         48,
         0,
         0,
         1,
         0,
         50,
         2,
         "sum of haplotype frequencies do not Add up to specified number"},
        {"haplotype count",
         {{"AC", 1}, {"AG", 1}},
         2,
         5,
         0,
         1,
         0,
         2,
         5,
         "number of haplotypes does not correspond to initial value"},
        {"haplotype count, phased genotypes", {{"AC", 1}, {"AG", 1}}, 2, 5, 1, 1, 1, 2, 2, nullptr},
        {"lengths",
         {{"ACG", 1}, {"AG", 1}},
         2,
         0,
         0,
         1,
         0,
         2,
         2,
         "DNA sequences have different lengths"},
    };
    for (const Case& c : cases) {
        log.clear();
        Sample<PopulDNA> s(c.rows, c.size);
        s.pop.num_hapl = c.num_hapl;
        s.pop.profile.GenotypicData = c.genotypic;
        s.pop.profile.GameticPhase = c.phase;
        EXPECT_EQ(s.pop.check_data(), c.result) << c.what;
        EXPECT_EQ(s.pop.sampleSize, c.size_after) << c.what;
        EXPECT_EQ(s.pop.num_hapl, c.num_hapl_after) << c.what;
        if (c.message) {
            EXPECT_TRUE(log.has(c.message)) << c.what << ": " << log.text();
            EXPECT_TRUE(log.has("PopulDNA::check_data()")) << c.what;
        } else {
            EXPECT_FALSE(log.has_report()) << c.what << ": " << log.text();
        }
    }
}

TEST(RflpSiteScan, CountsEachSiteClass) {
    struct Case {
        const char* what;
        Alignment rows;
        double indel_w, allowed;
        int want[4];  // indels, substitution sites, polymorphic, usable
        const char* polym;
        const char* ref;
    } cases[] = {
        // 0101 / 0111: a state change at site 2
        {"state", {{"0101", 1}, {"0111", 1}}, 1, 0, {0, 1, 1, 4}, "0010", "0101"},
        // 01 / -1: a '-' against a state is an indel
        {"indel", {{"01", 1}, {"-1", 1}}, 1, 0, {1, 0, 1, 2}, "10", "01"},
        {"indel weightless", {{"01", 1}, {"-1", 1}}, 0, 0, {0, 0, 0, 2}, "00", "01"},
        // 01 / -1 / 11: weightless, but a state differs at site 0
        {"indel weightless, state",
         {{"01", 1}, {"-1", 1}, {"11", 1}},
         0,
         0,
         {0, 1, 1, 2},
         "10",
         "01"},
        // -1 / -0: a reference '-' with no indel against it leaves the site
        {"reference gap", {{"-1", 1}, {"-0", 1}}, 1, 0, {0, 1, 1, 1}, "01", "-1"},
        // -1 / 11: a state against a reference '-' is an indel
        {"gap reference, indel", {{"-1", 1}, {"11", 1}}, 1, 0, {1, 0, 1, 2}, "10", "-1"},
        // ?1 / 01 / 11: the reference takes the first state after the missing one
        {"missing first", {{"?1", 1}, {"01", 1}, {"11", 1}}, 1, 1.0 / 3, {0, 1, 1, 2}, "10", "01"},
        {"missing over the limit",
         {{"?1", 1}, {"01", 1}, {"11", 1}},
         1,
         0.3,
         {0, 0, 0, 1},
         "00",
         "01"},
        // 011 / 00: the short one is missing at site 2 (half the copies)
        {"short haplotype", {{"011", 1}, {"00", 1}}, 1, 0.5, {0, 1, 1, 3}, "010", "011"},
        {"short haplotype, refused", {{"011", 1}, {"00", 1}}, 1, 0.4, {0, 1, 1, 2}, "010", "011"},
    };
    for (const Case& c : cases) {
        clear_global_flags();
        Sample<PopulRFLP> s(c.rows);
        s.pop.check_data();
        s.pop.indel_weight = c.indel_w;
        settings st;
        st.AllowedLevelOfMissingData = c.allowed;
        ASSERT_EQ(s.pop.evaluate_polymorphism(st), 1) << c.what;
        const PopulRFLP& r = s.pop;
        EXPECT_STREQ(r.ref_hapl.definition.str, c.ref) << c.what;
        const int got[4] = {r.num_indels, r.num_subst_sites, r.num_poly_loci, r.num_usable_loci};
        for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], c.want[k]) << c.what << " counter " << k;
        std::string polym;
        for (int i = 0; i < r.ref_hapl.definition.length; ++i)
            polym += r.locus_polym[i] ? '1' : '0';
        EXPECT_EQ(polym, c.polym) << c.what;
    }
    clear_global_flags();
}

TEST(SampleChecks, RflpNamesAndLengths) {
    test_support::LogCapture log;
    {
        Sample<PopulRFLP> s({{"01", 20}, {"11", 30}}, 48);
        EXPECT_EQ(s.pop.check_data(), 0);
        EXPECT_EQ(s.pop.sampleSize, 50);
        EXPECT_TRUE(log.has("PopulRFLP::check_data()")) << log.text();
        EXPECT_TRUE(log.has("sum of haplotype frequencies do not Add up to specified number"));
    }
    log.clear();
    {
        Sample<PopulRFLP> s({{"01", 1}, {"11", 1}}, 2);
        s.pop.num_hapl = 3;
        EXPECT_EQ(s.pop.check_data(), 0);
        EXPECT_TRUE(log.has("number of haplotypes does not correspond to initial value"));
        EXPECT_TRUE(log.has("PopulRFLP::check_data")) << log.text();
        EXPECT_FALSE(log.has("PopulRFLP::check_data()")) << log.text();
    }
    log.clear();
    {
        Sample<PopulRFLP> s({{"01", 1}, {"1", 1}}, 2);
        EXPECT_EQ(s.pop.check_data(), 0);
        EXPECT_TRUE(log.has("RFLP haplotypes have different length")) << log.text();
    }
}

namespace {

// Counts of entries whose definitions are not read by the check.
template <class T>
void check_allelic_counts(const char* cls, const char* kind_111) {
    test_support::LogCapture log;
    struct Case {
        const char* what;
        std::vector<int> counts;
        double size;
        int num_hapl, genotypic, phase;
        int result;
        double size_after;
        int num_hapl_after;
        const char* message;
    } cases[] = {
        {"empty", {}, 0, 0, 0, 1, 1, 0, 0, nullptr},
        {"size taken silently", {10, 15, 5}, 0, 0, 0, 1, 1, 30, 3, nullptr},
        {"size corrected",
         {20, 30},
         48,
         0,
         0,
         1,
         0,
         50,
         2,
         "sum of haplotype frequencies do not Add up to specified number"},
        {"haplotype count",
         {1, 1, 1, 1, 1, 1},
         6,
         5,
         0,
         1,
         0,
         6,
         5,
         "number of haplotypes does not correspond to initial value"},
        {"haplotype count, phased genotypes", {1, 1, 1, 1, 1, 1}, 6, 5, 1, 1, 1, 6, 6, nullptr},
    };
    for (const Case& c : cases) {
        log.clear();
        Alignment rows;
        for (int n : c.counts) rows.push_back({"1", n});
        Sample<T> s(rows, c.size);
        s.pop.num_hapl = c.num_hapl;
        s.pop.profile.GenotypicData = c.genotypic;
        s.pop.profile.GameticPhase = c.phase;
        EXPECT_EQ(s.pop.check_data(), c.result) << cls << " " << c.what;
        EXPECT_EQ(s.pop.sampleSize, c.size_after) << cls << " " << c.what;
        EXPECT_EQ(s.pop.num_hapl, c.num_hapl_after) << cls << " " << c.what;
        if (c.message) {
            EXPECT_TRUE(log.has(c.message)) << cls << " " << c.what << ": " << log.text();
            EXPECT_TRUE(log.has(std::string(cls) + "::check_data()")) << cls << " " << c.what;
        } else {
            EXPECT_FALSE(log.has_report()) << cls << " " << c.what << ": " << log.text();
        }
    }
    // Message 111 is an error for one class and a warning for the other.
    log.clear();
    Sample<T> s({{"1", 1}, {"2", 1}}, 2);
    s.pop.num_hapl = 1;
    s.pop.check_data();
    EXPECT_TRUE(log.has(kind_111)) << cls << ": " << log.text();
}

}  // namespace

TEST(SampleChecks, AllelicCounts) {
    check_allelic_counts<PopulMicrosat>("PopulMicrosat", "#[ERROR");
    check_allelic_counts<PopulStandard>("PopulStandard", "#[WARNING");
}

TEST(SampleChecks, NewMicrosatelliteSampleUsesSizes) {
    PopulMicrosat m;
    EXPECT_EQ(m.size_dist_flag, 1);
    settings st;
    st.AllowedLevelOfMissingData = 0.25;
    EXPECT_EQ(m.evaluate_polymorphism(st), 1);
    EXPECT_EQ(m.allowed_missing, 0.25);
}
