// The files of a shipped example that a run of it reads, and nothing a
// user's runs left beside them (a result folder, a table, batch files, the
// random seed): tests that copy an example get the same inputs wherever the
// README's commands ran first.
#ifndef PELLISTRAD_TESTS_SUPPORT_EXAMPLE_INPUTS_H
#define PELLISTRAD_TESTS_SUPPORT_EXAMPLE_INPUTS_H

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace test_support {

// The names, relative to examples/<name>, of the example's project files,
// the files they name after EXTERN, and the settings, column and
// batch-switch files it has.
inline std::vector<std::string> example_inputs(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(PELLISTRAD_SOURCE_DIR) / "examples" / name;
    std::set<std::string> names;
    for (const char* fixed : {"vxl_run.vxs", "ssdefs.txt", "glbstreams.txt"})
        if (fs::is_regular_file(folder / fixed)) names.insert(fixed);
    const std::regex external("EXTERN[ \t]*\"([^\"]+)\"");
    for (const auto& e : fs::directory_iterator(folder)) {
        if (!e.is_regular_file() || e.path().extension() != ".vxp") continue;
        names.insert(e.path().filename().string());
        std::ifstream in(e.path());
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, external) && fs::path(m[1].str()).is_relative() &&
                fs::is_regular_file(folder / m[1].str()))
                names.insert(m[1].str());
        }
    }
    return {names.begin(), names.end()};
}

// Copies the inputs of examples/<name> into the folder to, replacing files
// of the same names there.
inline void copy_example(const std::string& name, const std::string& to) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(PELLISTRAD_SOURCE_DIR) / "examples" / name;
    for (const std::string& file : example_inputs(name)) {
        const fs::path target = fs::path(to) / file;
        fs::create_directories(target.parent_path());
        fs::copy_file(folder / file, target, fs::copy_options::overwrite_existing);
    }
}

}  // namespace test_support

#endif
