// The program run in a scratch folder through the shell, its console output
// kept beside it: the fixture of tests that check what a run writes and
// tells.
#ifndef PELLISTRAD_TESTS_SUPPORT_PROGRAM_RUN_H
#define PELLISTRAD_TESTS_SUPPORT_PROGRAM_RUN_H

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "test_support.h"

namespace test_support {

class ProgramRun : public ::testing::Test {
protected:
    explicit ProgramRun(const std::string& tag) : dir(tag), console(tag + "_console") {}

    void put(const std::string& name, const std::string& text) const {
        write_file(dir.file(name), text);
    }
    std::string get(const std::string& name) const { return read_file(dir.file(name)); }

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
