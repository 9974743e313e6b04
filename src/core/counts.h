// Counts that a run derives from the counts of its settings (permutations,
// replicates): computed in 64 bits, so that a product near the int range
// is refused before a loop runs on it, never run with a wrapped count.
#ifndef PELLISTRAD_CORE_COUNTS_H
#define PELLISTRAD_CORE_COUNTS_H

#include <string>

// Most bytes a run keeps in lists whose length is a count of the settings
// (permuted values, bootstrap replicates) rather than a size of the data;
// the same in the 32-bit and the 64-bit program.
constexpr double kMaxSettingBytes = 1073741824.0;

// Most gene copies a sample may hold: the analyses lay its copies out one
// by one (the AMOVA's and the pairwise comparisons' vectors, a genealogy's
// 2n - 1 nodes as an int), so a larger count is refused as it is read,
// never taken into hours of work or a failed allocation.
constexpr double kMaxGeneCopies = 536870911.0;

// The permutations a test runs for `requested` (1 or more): k batches of
// requested / k + 1 permutations, k = trunc(sqrt(requested)); 0 for fewer
// than 1.
long long batched_count(long long requested);

// Logs "\t" + detail on its own line, then an ERROR from context with the
// message index; a run that still succeeds tells detail on the console.
void refuse_setting(const char* context, const std::string& detail, int index);

#endif
