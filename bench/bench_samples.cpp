// Reads a samples part of 10 samples x 100 DNA sequences x 5000 sites from
// a file: once with one line per gene copy (each sequence written out), once
// with the sequences in a haplotype list and the samples naming them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/profile.h"
#include "model/hapldb.h"
#include "platform/winrt.h"
#include "samples/sample.h"

namespace {

// The steady clock never steps back when the system time is set, so an interval cannot come out
// negative; the double keeps fractions of a millisecond.
double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Milliseconds to read the samples part of the file.
double read_samples(const std::string& path, Haplo_DB& list, int expected_samples) {
    // DataType and LocusSeparator are static, shared by every ProfileSettings object, so they are
    // set before the reader is called.
    ProfileSettings::DataType = DNA;
    ProfileSettings::LocusSeparator = 0;
    ProfileSettings profile;
    profile.NbSamples = expected_samples;
    Samples set;
    std::ifstream in(path);
    int line_number = 0;
    my_string line;
    bool a = false, b = false, c = false;
    // Opening the file and building the objects stay outside the measured interval, which covers
    // the one call of NewReadSamples.
    const auto t0 = std::chrono::steady_clock::now();
    const int ok = set.NewReadSamples(in, profile, list, line_number, line, a, b, c);
    const double ms = ms_since(t0);
    // A time for a partly read file would mislead, so a failed read or a wrong number of
    // populations ends the program with status 1 instead of returning a figure.
    if (!ok || set.populations.count != expected_samples) {
        std::cerr << "reading failed\n";
        std::exit(1);
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int samples = 10;
    const int copies = 100;
    int sites = 5000;
    if (argc > 1) sites = std::atoi(argv[1]);
    const std::string stem =
        (std::filesystem::temp_directory_path() / ("bench_samples_" + std::to_string(_getpid())))
            .string();

    // The fixed seed gives the same sequences on each run. Unsigned arithmetic wraps by
    // definition, and bits 16 to 30 of the state are returned, a value in 0..32767. The first draw
    // is 21468, and 21468 % 4 = 0 makes the first ancestral base an A.
    unsigned state = 12345;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7fff;
    };
    const char bases[] = "ACGT";
    std::string ancestor(static_cast<std::size_t>(sites), 'A');
    for (char& ch : ancestor) ch = bases[next() % 4];
    std::vector<std::string> seqs;
    for (int h = 0; h < samples * copies; ++h) {
        std::string seq = ancestor;
        // With 5000 sites this makes 100 draws. A site can be drawn twice and the new base can
        // equal the old one, so 100 is the upper limit of differences from the ancestor. Below 50
        // sites the loop does not run, which also keeps the modulo away from zero sites.
        for (int m = 0; m < sites / 50; ++m)
            seq[static_cast<std::size_t>(next() % static_cast<unsigned>(sites))] =
                bases[next() % 4];
        seqs.push_back(seq);
    }

    const std::string inline_path = stem + "_inline.txt";
    const std::string listed_path = stem + "_listed.txt";
    {
        std::ofstream a(inline_path);
        std::ofstream b(listed_path);
        for (int s = 0; s < samples; ++s) {
            for (std::ofstream* out : {&a, &b})
                *out << "SampleName=\"pop " << s << "\"\nSampleSize=" << copies
                     << "\nSampleData={\n";
            for (int h = 0; h < copies; ++h) {
                // Numbered across samples: sample 2, copy 5 gives 205. The list file names its
                // sequences H0, H1 and so on by the same index, so the names must agree for the
                // samples to find their sequences.
                const int id = s * copies + h;
                a << "H" << id << " 1 " << seqs[static_cast<std::size_t>(id)] << "\n";
                b << "H" << id << " 1\n";
            }
            a << "}\n";
            b << "}\n";
        }
    }

    Haplo_DB inline_list;
    const double inline_ms = read_samples(inline_path, inline_list, samples);

    // The listed form: the haplotype list is read first, as a project does.
    Haplo_DB listed;
    ProfileSettings profile;
    ProfileSettings::DataType = DNA;
    ProfileSettings::LocusSeparator = 0;
    {
        const std::string list_path = stem + "_list.txt";
        {
            std::ofstream out(list_path);
            for (std::size_t i = 0; i < seqs.size(); ++i) out << "H" << i << " " << seqs[i] << "\n";
            out << "}\n";
        }
        // The inner block has closed the output stream by now, so the whole list is on file before
        // it is read.
        std::ifstream in(list_path);
        int n = 0;
        listed.NewReadHaplotypeList(in, profile, false, n);
        std::remove(list_path.c_str());
    }
    // The list was read before this call, so the listed figure leaves out the cost of reading the
    // definitions.
    const double listed_ms = read_samples(listed_path, listed, samples);

    std::printf("samples %d x %d copies x %d sites: one line per copy %.1f ms, listed %.1f ms\n",
                samples, copies, sites, inline_ms, listed_ms);
    std::remove(inline_path.c_str());
    std::remove(listed_path.c_str());
    return 0;
}
