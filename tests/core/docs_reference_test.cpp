// The user reference under docs/ must name everything a user can write or
// read: each keyword of "ssdefs.txt" and each column it gives, each key of
// the settings file, each TaskNumber bit, each batch file with its switch
// and header. The names come from the program's own tables, so a keyword,
// column, key or file added to the code without a word in the documents
// fails here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/glbobj.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "core/tasks.h"
#include "../support/test_support.h"

namespace {

std::string doc(const char* name) {
    const std::string text =
        test_support::read_file(std::string(PELLISTRAD_SOURCE_DIR) + "/docs/" + name);
    EXPECT_FALSE(text.empty()) << "docs/" << name << " is missing or empty";
    return text;
}

// The wanted texts that the document lacks, one a line, for the message.
std::string missing_from(const std::string& text, const std::vector<std::string>& wanted) {
    std::string missing;
    for (const std::string& w : wanted)
        if (text.find(w) == std::string::npos) missing += "  " + w + "\n";
    return missing;
}

std::string code(const std::string& name) { return "`" + name + "`"; }

// The pieces of a batch file's opening lines: split at tabs and line
// breaks, blanks around each piece dropped.
std::vector<std::string> header_fields(const std::string& opening) {
    std::vector<std::string> fields;
    std::string cur;
    auto flush = [&] {
        const size_t b = cur.find_first_not_of(' '), e = cur.find_last_not_of(' ');
        if (b != std::string::npos) fields.push_back(cur.substr(b, e - b + 1));
        cur.clear();
    };
    for (char c : opening) {
        if (c == '\t' || c == '\n')
            flush();
        else
            cur += c;
    }
    flush();
    return fields;
}

TEST(DocsReference, ColumnsDocumentNamesEveryKeywordAndColumn) {
    const std::string text = doc("columns.md");
    std::vector<std::string> wanted;
    // Each keyword has its row: "| `KEYWORD` |".
    for (const char* k : ssdefs_keywords()) wanted.push_back("| " + code(k) + " |");
    // Columns as the tables write them: K_i, FST_i_j, mean_K.
    for (const TSumStatColumnName& c : sumstat_columns()) {
        const std::string stem = c.name;
        wanted.push_back(code(c.kind == 'v' ? stem + "i" : c.kind == 'p' ? stem + "i_j" : stem));
    }
    const std::string missing = missing_from(text, wanted);
    EXPECT_TRUE(missing.empty()) << "docs/columns.md lacks:\n" << missing;
}

TEST(DocsReference, SettingsDocumentNamesEveryKeyBitAndBatchFile) {
    const std::string text = doc("settings.md");
    std::vector<std::string> wanted;
    // Each key has a row of the key table: "| `Key` |".
    for (const char* k : settings_keys()) wanted.push_back("| " + code(k) + " |");
    // Each bit has a row of the TaskNumber table: "| `bit` |".
    for (const TTaskBit& t : task_bits())
        wanted.push_back("| " + code(std::to_string(t.bit)) + " |");
    for (const char* k : batch_switch_keywords()) wanted.push_back(code(k));
    // Each batch file has a row naming its switch and its file, and its
    // header lines are given name by name.
    for (const TBatchFileInfo& f : batch_files()) {
        wanted.push_back("| " + code(f.keyword) + " | " + code(f.file) + " |");
        for (const std::string& field : header_fields(f.opening)) wanted.push_back(code(field));
    }
    const std::string missing = missing_from(text, wanted);
    EXPECT_TRUE(missing.empty()) << "docs/settings.md lacks:\n" << missing;
}

// The checks above are only as good as the tables behind them: each must
// hold what the program reads and writes.
TEST(DocsReference, TablesBehindTheChecksAreTheProgramsOwn) {
    // An empty table would let the checks above pass on any document.
    EXPECT_FALSE(ssdefs_keywords().empty());
    EXPECT_FALSE(sumstat_columns().empty());
    EXPECT_FALSE(settings_keys().empty());
    EXPECT_FALSE(batch_files().empty());

    // The bits are the powers of two from 1 to 65536, in order.
    int expected = 1;
    for (const TTaskBit& t : task_bits()) {
        EXPECT_EQ(t.bit, expected);
        expected *= 2;
    }
    EXPECT_EQ(expected, 131072);

    // The settings writer lists the bits from the same table.
    test_support::ScratchDir dir("docs_settings");
    my_string path(dir.file("written.vxs").c_str());
    {
        settings s;
        s.print_settings(path);
    }
    const std::string written = test_support::read_file(path.str);
    EXPECT_NE(written.find("\n#STANDARD INDICES: +1\n#MOLECULAR DIVERSITY: +2\n"),
              std::string::npos);
    EXPECT_NE(written.find("\n#MANTEL TEST: +65536\n\nTaskNumber=0\n"), std::string::npos);

    for (const TBatchFileInfo& f : batch_files()) EXPECT_STRNE(f.keyword, "") << f.file;
}

}  // namespace
