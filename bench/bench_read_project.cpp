// Time of reading a simulated DNA project (10 samples x 100 sequences x
// 5000 sites unless given otherwise), written once with one line per gene
// copy and once with a haplotype list:
//
//   bench_read_project [samples [sequences [sites]]]
//
// Each project is cleaned (the copy every run reads), its lines are read as
// the project reader reads them, and its haplotype list, when it has one, is
// read into a list of definitions.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/cstring.h"
#include "core/proj_prep.h"
#include "core/profile.h"
#include "gen_project.h"
#include "model/hapldb.h"
#include "platform/winrt.h"
#include "project/project.h"
#include "samples/sample.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct Times {
    double clean = 0, lines = 0, list = 0, project = 0, prepare = 0;
    long long lineCount = 0;
    int definitions = -1;  // no list
    bool ok = true;
};

Times read_project(const std::string& path) {
    Times t;
    auto t0 = std::chrono::steady_clock::now();
    cleaner clean;
    clean.execute('\0', path.c_str());
    t.clean = ms_since(t0);
    const char* cleaned = clean.get_clean_proj();
    if (!cleaned) {
        t.ok = false;
        return t;
    }

    // The whole project read, as a run reads it, then the preparation of the
    // samples (upper case, linking to the allele database, data checks).
    {
        Project p;
        settings::input_file = cleaned;
        p.build_res_bac_names();
        p.profile.initialize();
        p.profile.aux = &p.settings;
        t0 = std::chrono::steady_clock::now();
        t.ok = p.newOpen() == 1;
        t.project = ms_since(t0);
        t0 = std::chrono::steady_clock::now();
        p.samples->convert_dna_upper();
        t.ok = p.make_run_possible() == 1 && t.ok;
        t.prepare = ms_since(t0);
    }

    // What any reader of the file pays: every line through the line reader.
    t0 = std::chrono::steady_clock::now();
    {
        std::ifstream in(cleaned);
        my_string line;
        while (in.good()) {
            line.read_line(in);
            if (in.fail() && line.length == 0) break;
            ++t.lineCount;
        }
    }
    t.lines = ms_since(t0);

    // The haplotype list, read from the line after its HaplList line.
    std::ifstream in(cleaned);
    my_string line;
    int lineNumber = 0;
    while (in.good()) {
        line.read_line(in);
        ++lineNumber;
        my_string up = line;
        up.to_upper();
        if (up.contains("HAPLLIST") && !up.contains("HAPLLISTNAME")) {
            ProfileSettings profile;
            Haplo_DB list;
            t0 = std::chrono::steady_clock::now();
            t.ok = list.NewReadHaplotypeList(in, profile, false, lineNumber) == 1;
            t.list = ms_since(t0);
            t.definitions = list.haplotypes.count;
            break;
        }
    }
    in.close();
    clean.rm_clean_files();
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    gen_project::Options o;
    if (argc > 1) o.samples = std::atoi(argv[1]);
    if (argc > 2) o.sequences = std::atoi(argv[2]);
    if (argc > 3) o.sites = std::atoi(argv[3]);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("bench_read_project_" + std::to_string(_getpid()));
    std::filesystem::create_directories(dir);

    ProfileSettings::DataType = DNA;
    ProfileSettings::LocusSeparator = '\0';
    int status = 0;
    for (bool list : {false, true}) {
        o.haplotypeList = list;
        o.path = (dir / (list ? "list.vxp" : "copies.vxp")).string();
        gen_project::Summary summary;
        std::string error;
        auto t0 = std::chrono::steady_clock::now();
        if (!gen_project::write_project(o, summary, error)) {
            std::fprintf(stderr, "bench_read_project: %s\n", error.c_str());
            status = 1;
            break;
        }
        const double generate = ms_since(t0);
        const Times t = read_project(o.path);
        std::printf("%s: %d x %d x %d, %d distinct sequences, %lld bytes\n",
                    list ? "haplotype list" : "one line per gene copy", o.samples, o.sequences,
                    o.sites, summary.distinct,
                    static_cast<long long>(std::filesystem::file_size(o.path)));
        std::printf("  generate:   %8.1f ms\n", generate);
        std::printf("  clean:      %8.1f ms\n", t.clean);
        std::printf("  read project: %6.1f ms (the whole file, as a run reads it)\n", t.project);
        std::printf("  prepare:    %8.1f ms (samples checked and linked)\n", t.prepare);
        std::printf("  read lines: %8.1f ms (%lld lines)\n", t.lines, t.lineCount);
        if (t.definitions >= 0)
            std::printf("  read list:  %8.1f ms (%d definitions)\n", t.list, t.definitions);
        if (!t.ok || (list && t.definitions != summary.distinct)) {
            std::printf("  reading failed\n");
            status = 1;
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return status;
}
