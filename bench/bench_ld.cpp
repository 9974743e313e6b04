// Cost of the gametic linkage-disequilibrium exact test of one sample: all
// 190 pairs of 20 loci (three alleles each, or two with `snp`) in 200
// phased individuals (400 gametes), with the one-chain variant (100000
// steps) and the batch variant (200000 steps), each with 1000 burn-in steps
// per chain or batch.
//   bench_ld [snp]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "core/random.h"
#include "core/settings.h"
#include "model/hapldb.h"
#include "population/popgen.h"

namespace {

constexpr int kLoci = 20;
constexpr int kGametes = 400;

void one_run(long length, bool snp) {
    ProfileSettings::DataType = STANDARD;
    ProfileSettings::LocusSeparator = ' ';
    TAlleleDB db;
    Haplo_DB list;
    PopGenetics p;
    p.alleleDB = &db;
    p.profile.MissingData = '?';
    p.name = "bench";
    int seed = 1;
    for (int g = 0; g < kGametes; ++g) {
        std::string def;
        for (int l = 0; l < kLoci; ++l) {
            // SNP l has the minor allele frequency 0.05 + 0.45 l / 19.
            const double u = ran3(&seed);
            def +=
                static_cast<char>('A' + (snp ? static_cast<int>(u < 0.05 + 0.45 * l / (kLoci - 1))
                                             : static_cast<int>(u * 3)));
            def += ' ';
        }
        HaploDef* h = new HaploDef();
        h->definition = def.c_str();
        h->build_haplovect(&db, ' ', 0, 0.0);
        list.haplotypes.Add(h);
        p.haplotypeEntries.Add(new PHaploDef(h, 1));
        p.sampleSize += 1;
    }
    settings s;
    s.MakeExactTestLD = 1;
    s.MarkovChainDememorisationStepsLD = 1000;
    s.PrecisionOnPValueLD = 0;
    s.SignificanceLevelLD = 0.05;
    s.ComputeDvalues = 1;
    s.LDFile = "";
    s.CancelRun = 0;
    std::ostringstream out;
    p.compare_haplotypes();  // the loci flags the test reads, as the driver sets them
    const auto t0 = std::chrono::steady_clock::now();
    p.calc_all_gam_des(out, length, s);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // A digest of the document: the 32-bit and 64-bit programs must print
    // the same one (same draws, same P values, same tables).
    std::uint32_t digest = 2166136261u;
    for (unsigned char c : out.str()) digest = (digest ^ c) * 16777619u;
    std::printf(
        "LD exact test, %d %s loci, %d gametes, chain %ld: %9.1f ms (document digest %08x)\n",
        kLoci, snp ? "biallelic" : "triallelic", kGametes, length, ms,
        static_cast<unsigned>(digest));
}

}  // namespace

int main(int argc, char** argv) {
    const bool snp = argc > 1 && std::strcmp(argv[1], "snp") == 0;
    initialize_ran3(-20261214);
    one_run(100000, snp);
    one_run(200000, snp);
    return 0;
}
