// The program run in a scratch folder through the shell, its console output
// kept beside it: the fixture of tests that check what a run writes and
// tells.
#ifndef PELLISTRAD_TESTS_SUPPORT_PROGRAM_RUN_H
#define PELLISTRAD_TESTS_SUPPORT_PROGRAM_RUN_H

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace test_support {

class ProgramRun : public ::testing::Test {
protected:
    explicit ProgramRun(const std::string& tag) : dir(tag), console(tag + "_console") {}

    void put(const std::string& name, const std::string& text) const {
        write_file(dir.file(name), text);
    }
    std::string get(const std::string& name) const { return read_file(dir.file(name)); }

    // The folder's settings file with each "key=value" of changes in place of
    // the key's own line (the reader takes a key's first line), or added.
    void change_settings(const std::vector<std::string>& changes) const {
        std::string text = get("vxl_run.vxs");
        for (const std::string& kv : changes) {
            const std::regex line("(^|\n)" + kv.substr(0, kv.find('=')) + "=[^\n]*");
            text = std::regex_search(text, line) ? std::regex_replace(text, line, "$1" + kv)
                                                 : text + kv + "\n";
        }
        put("vxl_run.vxs", text);
    }

    // The one .vxp file of the folder.
    std::string project_name() const {
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().extension() == ".vxp") return e.path().filename().string();
        return "";
    }

    // Runs "pellistrad <args>" in the folder; out and err take its console.
    int run(const std::string& args) {
        const std::string cmd = "cd '" + dir.path() + "' && '" + PELLISTRAD_BINARY + "' " + args +
                                " >'" + console.file("stdout") + "' 2>'" + console.file("stderr") +
                                "'";
        const int rc = std::system(cmd.c_str());
        out = read_file(console.file("stdout"));
        err = read_file(console.file("stderr"));
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    ScratchDir dir;
    ScratchDir console;
    std::string out, err;
};

}  // namespace test_support

#endif
