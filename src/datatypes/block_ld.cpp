// The linkage-disequilibrium block of the per-sample driver: the citations
// of the methods, then the gametic exact test and coefficients for samples
// whose gametes are known, the likelihood-ratio test for the others.
#include <fstream>
#include <ostream>

#include "core/references.h"
#include "core/settings.h"
#include "datatypes/blocks.h"
#include "phase/ld_lr.h"
#include "population/popgen.h"
#include "population/popld.h"

namespace sampledriver {

void linkage_block(Block& b, bool phased) {
    if (b.out) {
        References(*b.out, my_string("Slatkin_Excoffier"), 0);
        References(*b.out, my_string("Lewontin"), 1);
        References(*b.out, my_string("Hill_Robertson"), 2);
    }
    if (!phased) {
        // Genotypes of unknown phase get the likelihood-ratio test built on
        // the EM; the gametic coefficients of the summary statistics need
        // known gametes, so the sample has no value for them.
        ld_summary_not_computed();
        std::fstream unattached;
        std::fstream& out = b.out ? *b.out : unattached;
        const long permutations = b.s.MarkovChainStepsLD;
        calc_all_link_dis(b.pop, out, b.pop.individuals, b.s, b.s.InitialConditionsEM, permutations,
                          b.s.MaximumNumOfIterationsEM, b.s.EpsilonValue);
        return;
    }
    const long chainLength = b.s.MarkovChainStepsLD;
    if (b.out) {
        b.pop.calc_all_gam_des(*b.out, chainLength, b.s);
    } else {
        std::ostream discard(nullptr);
        b.pop.calc_all_gam_des(discard, chainLength, b.s);
    }
}

}  // namespace sampledriver
