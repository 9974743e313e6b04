/*
 * Runs output_name_matches over a table of patterns, file names and expected verdicts, with "p" as
 * the project name throughout. Each row is checked on its own, and a failure prints its pattern
 * and name.
 */
#include "core/run_outputs.h"

#include <gtest/gtest.h>

namespace {

// "<p>" is the project's name exactly, "*" any text within one part of a
// path (never across a '/').
TEST(OutputNameMatches, ProjectNameAndWildcards) {
    struct Case {
        const char* pattern;
        const char* name;
        // The false rows are near misses: a longer project name ("pp.htm"), text after the
        // pattern's end ("p.htm.bak"), a missing underscore ("p.obs") and a different letter case.
        bool matches;
    } const cases[] = {
        {"<p>.htm", "p.htm", true},
        {"<p>.htm", "pp.htm", false},
        {"<p>.htm", "p.htm.bak", false},
        {"<p>_*.obs", "p_DSFS_gr.obs", true},
        {"<p>_*.obs", "q_DSFS.obs", false},
        {"<p>_*.obs", "p.obs", false},
        {"AllFreqLocus_*.txt", "AllFreqLocus_12_gr.txt", true},
        {"AllFreqLocus_*.txt", "AllFreqLocus_1/x.txt", false},
        {"PhaseDistribution/KWB_*", "PhaseDistribution/KWB_Best_Phases.vxp", true},
        {"PhaseDistribution/KWB_*", "PhaseDistribution/sub/KWB_x", false},
        {"bootSFS/<p>_*/<p>_*.obs", "bootSFS/p_3/p_MSFS.obs", true},
        {"bootSFS/<p>_*/<p>_*.obs", "bootSFS/p_3/x/p_MSFS.obs", false},
        {"Morvelon_log.txt", "Morvelon_log.txt", true},
        {"Morvelon_log.txt", "morvelon_log.txt", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(output_name_matches(c.pattern, "p", c.name), c.matches)
            << c.pattern << " " << c.name;
}

}  // namespace
