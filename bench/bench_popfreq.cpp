// Allele counts and the per-locus table of DNA samples: by default 10
// samples of 100 sequences of 5000 sites linked to one allele database.
//   bench_popfreq [samples] [sequences] [sites]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/profile.h"
#include "core/settings.h"
#include "datatypes/popdna.h"
#include "model/hapldb.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int samples = argc > 1 ? std::atoi(argv[1]) : 10;
    const int n = argc > 2 ? std::atoi(argv[2]) : 100;
    const int sites = argc > 3 ? std::atoi(argv[3]) : 5000;
    ProfileSettings::DataType = DNA;
    // No separator: every character of a sequence is a locus of its own.
    ProfileSettings::LocusSeparator = '\0';
    unsigned state = 12345;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        // Takes 15 bits from the upper half of the state, 0 to 32767, because the low bits of such
        // a congruential generator repeat with short periods.
        return (state >> 16) & 0x7fff;
    };
    std::string ancestor(static_cast<std::size_t>(sites), 'A');
    for (char& c : ancestor) c = "ACGT"[next() % 4];
    // Declared before pops, so that the samples are destroyed first, while the database and the
    // definitions they point to still exist.
    TAlleleDB db;
    Haplo_DB list;
    std::vector<std::unique_ptr<PopulDNA>> pops;
    for (int p = 0; p < samples; ++p) {
        pops.emplace_back(new PopulDNA());
        PopulDNA& pop = *pops.back();
        pop.alleleDB = &db;
        pop.sampleIndex = p;
        for (int h = 0; h < n; ++h) {
            std::string s = ancestor;
            // 5000 sites give 100 draws, but a position can come up twice and one draw in four
            // picks the ancestral base again, so about 75 differences remain.
            for (int m = 0; m < sites / 50; ++m)
                s[next() % static_cast<unsigned>(sites)] = "ACGT"[next() % 4];
            // Adds gaps and ambiguous characters after the substitutions, which therefore cannot
            // overwrite them: 5 draws for 5000 sites, none below 1000.
            for (int m = 0; m < sites / 1000; ++m)
                s[next() % static_cast<unsigned>(sites)] = "-?NR"[next() % 4];
            HaploDef* d = new HaploDef();
            d->definition = s.c_str();
            list.haplotypes.Add(d);
            // Each sequence gets an entry with count 1 even if an equal one exists, so sampleSize
            // grows by one per entry.
            pop.haplotypeEntries.Add(new PHaploDef(d, 1));
            pop.sampleSize += 1;
        }
    }
    // Links the definitions of all samples in one pass, which is why this waits until the last
    // sample is filled.
    list.build_all_vectors(&db, '\0', 0.1);
    db.create_pop_freq_vector(samples);
    settings s;
    // Runs for every sample ahead of the clock, so its cost is in none of the figures.
    for (auto& p : pops) p->evaluate_polymorphism(s);

    auto t0 = std::chrono::steady_clock::now();
    // The first pass is timed alone because it also creates the pooled alleles, which later passes
    // find in place.
    for (auto& p : pops) p->computeAlleFreqHapl(s);
    const double counts = ms_since(t0);
    // Again, the pooled alleles now existing: the best of five.
    double again = 1e300;
    // The minimum of the rounds is the one least disturbed by other work on the machine; 1e300
    // exceeds any real time, so the first round always replaces it.
    for (int r = 0; r < 5; ++r) {
        t0 = std::chrono::steady_clock::now();
        for (auto& p : pops) p->computeAlleFreqHapl(s);
        const double t = ms_since(t0);
        if (t < again) again = t;
    }
    std::ostringstream out;
    double table = 1e300;
    for (int r = 0; r < 5; ++r) {
        // Emptied each round, so the size printed at the end is that of one set of tables, not
        // five.
        out.str("");
        t0 = std::chrono::steady_clock::now();
        for (auto& p : pops) p->OutputAllelelNumberAndHetPerLocusHapl(out, s, true, true, true);
        const double t = ms_since(t0);
        if (t < table) table = t;
    }
    std::printf(
        "%d samples x %d sequences x %d sites: counts %.1f ms (again %.1f ms), per-locus table "
        "%.1f ms "
        "(%zu bytes), pooled loci %d\n",
        samples, n, sites, counts, again, table, out.str().size(),
        PopGenetics::globalAllelicDB.num_loci());
    return 0;
}
