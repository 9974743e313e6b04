// The operands of an AMOVA run built by hand, shared by the tests that run
// the AMOVA and the pairwise comparisons on small designs.
#ifndef PELLISTRAD_TESTS_SUPPORT_AMOVA_INPUTS_H
#define PELLISTRAD_TESTS_SUPPORT_AMOVA_INPUTS_H

#include <memory>
#include <string>
#include <vector>

#include "amova/amova.h"
#include "amova/amova_results.h"
#include "core/settings.h"
#include "model/dmat.h"
#include "model/hapdef.h"
#include "result_document.h"
#include "samples/sample.h"
#include "test_support.h"

namespace test_support {

// A scratch folder named after tag; haplotypes 0 .. haplotypes-1 (each
// definition's index its number) with a distance matrix of that size whose
// distances the test sets; samples, structure and record of results; and
// the result document res.htm in the folder, open for the settings.
struct AmovaInputs {
    AmovaInputs(const std::string& tag, int haplotypes) : dir(tag) {
        dm.initializeMatrixAndArrays(haplotypes);
        for (int i = 0; i < haplotypes; ++i) {
            defs.emplace_back(new HaploDef());
            defs.back()->index = i;
        }
        s.ResultsStream = &doc;
    }
    AmovaInputs(const AmovaInputs&) = delete;
    AmovaInputs& operator=(const AmovaInputs&) = delete;

    ScratchDir dir;
    settings s;
    Samples samples;
    DistMat dm;
    std::vector<std::unique_ptr<HaploDef>> defs;
    AmovaStructure st;
    amova_results rec;
    OpenDocument doc{dir.file("res.htm")};
};

}  // namespace test_support

#endif
