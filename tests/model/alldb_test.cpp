#include "model/alldb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "../support/test_support.h"
#include "core/random.h"

using test_support::LogCapture;

namespace {

TAllele* at(TAlleleDB& db, int l, int a) { return db(l, a); }

}  // namespace

TEST(TAlleleDB, InsertCountsOccurrencesAndCreatesOnlyTheNextLocus) {
    LogCapture log;
    TAlleleDB db;
    EXPECT_EQ(db.InsertAllPos(0, my_string("A"), 1.0), 0);
    EXPECT_EQ(db.InsertAllPos(0, my_string("A"), 2.0), 0);
    EXPECT_EQ(db.InsertAllPos(0, my_string("G"), 1.0), 1);
    ASSERT_EQ(db.num_loci(), 1);
    EXPECT_STREQ(db.loci[0]->name.str, "Locus 0");
    EXPECT_DOUBLE_EQ(at(db, 0, 0)->freq, 3.0);
    EXPECT_EQ(at(db, 0, 0)->locus, 0);
    EXPECT_EQ(at(db, 0, 0)->selected, 1);

    // An index past the next one is refused: no locus under another index.
    EXPECT_EQ(db.InsertAllPos(5, my_string("T"), 1.0), -1);
    EXPECT_EQ(db.InsertAllPos(-1, 'T', 1.0), -1);
    EXPECT_EQ(db.num_loci(), 1);
    EXPECT_TRUE(log.reported("ERROR", 1));

    // The one-character form matches on the first character only.
    EXPECT_EQ(db.InsertAllPos(1, my_string("10"), 1.0), 0);
    double c = 0.5;
    EXPECT_EQ(db.InsertAllPos(1, '1', c, 0), 0);
    EXPECT_EQ(db.loci[1]->num_alleles(), 1);
    EXPECT_DOUBLE_EQ(at(db, 1, 0)->freq, 1.5);
    EXPECT_STREQ(db.loci[1]->name.str, "Locus 1");

    // By locus name: appended once, then found.
    EXPECT_EQ(db.InsertAllPos(my_string("mic"), my_string("102"), 1.0), 0);
    EXPECT_EQ(db.InsertAllPos(my_string("mic"), my_string("104"), 1.0), 1);
    EXPECT_EQ(db.num_loci(), 3);
    EXPECT_EQ(db(my_string("mic"), 1)->locus, 2);
    EXPECT_EQ(db(my_string("mic"), my_string("104")), at(db, 2, 1));
    // Loci renamed in place are found under their new names only, once
    // the names are indexed again.
    db.loci[2]->name = "renamed";
    db.reindex_loci();
    EXPECT_EQ(db.InsertAllPos(my_string("renamed"), my_string("104"), 1.0), 1);
    EXPECT_EQ(db(my_string("mic"), 0), nullptr);
    EXPECT_EQ(db.num_loci(), 3);

    // Lookups out of range give null, never the spare allele.
    EXPECT_EQ(db(3, 0), nullptr);
    EXPECT_EQ(db(-1, 0), nullptr);
    EXPECT_EQ(db(0, 2), nullptr);
    EXPECT_EQ(db(0, my_string("C")), nullptr);
    EXPECT_EQ(db(my_string("none"), 0), nullptr);
    EXPECT_EQ(db.locus(7), nullptr);
}

TEST(TAlleleDB, AllelePointersSurviveGrowth) {
    TAlleleDB db(1, 100, "Allele not found");
    db.InsertAllPos(0, 'A', 1.0);
    TAllele* first = db(0, 0);
    for (int k = 1; k < 5000; ++k) db.InsertAllPos(k, 'C', 1.0);
    for (int a = 0; a < 40; ++a) db.InsertAllPos(0, my_string(std::to_string(a).c_str()), 1.0);
    EXPECT_EQ(db(0, 0), first);
    EXPECT_EQ(db.num_loci(), 5000);
    EXPECT_EQ(db.loci[0]->get_allele_index(first), 0);
    EXPECT_EQ(db.loci[1]->get_allele_index(first), -1);
    EXPECT_STREQ(db.loci[4999]->name.str, "Locus 4999");
}

TEST(TLocus, IsPolymorphByEntryCountAndByDistinctAlleles) {
    struct Case {
        const char* entries;  // one allele name per character
        int expected;
    };
    const Case by_count[] = {{"AG", 0}, {"AGT", 1}, {"AG?", 0}, {"A?G", 1}, {"AG?T", 1}, {"", 0}};
    for (const Case& c : by_count) {
        TLocus l;
        for (const char* p = c.entries; *p; ++p)
            l.alleles.Add(new TAllele(my_string(std::string(1, *p).c_str())));
        EXPECT_EQ(l.is_polymorph('?'), c.expected) << c.entries;
    }
    const Case excluding0[] = {{"01", 0}, {"012", 1}, {"0?1", 0}, {"12", 1}};
    for (const Case& c : excluding0) {
        TLocus l;
        for (const char* p = c.entries; *p; ++p)
            l.alleles.Add(new TAllele(my_string(std::string(1, *p).c_str())));
        EXPECT_EQ(l.is_polymorph('?', my_string("0")), c.expected) << c.entries;
    }
}

TEST(TLocus, FindsByNameAndFirstCharacterAndCopiesDeeply) {
    TLocus l(my_string("L"));
    l.alleles.Add(new TAllele(my_string("102")));
    l.alleles.Add(new TAllele(my_string("10")));
    EXPECT_EQ(l.find_allele_pos_by_name(my_string("10")), 1);
    EXPECT_EQ(l.find_allele_pos_by_name('1'), 0);
    EXPECT_EQ(l.find_allele_pos_by_name(my_string("1")), -1);
    EXPECT_EQ(l.find_allele_by_name('2'), nullptr);
    l.stats[7] = 0.25;
    TLocus copy;
    copy = l;
    ASSERT_EQ(copy.num_alleles(), 2);
    EXPECT_NE(copy.alleles[0], l.alleles[0]);
    EXPECT_STREQ(copy.alleles[1]->name.str, "10");
    EXPECT_DOUBLE_EQ(copy.stats[7], 0.25);
    copy = copy;
    EXPECT_EQ(copy.num_alleles(), 2);

    // Allele lists sort by name, byte by byte.
    TLocus names;
    for (const char* n : {"b", "a2", "B", "a10"}) names.alleles.Add(new TAllele(my_string(n)));
    names.alleles.quickSortArray();
    std::string order;
    for (int i = 0; i < names.num_alleles(); ++i)
        order += std::string(names.alleles[i]->name.str) + ",";
    EXPECT_EQ(order, "B,a10,a2,b,");
}

// Pooled counts from two samples, then per-sample frequencies in the
// allele vectors, as the allele-frequency outputs fill them.
TEST(TAlleleDB, PopulationFrequencyVectorsAfterTwoSamples) {
    TAlleleDB db;
    const char* sample[2] = {"AAGT", "AGGG"};  // one locus, 4 gene copies each
    for (const char* s : sample)
        for (const char* p = s; *p; ++p) db.InsertAllPos(0, *p, 1.0);
    ASSERT_EQ(db.loci[0]->num_alleles(), 3);
    EXPECT_DOUBLE_EQ(db(0, my_string("A"))->freq, 3.0);
    EXPECT_DOUBLE_EQ(db(0, my_string("G"))->freq, 4.0);
    EXPECT_DOUBLE_EQ(db(0, my_string("T"))->freq, 1.0);

    ASSERT_EQ(db.create_pop_freq_vector(2), 1);
    EXPECT_EQ(TAllele::numPop, 2);
    for (int p = 0; p < 2; ++p)
        for (const char* q = sample[p]; *q; ++q)
            db(0, db.loci[0]->find_allele_pos_by_name(*q))->pop_freq[p] += 0.25;
    EXPECT_DOUBLE_EQ(db(0, my_string("A"))->pop_freq[0], 0.5);
    EXPECT_DOUBLE_EQ(db(0, my_string("A"))->pop_freq[1], 0.25);
    EXPECT_DOUBLE_EQ(db(0, my_string("G"))->pop_freq[0], 0.25);
    EXPECT_DOUBLE_EQ(db(0, my_string("G"))->pop_freq[1], 0.75);
    EXPECT_DOUBLE_EQ(db(0, my_string("T"))->pop_freq[0], 0.25);
    EXPECT_DOUBLE_EQ(db(0, my_string("T"))->pop_freq[1], 0.0);

    // A copy carries the vectors; one made after another database set a
    // longer length is padded with zeros instead of reading past the source.
    TAlleleDB other;
    other.InsertAllPos(0, 'C', 1.0);
    ASSERT_EQ(other.create_pop_freq_vector(5), 1);
    TAlleleDB copy;
    copy = db;
    EXPECT_DOUBLE_EQ(copy(0, my_string("G"))->pop_freq[1], 0.75);
    EXPECT_DOUBLE_EQ(copy(0, my_string("G"))->pop_freq[4], 0.0);
    EXPECT_DOUBLE_EQ(copy(0, my_string("G"))->freq, 4.0);

    ASSERT_EQ(db.create_group_freq_vector(3), 1);
    EXPECT_EQ(TAllele::numGroup, 3);
    EXPECT_DOUBLE_EQ(db(0, 2)->group_freq[2], 0.0);

    db.flush_pop_freq_vector();
    db.flush_group_freq_vector();
    EXPECT_EQ(db(0, 0)->pop_freq, nullptr);
    EXPECT_EQ(db(0, 0)->group_freq, nullptr);
    EXPECT_EQ(TAllele::numPop, 5);
    ASSERT_EQ(db.create_pop_freq_vector(2), 1);
    EXPECT_DOUBLE_EQ(db(0, 0)->pop_freq[0], 0.0);
    db.reset_all_pop_freqs();
    EXPECT_EQ(db(0, 1)->pop_freq, nullptr);

    db.destroy();
    EXPECT_EQ(db.num_loci(), 0);
    EXPECT_EQ(db.InsertAllPos(0, 'A', 1.0), 0);
    EXPECT_DOUBLE_EQ(db(0, 0)->freq, 1.0);
}

TEST(TAlleleDB, RefusesNegativeVectorLength) {
    LogCapture log;
    TAlleleDB db;
    db.InsertAllPos(0, 'A', 1.0);
    ASSERT_EQ(db.create_pop_freq_vector(2), 1);
    EXPECT_EQ(db.create_pop_freq_vector(-3), 0);
    EXPECT_EQ(TAllele::numPop, 2);
    EXPECT_NE(db(0, 0)->pop_freq, nullptr);
    EXPECT_TRUE(log.reported("ERROR", 1));
}

TEST(TAlleleDB, UpdateWithInbreeding) {
    TAlleleDB empty;
    EXPECT_DOUBLE_EQ(empty.update_all_freq_with_inbreeding(0.5), 0.0);

    TAlleleDB db;
    db.InsertAllPos(0, 'A', 1.0);
    db.InsertAllPos(0, 'G', 1.0);
    ASSERT_EQ(db.create_pop_freq_vector(2), 1);
    TAllele* a = db(0, 0);
    TAllele* g = db(0, 1);
    a->pop_freq[0] = 0.6;
    a->pop_freq[1] = 0.3;
    a->homoz_term = 0.1;
    g->pop_freq[0] = 0.2;
    g->pop_freq[1] = 0.7;
    for (double f : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_DOUBLE_EQ(db.update_all_freq_with_inbreeding(f), -1.0);
        EXPECT_DOUBLE_EQ(a->pop_freq[1], 0.3);
        EXPECT_DOUBLE_EQ(a->homoz_term, 0.1);
    }
    // new A = (0.6 - 0.1) / 0.5 = 1.0, new G = 0.2 / 0.5 = 0.4;
    // change = |1.0 - 0.3| + |0.4 - 0.7| = 1.0
    EXPECT_NEAR(db.update_all_freq_with_inbreeding(0.5), 1.0, 1e-12);
    EXPECT_NEAR(a->pop_freq[1], 1.0, 1e-12);
    EXPECT_NEAR(a->exp_freq, 1.0, 1e-12);
    EXPECT_NEAR(g->pop_freq[1], 0.4, 1e-12);
    EXPECT_DOUBLE_EQ(a->homoz_term, 0.0);
    db.reset_exp_freq();
    EXPECT_DOUBLE_EQ(a->exp_freq, 0.0);
}

TEST(TAlleleDB, RandomExpectedFrequenciesFollowTheStream) {
    TAlleleDB db;
    for (char c : {'A', 'C', 'G'}) db.InsertAllPos(0, c, 1.0);
    db.InsertAllPos(1, 'T', 1.0);
    // The draws the database must take: one per allele in locus order.
    int seed = -17;
    ran3(&seed);
    double u0 = ran3(&seed), u1 = ran3(&seed), u2 = ran3(&seed);
    seed = -17;
    ran3(&seed);
    db.assign_rand_exp_freq();
    double s = u0 + u1 + u2;
    EXPECT_DOUBLE_EQ(db(0, 0)->exp_freq, u0 / s);
    EXPECT_DOUBLE_EQ(db(0, 1)->exp_freq, u1 / s);
    EXPECT_DOUBLE_EQ(db(0, 2)->exp_freq, u2 / s);
    EXPECT_DOUBLE_EQ(db(1, 0)->exp_freq, 1.0);
}

TEST(TAlleleDB, PrintsTheAlleleTable) {
    TAlleleDB db;
    db.InsertAllPos(0, my_string("A"), 0.5);
    db.InsertAllPos(0, my_string("GG"), 0.25);
    db.InsertAllPos(1, my_string("T"), 1.0);
    std::ostringstream os;
    os << db;
    EXPECT_EQ(os.str(), "  A  50%| T 100%|\n GG  25%|       |\n");
    EXPECT_EQ(db.loci[0]->print_width, 3);

    // A locus without alleles is one column wide; 0.29 * 100 falls just
    // short of 29 in binary and is truncated to 28.
    db.loci.Add(new TLocus(my_string("empty")));
    db.InsertAllPos(3, my_string("C"), 0.29);
    std::ostringstream more;
    more << db;
    EXPECT_EQ(more.str(),
              "  A  50%| T 100%|      | C  28%|\n"
              " GG  25%|       |      |       |\n");
    EXPECT_EQ(db.loci[2]->print_width, 1);

    TAlleleDB empty;
    std::ostringstream none;
    none << empty;
    EXPECT_EQ(none.str(), "");
    empty.loci.Add(new TLocus(my_string("bare")));
    none << empty;
    EXPECT_EQ(none.str(), "");
}

// One-character insertions and lookups go through an index of the first
// allele beginning with each character; it must answer as a scan would.
TEST(TAlleleDB, FirstCharacterLookupsAnswerAsAScanWould) {
    LogCapture log;
    TAlleleDB db;
    db.InsertAllPos(0, my_string("10"), 1.0);
    EXPECT_EQ(db.allele_by_char(0, '1'), at(db, 0, 0));  // "10" begins with 1
    EXPECT_EQ(db.allele_by_char(0, '2'), nullptr);
    EXPECT_EQ(db.allele_by_char(1, '1'), nullptr);
    EXPECT_EQ(db.allele_by_char(-1, '1'), nullptr);

    // A sequence: one site per locus, the next locus made when reached.
    db.insert_chars(0, "1C", 2, 0.5);
    ASSERT_EQ(db.num_loci(), 2);
    EXPECT_EQ(db.loci[0]->num_alleles(), 1);
    EXPECT_DOUBLE_EQ(at(db, 0, 0)->freq, 1.5);
    EXPECT_STREQ(db.loci[1]->name.str, "Locus 1");
    EXPECT_EQ(db.allele_by_char(1, 'C'), at(db, 1, 0));
    db.insert_chars(1, "AG", 2, 1.0);
    EXPECT_EQ(db.allele_by_char(1, 'A'), at(db, 1, 1));
    EXPECT_EQ(db.num_loci(), 3);
    EXPECT_FALSE(log.has_report());
    db.insert_chars(4, "T", 1, 1.0);  // past the next locus: refused
    db.insert_chars(-1, "T", 1, 1.0);
    EXPECT_EQ(db.num_loci(), 3);
    EXPECT_TRUE(log.reported("ERROR", 1));

    // More characters than a first row holds, at loci of many alleles: an
    // allele past position 254 is still found.
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    for (int a = 0; a < 300; ++a)
        db.InsertAllPos(2, my_string(("#" + std::to_string(a)).c_str()), 1.0);
    db.insert_chars(2, letters.c_str(), static_cast<int>(letters.size()), 1.0);
    db.insert_chars(2, letters.c_str(), static_cast<int>(letters.size()), 1.0);
    ASSERT_EQ(db.num_loci(), 2 + static_cast<int>(letters.size()));
    // Locus 2: G, the 300 #-names, then A.
    EXPECT_EQ(db.loci[2]->num_alleles(), 1 + 300 + 1);
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const int k = 2 + static_cast<int>(i);
        TAllele* a = db.allele_by_char(k, letters[i]);
        ASSERT_NE(a, nullptr) << k;
        EXPECT_EQ(a->name.str[0], letters[i]);
        EXPECT_DOUBLE_EQ(a->freq, 2.0);
    }
    EXPECT_EQ(db.loci[2]->get_allele_index(db.allele_by_char(2, 'A')), 301);

    // A copy answers with its own alleles.
    TAlleleDB copy(db);
    EXPECT_EQ(copy.allele_by_char(1, 'A'), at(copy, 1, 1));
    EXPECT_NE(copy.allele_by_char(1, 'A'), db.allele_by_char(1, 'A'));
    db.destroy();
    EXPECT_EQ(db.allele_by_char(1, 'A'), nullptr);
    db.insert_chars(0, "GA", 2, 1.0);  // the alleles at 1 are new ones
    EXPECT_EQ(db.allele_by_char(0, 'G'), at(db, 0, 0));
    EXPECT_EQ(db.allele_by_char(1, 'A'), at(db, 1, 0));
}

// Alleles replaced or reordered in place: an insertion checks the index
// and never adds to an allele that is gone; reindex_loci makes lookups
// follow a new order.
TEST(TAlleleDB, FirstCharacterIndexAfterChangesInPlace) {
    TAlleleDB db;
    db.insert_chars(0, "A", 1, 1.0);
    db.insert_chars(0, "C", 1, 1.0);
    db.insert_chars(0, "G", 1, 1.0);
    TLocus other;
    for (const char* n : {"G", "C"}) other.alleles.Add(new TAllele(my_string(n)));
    *db.loci[0] = other;  // deletes A, C and G
    db.insert_chars(0, "C", 1, 1.0);
    EXPECT_DOUBLE_EQ(at(db, 0, 1)->freq, 1.0);
    EXPECT_EQ(db.InsertAllPos(0, 'G', 1.0), 0);
    EXPECT_DOUBLE_EQ(at(db, 0, 0)->freq, 1.0);
    EXPECT_EQ(db.InsertAllPos(0, 'A', 1.0), 2);  // made again
    db.reindex_loci();
    EXPECT_EQ(db.allele_by_char(0, 'G'), at(db, 0, 0));

    db.loci[0]->alleles.quickSortArray();  // A, C, G
    db.reindex_loci();
    for (int p = 0; p < 3; ++p) EXPECT_EQ(db.allele_by_char(0, "ACG"[p]), at(db, 0, p));
}
