// Reads a haplotype list of 1000 DNA haplotypes of 10^4 sites from a file,
// links it to an allele database and looks every content up again.
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
  int sites = 10000;
  if (argc > 1) sites = std::atoi(argv[1]);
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
        seq[static_cast<std::size_t>(next() % static_cast<unsigned>(sites))] = bases[next() % 4];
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

  t0 = std::chrono::steady_clock::now();
  TAlleleDB db;
  for (int i = 0; i < list.haplotypes.count; ++i)
    list.haplotypes[i]->build_haplovect(&db, ProfileSettings::LocusSeparator, 0, 0.1);
  double link_ms = ms_since(t0);

  t0 = std::chrono::steady_clock::now();
  int found = 0;
  for (int i = 0; i < list.haplotypes.count; ++i)
    if (list.find(list.haplotypes[i]->definition) == list.haplotypes[i]) ++found;
  double find_ms = ms_since(t0);

  // Loci created by name (pooled allele counts): each new name is a miss.
  t0 = std::chrono::steady_clock::now();
  TAlleleDB named;
  for (int k = 0; k < sites; ++k)
    named.InsertAllPos(my_string(("site" + std::to_string(k)).c_str()), my_string("A"), 1.0);
  double named_ms = ms_since(t0);

  std::remove(path.c_str());
  std::printf("haplotype list: %d haplotypes x %d sites (result %d, %d lines)\n",
              list.haplotypes.count, sites, ok, line);
  std::printf("  read:  %.1f ms\n", read_ms);
  std::printf("  link:  %.1f ms (%d loci)\n", link_ms, db.num_loci());
  std::printf("  find:  %.1f ms (%d of %d found)\n", find_ms, found, list.haplotypes.count);
  std::printf("  loci by name: %.1f ms (%d loci)\n", named_ms, named.num_loci());
  return ok == 1 && found == list.haplotypes.count ? 0 : 1;
}
