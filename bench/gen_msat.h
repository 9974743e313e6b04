// Seeded generator of diploid microsatellite projects of unknown phase:
// one entry of count 1 per individual (its two gene copies on two lines),
// populations with shifted allele frequencies, a share of missing
// genotypes, written as a project file with a structure section, its
// settings file (the usual analyses of such data: standard indices,
// molecular diversity, AMOVA with the individual level and pairwise FST,
// both tested by permutation) and "ssdefs.txt".
//
// Every draw comes from the generator's own 64-bit stream and every step
// is integer arithmetic, so a seed gives the same files on 32- and 64-bit
// builds.
#ifndef PELLISTRAD_BENCH_GEN_MSAT_H
#define PELLISTRAD_BENCH_GEN_MSAT_H

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/cstring.h"
#include "core/settings.h"
#include "gen_project.h"

namespace gen_msat {

struct Options {
    std::uint64_t seed = 1;
    int individuals = 1000;  // over all populations
    int populations = 4;
    int groups = 1;  // populations dealt round the groups
    int loci = 20;
    int missingPerMille = 10;  // genotypes missing at a locus, per thousand
    int amovaPermutations = 1000;
    int pairPermutations = 100;
    int distanceMethod = 0;  // 0 number of different alleles, 1 squared size differences
    // Standard indices, molecular diversity, AMOVA, pairwise FST.
    int tasks = 1 + 2 + 512 + 1024;
    std::string path = "sim.vxp";
};

constexpr int kMaxIndividuals = 1000000;
constexpr int kMaxPopulations = 100;
constexpr int kMaxLoci = 1000;

inline std::string check(const Options& o) {
    if (o.populations < 1 || o.populations > kMaxPopulations)
        return "populations must lie in 1..100";
    if (o.individuals < o.populations || o.individuals > kMaxIndividuals)
        return "individuals must lie in populations..1000000";
    if (o.groups < 1 || o.groups > o.populations) return "groups must lie in 1..populations";
    if (o.loci < 1 || o.loci > kMaxLoci) return "loci must lie in 1..1000";
    if (o.missingPerMille < 0 || o.missingPerMille > 1000) return "missing must lie in 0..1000";
    if (o.amovaPermutations < 0 || o.pairPermutations < 0) return "negative permutations";
    if (o.tasks < 0 || o.tasks > 131071) return "tasks must lie in 0..131071";
    if (o.path.empty()) return "no output path";
    return "";
}

// Allele sizes of one locus: K alleles 2 repeats apart; each population
// draws from weights that peak at its own allele, so that the populations
// differ.
struct Locus {
    int base = 0;
    int alleles = 0;
    std::vector<std::vector<std::uint64_t>> weights;  // per population, cumulative
};

inline Locus make_locus(gen_project::Rng& rng, int populations) {
    Locus l;
    l.base = 100 + 2 * static_cast<int>(rng.below(50));
    l.alleles = 4 + static_cast<int>(rng.below(12));
    for (int p = 0; p < populations; ++p) {
        const int peak = static_cast<int>(rng.below(static_cast<std::uint64_t>(l.alleles)));
        std::vector<std::uint64_t> cum;
        std::uint64_t total = 0;
        for (int a = 0; a < l.alleles; ++a) {
            const int d = a > peak ? a - peak : peak - a;
            total += 1 + rng.below(8) + static_cast<std::uint64_t>(40 / (1 + d * d));
            cum.push_back(total);
        }
        l.weights.push_back(cum);
    }
    return l;
}

inline int draw_size(gen_project::Rng& rng, const Locus& l, int pop) {
    const std::vector<std::uint64_t>& cum = l.weights[static_cast<std::size_t>(pop)];
    const std::uint64_t u = rng.below(cum.back());
    int a = 0;
    while (cum[static_cast<std::size_t>(a)] <= u) ++a;
    return l.base + 2 * a;
}

// Writes the project, "vxl_run.vxs" and "ssdefs.txt" (beside the project).
inline bool write_project(const Options& o, std::string& error) {
    error = check(o);
    if (!error.empty()) return false;
    gen_project::Rng rng(o.seed);
    std::vector<Locus> loci;
    for (int l = 0; l < o.loci; ++l) loci.push_back(make_locus(rng, o.populations));

    std::ofstream out(o.path);
    if (!out) {
        error = "cannot write " + o.path;
        return false;
    }
    out << "# Simulated diploid microsatellite genotypes of unknown phase.\n"
        << "# seed " << o.seed << ", " << o.individuals << " individuals in " << o.populations
        << " populations, " << o.loci << " loci, " << o.missingPerMille
        << " per mille missing genotypes\n\n"
        << "[Profile]\n\n"
        << "\tTitle=\"Simulated microsatellites, seed " << o.seed << "\"\n"
        << "\tNbSamples=" << o.populations << "\n"
        << "\tGenotypicData=1\n\tGameticPhase=0\n\tRecessiveData=0\n"
        << "\tDataType=MICROSAT\n\tLocusSeparator=WHITESPACE\n\tMissingData='?'\n\n"
        << "[Data]\n\n\t[[Samples]]\n";
    std::string first, second;
    for (int p = 0; p < o.populations; ++p) {
        // Sizes as equal as the total allows, the first ones one larger.
        const int n = o.individuals / o.populations + (p < o.individuals % o.populations ? 1 : 0);
        out << "\n\t\tSampleName=\"Pop " << p + 1 << "\"\n"
            << "\t\tSampleSize=" << n << "\n\t\tSampleData={\n";
        for (int i = 0; i < n; ++i) {
            first.clear();
            second.clear();
            for (const Locus& l : loci) {
                if (rng.below(1000) < static_cast<std::uint64_t>(o.missingPerMille)) {
                    first += " ?";
                    second += " ?";
                    continue;
                }
                first += " " + std::to_string(draw_size(rng, l, p));
                second += " " + std::to_string(draw_size(rng, l, p));
            }
            out << "\t\t\tP" << p + 1 << "_" << i + 1 << "\t1\t" << first << "\n\t\t\t\t\t"
                << second << "\n";
        }
        out << "\t\t}\n";
    }
    out << "\n[[Structure]]\n\n\tStructureName=\"Simulated structure\"\n\tNbGroups=" << o.groups
        << "\n";
    for (int g = 0; g < o.groups; ++g) {
        out << "\tGroup={";
        for (int p = g; p < o.populations; p += o.groups) out << " \"Pop " << p + 1 << "\"";
        out << " }\n";
    }
    out.close();
    if (!out) {
        error = "cannot write " + o.path;
        return false;
    }

    const std::string folder = gen_project::folder_of(o.path);
    {
        ::settings run;
        run.TaskNumber = o.tasks;
        run.XMLOutput = 0;
        run.ComputeStandardDiversityIndices = 1;
        run.GameticPhase = 0;
        run.HaplAMOVA = 1;
        run.IncludeIndividualLevel = 1;
        run.ComputeDistanceMatrixAMOVA = 1;
        run.DistanceMethodAMOVA = o.distanceMethod;
        run.NumPermutationsAMOVA = o.amovaPermutations;
        run.TestSignificanceAMOVA = o.amovaPermutations > 0 ? 1 : 0;
        run.ComputePairwiseFST = 1;
        run.NumPermutationsFST = o.pairPermutations;
        run.TestSignificancePairewiseFST = o.pairPermutations > 0 ? 1 : 0;
        run.PrintFstVals = 1;
        run.PrintMissIntermatchs = 1;
        my_string name((folder + "vxl_run.vxs").c_str());
        run.print_settings(name);
    }
    return gen_project::write_text(
        folder + "ssdefs.txt",
        "POP_LEVEL\nALL_K MEAN_K\nALL_H MEAN_H\nGLOBAL_FSTAT\nPAIRWISE_FST\nPAIRWISE_PI\n", error);
}

}  // namespace gen_msat

#endif
