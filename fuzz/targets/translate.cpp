// The translator's readers of foreign files: the first byte picks the
// format (GenePop diploid or haploid, PHYLIP, MEGA, BIOSYS, Plurest), the
// rest is the file; a Plurest main file is its own matrix file.
// What a reader accepts is read back as a project, as the export step
// reads it, and written out again by every writer but Plurest's (which
// makes files of its own).
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "core/proj_prep.h"
#include "core/profile.h"
#include "fuzz_support.h"
#include "project/project.h"
#include "translate/imp_exp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzz_support::open_discarding_log();
    const int choice = data[0] % 6;
    const std::string input = fuzz_support::write_input("in.txt", data + 1, size - 1);
    imp_exp t;
    std::ostringstream text;
    t.infile = input;
    t.ostr = &text;
    t.genotypic = choice == 0;
    int ok = 0;
    switch (choice) {
    case 0:
    case 1: ok = t.read_gen_pop(); break;
    case 2: ok = t.read_phylip(); break;
    case 3: ok = t.read_mega(); break;
    case 4: ok = t.read_biosys(); break;
    default:
        t.matrix_file = input;
        ok = t.read_plurest();
        break;
    }
    if (!ok) return 0;
    const std::string text_s = text.str();
    const std::string path = fuzz_support::write_input(
        "p.vxp", reinterpret_cast<const uint8_t*>(text_s.data()), text_s.size());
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
        t.data = imp_exp::from_project(p);
        std::ostringstream out;
        t.ostr = &out;
        t.write_gen_pop();
        t.write_phylip();
        t.write_mega();
        t.write_biosys();
    }
    p.clean();
    clean.rm_clean_files();
    return 0;
}
