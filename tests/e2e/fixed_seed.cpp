// Linked into the replaying program only: every clock seed is this constant,
// so that two builds draw the same numbers and must write the same files.
#include "core/random.h"

namespace {
int fixed_seed() { return 271828; }
[[maybe_unused]] const bool installed = (clockSeedSource = &fixed_seed, true);
}  // namespace
