// The whole project reading as a run does it: the project file is cleaned
// (with the files it names after EXTERN, found beside it), the cleaned copy
// read into a project (profile, haplotype list, distance matrix, samples,
// structure, Mantel section), its samples prepared, the groups pooled when
// a structure was read, and everything emptied again. The raw file is then
// read by the older keyword reader (its Mantel section included), written
// back up when read, and explored (the description files go to the scratch
// folder).
//
// The input may hold one external file: after a line "%%%" the rest of the
// input is the file "x.txt" beside the project, for the project to name
// after EXTERN. Without the line there is no such file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/glbobj.h"
#include "core/proj_prep.h"
#include "core/profile.h"
#include "fuzz_support.h"
#include "project/project.h"
#include "project/struct.h"
#include "samples/sample.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::open_discarding_log();
    const std::string input(reinterpret_cast<const char*>(data), size);
    static const std::string kMark = "\n%%%\n";
    const std::size_t mark = input.find(kMark);
    const std::string project = input.substr(0, mark);
    const std::string path = fuzz_support::write_input(
        "p.vxp", reinterpret_cast<const uint8_t*>(project.data()), project.size());
    const std::string external = fuzz_support::scratch_dir() + "/x.txt";
    if (mark == std::string::npos) {
        std::remove(external.c_str());
    } else {
        const std::string file = input.substr(mark + kMark.size());
        fuzz_support::write_input("x.txt", reinterpret_cast<const uint8_t*>(file.data()),
                                  file.size());
    }
    ProfileSettings::DataType = STANDARD;
    ProfileSettings::LocusSeparator = ' ';
    cleaner clean;
    clean.execute(ProfileSettings::LocusSeparator, path.c_str());
    if (!clean.get_clean_proj()) return 0;

    Project p;
    settings::input_file = clean.get_clean_proj();
    p.build_res_bac_names();
    p.profile.initialize();
    p.profile.aux = &p.settings;
    if (p.newOpen()) {
        p.samples->convert_dna_upper();
        p.samples->rm_separators();
        if (p.make_run_possible() && p.structure->nbGroups > 0) {
            Samples pooled;
            Structure pooledStructure;
            pooled.profile = p.samples->profile;
            p.poolSamplesInGroups(*p.samples, *p.structure, pooled, pooledStructure);
        }
    }
    p.clean();
    clean.rm_clean_files();

    static std::string workDir = fuzz_support::scratch_dir() + "/";
    MorvelonExeDirectory = &workDir[0];
    ProfileSettings::DataType = STANDARD;
    ProfileSettings::LocusSeparator = ' ';
    Project older;
    settings::input_file = path.c_str();
    older.build_res_bac_names();
    older.profile.initialize();
    older.profile.aux = &older.settings;
    if (older.open()) {
        older.writeBackup = 1;
        older.settings.BackupFile = (workDir + "back.bac").c_str();
        older.write();
    }
    older.clean();
    Project explored;
    settings::input_file = path.c_str();
    explored.profile.initialize();
    explored.explore(workDir.c_str());
    explored.clean();
    MorvelonExeDirectory = nullptr;
    return 0;
}
