// All-pairs DNA distance matrix of 1000 sequences of 5000 sites: the
// site-by-site pairwise operations against the matrix built on packed
// sequences, for the weighted number of differences and for Tamura-Nei with
// a gamma correction; then the matrix of 1000 microsatellite haplotypes of
// 50 loci (squared size differences).
//   bench_distances [sequences] [sites] [packed]
// ("packed": the packed matrix alone, without the site-by-site walk)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/settings.h"
#include "datatypes/popdna.h"
#include "datatypes/popmic.h"
#include "model/alldb.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The entries of pop hold plain pointers into defs. Members are destroyed in reverse order of
// declaration, so pop goes before the definitions its entries point to; keep defs first.
struct Data {
    std::vector<std::unique_ptr<HaploDef>> defs;
    std::unique_ptr<PopulDNA> pop;
};

// Simulated-looking data: one ancestor, each sequence with about 2% of its
// sites changed, a few gaps, ambiguity codes and missing data.
void make(Data& d, int n, int sites) {
    // The seed is fixed, so two calls with the same n and sites build identical samples. That is
    // what lets main compare the sums of the two methods.
    unsigned state = 12345;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7fff;
    };
    std::string ancestor(static_cast<std::size_t>(sites), 'A');
    for (char& c : ancestor) c = "ACGT"[next() % 4];
    d.pop.reset(new PopulDNA());
    for (int h = 0; h < n; ++h) {
        std::string s = ancestor;
        // Sites are drawn with replacement and the new base may equal the old one, so 5000 sites
        // get 100 draws but somewhat fewer real changes.
        for (int m = 0; m < sites / 50; ++m)
            s[next() % static_cast<unsigned>(sites)] = "ACGT"[next() % 4];
        // Integer division: 5000 sites get 5 such characters per sequence, fewer than 1000 sites
        // get none.
        for (int m = 0; m < sites / 1000; ++m)
            s[next() % static_cast<unsigned>(sites)] = "-?NR"[next() % 4];
        d.defs.emplace_back(new HaploDef());
        d.defs.back()->definition = s.c_str();
        d.pop->haplotypeEntries.Add(new PHaploDef(d.defs.back().get(), 1));
    }
}

// The site-by-site form: one pairwise operation per pair.
double plain(PopulDNA& p, int method, double& checksum) {
    // Indexed by the method number. Only 0 and 6 have an entry, so a further method needs its
    // function here before main may pass it.
    static const PopulDNA::DistFn fns[] = {
        &PopulDNA::diff_dist, nullptr, nullptr, nullptr, nullptr, nullptr, &PopulDNA::tamnei_dist};
    // Done before the clock starts, so the frequencies are not part of the time reported for the
    // site-by-site form.
    if (method >= 4) p.comp_nucl_freq();
    const int n = p.haplotypeEntries.count;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) {
            (p.*fns[method])(p.haplotypeEntries.data[i]->hapl->definition.str,
                             p.haplotypeEntries.data[j]->hapl->definition.str);
            // Each operation leaves its result in pair_dist, which has to be read before the next
            // pair overwrites it.
            checksum += p.pair_dist;
        }
    return ms_since(t0);
}

// Times the matrix alone; the sum is taken after the clock is read, over the same pairs (j < i)
// and in the same order as in plain().
double packed(PopulDNA& p, int method, double& checksum) {
    settings s;
    p.dist_method = method;
    const auto t0 = std::chrono::steady_clock::now();
    if (!p.compute_distance_matrix(nullptr, &s, 0)) std::printf("matrix failed\n");
    const double ms = ms_since(t0);
    const int n = p.haplotypeEntries.count;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) checksum += (*p.dist_mat)(i, j);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int sites = argc > 2 ? std::atoi(argv[2]) : 5000;
    if (n < 2 || sites < 1) return 1;
    const bool packed_only = argc > 3 && std::string(argv[3]) == "packed";
    const double gamma = 0.5;
    for (int method : {0, 6}) {
        // Two equal samples, so that nothing the site-by-site run leaves in its population can
        // shorten the packed run.
        Data a, b;
        make(a, n, sites);
        make(b, n, sites);
        a.pop->gamma_a = b.pop->gamma_a = method == 6 ? gamma : 0;
        double sum_plain = 0, sum_packed = 0;
        // With "packed" the time and the sum stay 0, and the printed ratio is 0.0x.
        const double tp = packed_only ? 0 : plain(*a.pop, method, sum_plain);
        const double tk = packed(*b.pop, method, sum_packed);
        std::printf("%s, %d x %d: site by site %.1f ms, packed %.1f ms (%.1fx), sums %.6f %.6f\n",
                    method == 0 ? "differences" : "Tamura-Nei, a 0.5", n, sites, tp, tk, tp / tk,
                    sum_plain, sum_packed);
        // b has already been through one Tamura-Nei matrix, so these runs show what a repeated
        // call on the same population costs. Its gamma_a stays 0.5 throughout.
        if (method == 6) {
            double unused = 0;
            b.pop->dist_method = 0;
            const double again = packed(*b.pop, 0, unused);
            b.pop->dist_method = 6;
            const double third = packed(*b.pop, 6, unused);
            std::printf("  a second method on the same sample (counts stored): %.1f ms\n", again);
            std::printf("  a third (counts kept): %.1f ms\n", third);
        }
    }
    {
        // These are static members shared by all profiles, so they are switched only after the DNA
        // runs.
        ProfileSettings::DataType = MICROSAT;
        ProfileSettings::LocusSeparator = ' ';
        unsigned state = 777;
        auto next = [&state]() {
            state = state * 1103515245u + 12345u;
            return (state >> 16) & 0x7fff;
        };
        // Declared before defs and mic and so destroyed after them, since the haplotypes are built
        // against this database.
        TAlleleDB db;
        std::vector<std::unique_ptr<HaploDef>> defs;
        PopulMicrosat mic;
        for (int h = 0; h < 1000; ++h) {
            std::string text;
            // Allele sizes run from 100 to 129, with a separator before every locus but the first.
            for (int k = 0; k < 50; ++k) text += (k ? " " : "") + std::to_string(100 + next() % 30);
            defs.emplace_back(new HaploDef());
            defs.back()->definition = text.c_str();
            defs.back()->build_haplovect(&db, ' ', 0, 1);
            mic.haplotypeEntries.Add(new PHaploDef(defs.back().get(), 1));
        }
        mic.size_dist_flag = 1;
        settings s;
        const auto t0 = std::chrono::steady_clock::now();
        mic.compute_distance_matrix(nullptr, &s, 0);
        std::printf("microsatellites, 1000 x 50 loci: %.1f ms\n", ms_since(t0));
    }
    return 0;
}
