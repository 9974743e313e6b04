// A small project on which the scan of loci under selection runs.
#ifndef PELLISTRAD_TESTS_SUPPORT_SCAN_PROJECT_H
#define PELLISTRAD_TESTS_SUPPORT_SCAN_PROJECT_H

#include <sstream>
#include <string>

namespace test_support {

// Standard haploid data, 12 loci in four samples of ten copies, in two
// groups: enough for the scan of loci under selection.
inline std::string scan_project() {
    const int cuts[][4] = {{10, 0, 10, 0}, {8, 2, 6, 4},  {5, 5, 5, 5},
                           {9, 1, 3, 7},   {7, 3, 10, 0}, {10, 10, 10, 10}};
    std::ostringstream p;
    p << "[Profile]\nNbSamples=4\nDataType=STANDARD\nGenotypicData=0\n"
         "LocusSeparator=WHITESPACE\nMissingData='?'\n[Data]\n[[Samples]]\n";
    for (int k = 0; k < 4; ++k) {
        p << "SampleName=\"P" << k + 1 << "\"\nSampleSize=10\nSampleData={\n";
        for (int c = 0; c < 10; ++c) {
            p << "h" << k << "_" << c << " 1";
            for (int l = 0; l < 12; ++l) p << (c < cuts[l % 6][k] ? " a" : " b");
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
