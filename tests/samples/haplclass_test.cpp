// Classes of haplotype definitions at distance 0.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../support/test_support.h"
#include "core/xml.h"
#include "samples/sample.h"

namespace {

using namespace test_support;

// Definitions A, B, C with d(A,B) = 0, d(B,C) = 0, d(A,C) = 0.5:
//
//      A --0-- B --0-- C        classes {A, B} and {C}: C does not
//       \_______0.5___/         reach A's class through B.
//
// Sample "pop1" (6 copies): A 2, B 3, C 1.  Sample "p2" (4 copies): C 4.
struct Fixture {
    Haplo_DB list;
    DistMat m;
    Samples set;
    explicit Fixture(bool conventional = false) {
        const char* ids[] = {"A", "B", "C"};
        const int defCounts[] = {2, 3, 5};
        for (int i = 0; i < 3; ++i) {
            HaploDef* h = new HaploDef();
            h->id = ids[i];
            h->definition = (std::string("d") + ids[i]).c_str();
            h->index = i;
            h->count = defCounts[i];
            list.haplotypes.Add(h);
        }
        if (conventional) {
            m.create(2);
            m.conventional = 1;
            m.diag_value = 0;
            m.off_diag_value = 1;
        } else {
            m.initializeMatrixAndArrays(3);
            m(1, 0) = 0;
            m(2, 1) = 0;
            m(2, 0) = 0.5;
        }
        add("pop1", 6, {{0, 2}, {1, 3}, {2, 1}});
        add("p2", 4, {{2, 4}});
    }
    void add(const char* name, double size, const std::vector<std::pair<int, int>>& entries) {
        Population* p = new Population();
        p->name = name;
        p->sampleSize = size;
        for (const auto& e : entries)
            p->haplotypeEntries.Add(new PHaploDef(list.haplotypes[e.first], e.second));
        set.populations.Add(p);
    }
    std::string print(bool xml = false) {
        const bool keptXml = xmlOutput;
        xmlOutput = xml;
        ScratchDir dir("haplcl");
        const std::string path = dir.file("r.htm");
        std::fstream out(path, std::ios::out | std::ios::trunc);
        set.print_out_haplo_cl(&out, m, &list);
        out.close();
        xmlOutput = keptXml;
        return read_file(path);
    }
};

TEST(HaplotypeClasses, ClassesAndFrequencies) {
    Fixture f;
    const std::string text = f.print();
    EXPECT_EQ(f.set.numHaplClasses, 2);
    const std::string pad26(26, ' ');
    // List: members of a class one per line, the definition after the last.
    EXPECT_NE(text.find("   A\n   B" + pad26 + "dB\n   C" + pad26 + "dC\n"), std::string::npos);
    // U = 1, T = 4, W = (4 + 5) * 2 + 1 + 10 = 29.
    const std::string W(29, '-'), blanks(29, ' ');
    const std::string header = " Haplotype:     pop1       p2\n           " +
                               std::string("      (6)      (4)\n") + W + "\n";
    EXPECT_NE(text.find(W + "\n" + header + "A          \nB               5        0   \n" +
                        blanks + "\nC               1        4   \n" + blanks + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("Relative frequencies:\n\n" + header +
                        "A          \nB           0.833        0   \n" + blanks +
                        "\nC           0.167        1   \n"),
              std::string::npos);
}

TEST(HaplotypeClasses, ConventionalMatrixGivesOneClassPerDefinition) {
    Fixture f(true);
    f.print();
    EXPECT_EQ(f.set.numHaplClasses, 3);
}

TEST(HaplotypeClasses, MatrixOfAnotherSizeIsRefused) {
    LogCapture log;
    Fixture f;
    f.m.initializeMatrixAndArrays(2);
    f.set.numHaplClasses = 7;
    EXPECT_EQ(f.print(), "");
    EXPECT_EQ(f.set.numHaplClasses, 7);
    EXPECT_NE(log.text().find("Samples::print_out_haplo_cl()"), std::string::npos);
}

// Labels A, B -> 0 and C -> 2: A and B merge; B and C are at distance 0
// but carry different labels and stay apart.
TEST(HaplotypeClasses, MergingEntriesOfOneClass) {
    Fixture f;
    int classOf[] = {0, 0, 2};
    EXPECT_EQ(f.set.IdentifyIdenticalHaplotypes(nullptr, f.m, &f.list, classOf), 2);
    const Population& p = *f.set.populations[0];
    ASSERT_EQ(p.haplotypeEntries.count, 2);
    EXPECT_EQ(p.haplotypeEntries.data[0]->hapl, f.list.haplotypes[0]);
    EXPECT_EQ(p.haplotypeEntries.data[0]->count, 5);
    EXPECT_EQ(p.haplotypeEntries.data[1]->hapl, f.list.haplotypes[2]);
    EXPECT_EQ(p.haplotypeEntries.data[1]->count, 1);
    EXPECT_EQ(p.entryCountBeforeMerge, 3);
    EXPECT_EQ(p.dataLineCount, 2);
    EXPECT_EQ(f.list.haplotypes[0]->count, 5);
    EXPECT_EQ(f.list.haplotypes[1]->count, 0);
    EXPECT_EQ(f.list.haplotypes[2]->count, 5);
    EXPECT_EQ(f.set.populations[1]->dataLineCount, 1);
}

// Two entries of one definition fold together without emptying the
// definition's count.
TEST(HaplotypeClasses, TwoEntriesOfOneDefinition) {
    Fixture f;
    f.add("dup", 5, {{1, 2}, {1, 3}});
    int classOf[] = {0, 1, 2};
    f.set.IdentifyIdenticalHaplotypes(nullptr, f.m, &f.list, classOf);
    const Population& p = *f.set.populations[2];
    ASSERT_EQ(p.haplotypeEntries.count, 1);
    EXPECT_EQ(p.haplotypeEntries.data[0]->count, 5);
    EXPECT_EQ(f.list.haplotypes[1]->count, 3);
}

}  // namespace
