// Reads a haplotype list of 1000 DNA haplotypes (10^5 sites unless given)
// from a file, links it to an allele database, reads every allele back and
// looks every content up again.
//   bench_haplist [sites] [each]
// "each" links the definitions one by one (HaploDef::build_haplovect)
// instead of as a list (Haplo_DB::build_all_vectors).
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "core/profile.h"
#include "model/alldb.h"
#include "model/hapldb.h"
#include "platform/winrt.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int haplotypes = 1000;
    int sites = 100000;
    bool each = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "each") == 0)
            each = true;
        else
            sites = std::atoi(argv[i]);
    }
    if (sites < 1) sites = 1;
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("bench_haplist_" + std::to_string(_getpid()) + ".txt"))
                                 .string();

    // Simulated-looking data: one ancestral sequence, each haplotype with a
    // few hundred differences, so contents share long stretches.
    {
        std::ofstream out(path);
        unsigned state = 12345;
        auto next = [&state]() {
            state = state * 1103515245u + 12345u;
            return (state >> 16) & 0x7fff;
        };
        const char bases[] = "ACGT";
        std::string ancestor(static_cast<std::size_t>(sites), 'A');
        for (char& c : ancestor) c = bases[next() % 4];
        for (int h = 0; h < haplotypes; ++h) {
            std::string seq = ancestor;
            for (int m = 0; m < sites / 50; ++m)
                seq[static_cast<std::size_t>(next() % static_cast<unsigned>(sites))] =
                    bases[next() % 4];
            out << "H" << h << "\t" << seq << "\n";
        }
    }

    ProfileSettings::DataType = DNA;
    ProfileSettings::LocusSeparator = '\0';
    ProfileSettings profile;
    Haplo_DB list;

    auto t0 = std::chrono::steady_clock::now();
    std::ifstream in(path);
    int line = 0;
    int ok = list.NewReadHaplotypeList(in, profile, true, line);
    double read_ms = ms_since(t0);
    std::remove(path.c_str());

    double link_ms = 0, link_cpu_ms = 0, access_ms = 0, find_ms = 0;
    int loci = 0, found = 0;
    long long linked_sites = 0, wrong = 0;
    {
        TAlleleDB db;
        t0 = std::chrono::steady_clock::now();
        const std::clock_t c0 = std::clock();
        if (each) {
            for (int i = 0; i < list.haplotypes.count; ++i)
                list.haplotypes[i]->build_haplovect(&db, ProfileSettings::LocusSeparator, 0, 0.1);
        } else {
            list.build_all_vectors(&db, ProfileSettings::LocusSeparator, 0.1);
        }
        link_ms = ms_since(t0);
        link_cpu_ms = 1000.0 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
        loci = db.num_loci();

        // Every allele read back, as an analysis going through the sites would.
        t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < list.haplotypes.count; ++i) {
            const HaploDef& h = *list.haplotypes[i];
            for (int k = 0; k < h.num_loci(); ++k)
                if (!h.allele(k)) ++wrong;
            linked_sites += h.num_loci();
        }
        access_ms = ms_since(t0);
        // Untimed: the alleles of every 50th haplotype carry the site's character.
        for (int i = 0; i < list.haplotypes.count; i += 50) {
            const HaploDef& h = *list.haplotypes[i];
            for (int k = 0; k < h.num_loci(); ++k)
                if (h.allele(k)->name.str[0] != h.definition.str[k]) ++wrong;
        }

        t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < list.haplotypes.count; ++i)
            if (list.find(list.haplotypes[i]->definition) == list.haplotypes[i]) ++found;
        find_ms = ms_since(t0);
    }

    // Loci created by name (pooled allele counts): each new name is a miss.
    t0 = std::chrono::steady_clock::now();
    int named_loci = 0;
    {
        TAlleleDB named;
        for (int k = 0; k < sites; ++k)
            named.InsertAllPos(my_string(("site" + std::to_string(k)).c_str()), my_string("A"),
                               1.0);
        named_loci = named.num_loci();
    }
    double named_ms = ms_since(t0);

    std::printf("haplotype list: %d haplotypes x %d sites (result %d, %d lines)\n",
                list.haplotypes.count, sites, ok, line);
    std::printf("  read:   %.1f ms\n", read_ms);
    std::printf("  link:   %.1f ms, processor %.1f ms (%s, %d loci)\n", link_ms, link_cpu_ms,
                each ? "one by one" : "as a list", loci);
    std::printf("  access: %.1f ms (%lld alleles, %lld wrong)\n", access_ms, linked_sites, wrong);
    std::printf("  find:   %.1f ms (%d of %d found)\n", find_ms, found, list.haplotypes.count);
    std::printf("  loci by name: %.1f ms (%d loci)\n", named_ms, named_loci);
    const bool good = ok == 1 && found == list.haplotypes.count && wrong == 0 &&
                      linked_sites == static_cast<long long>(haplotypes) * sites;
    return good ? 0 : 1;
}
