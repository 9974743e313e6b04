// Molecular diversity of one sample.
#include "core/profile.h"
#include "core/settings.h"
#include "datatypes/blocks.h"
#include "population/popgen.h"

namespace sampledriver {

void molecular_diversity_block(Block& b) {
    if (b.s.RecessiveAllelesEM) {
        b.write("Molecular diversity indices cannot be computed \nfor recessive data\n\n");
        return;
    }
    if (b.kind == kDna) {
        Block::log("\tComputing molecular diversity indices ...\n");
        settings::message = "Computing molecular diversity indices ...";
        settings::print_message();
        b.start_clock();
        b.banner("== Molecular diversity indices : (", 32);
    } else {
        b.banner("== Molecular diversity indices : (", 32);
        const bool frequency = ProfileSettings::DataType == FREQUENCY;
        if (b.kind != kStandard || !frequency) Block::log("\tComputing molecular diversity...\n");
        b.start_clock();
    }
    if (!b.data_checked) {
        b.pop.check_data();
        b.pop.evaluate_polymorphism(b.s);
        b.data_checked = true;
    }
    b.done_timed();
}

}  // namespace sampledriver
