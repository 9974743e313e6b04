// Standard diversity indices of one sample.
#include "core/settings.h"
#include "datatypes/blocks.h"
#include "population/popgen.h"

namespace sampledriver {

void standard_indices_block(Block& b) {
    const bool recessive = b.s.RecessiveAllelesEM != 0;
    if (b.kind == kStandard) b.start_clock();
    b.banner("== Standard diversity indices : (", 31);
    if (!recessive) {
        b.pop.check_data();
        b.pop.evaluate_polymorphism(b.s);
        b.data_checked = true;
    }
    if (b.kind == kStandard)
        b.done_timed();
    else
        Block::log("\tdone !\n");
}

}  // namespace sampledriver
