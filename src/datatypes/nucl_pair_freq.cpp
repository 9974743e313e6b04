// Nucleotide composition of two sequences of a DNA sample.
#include <cstring>

#include "datatypes/popdna.h"

int PopulDNA::compute_pairwise_nucl_freq(const char* s1, const char* s2) {
    static const char kOrder[4] = {'C', 'T', 'A', 'G'};
    double counts[4] = {0, 0, 0, 0};
    double total = 0;
    const std::size_t len1 = s1 ? std::strlen(s1) : 0;
    const std::size_t len2 = s2 ? std::strlen(s2) : 0;
    const std::size_t flagged = usable_locus ? static_cast<std::size_t>(site_count()) : len1;
    // The first text sets the walk; past the end of the second it has no
    // character, and sites past the flags are not usable.
    for (std::size_t i = 0; i < len1; ++i) {
        if (usable_locus && (i >= flagged || usable_locus[i] != 1)) continue;
        const char pair[2] = {s1[i], i < len2 ? s2[i] : '\0'};
        for (char c : pair)
            for (int k = 0; k < 4; ++k)
                if (c == kOrder[k]) {
                    counts[k] += 1;
                    total += 1;
                }
    }
    for (double& f : nucl_freq) f = 0;
    if (total == 0) return 1;
    double sum = 0;
    for (int k = 0; k < 4; ++k) sum += (nucl_freq[k] = counts[k] / total);
    for (double& f : nucl_freq) f /= sum;
    return 1;
}
