// The Hardy-Weinberg block and the counted haplotype-frequency block of the
// per-sample driver.
#include <fstream>

#include "core/cstring.h"
#include "core/references.h"
#include "core/settings.h"
#include "datatypes/blocks.h"
#include "population/popgen.h"

namespace sampledriver {

namespace {

void cite(Block& b, const char* const* keys, int n) {
    if (!b.out) return;
    for (int i = 0; i < n; ++i)
        References(*b.out, my_string(keys[i]), i == 0 ? 0 : i == n - 1 ? 2 : 1);
}

}  // namespace

void hardy_weinberg_block(Block& b) {
    static const char* const kKeys[] = {"Guo_Thompson", "Levene"};
    cite(b, kKeys, 2);
    const long long chain = b.s.MarkovChainStepsHW;
    // Without a document the tables go to a stream attached to no file.
    std::fstream unattached;
    b.pop.make_all_hw(b.out ? *b.out : unattached, b.pop.individuals, chain, b.s);
}

void haplotype_frequencies_block(Block& b) {
    if (b.s.PrintResults) {
        // The last one is the Gibbs-sampling phase method.
        static const char* const kKeys[] = {"Excoffier_Slatkin", "Dempster_Laird_Rubin", "Clark",
                                            "Slatkin_Excoffier", "Stephens_Smith_Donnelly"};
        cite(b, kKeys, 5);
    }
    b.pop.calc_hapl_dat_hapl_freq(b.s);
}

}  // namespace sampledriver
