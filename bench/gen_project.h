// Seeded generator of simulated DNA projects: samples drawn from a Kingman
// coalescent with Jukes-Cantor mutations on a finite number of sites,
// written as a project file with its settings file and "ssdefs.txt".
//
// Every draw comes from the generator's own 64-bit stream and every step
// is integer arithmetic, so a seed gives the same files on 32- and 64-bit
// builds.
#ifndef PELLISTRAD_BENCH_GEN_PROJECT_H
#define PELLISTRAD_BENCH_GEN_PROJECT_H

#include <cstdint>
#include <fstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/cstring.h"
#include "core/settings.h"

namespace gen_project {

struct Options {
    std::uint64_t seed = 1;
    int samples = 10;
    int sequences = 100;  // gene copies per sample
    int sites = 5000;
    int thetaMilli = 5000;       // theta per sequence, in thousandths
    bool haplotypeList = false;  // a haplotype list instead of one line per gene copy
    // The settings of a pipeline's small call: K, H, S, pi, Tajima's D and
    // Fu's Fs without simulations, pairwise FST without permutations.
    bool smallCall = false;
    std::string path = "sim.vxp";
};

// Bounds that keep one run within memory and the line reader's limit.
constexpr int kMaxSamples = 10000;
constexpr int kMaxSequences = 100000;
constexpr int kMaxSites = 1000000;
constexpr long long kMaxSequenceBytes = 100000000;  // sequences x sites per sample
constexpr int kMaxThetaMilli = 100000000;

// What was written.
struct Summary {
    long long mutations = 0;
    int distinct = 0;     // distinct sequences over the whole project
    int segregating = 0;  // sites that hold more than one base
};

// splitmix64.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform on 0 .. n - 1 (n > 0), without modulo bias.
    std::uint64_t below(std::uint64_t n) {
        const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
        std::uint64_t x;
        do x = next();
        while (x >= limit);
        return x % n;
    }

private:
    std::uint64_t state_;
};

// A whole decimal number without sign, up to about 10^11.
inline bool parse_count(const char* text, long long& value) {
    if (!*text) return false;
    value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || value > 100000000000LL) return false;
        value = value * 10 + (*p - '0');
    }
    return true;
}

// Writes text to path; false with a reason when it cannot.
inline bool write_text(const std::string& path, const std::string& text, std::string& error) {
    std::ofstream out(path);
    out << text;
    out.close();
    if (out) return true;
    error = "cannot write " + path;
    return false;
}

// Empty when the options can be used, else why not.
inline std::string check(const Options& o) {
    if (o.samples < 1 || o.samples > kMaxSamples) return "samples must lie in 1..10000";
    if (o.sequences < 2 || o.sequences > kMaxSequences) return "sequences must lie in 2..100000";
    if (o.sites < 1 || o.sites > kMaxSites) return "sites must lie in 1..1000000";
    if (static_cast<long long>(o.sequences) * o.sites > kMaxSequenceBytes)
        return "sequences x sites must not exceed 100000000";
    if (o.thetaMilli < 0 || o.thetaMilli > kMaxThetaMilli) return "theta must lie in 0..100000";
    if (o.path.empty()) return "no output path";
    return "";
}

// The gene copies of one sample: a genealogy of n tips built backwards in
// time by the embedded jump chain of the coalescent with mutation (with k
// lineages the next event is a mutation with probability
// theta / (theta + k - 1), on a lineage drawn uniformly), then sequences
// from the root down. A mutation replaces the base of a uniform site by one
// of the three others.
inline std::vector<std::string> simulate_sample(Rng& rng, const Options& o,
                                                const std::string& ancestor, long long& mutations) {
    const int n = o.sequences;
    const int nodes = 2 * n - 1;
    std::vector<int> parent(static_cast<std::size_t>(nodes), -1);
    // Per node, (site, shift) in the order drawn: the most recent first.
    std::vector<std::vector<std::pair<int, int>>> muts(static_cast<std::size_t>(nodes));
    std::vector<int> active(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) active[static_cast<std::size_t>(i)] = i;
    int next_node = n;
    const std::uint64_t theta = static_cast<std::uint64_t>(o.thetaMilli);
    while (active.size() > 1) {
        const std::uint64_t k = active.size();
        if (rng.below(theta + (k - 1) * 1000) < theta) {
            const int at = active[static_cast<std::size_t>(rng.below(k))];
            const int site = static_cast<int>(rng.below(static_cast<std::uint64_t>(o.sites)));
            const int shift = 1 + static_cast<int>(rng.below(3));
            muts[static_cast<std::size_t>(at)].emplace_back(site, shift);
            ++mutations;
        } else {
            const std::size_t a = static_cast<std::size_t>(rng.below(k));
            std::size_t b = static_cast<std::size_t>(rng.below(k - 1));
            if (b >= a) ++b;
            const int p = next_node++;
            parent[static_cast<std::size_t>(active[a])] = p;
            parent[static_cast<std::size_t>(active[b])] = p;
            active[a] = p;
            active[b] = active.back();
            active.pop_back();
        }
    }
    // Parents are made after their children: going down from the root, a
    // node's parent always has its sequence already.
    static const char kBases[] = "ACGT";
    auto index_of = [](char c) { return c == 'A' ? 0 : c == 'C' ? 1 : c == 'G' ? 2 : 3; };
    std::vector<std::string> seq(static_cast<std::size_t>(nodes));
    for (int v = nodes - 1; v >= 0; --v) {
        const std::size_t vi = static_cast<std::size_t>(v);
        seq[vi] = parent[vi] < 0 ? ancestor : seq[static_cast<std::size_t>(parent[vi])];
        const auto& list = muts[vi];
        for (auto it = list.rbegin(); it != list.rend(); ++it) {  // oldest first
            char& c = seq[vi][static_cast<std::size_t>(it->first)];
            c = kBases[(index_of(c) + it->second) % 4];
        }
    }
    seq.resize(static_cast<std::size_t>(n));
    return seq;
}

inline std::string folder_of(const std::string& path) {
    const std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Writes the project, "vxl_run.vxs" and "ssdefs.txt" (the last two beside
// the project). False with a reason when it cannot.
inline bool write_project(const Options& o, Summary& summary, std::string& error) {
    error = check(o);
    if (!error.empty()) return false;
    Rng rng(o.seed);
    std::string ancestor(static_cast<std::size_t>(o.sites), 'A');
    for (char& c : ancestor) c = "ACGT"[rng.below(4)];

    std::vector<std::vector<std::string>> samples;
    summary = Summary();
    for (int s = 0; s < o.samples; ++s)
        samples.push_back(simulate_sample(rng, o, ancestor, summary.mutations));

    // Distinct sequences, named in order of first appearance.
    std::unordered_map<std::string, int> ids;
    std::vector<const std::string*> distinct;
    for (const auto& sample : samples)
        for (const auto& q : sample)
            if (ids.emplace(q, static_cast<int>(distinct.size()) + 1).second)
                distinct.push_back(&q);
    summary.distinct = static_cast<int>(distinct.size());
    for (int site = 0; site < o.sites; ++site) {
        const char first = (*distinct[0])[static_cast<std::size_t>(site)];
        for (const std::string* q : distinct)
            if ((*q)[static_cast<std::size_t>(site)] != first) {
                ++summary.segregating;
                break;
            }
    }

    std::ofstream out(o.path);
    if (!out) {
        error = "cannot write " + o.path;
        return false;
    }
    out << "# Simulated DNA samples: Kingman coalescent, Jukes-Cantor mutations.\n"
        << "# seed " << o.seed << ", " << o.samples << " samples of " << o.sequences
        << " sequences, " << o.sites << " sites, theta " << o.thetaMilli / 1000 << "."
        << (o.thetaMilli % 1000) / 100 << (o.thetaMilli % 100) / 10 << o.thetaMilli % 10
        << " per sequence\n\n"
        << "[Profile]\n\n"
        << "\tTitle=\"Simulated DNA samples, seed " << o.seed << "\"\n"
        << "\tNbSamples=" << o.samples << "\n"
        << "\tGenotypicData=0\n\tGameticPhase=1\n\tRecessiveData=0\n"
        << "\tDataType=DNA\n\tLocusSeparator=NONE\n\tMissingData='?'\n\n"
        << "[Data]\n\n";
    if (o.haplotypeList) {
        out << "\t[[HaplotypeDefinition]]\n\n\t\tHaplListName=\"simulated\"\n\t\tHaplList={\n";
        for (std::size_t i = 0; i < distinct.size(); ++i)
            out << "\t\t\th" << i + 1 << "\t" << *distinct[i] << "\n";
        out << "\t\t}\n\n";
    }
    out << "\t[[Samples]]\n";
    for (int s = 0; s < o.samples; ++s) {
        const auto& sample = samples[static_cast<std::size_t>(s)];
        out << "\n\t\tSampleName=\"Sample " << s + 1 << "\"\n"
            << "\t\tSampleSize=" << o.sequences << "\n\t\tSampleData={\n";
        if (o.haplotypeList) {
            // Each haplotype of the sample once, with its count, in order of
            // first appearance.
            std::vector<std::pair<int, int>> counts;  // id, count
            std::unordered_map<int, std::size_t> where;
            for (const auto& q : sample) {
                const int id = ids[q];
                auto found = where.find(id);
                if (found == where.end()) {
                    where.emplace(id, counts.size());
                    counts.emplace_back(id, 1);
                } else {
                    ++counts[found->second].second;
                }
            }
            for (const auto& c : counts) out << "\t\t\th" << c.first << "\t" << c.second << "\n";
        } else {
            for (std::size_t j = 0; j < sample.size(); ++j)
                out << "\t\t\tS" << s + 1 << "_" << j + 1 << "\t1\t" << sample[j] << "\n";
        }
        out << "\t\t}\n";
    }
    out.close();
    if (!out) {
        error = "cannot write " + o.path;
        return false;
    }

    const std::string folder = folder_of(o.path);
    {
        ::settings run;
        run.TaskNumber = 1 + 2 + 64;  // standard indices, molecular diversity, Tajima's D
        if (o.smallCall) {
            run.TaskNumber += 1024 + 16384;  // pairwise comparisons, Fu's Fs
            run.NumSimulFuTest = 0;
            run.ComputePairwiseFST = 1;
            run.PrintFstVals = 1;
            run.TestSignificancePairewiseFST = 0;
            run.NumPermutationsFST = 0;
        }
        run.XMLOutput = 0;
        run.ComputeStandardDiversityIndices = 1;
        run.GameticPhase = 1;
        my_string name((folder + "vxl_run.vxs").c_str());
        run.print_settings(name);
    }
    std::string defs =
        "POP_LEVEL\nALL_K MEAN_K\nALL_H MEAN_H\nALL_S MEAN_S SD_S\nALL_PI MEAN_PI\n"
        "ALL_TAJIMAD MEAN_TAJIMAD\n";
    if (o.smallCall) defs += "ALL_FUFS\nPAIRWISE_FST\n";
    return write_text(folder + "ssdefs.txt", defs, error);
}

}  // namespace gen_project

#endif
