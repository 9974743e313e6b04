// The haplotype-frequency block of samples of unknown gametic phase: the
// Gibbs phase sampler and the EM estimation of haplotype frequencies.
#include "core/cstring.h"

#include <fstream>
#include "core/references.h"
#include "core/settings.h"
#include "datatypes/blocks.h"
#include "phase/phase_estimation.h"
#include "population/popgen.h"

namespace sampledriver {

void phase_estimation_block(Block& b) {
    if (b.s.PrintResults && b.out) {
        // The same list as the counted frequencies; the last one is the
        // Gibbs-sampling phase method.
        static const char* const kKeys[] = {"Excoffier_Slatkin", "Dempster_Laird_Rubin", "Clark",
                                            "Slatkin_Excoffier", "Stephens_Smith_Donnelly"};
        for (int i = 0; i < 5; ++i)
            References(*b.out, my_string(kKeys[i]), i == 0 ? 0 : i == 4 ? 2 : 1);
    }
    if (!b.s.InferGameticPhase) return;
    if (b.s.GibbsInferGamPhase) {
        comp_gam_phase_Gibbs(b.pop, b.s);
        if (b.s.CancelRun) return;
    }
    if (b.s.ComputeAllHaplotypesEM || b.s.ComputeAllAllelesEM) comp_gam_phase_EM(b.pop, b.s);
}

}  // namespace sampledriver
