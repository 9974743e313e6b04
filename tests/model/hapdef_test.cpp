#include "model/hapdef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../support/sample_entries.h"
#include "../support/test_support.h"

using test_support::LogCapture;

namespace {

// The profile statics are process-wide; every test sets what it needs.
using test_support::use_profile;

}  // namespace

TEST(HaploDef, ReadDataByDataType) {
    struct Case {
        TDataType type;
        char sep;
        const char* text;
        int ok;
        const char* definition;  // when ok
        int message;             // reported ERROR, or -1 for none
    };
    const Case cases[] = {
        {DNA, '\0', "ACG-T?N", 1, "ACG-T?N", -1},
        {DNA, '\0', "AC*G", 0, "", 26},
        {DNA, '\0', "AC G", 1, "ACG", -1},
        {DNA, ' ', "A C G", 1, "A C G", -1},
        {DNA, '\t', "A C\tG", 1, "AC\tG", -1},
        {DNA, '\0', "ACGT # note", 1, "ACGT", -1},
        {DNA, '\0', "AC # no*te", 0, "", 26},  // still checked inside a comment
        {DNA, '\0', "AC\nGG", 1, "AC", -1},
        {DNA, '\0', "ACGT\r", 1, "ACGT", -1},
        {DNA, '\0', "AC\rGT", 0, "", 26},
        {DNA, '\0', "ACG\r\nT*", 1, "ACG", -1},  // nothing after the line end is read
        {DNA, '\0', "A\r\r\n", 0, "", 26},       // only the last CR ends the line
        {DNA, '\0', "AC#x\nG*", 1, "AC", -1},
        {DNA, '\0', "", 0, "", -1},
        {DNA, '\0', "   ", 0, "", -1},
        {RFLP, '\0', "0 1 1 0", 1, "0110", -1},
        {RFLP, '\0', "0120", 0, "", 25},
        {MICROSAT, ' ', "102 104", 1, "102 104", -1},
        {MICROSAT, ' ', "102 104   ", 1, "102 104 ", -1},
        {MICROSAT, ' ', "102.5", 0, "", 27},
        // Sizes past the int range would be read as 2147483647.
        {MICROSAT, ' ', "102 2147483647", 1, "102 2147483647", -1},
        {MICROSAT, ' ', "102 2147483648", 0, "", 27},
        {MICROSAT, ',', "99999999999,104", 0, "", 27},
        {STANDARD, '\t', "a*b  c\t  ", 1, "a*b  c\t", -1},
        {STANDARD, '\t', "x y   ", 1, "x y ", -1},
        {STANDARD, '\t', "x\t", 1, "x\t", -1},
        {STANDARD, '\t', "", 1, "", -1},
        {FREQUENCY, '\t', "whatever", 1, "", -1},
    };
    ProfileSettings profile;  // missing data '?'
    for (const Case& c : cases) {
        LogCapture log;
        use_profile(c.type, c.sep);
        HaploDef h;
        my_string text(c.text);
        EXPECT_EQ(h.read_data(text, profile), c.ok) << c.text;
        if (c.ok) {
            EXPECT_STREQ(h.definition.str, c.definition) << c.text;
        }
        if (c.message >= 0) {
            EXPECT_TRUE(log.reported("ERROR", c.message)) << c.text;
        } else {
            EXPECT_FALSE(log.has_report()) << c.text << log.text();
        }
    }
}

TEST(HaploDef, ReadDataFromAStreamStopsAtTheLineEnd) {
    ProfileSettings profile;
    use_profile(DNA, '\0');
    std::istringstream in("AC GT\nH2 TTTT\n");
    HaploDef h;
    ASSERT_EQ(h.read_data(in, profile), 1);
    EXPECT_STREQ(h.definition.str, "ACGT");
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, "H2 TTTT");

    std::istringstream crlf("ACG\r\nTT\n");
    ASSERT_EQ(h.read_data(crlf, profile), 1);
    EXPECT_STREQ(h.definition.str, "ACG");
    EXPECT_EQ(crlf.peek(), 'T');

    std::istringstream at_end("ACG");  // no newline: the end of the stream ends it
    ASSERT_EQ(h.read_data(at_end, profile), 1);
    EXPECT_STREQ(h.definition.str, "ACG");

    std::istringstream empty("\nACGT\n");
    EXPECT_EQ(h.read_data(empty, profile), 0);

    use_profile(STANDARD, '\t');
    std::istringstream standard("a b  \nnext\n");
    ASSERT_EQ(h.read_data(standard, profile), 1);
    EXPECT_STREQ(h.definition.str, "a b ");

    use_profile(FREQUENCY, '\t');
    std::istringstream freq("   \n# c\n  H3 5\n");
    ASSERT_EQ(h.read_data(freq, profile), 1);
    EXPECT_STREQ(h.definition.str, "");
    EXPECT_EQ(freq.peek(), 'H');
}

TEST(HaploDef, ReadsATextAsTheStreamReaderReadsItsLine) {
    // The text reader takes long letter runs at once; the stream reader goes
    // character by character. Letters next to the runs' bounds ('@', '[',
    // lower case, bytes past 127), invalid characters and comments in every
    // position must give the same content and the same answer.
    const char kChars[] = "ACGTACGTACGTZQ@[az3-?#\x80\xC3 R";
    std::mt19937 rng(3);
    LogCapture log;
    for (TDataType type : {DNA, RFLP}) {
        for (char missing : {'?', 'N'}) {
            for (int round = 0; round < 300; ++round) {
                std::string line;
                const int n = static_cast<int>(rng() % 60);
                const bool clean = rng() % 2 == 0;  // mostly letters: long runs
                for (int i = 0; i < n; ++i)
                    line += clean && rng() % 16 != 0 ? "ACGT"[rng() % 4]
                                                     : kChars[rng() % (sizeof kChars - 1)];
                use_profile(type, '\0');
                ProfileSettings profile;
                profile.MissingData = missing;
                HaploDef from_text, from_stream;
                my_string text(line.c_str());
                std::istringstream in(line + "\n");
                const int a = from_text.read_data(text, profile);
                const int b = from_stream.read_data(in, profile);
                EXPECT_EQ(a, b) << line;
                EXPECT_STREQ(from_text.definition.str, from_stream.definition.str) << line;
            }
        }
    }
    use_profile(DNA, '\0');
}

TEST(HaploDef, LinksToTheAlleleDatabaseSharingAlleles) {
    use_profile(DNA, '\0');
    TAlleleDB db;
    HaploDef h1, h2;
    h1.definition = "ACGT";
    h2.definition = "ACGA";
    h1.build_haplovect(&db, '\0', 0, 0.1);
    ASSERT_EQ(db.num_loci(), 4);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(std::string(db.loci[k]->name.str), "Locus " + std::to_string(k));
    h2.build_haplovect(&db, '\0', 0, 0.1);
    ASSERT_EQ(h2.num_loci(), 4);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(h1.allele(k), h2.allele(k));
        EXPECT_EQ(db.loci[k]->num_alleles(), 1);
        EXPECT_NEAR(h1.allele(k)->freq, 0.2, 1e-12);
    }
    EXPECT_EQ(db.loci[3]->num_alleles(), 2);
    EXPECT_NE(h1.allele(3), h2.allele(3));
    EXPECT_STREQ(h2.allele(3)->name.str, "A");
    EXPECT_EQ(h1.hasSameAllelicContent(h2), 0);

    // Relinking replaces the list; a copy shares the pointers.
    h1.build_haplovect(&db, '\0', 0, 0.1);
    EXPECT_EQ(h1.num_loci(), 4);
    HaploDef copy(h1);
    EXPECT_EQ(copy.hasSameAllelicContent(h1), 1);
    EXPECT_EQ(copy.allele(0), h1.allele(0));
    TAllele* first = h1.allele(0);
    HaploDef shorter;
    shorter.set_alleles(&first, 1);
    EXPECT_EQ(h1.hasSameAllelicContent(shorter), 0);
    EXPECT_EQ(shorter.hasSameAllelicContent(h1), 1);
    // Once the database is emptied, no allele is given.
    TAlleleDB other;
    HaploDef h3;
    h3.definition = "AC";
    h3.build_haplovect(&other, '\0', 0, 0.1);
    other.destroy();
    EXPECT_EQ(h3.num_loci(), 2);
    EXPECT_EQ(h3.allele(0), nullptr);
    // Relinking without a database unlinks.
    copy.build_haplovect(nullptr, '\0', 0, 0.1);
    EXPECT_EQ(copy.num_loci(), 0);
    EXPECT_EQ(copy.allele(0), nullptr);
}

TEST(HaploDef, LinksTokensWithASeparator) {
    TAlleleDB db;
    HaploDef h;
    h.definition = " 12 14";  // empty first token
    h.build_haplovect(&db, ' ', 0, 1.0);
    ASSERT_EQ(h.num_loci(), 2);
    EXPECT_EQ(db.num_loci(), 2);
    EXPECT_STREQ(h.allele(0)->name.str, "12");
    EXPECT_STREQ(h.allele(1)->name.str, "14");

    HaploDef g;
    g.definition = "12\t\t15";
    g.build_haplovect(&db, '\t', 0, 1.0);
    ASSERT_EQ(g.num_loci(), 2);
    EXPECT_EQ(g.allele(0), h.allele(0));
    EXPECT_DOUBLE_EQ(h.allele(0)->freq, 2.0);
    EXPECT_EQ(db.loci[1]->num_alleles(), 2);

    // A byte 0xff belongs to the allele's name.
    TAlleleDB named;
    HaploDef f;
    f.definition =
        "1\xff"
        "2 \xff";
    f.build_haplovect(&named, ' ', 0, 1.0);
    ASSERT_EQ(f.num_loci(), 2);
    EXPECT_STREQ(f.allele(0)->name.str,
                 "1\xff"
                 "2");
    EXPECT_STREQ(f.allele(1)->name.str, "\xff");
}

// Each list of positions in the fewest bytes that hold its largest value;
// -1 (no allele) takes none of its own.
TEST(PackedPositions, KeepEveryValueInTheNarrowestWidth) {
    struct Case {
        std::vector<int> values;
        int width;
    };
    const Case cases[] = {
        {{}, 1},
        {{0, 3, -1, 254}, 1},
        {{255, 0}, 2},  // 255 + 1 no longer fits one byte
        {{65534, -1, 7}, 2},
        {{65535}, 4},
        {{INT_MAX - 1, 0, -1, 1 << 24}, 4},
    };
    for (const Case& c : cases) {
        PackedPositions p;
        p.assign(c.values);
        EXPECT_EQ(p.width(), c.width) << c.values.size();
        ASSERT_EQ(p.size(), static_cast<int>(c.values.size()));
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(p[static_cast<int>(i)], c.values[i]);
    }
}

TEST(HaploDef, PrintsIdAndContent) {
    HaploDef h;
    h.id = "H1";
    std::ostringstream empty;
    empty << h;
    EXPECT_EQ(empty.str(), " H1");
    h.definition = "ACGT";
    std::ostringstream full;
    full << h;
    EXPECT_EQ(full.str(), "H1\tACGT");
}

namespace {

// The linking as it was first written, kept as the reference: every site is
// inserted by scanning its locus (one-character names match on their first
// character, longer names exactly) and one allele pointer is kept per locus.
// It works on the database's public lists only, so that it shares nothing
// with the insertion it checks.
TAllele* reference_insert(TAlleleDB& db, int k, const std::string& name, bool by_char,
                          double count) {
    if (k == db.loci.count)
        db.loci.Add(new TLocus(my_string(("Locus " + std::to_string(k)).c_str())));
    TLocus* l = db.loci.data[k];
    for (int i = 0; i < l->alleles.count; ++i) {
        TAllele* a = l->alleles.data[i];
        if (by_char ? a->name.str[0] == name[0] : name == a->name.str) {
            a->freq += count;
            return a;
        }
    }
    TAllele* a = new TAllele(my_string((by_char ? name.substr(0, 1) : name).c_str()));
    a->freq = count;
    a->locus = a->work_locus = k;
    l->alleles.Add(a);
    return a;
}

std::vector<TAllele*> reference_link(TAlleleDB& db, const std::string& def, char sep,
                                     double count) {
    std::vector<TAllele*> v;
    if (sep == '\0') {
        for (std::size_t k = 0; k < def.size(); ++k)
            v.push_back(reference_insert(db, static_cast<int>(k), def.substr(k, 1), true, count));
        return v;
    }
    std::string token;
    for (std::size_t i = 0; i <= def.size(); ++i) {
        if (i == def.size() || def[i] == sep || def[i] == '\n') {
            if (!token.empty())
                v.push_back(reference_insert(db, static_cast<int>(v.size()), token, false, count));
            token.clear();
        } else {
            token += def[i];
        }
    }
    return v;
}

// The same loci, alleles, order and counts in both databases.
void expect_same_databases(const TAlleleDB& a, const TAlleleDB& b) {
    ASSERT_EQ(a.num_loci(), b.num_loci());
    for (int k = 0; k < a.num_loci(); ++k) {
        const TLocus* la = a.locus(k);
        const TLocus* lb = b.locus(k);
        ASSERT_STREQ(la->name.str, lb->name.str);
        ASSERT_EQ(la->num_alleles(), lb->num_alleles()) << "locus " << k;
        for (int i = 0; i < la->num_alleles(); ++i) {
            EXPECT_STREQ(la->allele(i)->name.str, lb->allele(i)->name.str) << k << "/" << i;
            EXPECT_EQ(la->allele(i)->freq, lb->allele(i)->freq) << k << "/" << i;
            EXPECT_EQ(la->allele(i)->locus, lb->allele(i)->locus) << k << "/" << i;
        }
    }
}

// A random list of definitions, linked both ways into two databases that
// start alike, with text insertions between the links; every allele a
// definition gives must sit where the reference pointer sits. `most` gets
// the largest number of alleles of a locus.
void check_against_reference(std::mt19937& rng, char sep, const char* alphabet, int haplotypes,
                             int loci, bool blanks, int& most) {
    TAlleleDB db, ref;
    if (blanks)  // a blank allele first at every locus, as samples prepare it
        for (int k = 0; k < loci; ++k) {
            db.InsertAllPos(k, my_string("null"), 0.0);
            reference_insert(ref, k, "null", false, 0.0);
        }
    const int letters = static_cast<int>(std::strlen(alphabet));
    std::vector<HaploDef> defs(static_cast<std::size_t>(haplotypes));
    std::vector<std::vector<TAllele*>> expected;
    std::string text;
    for (HaploDef& h : defs) {
        // Every fifth definition repeats the one before it.
        const bool repeat = &h != &defs[0] && rng() % 5 == 0;
        for (int k = 0; !repeat && k < loci; ++k) {
            if (k == 0) text.clear();
            if (sep == '\0') {
                // Mostly the first letters, as in sequences that differ at few sites.
                text += alphabet[rng() % 4 == 0 ? rng() % letters : rng() % 2];
            } else {
                if (rng() % 8 == 0) text += sep;  // an empty token
                text += sep;
                // Locus 0 gets hundreds of alleles, the others a few.
                text += k == 0 ? std::to_string(rng() % 1000)
                               : std::string(1, alphabet[rng() % letters]) + "0";
            }
        }
        h.definition = text.c_str();
        h.build_haplovect(&db, sep, 0, 0.1);
        expected.push_back(reference_link(ref, text, sep, 0.1));
        if (rng() % 3 == 0) {  // a longer name met elsewhere, starting like a site
            int k = static_cast<int>(rng() % static_cast<unsigned>(loci));
            std::string name = std::string(1, alphabet[rng() % letters]) + "x";
            db.InsertAllPos(k, my_string(name.c_str()), 1.0);
            reference_insert(ref, k, name, false, 1.0);
        }
    }
    expect_same_databases(db, ref);
    most = 0;
    for (int k = 0; k < db.num_loci(); ++k) most = std::max(most, db.locus(k)->num_alleles());
    for (std::size_t i = 0; i < defs.size(); ++i) {
        const HaploDef& h = defs[i];
        const HaploDef copy(h);
        ASSERT_EQ(h.num_loci(), static_cast<int>(expected[i].size()));
        ASSERT_EQ(copy.num_loci(), h.num_loci());
        for (int k = 0; k < h.num_loci(); ++k) {
            const TAllele* want = expected[i][static_cast<std::size_t>(k)];
            ASSERT_NE(h.allele(k), nullptr);
            EXPECT_EQ(db.locus(k)->get_allele_index(h.allele(k)),
                      ref.locus(k)->get_allele_index(want))
                << "haplotype " << i << " locus " << k;
            EXPECT_EQ(copy.allele(k), h.allele(k));
        }
        EXPECT_EQ(h.allele(h.num_loci()), nullptr);
        const std::size_t j = (i + 1) % defs.size();
        EXPECT_EQ(h.hasSameAllelicContent(defs[j]), expected[i] == expected[j] ? 1 : 0);
    }
}

}  // namespace

TEST(HaploDef, LinkingMatchesThePerSitePointerForm) {
    std::mt19937 rng(20240611);
    int most = 0;
    // DNA with missing data, gaps, ambiguity codes and a lower-case n that
    // the blank allele "null" answers.
    check_against_reference(rng, '\0', "ACGT-?NRYnacgt", 40, 300, false, most);
    check_against_reference(rng, '\0', "ACGT-?NRYnacgt", 40, 300, true, most);
    check_against_reference(rng, '\0', "01-?", 20, 50, false, most);  // RFLP
    // Data with a separator: microsatellite sizes and standard names; more
    // alleles at a locus than one byte can number.
    check_against_reference(rng, ' ', "123456789?", 400, 12, true, most);
    EXPECT_GT(most, 256);
    check_against_reference(rng, '\t', "abcdefgh?", 50, 30, false, most);
}
