// Writes a simulated diploid microsatellite project with its settings file
// and "ssdefs.txt":
//
//   bench_gen_msat [seed [individuals [populations [loci [path]]]]]
//                  [--groups=G] [--missing=PER_MILLE] [--perms=AMOVA,PAIRS] [--squared]
//                  [--tasks=TASKNUMBER]
//
// Defaults: seed 1, 1000 individuals in 4 populations of one group, 20
// loci, "sim.vxp", 10 per mille missing genotypes, 1000 AMOVA and 100
// pairwise permutations, the number of different alleles as distance
// (--squared: the sum of squared size differences), TaskNumber 1539
// (standard indices, molecular diversity, AMOVA, pairwise FST; --tasks=1537
// leaves out molecular diversity).
#include <cstdio>
#include <cstring>
#include <string>

#include "gen_msat.h"

namespace {

using gen_project::parse_count;

int usage(const char* why) {
    std::fprintf(stderr, "bench_gen_msat: %s\n", why);
    std::fprintf(stderr,
                 "usage: bench_gen_msat [seed [individuals [populations [loci [path]]]]] "
                 "[--groups=G] [--missing=PER_MILLE] [--perms=AMOVA,PAIRS] [--squared] "
                 "[--tasks=TASKNUMBER]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    gen_msat::Options o;
    int position = 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        long long v = 0;
        if (std::strcmp(a, "--squared") == 0) {
            o.distanceMethod = 1;
        } else if (std::strncmp(a, "--groups=", 9) == 0) {
            if (!parse_count(a + 9, v) || v > 1000000000) return usage("bad groups");
            o.groups = static_cast<int>(v);
        } else if (std::strncmp(a, "--tasks=", 8) == 0) {
            if (!parse_count(a + 8, v) || v > 131071) return usage("bad tasks");
            o.tasks = static_cast<int>(v);
        } else if (std::strncmp(a, "--missing=", 10) == 0) {
            if (!parse_count(a + 10, v) || v > 1000) return usage("bad missing");
            o.missingPerMille = static_cast<int>(v);
        } else if (std::strncmp(a, "--perms=", 8) == 0) {
            const std::string text(a + 8);
            const std::string::size_type comma = text.find(',');
            long long w = 0;
            if (comma == std::string::npos || !parse_count(text.substr(0, comma).c_str(), v) ||
                !parse_count(text.substr(comma + 1).c_str(), w) || v > 1000000000 || w > 1000000000)
                return usage("bad permutations");
            o.amovaPermutations = static_cast<int>(v);
            o.pairPermutations = static_cast<int>(w);
        } else if (position == 4) {
            o.path = a;
            ++position;
        } else if (position < 4) {
            if (!parse_count(a, v)) return usage("bad number");
            if (position > 0 && v > 1000000000) return usage("number too large");
            if (position == 0) o.seed = static_cast<unsigned long long>(v);
            if (position == 1) o.individuals = static_cast<int>(v);
            if (position == 2) o.populations = static_cast<int>(v);
            if (position == 3) o.loci = static_cast<int>(v);
            ++position;
        } else {
            return usage("too many arguments");
        }
    }
    std::string error;
    if (!gen_msat::write_project(o, error)) return usage(error.c_str());
    std::printf("%s: %d individuals in %d populations (%d groups) x %d loci\n", o.path.c_str(),
                o.individuals, o.populations, o.groups, o.loci);
    return 0;
}
