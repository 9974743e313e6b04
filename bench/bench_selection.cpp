// Scan for loci under selection on a data set of 10 samples x 50 gene copies
// (standard data, 50 loci drawn from the island model), against
// simulated loci (20000 unless given otherwise):
//
//   bench_selection [simulated loci [loci]]
//
// Times the scan under the finite island model (one group, 10 demes) and
// under the hierarchical island model (2 groups of 5 samples, 5 demes per
// group, 2 groups), for haploid data, then for the same gene copies as 25
// diploid individuals per sample (unknown phase) analysed with the
// individual level.
#include <atomic>
#include <chrono>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/random.h"
#include "core/settings.h"
#include "platform/winrt.h"
#include "project/project.h"
#include "samples/sample.h"

// Allocations of the whole program, to tell how many one simulated locus
// costs (two scans of different lengths).
std::atomic<long long> g_allocations{0};

// The replacements pair malloc with free, which GCC cannot see through.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) {
    ++g_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kSamples = 10;
constexpr int kCopies = 50;

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Allele of every gene copy at every locus, from the structured coalescent:
// island model of 10 demes at FST 0.1, or 2 groups of 5 demes at FST 0.15
// and FCT 0.05.
std::vector<std::vector<int>> island_loci(int loci, bool hierarchical) {
    std::vector<std::vector<int>> alleles(static_cast<std::size_t>(kSamples * kCopies));
    std::vector<int> sizes(kSamples, kCopies);
    const int groupCounts[] = {kSamples / 2, kSamples / 2};
    for (int l = 0; l < loci; ++l) {
        Samples gen;
        if (hierarchical)
            gen.tree.build_tree_struct_pop(sizes.data(), groupCounts, 2, 0.0, 0.15, 0.05, 5, 2);
        else
            gen.tree.build_tree_struct_pop(sizes.data(), kSamples, 0.0, 0.1, 10);
        gen.sprinkle_mutations(0.05, 1, kMutInfAlleles, 0.0, 1.0, 1.0, 1.0 / 3, 0);
        for (int t = 0; t < kSamples * kCopies; ++t)
            alleles[static_cast<std::size_t>(t)].push_back(gen.tree.nodes[t].states->data[0]);
    }
    return alleles;
}

// Haploid: one line per gene copy. Genotypic: consecutive copies make an
// individual of two lines.
std::string project_text(const std::vector<std::vector<int>>& alleles, bool twoGroups,
                         bool genotypic) {
    std::ostringstream p;
    p << "[Profile]\nTitle=\"bench\"\nNbSamples=" << kSamples
      << "\nDataType=STANDARD\nGenotypicData=" << (genotypic ? 1 : 0)
      << "\nGameticPhase=0\nLocusSeparator=WHITESPACE\nMissingData='?'\n"
      << "[Data]\n[[Samples]]\n";
    for (int k = 0; k < kSamples; ++k) {
        p << "SampleName=\"S" << k + 1 << "\"\nSampleSize=" << (genotypic ? kCopies / 2 : kCopies)
          << "\nSampleData={\n";
        for (int c = 0; c < kCopies; ++c) {
            if (!genotypic || c % 2 == 0)
                p << "s" << k + 1 << "_" << c + 1 << " 1";
            else
                p << "    ";
            for (int a : alleles[static_cast<std::size_t>(k * kCopies + c)]) p << " " << 100 + a;
            p << "\n";
        }
        p << "}\n";
    }
    p << "[[Structure]]\nStructureName=\"s\"\nNbGroups=" << (twoGroups ? 2 : 1) << "\n";
    for (int g = 0; g < (twoGroups ? 2 : 1); ++g) {
        p << "Group={";
        for (int k = 0; k < kSamples; ++k)
            if (!twoGroups || k / (kSamples / 2) == g) p << " \"S" << k + 1 << "\"";
        p << " }\n";
    }
    return p.str();
}

// One scan; its time in ms, or a negative value when the project is not usable.
double scan(const std::filesystem::path& dir, const std::string& text, bool hierarchical,
            bool genotypic, int sims) {
    const std::string file = (dir / (hierarchical ? "hier.vxp" : "island.vxp")).string();
    std::ofstream(file) << text;
    settings::input_file = file.c_str();
    Project p;
    p.build_res_bac_names();
    p.profile.initialize();
    p.profile.aux = &p.settings;
    if (p.newOpen() != 1) return -1;
    ::settings& s = p.settings;
    s.TaskNumber = 512;
    s.HaplAMOVA = 1;
    s.ComputeDistanceMatrixAMOVA = 1;
    s.NumberOfSimsForFDist2 = sims;
    s.NumberOfDemesForFDist2 = hierarchical ? 5 : 10;
    s.NumberOfGroupsForFDist2 = 2;
    s.TargetHetLowBound = 0.05;
    s.TargetHetHighBound = 0.95;
    // As a run sets them for genotypic data.
    s.GenotypicData = p.profile.GenotypicData;
    s.GameticPhase = p.profile.GameticPhase;
    s.IncludeIndividualLevel = genotypic ? 1 : 0;
    s.DetectSelectedLoci = 1;
    if (p.make_run_possible() != 1) return -1;
    // BENCH_PLAIN=1: every locus through simulated samples and the AMOVA engine.
    p.plainSelectionScan = std::getenv("BENCH_PLAIN") != nullptr;
    std::fstream doc((dir / "doc.txt").string(), std::ios::out | std::ios::trunc);
    s.ResultsStream = &doc;
    initialize_ran3(-4321);
    const auto t0 = std::chrono::steady_clock::now();
    p.detectSelectedLociFromFSTHetComparison(hierarchical);
    return ms_since(t0);
}

int count_lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const int sims = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int loci = argc > 2 ? std::atoi(argv[2]) : 50;
    if (sims < 1 || loci < 10) return 1;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench_selection_" + std::to_string(_getpid()));
    std::filesystem::create_directories(dir);
    initialize_ran3(-1234);
    std::printf("%d samples x %d gene copies, %d loci, %d simulated loci\n", kSamples, kCopies,
                loci, sims);
    for (int config = 0; config < 4; ++config) {
        const bool hierarchical = config % 2 == 1, genotypic = config >= 2;
        std::filesystem::remove(dir / "fdist2_simOut.txt");
        const auto alleles = island_loci(loci, hierarchical);
        const std::string text = project_text(alleles, hierarchical, genotypic);
        if (genotypic) std::printf("genotypic data, individual level:\n");
        // Allocations per simulated locus: the difference of a short and a
        // long scan over the difference of their loci.
        const long long a0 = g_allocations;
        scan(dir, text, hierarchical, genotypic, 100);
        const long long a1 = g_allocations;
        scan(dir, text, hierarchical, genotypic, 1100);
        const long long a2 = g_allocations;
        std::printf("allocations per simulated locus: %.2f\n",
                    static_cast<double>((a2 - a1) - (a1 - a0)) / 1000.0);
        const double ms = scan(dir, text, hierarchical, genotypic, sims);
        if (ms < 0) {
            std::fprintf(stderr, "project not usable\n");
            return 1;
        }
        const int done = count_lines(dir / "fdist2_simOut.txt") - 1;
        std::printf("%s: %.0f ms (%.3f ms per simulated locus, %d loci kept)\n",
                    hierarchical ? "hierarchical island model, 2 groups x 5 demes"
                                 : "finite island model, 10 demes",
                    ms, ms / sims, done);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
