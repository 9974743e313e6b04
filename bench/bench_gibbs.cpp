// Gibbs phase estimation of one sample of unphased genotypes (200
// individuals x 20 loci unless given otherwise), made by pairing haplotypes
// drawn from a pool of 30 random ones:
//
//   bench_gibbs [individuals [loci [iterations]]]
//
// Times 10^4 burn-in updates (or the number given) followed by 100 recorded
// samples 10 updates apart, with the report, counting the sub-haplotypes
// gamete by gamete and then over the packed gametes.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/random.h"
#include "core/settings.h"
#include "core/xml.h"
#include "phase/gp_gibbs.h"
#include "phase/phase_estimation.h"
#include "platform/winrt.h"
#include "population/popgen.h"
#include "project/project.h"
#include "samples/sample.h"

#include "xorshift.h"

namespace {}  // namespace

int main(int argc, char** argv) {
    const int individuals = argc > 1 ? std::atoi(argv[1]) : 200;
    const int loci = argc > 2 ? std::atoi(argv[2]) : 20;
    const int iterations = argc > 3 ? std::atoi(argv[3]) : 10000;
    if (individuals < 2 || loci < 2 || iterations < 0) return 1;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench_gibbs_" + std::to_string(_getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "g.vxp").string();

    std::uint64_t x = 88172645463325252ULL;
    std::vector<std::string> pool(30);
    for (std::string& h : pool)
        for (int j = 0; j < loci; ++j) h += std::to_string(10 + next(x) % 3) + " ";
    {
        std::ofstream out(file);
        out << "[Profile]\nTitle=\"b\"\nNbSamples=1\nDataType=STANDARD\nGenotypicData=1\n"
               "GameticPhase=0\nLocusSeparator=WHITESPACE\nMissingData='?'\n[Data]\n[[Samples]]\n"
               "SampleName=\"s\"\nSampleSize="
            << individuals << "\nSampleData={\n";
        for (int i = 0; i < individuals; ++i)
            out << "i" << i << " 1 " << pool[next(x) % 30] << "\n   " << pool[next(x) % 30] << "\n";
        out << "}\n";
    }

    settings::input_file = file.c_str();
    Project p;
    p.build_res_bac_names();
    p.profile.initialize();
    p.profile.aux = &p.settings;
    if (p.newOpen() != 1) return 1;
    p.settings.TaskNumber = 8;
    if (p.make_run_possible() != 1) return 1;
    xmlOutput = false;
    settings& s = p.settings;
    s.GibbsBurnIn = iterations;
    s.GibbsSamplingInterval = 10;
    s.GibbsNumSamples = 100;
    s.GibbsOutputGamPhase = 0;
    auto* pop = dynamic_cast<PopGenetics*>(p.samples->populations[0]);
    if (!pop) return 1;

    // The plain count (gamete by gamete), then the packed one: same seed,
    // so the two report digests must agree.
    bool allDone = true;
    for (int packed = 0; packed < 2; ++packed) {
        TGenotSample::packedCounts = packed != 0;
        std::fstream report((dir / "report.htm").string(), std::ios::out | std::ios::trunc);
        s.ResultsStream = &report;
        initialize_ran3(-4321);
        const auto t0 = std::chrono::steady_clock::now();
        const int done = comp_gam_phase_Gibbs(*pop, s);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        s.ResultsStream = nullptr;
        report.close();
        allDone = allDone && done;
        // A digest of the report, to compare the counts and the 32- and 64-bit builds.
        std::uint64_t digest = 14695981039346656037ULL;
        {
            std::ifstream in((dir / "report.htm").string(), std::ios::binary);
            for (char c; in.get(c);)
                digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        }
        std::printf(
            "Gibbs (%s counts): %d individuals x %d loci, %d burn-in + 100 x 10 updates: "
            "%.1f ms (%s), report digest %016llx\n",
            packed ? "packed" : "plain", individuals, loci, iterations, ms,
            done ? "done" : "cancelled", static_cast<unsigned long long>(digest));
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return allDone ? 0 : 1;
}
