// Writes a simulated DNA project with its settings file and "ssdefs.txt":
//
//   bench_gen_project [seed [samples [sequences [sites [path]]]]] [--list] [--call]
//                     [--theta=T]
//
// Defaults: seed 1, 10 samples of 100 sequences of 5000 sites, "sim.vxp",
// theta 5 per sequence, one line per gene copy (--list: a haplotype list
// that the samples name by identifier and count). --call asks for the
// analyses of a pipeline's small call (Fu's Fs and pairwise FST as well,
// neither with simulations or permutations).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gen_project.h"

namespace {

using gen_project::parse_count;

// A decimal number with at most three decimals, in thousandths.
bool parse_milli(const char* text, int& milli) {
    const char* dot = std::strchr(text, '.');
    std::string whole = dot ? std::string(text, dot) : std::string(text);
    std::string frac = dot ? std::string(dot + 1) : std::string();
    if (frac.size() > 3) return false;
    while (frac.size() < 3) frac += '0';
    long long w = 0, f = 0;
    if ((whole.empty() && !dot) || (!whole.empty() && !parse_count(whole.c_str(), w)) ||
        !parse_count(frac.c_str(), f) || w > 100000)
        return false;
    milli = static_cast<int>(w * 1000 + f);
    return true;
}

int usage(const char* why) {
    std::fprintf(stderr, "bench_gen_project: %s\n", why);
    std::fprintf(stderr,
                 "usage: bench_gen_project [seed [samples [sequences [sites [path]]]]] [--list] "
                 "[--call] [--theta=T]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    gen_project::Options o;
    int position = 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--list") == 0) {
            o.haplotypeList = true;
        } else if (std::strcmp(a, "--call") == 0) {
            o.smallCall = true;
        } else if (std::strncmp(a, "--theta=", 8) == 0) {
            if (!parse_milli(a + 8, o.thetaMilli)) return usage("bad theta");
        } else if (position == 4) {
            o.path = a;
            ++position;
        } else if (position < 4) {
            long long v = 0;
            if (!parse_count(a, v)) return usage("bad number");
            if (position == 0) o.seed = static_cast<unsigned long long>(v);
            if (position > 0 && v > 1000000000) return usage("number too large");
            if (position == 1) o.samples = static_cast<int>(v);
            if (position == 2) o.sequences = static_cast<int>(v);
            if (position == 3) o.sites = static_cast<int>(v);
            ++position;
        } else {
            return usage("too many arguments");
        }
    }
    gen_project::Summary summary;
    std::string error;
    if (!gen_project::write_project(o, summary, error)) return usage(error.c_str());
    std::printf(
        "%s: %d samples x %d sequences x %d sites, %lld mutations, %d segregating sites, "
        "%d distinct sequences\n",
        o.path.c_str(), o.samples, o.sequences, o.sites, summary.mutations, summary.segregating,
        summary.distinct);
    return 0;
}
