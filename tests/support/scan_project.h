// A small project on which the scan of loci under selection runs.
#ifndef PELLISTRAD_TESTS_SUPPORT_SCAN_PROJECT_H
#define PELLISTRAD_TESTS_SUPPORT_SCAN_PROJECT_H

#include <sstream>
#include <string>

namespace test_support {

// Haploid data, 12 loci in four samples of ten copies, in two groups:
// enough for the scan of loci under selection. Each locus holds the two
// alleles a and b (of the data type's alphabet: "A"/"G" for DNA, "0"/"1" for
// RFLP, "100"/"102" for MICROSAT), a in the first copies of each sample:
//   loci 1, 7:  P1 10a  P2 0a   P3 10a  P4 0a
//   loci 2, 8:  P1 8a   P2 2a   P3 6a   P4 4a   (and so on, by `cuts`)
inline std::string scan_project(const std::string& type = "STANDARD") {
    const int cuts[][4] = {{10, 0, 10, 0}, {8, 2, 6, 4},  {5, 5, 5, 5},
                           {9, 1, 3, 7},   {7, 3, 10, 0}, {10, 10, 10, 10}};
    const bool sequence = type == "DNA" || type == "RFLP";
    const std::string a = type == "DNA"        ? "A"
                          : type == "RFLP"     ? "0"
                          : type == "MICROSAT" ? "100"
                                               : "a";
    const std::string b = type == "DNA"        ? "G"
                          : type == "RFLP"     ? "1"
                          : type == "MICROSAT" ? "102"
                                               : "b";
    std::ostringstream p;
    p << "[Profile]\nNbSamples=4\nDataType=" << type << "\nGenotypicData=0\n"
      << "LocusSeparator=" << (sequence ? "NONE" : "WHITESPACE") << "\nMissingData='?'\n"
      << "[Data]\n[[Samples]]\n";
    for (int k = 0; k < 4; ++k) {
        p << "SampleName=\"P" << k + 1 << "\"\nSampleSize=10\nSampleData={\n";
        for (int c = 0; c < 10; ++c) {
            p << "h" << k << "_" << c << " 1" << (sequence ? " " : "");
            for (int l = 0; l < 12; ++l) p << (sequence ? "" : " ") << (c < cuts[l % 6][k] ? a : b);
            p << "\n";
        }
        p << "}\n";
    }
    p << "[[Structure]]\nStructureName=\"s\"\nNbGroups=2\nGroup={ \"P1\" \"P3\" }\n"
         "Group={ \"P2\" \"P4\" }\n";
    return p.str();
}

}  // namespace test_support

#endif
