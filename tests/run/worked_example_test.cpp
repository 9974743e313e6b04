// The worked example of the user reference runs as it is written: its
// files are taken from docs/worked-example.md (each fenced block after a
// line "File `name`:"), the program is run with the command of the block
// after "Command:", and the table it writes must equal the block after
// "Result `name`:" byte for byte.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "../support/test_support.h"

namespace {

struct Block {
    std::string marker;  // the line before the fence
    std::string body;    // the lines between the fences, each with its line break
};

// The fenced blocks of a markdown text, each with the line that precedes
// it (an empty line between them is allowed).
std::vector<Block> fenced_blocks(const std::string& text) {
    std::vector<Block> blocks;
    const std::vector<std::string> lines = test_support::split_lines(text);
    std::string marker;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("```", 0) != 0) {
            if (!lines[i].empty()) marker = lines[i];
            continue;
        }
        Block b{marker, ""};
        for (++i; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i) b.body += lines[i] + "\n";
        blocks.push_back(b);
        marker.clear();
    }
    return blocks;
}

// "File `x`:" gives x for the prefix "File".
bool named(const std::string& marker, const std::string& prefix, std::string& name) {
    const std::string head = prefix + " `";
    if (marker.rfind(head, 0) != 0 || marker.size() < head.size() + 3) return false;
    if (marker.compare(marker.size() - 2, 2, "`:") != 0) return false;
    name = marker.substr(head.size(), marker.size() - head.size() - 2);
    return !name.empty();
}

TEST(WorkedExample, DocumentedFilesGiveTheDocumentedLine) {
    const std::string text =
        test_support::read_file(std::string(PELLISTRAD_SOURCE_DIR) + "/docs/worked-example.md");
    ASSERT_FALSE(text.empty());
    test_support::ScratchDir dir("worked_example");

    std::string command, resultName, expected;
    int files = 0;
    for (const Block& b : fenced_blocks(text)) {
        std::string name;
        if (named(b.marker, "File", name)) {
            ASSERT_EQ(name.find('/'), std::string::npos) << name;
            test_support::write_file(dir.file(name), b.body);
            ++files;
        } else if (named(b.marker, "Result", name)) {
            resultName = name;
            expected = b.body;
        } else if (b.marker == "Command:") {
            command = b.body;
        }
    }
    // A project, its settings and its statistics definitions.
    EXPECT_EQ(files, 3);
    ASSERT_FALSE(resultName.empty()) << "no block after a line \"Result `name`:\"";
    const std::string program = "pellistrad ";
    ASSERT_EQ(command.rfind(program, 0), 0u) << "the command must start the program: " << command;
    ASSERT_EQ(command.find('\n'), command.size() - 1) << "one command line expected";

    const std::string args = command.substr(program.size(), command.size() - program.size() - 1);
    const std::string cmd = "cd '" + dir.path() + "' && '" + PELLISTRAD_BINARY + "' " + args +
                            " >'" + dir.file("stdout") + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0)
        << test_support::read_file(dir.file("stdout"));
    EXPECT_EQ(test_support::read_file(dir.file(resultName)), expected);
}

}  // namespace
