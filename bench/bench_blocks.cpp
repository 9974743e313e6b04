// Reading an inline block written two ways: its first items on the line of
// its '{' ("inline"), or the '{' alone at the end of its key line ("alone").
// Both should cost the same.
//
//   bench_blocks haplist|samples|matrix inline|alone [size]
//
// haplist: a haplotype list of 200,000 lines; samples: one sample of
// 100,000 lines; matrix: a distance matrix of 1,000 rows (size replaces the
// count). The block is written to a file and read back once, as a project
// reader reads it: the key line, open_block, TBlockInput, the block's reader.
// Only read_one_block counts; to compare instructions, run under callgrind with
//   valgrind --tool=callgrind --toggle-collect='*read_one_block*' bench_blocks ...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "core/cstring.h"
#include "core/profile.h"
#include "core/project_keys.h"
#include "model/dmat.h"
#include "model/hapldb.h"
#include "platform/winrt.h"
#include "samples/sample.h"

namespace {

enum class Kind { haplist, samples, matrix };

// The block of n items, its key line first; the line after the '}' of a
// list or matrix shows that the stream was left just after the block (the
// samples part ends with the file).
void write_block(const std::string& path, Kind kind, bool inline_items, int n) {
    std::ofstream out(path);
    unsigned state = 12345;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7fff;
    };
    const char bases[] = "ACGT";
    auto sequence = [&](int sites) {
        std::string s(static_cast<std::size_t>(sites), 'A');
        for (char& c : s) c = bases[next() % 4];
        return s;
    };
    const char* key = kind == Kind::haplist   ? "HaplList"
                      : kind == Kind::samples ? "SampleData"
                                              : "MatrixData";
    if (kind == Kind::samples) out << "SampleName=\"pop\"\nSampleSize=" << n << "\n";
    out << key << "={" << (inline_items ? " " : "\n");
    for (int i = 0; i < n; ++i) {
        switch (kind) {
        case Kind::haplist: out << "h" << i << " " << sequence(30) << "\n"; break;
        case Kind::samples: out << "h" << i << " 1 " << sequence(30) << "\n"; break;
        case Kind::matrix:
            out << "L" << i;
            for (int j = 0; j < i; ++j) out << " " << (next() % 20 + 1);
            out << " 0\n";
            break;
        }
    }
    out << "}\n";
    if (kind != Kind::samples) out << "after\n";
}

// The items read (haplotypes, copies or rows); -1 when the read failed or
// did not leave the stream after the block.
__attribute__((noinline)) int read_one_block(std::ifstream& in, Kind kind, int n) {
    ProfileSettings::DataType = DNA;
    ProfileSettings::LocusSeparator = '\0';
    ProfileSettings profile;
    my_string line;
    int lineNumber = 0;
    if (kind == Kind::samples) {
        profile.NbSamples = 1;
        Haplo_DB list;
        Samples set;
        bool a = false, b = false, c = false;
        if (!set.NewReadSamples(in, profile, list, lineNumber, line, a, b, c)) return -1;
        if (set.populations.count != 1) return -1;
        return static_cast<int>(set.populations[0]->sampleSize);
    }
    line.read_line(in);
    ++lineNumber;
    const int key = kind == Kind::haplist ? keyHaplList : keyMatrixData;
    std::string items;
    int openLine = 0;
    if (!open_block(in, line, key, lineNumber, items, openLine, "bench")) return -1;
    TBlockInput block(in, items, openLine);
    int counter = block.first_counter();
    int read = -1;
    if (kind == Kind::haplist) {
        Haplo_DB list;
        if (list.NewReadHaplotypeList(block.stream(), profile, false, counter) == 1)
            read = list.haplotypes.count;
    } else {
        DistMat matrix;
        matrix.label_position = 1;
        if (matrix.initializeMatrixAndArrays(n) &&
            matrix.ReadDistanceMatrix(block.stream(), false, counter))
            read = matrix.num_labels;
    }
    std::string after;
    if (!std::getline(in, after) || after != "after") return -1;
    return read;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_blocks haplist|samples|matrix inline|alone [size]\n");
        return 2;
    }
    Kind kind;
    int n;
    if (std::strcmp(argv[1], "haplist") == 0) {
        kind = Kind::haplist;
        n = 200000;
    } else if (std::strcmp(argv[1], "samples") == 0) {
        kind = Kind::samples;
        n = 100000;
    } else if (std::strcmp(argv[1], "matrix") == 0) {
        kind = Kind::matrix;
        n = 1000;
    } else {
        std::fprintf(stderr, "bench_blocks: no block kind \"%s\"\n", argv[1]);
        return 2;
    }
    const bool inline_items = std::strcmp(argv[2], "inline") == 0;
    if (argc > 3) n = std::atoi(argv[3]);
    if (n < 1) n = 1;
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("bench_blocks_" + std::to_string(_getpid()) + ".txt"))
                                 .string();
    write_block(path, kind, inline_items, n);
    std::ifstream in(path);
    const auto t0 = std::chrono::steady_clock::now();
    const int read = read_one_block(in, kind, n);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::remove(path.c_str());
    std::printf("%s, items %s: %d of %d read in %.1f ms\n", argv[1],
                inline_items ? "after the '{'" : "below the '{'", read, n, ms);
    return read == n ? 0 : 1;
}
