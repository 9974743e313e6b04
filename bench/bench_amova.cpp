// AMOVA of a simulated DNA project (10 samples x 100 sequences x 5000 sites
// unless given otherwise) in two groups of half the samples each, with all
// pairwise FSTs:
//
//   bench_amova [samples [sequences [sites [permutations]]]]
//
// Times the reading of the project, the distance matrix, the AMOVA alone,
// the pairwise comparisons alone and both in one call, first without
// permutations, then with the given number (1000) for the AMOVA and for
// every pair.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/glbobj.h"
#include "core/proj_prep.h"
#include "core/profile.h"
#include "core/random.h"
#include "core/sumstat.h"
#include "gen_project.h"
#include "platform/winrt.h"
#include "project/project.h"
#include "project/struct.h"
#include "samples/sample.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// One call of the analysis with the given tasks; its time in ms.
double run(Project& p, int task, int amovaPerms, int pairPerms, bool amova, bool pairs) {
    ::settings& s = p.settings;
    s.TaskNumber = task;
    s.HaplAMOVA = amova ? 1 : 0;
    s.ComputePairwiseFST = pairs ? 1 : 0;
    s.PrintMissIntermatchs = pairs ? 1 : 0;
    s.NumPermutationsAMOVA = amovaPerms;
    s.NumPermutationsFST = pairPerms;
    initialize_ran3(-1234);
    const auto t0 = std::chrono::steady_clock::now();
    p.AMOVA(p.distanceMatrix, p.haplotypeList, *p.samples, *p.structure, p.alleleDB,
            &p.amovaResults);
    return ms_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
    gen_project::Options o;
    if (argc > 1) o.samples = std::atoi(argv[1]);
    if (argc > 2) o.sequences = std::atoi(argv[2]);
    if (argc > 3) o.sites = std::atoi(argv[3]);
    const int perms = argc > 4 ? std::atoi(argv[4]) : 1000;
    if (o.samples < 2 || perms < 0) return 1;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench_amova_" + std::to_string(_getpid()));
    std::filesystem::create_directories(dir);
    o.path = (dir / "sim.vxp").string();
    gen_project::Summary summary;
    std::string error;
    if (!gen_project::write_project(o, summary, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    {
        // Two groups: the first half of the samples and the rest.
        std::ofstream out(o.path, std::ios::app);
        out << "\n\t[[Structure]]\n\n\t\tStructureName=\"Two groups\"\n\t\tNbGroups=2\n";
        for (int g = 0; g < 2; ++g) {
            out << "\t\tGroup={";
            for (int i = g ? o.samples / 2 : 0; i < (g ? o.samples : o.samples / 2); ++i)
                out << "\n\t\t\t\"Sample " << i + 1 << "\"";
            out << "\n\t\t}\n";
        }
    }
    std::printf("%d samples x %d sequences x %d sites, %d distinct sequences\n", o.samples,
                o.sequences, o.sites, summary.distinct);

    auto t0 = std::chrono::steady_clock::now();
    cleaner clean;
    clean.execute('\0', o.path.c_str());
    const char* cleaned = clean.get_clean_proj();
    if (!cleaned) return 1;
    Project p;
    settings::input_file = cleaned;
    p.build_res_bac_names();
    p.profile.initialize();
    p.profile.aux = &p.settings;
    if (p.newOpen() != 1) {
        std::fprintf(stderr, "project not read\n");
        return 1;
    }
    p.samples->convert_dna_upper();
    if (p.make_run_possible() != 1) {
        std::fprintf(stderr, "project not usable\n");
        return 1;
    }
    const double tRead = ms_since(t0);

    ::settings& s = p.settings;
    std::fstream doc((dir / "res.txt").string(), std::ios::out | std::ios::trunc);
    s.ResultsStream = &doc;
    s.ComputeDistanceMatrixAMOVA = 1;
    s.DistanceMethodAMOVA = 0;  // number of differences
    s.GammaAValueAMOVA = 0;
    SumStat.PAIRWISE_FST = SumStat.PAIRWISE_PI = true;
    t0 = std::chrono::steady_clock::now();
    if (!p.calc_dist_matrix(s.DistanceMethodAMOVA, s.GammaAValueAMOVA)) {
        std::fprintf(stderr, "no distance matrix\n");
        return 1;
    }
    const double tDist = ms_since(t0);

    const double tAmova = run(p, 512, 0, 0, true, false);
    const double tPairs = run(p, 1024, 0, 0, false, true);
    const double tBoth = run(p, 512 | 1024, 0, 0, true, true);
    const double fst = p.amovaResults.FST, fct = p.amovaResults.FCT;
    std::printf("read %.1f ms, distances %.1f ms\n", tRead, tDist);
    std::printf(
        "no permutations: AMOVA %.1f ms, pairwise %.1f ms, both in one call %.1f ms"
        " (FST %.5f, FCT %.5f)\n",
        tAmova, tPairs, tBoth, fst, fct);
    const double pAmova = run(p, 512, perms, 0, true, false);
    const double pPairs = run(p, 1024, 0, perms, false, true);
    std::printf("%d permutations: AMOVA %.1f ms, pairwise (%d pairs) %.1f ms\n", perms, pAmova,
                o.samples * (o.samples - 1) / 2, pPairs);
    doc.close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
