// The per-sample analysis driver shared by the four sample classes: the
// blocks that TaskNumber selects, in their fixed order, with their gates,
// banners, run messages and cancellation points.
#ifndef PELLISTRAD_DATATYPES_DRIVER_H
#define PELLISTRAD_DATATYPES_DRIVER_H

#include <memory>

class settings;
class PopGenetics;
class AlleleTable;

namespace sampledriver {

enum Kind { kDna, kRflp, kMicrosat, kStandard };

// Runs the driver for pop, which must be of the class that kind names.
// Given `table`, the distance block of a microsatellite or standard sample
// puts there the table of alleles that stands for its matrix, and computes
// the matrix only when there is none (null then).
void run(PopGenetics& pop, Kind kind, settings& s,
         std::shared_ptr<const AlleleTable>* table = nullptr);

}  // namespace sampledriver

#endif
