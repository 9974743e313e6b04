// A project readied to read its file, as the program readies it before
// reading: the tests that read project texts share it.
#ifndef PELLISTRAD_TESTS_SUPPORT_PROJECT_READING_H
#define PELLISTRAD_TESTS_SUPPORT_PROJECT_READING_H

#include <string>

#include "core/settings.h"
#include "project/project.h"

namespace test_support {

// Makes path the project file being processed, names the result and backup
// files after it, and gives p a fresh profile pointing at p's settings; the
// caller then reads (newOpen or open).
inline void ready_to_read(Project& p, const std::string& path) {
    settings::input_file = path.c_str();
    p.build_res_bac_names();
    p.profile.initialize();
    p.profile.aux = &p.settings;
}

}  // namespace test_support

#endif
