/*
 * Checks the two outputs that let a reader navigate a run's results: an anchor in the result
 * document and a matching folder or leaf line in a tree script. The low-level writer is tested on
 * string streams, the entry functions on real files reached through the settings. An entry
 * function writes the anchor to the open document stream and adds its line to the script, either
 * in the file or in a collection held in memory. Output mode, log name and collection are shared
 * state, so tests that change them have to put them back.
 */
#include "core/html_out.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../support/test_support.h"
#include "core/errors.h"
#include "core/settings.h"
#include "core/xml.h"

using test_support::read_file;

namespace {

my_string ms(const char* s) { return my_string(s); }

// A run's result document and script in a temporary folder whose file
// names hold a blank.
class PrintJsEntry : public ::testing::Test {
protected:
    void SetUp() override {
        results_ = dir_ + "/my run.htm";
        script_ = dir_ + "/my run.js";
        s_.ResultsFile = results_.c_str();
        s_.TreeScriptFile = script_.c_str();
        // Anchor names start with this stamp after cleaning: slashes and colons become underscores
        // and blanks are dropped, so it can stand in a link.
        s_.RunStamp = "13/12/26 at 10:15:00";
        doc_.open(results_, std::ios::out | std::ios::trunc);
        ASSERT_TRUE(doc_.is_open());
        s_.ResultsStream = &doc_;
    }
    void TearDown() override {
        if (doc_.is_open()) doc_.close();
        // Some tests switch this global off, and the next test expects it on.
        xmlOutput = true;
    }
    // The stream is closed first so that buffered text reaches the file. No entry can be written
    // to the document afterwards, so call this last.
    std::string document() {
        doc_.close();
        return read_file(results_);
    }

    // Declared before the stream, so it is destroyed after it, and dir_ can read its path during
    // initialisation.
    test_support::ScratchDir scratch_{"html_out_test"};
    const std::string dir_ = scratch_.path();
    std::string results_, script_;
    settings s_;
    std::fstream doc_;
};

}  // namespace

TEST(TJSOut, FoldersAndLeavesNameTheirParents) {
    const struct {
        bool folder;
        int level;
        const char *text, *link, *expected;
    } cases[] = {
        {true, 1, "Groups", "", "\taux1 = insFld(foldersTree, gFld(\"Groups\", \"\"))\n"},
        {true, 3, "Locus 2", "r.htm#x",
         "\t\t\taux3 = insFld(aux2, gFld(\"Locus 2\", \"r.htm#x\"))\n"},
        {false, 2, "AMOVA", "r.htm#a", "\t\tinsDoc(aux2, gLnk(\"R\", \"AMOVA\", \"r.htm#a\"))\n"},
        {false, 0, "Settings", "r.htm#s",
         "insDoc(foldersTree, gLnk(\"R\", \"Settings\", \"r.htm#s\"))\n"},
        {false, 1, "Pop 1", "my run.htm#p",
         "\tinsDoc(aux1, gLnk(\"R\", \"Pop 1\", \"my%20run.htm#p\"))\n"},
    };
    // A folder of level n is named aux n and hangs from aux n-1, while a leaf hangs from the aux
    // of its own level; foldersTree takes the place of aux0. So folder 3 goes under aux2 and leaf
    // 2 goes under aux2 as well. Each case has a fresh stream, so the parent need not have been
    // written before.
    for (const auto& c : cases) {
        std::ostringstream os;
        TJSOut js(os);
        if (c.folder)
            js.aux(c.level, ms(c.text), ms(c.link));
        else
            js.doc(c.level, ms(c.text), ms(c.link));
        EXPECT_EQ(os.str(), c.expected) << c.text;
    }
}

TEST(TJSOut, ScriptHead) {
    std::ostringstream os;
    TJSOut js(os);
    // A backslash is part of a name: "%5C" in a link, never a slash, and
    // doubled in the title, a string of the script.
    js.foldersTree(ms("w\\x/My Icons/"), ms("w\\x/results/"), ms("MORVELON RESULTS (d\\emo)"),
                   ms("a b.htm"));
    EXPECT_EQ(os.str(),
              "\nUSETEXTLINKS = 1\nSTARTALLOPEN = 0\nWRAPTEXT = 1\nPRESERVESTATE = 0\nHIGHLIGHT = 1"
              "\nICONPATH = 'file:///w%5Cx/My%20Icons/'    //change if the gif's folder is a "
              "subfolder, for example: 'images/'\n\n"
              "foldersTree = gFld(\"<i>MORVELON RESULTS (d\\\\emo)</i>\", \"a%20b.htm\")\n");
}

// A small run's script, text for text: the head the project driver writes,
// the log leaf, then a folder and a leaf with their anchors.
TEST_F(PrintJsEntry, AnchorInDocumentAndEntryInScript) {
    {
        // The inner block closes this file before the entries below append to the same script;
        // text still in its buffer would otherwise miss its place at the top.
        std::ofstream head(script_);
        TJSOut(head).foldersTree(ms("/work dir/"), ms("/work dir/my run.res/"),
                                 ms("MORVELON RESULTS (my run)"), ms(""));
    }
    const my_string saved = E.logName;
    E.logName = (dir_ + "/Morvelon_log.txt").c_str();
    print_js_morvelon_log_entry(s_);
    E.logName = saved;
    // With XML output off, the anchor is a line of its own. With it on, as for the AMOVA entry
    // below, the data element is closed before the anchor and opened again after it.
    xmlOutput = false;
    print_js_aux_entry(s_, 1, "_samples_", "Samples");
    print_js_doc_entry(s_, 1, "samp1", "Sample 1");
    xmlOutput = true;
    print_js_aux_entry(s_, 2, "_amova_", "AMOVA");
    EXPECT_EQ(document(),
              "<A NAME=\"13_12_26at10_15_00_samples_\"></A>\n"
              "<A NAME=\"13_12_26at10_15_00samp1\"></A>\n"
              "</data>\n\n <A NAME=\"13_12_26at10_15_00_amova_\"></A> \n<data>\n\n");
    // Links carry only the document's file name, without its folder, so script and document can be
    // moved together. The icon path is absolute, and its leading slash follows the three of the
    // prefix, which gives four.
    EXPECT_EQ(
        read_file(script_),
        "\nUSETEXTLINKS = 1\nSTARTALLOPEN = 0\nWRAPTEXT = 1\nPRESERVESTATE = 0\nHIGHLIGHT = 1"
        "\nICONPATH = 'file:////work%20dir/'    //change if the gif's folder is a "
        "subfolder, for example: 'images/'\n\n"
        "foldersTree = gFld(\"<i>MORVELON RESULTS (my run)</i>\", \"\")\n"
        "insDoc(foldersTree, gLnk(\"R\", \"Morvelon log file\", \"Morvelon_log.txt\"))\n"
        "\taux1 = insFld(foldersTree, gFld(\"Samples\", "
        "\"my%20run.htm#13_12_26at10_15_00_samples_\"))\n"
        "\tinsDoc(aux1, gLnk(\"R\", \"Sample 1\", \"my%20run.htm#13_12_26at10_15_00samp1\"))\n"
        "\t\taux2 = insFld(aux1, gFld(\"AMOVA\", \"my%20run.htm#13_12_26at10_15_00_amova_\"))\n");
}

TEST_F(PrintJsEntry, UnopenableScriptStillGetsTheAnchor) {
    // The missing folder makes the script impossible to open; the anchor must be written all the
    // same.
    s_.TreeScriptFile = (dir_ + "/no such folder/x.js").c_str();
    xmlOutput = false;
    print_js_doc_entry(s_, 0, "settings", "Settings");
    EXPECT_EQ(document(), "<A NAME=\"13_12_26at10_15_00settings\"></A>\n");
}

TEST_F(PrintJsEntry, LogFileLeafWithoutAnchor) {
    const my_string saved = E.logName;
    // Only the last part of the path ends up in the link, with its blank encoded, and the document
    // gets no anchor because the leaf points to another file.
    E.logName = (dir_ + "/res dir/Morvelon log.txt").c_str();
    print_js_morvelon_log_entry(s_);
    E.logName = saved;
    EXPECT_EQ(read_file(script_),
              "insDoc(foldersTree, gLnk(\"R\", \"Morvelon log file\", \"Morvelon%20log.txt\"))\n");
    EXPECT_EQ(document(), "");
}

// While a run's script is collected, its entries stay in memory, in order,
// after the text it started with; entries for another script, and all
// entries once the collection is taken, go to their files again.
TEST_F(PrintJsEntry, CollectedScriptKeepsEveryEntryInOrder) {
    const std::string other = dir_ + "/other.js";
    collect_tree_script(script_, "head\n");
    const my_string saved = E.logName;
    E.logName = (dir_ + "/Morvelon_log.txt").c_str();
    print_js_morvelon_log_entry(s_);
    E.logName = saved;
    print_js_aux_entry(s_, 1, "_samples_", "Samples");
    // The collection is tied to one script name. Switching to another sends the entry to disk, and
    // switching back continues the collection where it stopped.
    s_.TreeScriptFile = other.c_str();
    print_js_doc_entry(s_, 1, "elsewhere", "Elsewhere");
    s_.TreeScriptFile = script_.c_str();
    print_js_doc_entry(s_, 1, "samp1", "Sample 1");
    append_to_tree_script(s_, [](std::ostream& js) { TJSOut(js).aux(2, ms("Groups"), ms("")); });
    // Opening for input does not create a file, so this shows that nothing was written to disk
    // while collecting.
    EXPECT_FALSE(std::ifstream(script_).is_open());
    EXPECT_EQ(
        take_tree_script(),
        "head\n"
        "insDoc(foldersTree, gLnk(\"R\", \"Morvelon log file\", \"Morvelon_log.txt\"))\n"
        "\taux1 = insFld(foldersTree, gFld(\"Samples\", "
        "\"my%20run.htm#13_12_26at10_15_00_samples_\"))\n"
        "\tinsDoc(aux1, gLnk(\"R\", \"Sample 1\", \"my%20run.htm#13_12_26at10_15_00samp1\"))\n"
        "\t\taux2 = insFld(aux1, gFld(\"Groups\", \"\"))\n");
    EXPECT_EQ(read_file(other),
              "\tinsDoc(aux1, gLnk(\"R\", \"Elsewhere\", "
              "\"my%20run.htm#13_12_26at10_15_00elsewhere\"))\n");
    // The first take ended the collection, so a second finds nothing. The next entry starts the
    // script file with its own line alone: the collected text is not written by the take and is
    // left to the caller.
    EXPECT_EQ(take_tree_script(), "");
    print_js_doc_entry(s_, 0, "settings", "Settings");
    EXPECT_EQ(read_file(script_),
              "insDoc(foldersTree, gLnk(\"R\", \"Settings\", "
              "\"my%20run.htm#13_12_26at10_15_00settings\"))\n");
}
