// Checks shared by the four sample classes.
#ifndef PELLISTRAD_DATATYPES_SAMPLECHECK_H
#define PELLISTRAD_DATATYPES_SAMPLECHECK_H

#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <memory>
#include <vector>

#include "core/locus_sums.h"
#include "population/popbase.h"

class PopGenetics;

namespace samplecheck {

// The counts of the entries against sampleSize and the declared number of
// haplotypes (0: not declared). sampleSize becomes the summed counts
// (warning 110 when a declared size differs). A differing num_hapl is taken
// over silently for genotypic data of known phase, else reported as 111
// (kind_111 under where_111). Returns 0 after a report, else 1.
int check_counts(Population& p, int& num_hapl, const char* where, const char* where_111,
                 int kind_111);

// Character of a definition at site i; past its end the missing-data
// character, so a shorter definition is missing there.
inline char site_char(const PHaploDef* e, int i, char missing) {
    if (!e || !e->hapl || !e->hapl->definition.str || i >= e->hapl->definition.length)
        return missing;
    return e->hapl->definition.str[i];
}

// Whether the sample's entries are haplotypes (haplotypic data, known phase
// or gametes built from genotypes) rather than unphased genotypes.
inline bool haplotypic(const Population& p) {
    return p.profile.GenotypicData == 0 || p.profile.GameticPhase != 0 ||
           p.gametesFromGenotypes != 0;
}

// Replaces the run's substitution flags by L cleared flags when it holds
// fewer; otherwise leaves them.
void ensure_global_flags(int L);

// The frame of a distance matrix over allelic loci. begin: with haplotype
// entries, a fresh zeroed dist_mat, max_pairwise_diff 0, the opening log
// line, the usable loci of the first definition in `used`, the clock in
// `start`, and the number of loci of that definition returned; with none,
// error 108 under `where` and -1. finish: the closing log line and, with a
// stream, the matrix written into it.
int begin_allelic_matrix(PopGenetics& p, const char* where, std::vector<int>& used,
                         std::clock_t& start);
void finish_allelic_matrix(PopGenetics& p, std::fstream* out, std::clock_t start);

// The usable loci of the first definition, as begin_allelic_matrix finds
// them; -1 without haplotype entries (nothing reported).
int allelic_loci(const PopGenetics& p, std::vector<int>& used);
// The table of alleles that stands for p's matrix, from one key per
// haplotype entry and used locus (known flags as AlleleTable takes them):
// null when the sums over all the entries' copies could pass 2^53;
// otherwise dist_mat is freed (max_pairwise_diff 0) and the matrix's
// opening and closing log lines are written.
std::shared_ptr<const AlleleTable> allelic_table(PopGenetics& p, AlleleTable::Kind kind, int loci,
                                                 const std::vector<std::int64_t>& keys,
                                                 const std::vector<char>& known);

}  // namespace samplecheck

#endif
