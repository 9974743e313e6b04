// Site frequency spectra of a random biallelic data set (4 samples x 50
// gene copies x 100000 sites unless given otherwise):
//
//   bench_sfs [samples [copies [sites [bootstraps]]]]
//
// Times the per-sample, pairwise and multi-sample spectra separately, each
// written to files in a scratch folder, then all three with the given
// number (10) of bootstrap replicates of the sites.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/random.h"
#include "core/settings.h"
#include "platform/winrt.h"
#include "model/alldb.h"
#include "population/popgen.h"
#include "samples/sample.h"

namespace {

// Measured on the monotonic clock, so setting the system time during a long case does not distort
// the result.
double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int P = argc > 1 ? std::atoi(argv[1]) : 4;
    const int n = argc > 2 ? std::atoi(argv[2]) : 50;
    const int L = argc > 3 ? std::atoi(argv[3]) : 100000;
    const int boot = argc > 4 ? std::atoi(argv[4]) : 10;
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("bench_sfs_" + std::to_string(_getpid())))
            .string() +
        "/";
    std::filesystem::create_directories(dir);

    // A negative seed starts the ran3 sequence, and the positive argument used below continues it,
    // so each run draws the same counts.
    int seed = -4242;
    ran3(&seed);
    TAlleleDB project;
    Samples set;
    for (int p = 0; p < P; ++p) {
        PopGenetics* pop = new PopGenetics();
        pop->name = ("s" + std::to_string(p)).c_str();
        pop->sampleSize = n;
        set.populations.Add(pop);
    }
    // The order of insertion matters: "null" goes in first, so that "0" and "1" stand at the
    // indices 1 and 2 through which the frequencies are filled in below.
    for (int l = 0; l < L; ++l) {
        project.InsertAllPos(l, my_string("null"), 0.0);
        project.InsertAllPos(l, my_string("0"), 0.0);
        project.InsertAllPos(l, my_string("1"), 0.0);
    }
    // Comes after the alleles are inserted and before pop_freq is written, since it prepares the
    // entries for the P samples.
    project.create_pop_freq_vector(P);
    int one = 1;
    for (int l = 0; l < L; ++l) {
        double derivedTotal = 0;
        for (int p = 0; p < P; ++p) {
            // Scaling by n + 1 and truncating makes each count from 0 to n about equally likely.
            // With n = 50 a draw of 0.5 gives 25.5, so 25 derived copies and frequencies of 0.5
            // and 0.5. Counts of 0 and n leave the sample with one allele at the site.
            const int d = static_cast<int>(ran3(&one) * (n + 1));
            project(l, 1)->pop_freq[p] = static_cast<double>(n - d) / n;
            project(l, 2)->pop_freq[p] = static_cast<double>(d) / n;
            derivedTotal += d;
        }
        // The global database gets absolute counts, not frequencies, and no "null" entry. For 4
        // samples of 50 copies with 80 derived in total, "0" gets 120 and "1" gets 80.
        PopGenetics::globalAllelicDB.InsertAllPos(l, my_string("0"), P * n - derivedTotal);
        PopGenetics::globalAllelicDB.InsertAllPos(l, my_string("1"), derivedTotal);
    }

    std::fstream doc(dir + "bench.htm", std::ios::out | std::ios::trunc);
    settings s;
    // The settings keep only the address of the stream, so doc has to stay alive until the last
    // case has run.
    s.ResultsStream = &doc;
    s.ResultsFile = (dir + "bench.htm").c_str();
    s.TreeScriptFile = (dir + "bench.js").c_str();
    s.AlleleDB = &project;
    s.PrintResults = 1;
    // The first three cases switch on one spectrum each, the fourth all of them at once, and the
    // last differs from the fourth only in its bootstraps, so their difference is the cost of
    // resampling.
    struct Case {
        const char* what;
        int pop, joint, multi, boot;
    } cases[] = {{"per sample", 1, 0, 0, 0},
                 {"pairs", 0, 1, 0, 0},
                 {"all samples", 0, 0, 1, 0},
                 {"all three", 1, 1, 1, 0},
                 {"all three + bootstraps", 1, 1, 1, boot}};
    std::printf("%d samples x %d copies x %d sites\n", P, n, L);
    for (const Case& c : cases) {
        s.ComputePopSFS = c.pop;
        s.ComputeJointSFS = c.joint;
        s.ComputeMultiSFS = c.multi;
        s.NumBootSFS = c.boot;
        const auto t0 = std::chrono::steady_clock::now();
        set.computeAndOutputSFS(s);
        std::printf("  %-24s %10.1f ms\n", c.what, ms_since(t0));
    }
    std::filesystem::remove_all(dir);
    return 0;
}
