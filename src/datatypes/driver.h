// The per-sample analysis driver shared by the four sample classes: the
// blocks that TaskNumber selects, in their fixed order, with their gates,
// banners, run messages and cancellation points.
#ifndef PELLISTRAD_DATATYPES_DRIVER_H
#define PELLISTRAD_DATATYPES_DRIVER_H

class settings;
class PopGenetics;

namespace sampledriver {

enum Kind { kDna, kRflp, kMicrosat, kStandard };

// Runs the driver for pop, which must be of the class that kind names.
void run(PopGenetics& pop, Kind kind, settings& s);

}  // namespace sampledriver

#endif
