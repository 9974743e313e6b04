/*
 * Checks the web pages that surround a run's results: the frame-set page, the tree page, and the
 * head and tail of the result document. The Pages fixture fills a settings object and the static
 * input file name with paths that hold blanks, and the tests call the writers and compare what
 * they wrote. The page writers open their files themselves, so the result folder must exist before
 * they are called. The document writers use the stream in the settings, which the helper
 * document() or the test itself has to provide. The last test checks the path cutting on its own.
 */
#include "project/pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "../support/result_document.h"
#include "../support/test_support.h"
#include "core/settings.h"

using test_support::read_file;
using test_support::write_file;

namespace {

// Blanks as "%20": how a browser address spells a path (done here by hand,
// not through the text type).
std::string url_path(const std::string& path) {
    // Only blanks are changed, so "/work dir/" becomes "/work%20dir/". Other characters that an
    // address must escape would pass unchanged, so the expected texts hold only while the scratch
    // path has none.
    std::string out;
    for (char c : path) out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
}

// A run whose project, result folder and working directory all have blanks
// in their names, named as the project driver names them:
//   <scratch>/my data/my proj.vxp                      project
//   <scratch>/my data/my proj.res/my proj.htm          result document
//   <scratch>/my data/my proj.res/my proj{_main.htm,_tree.htm,.js}
//   <scratch>/work dir/{ftiens4.js,ftie4style.css}     tree-menu library
class Pages : public ::testing::Test {
protected:
    void SetUp() override {
        // The input file name is static and would carry over into other tests of the same program,
        // so it is kept here and put back in TearDown, which GoogleTest also calls after a failed
        // assertion.
        saved_input_ = settings::input_file;
        settings::input_file = (scratch_.path() + "/my data/my proj.vxp").c_str();
        const std::string base = res_ + "my proj";
        s_.ResultsFile = (base + ".htm").c_str();
        s_.MainPageFile = (base + "_main.htm").c_str();
        s_.TreePageFile = (base + "_tree.htm").c_str();
        s_.TreeScriptFile = (base + ".js").c_str();
        s_.StyleSheetFile = (work_ + "ftie4style.css").c_str();
        s_.TreeMenuLibraryFile = (work_ + "ftiens4.js").c_str();
    }
    void TearDown() override { settings::input_file = saved_input_; }

    // Runs a writer on a result document of its own and gives back the text.
    template <class Writer>
    std::string document(Writer write) {
        // The text comes from one file name in the scratch folder, so a test should finish with
        // one document before it asks for the next.
        return test_support::written_document(s_, scratch_.file("doc.htm"), write);
    }

    // Members are built in the order of their declaration, and the two folder names below are made
    // from this one's path, so it must stay first.
    test_support::ScratchDir scratch_{"pages"};
    const std::string res_ = scratch_.path() + "/my data/my proj.res/";
    const std::string work_ = scratch_.path() + "/work dir/";
    my_string saved_input_;
    settings s_;
};

// Both pages carry the same credit inside a comment, but the marks around it are indented
// differently, so they are left to each expected text.
const char kCredit[] =
    "\n   Navigation tree: the tree-menu library of pellistrad (ftiens4.js, ua.js, ftie4style.css)"
    "\n   Found beside the pellistrad program, and loaded from the working directory of the run"
    "\n   Author: the pellistrad developers";

TEST_F(Pages, FrameSetAndTreePagesReplaceFormerFiles) {
    // SetUp only puts names together. Without the folder neither the former pages nor the new ones
    // could be written.
    std::filesystem::create_directories(res_);
    // Longer former pages: nothing of them may remain.
    const std::string junk(5000, 'x');
    write_file(s_.MainPageFile.str, junk);
    write_file(s_.TreePageFile.str, junk);

    New_print_html_frames_output(s_, false);

    // The two frames are named relative to the page, by file name alone with the blank as %20,
    // while the title keeps the plain name of the project file.
    EXPECT_EQ(
        read_file(s_.MainPageFile.str),
        std::string("\n<html>\n<!--Morvelon results frame file-->\n\n<head>"
                    "\n<title> Morvelon Result Browser - my proj.vxp\n</title>"
                    "\n<script>\nfunction op() { //This function is used with folders that do "
                    "not open pages themselves. See online docs.\n}\n</script>\n</head>\n"
                    "\n<!--") +
            kCredit +
            "\n-->\n"
            "\n<FRAMESET cols=\"200,*\">"
            "\n  <FRAME src=\"my%20proj_tree.htm\" name=\"treeframe\">"
            "\n  <FRAME SRC=\"my%20proj.htm\" name=\"basefrm\">"
            "\n</FRAMESET>\n\n\n</html>\n");

    // The library lies in the working directory and not in the result folder, so the tree page
    // needs its full address; the run's own script is still named by its file name alone.
    const std::string lib = "file:///" + url_path(work_);
    EXPECT_EQ(read_file(s_.TreePageFile.str),
              std::string("\n   <!--") + kCredit +
                  "\n    -->\n"
                  "\n<html>\n\n<head>\n\n<style>"
                  "\n   BODY {background-color: white}"
                  "\n   TD {font-size: 8pt;"
                  "\n       font-family: verdana,helvetica;"
                  "\n\t   text-decoration: none;}"
                  "\n   A  {text-decoration: none;"
                  "\n       color: black}\n"
                  "\n    .specialClass {font-family:garamond; font-size:12pt;color:green;"
                  "font-weight:bold;text-decoration:underline}"
                  "\n</style>\n\n"
                  "\n<!-- Code for browser detection -->"
                  "\n<script src=\"" +
                  lib +
                  "ua.js\"></script>\n"
                  "\n<!-- Infrastructure code for the tree -->"
                  "\n<script src=\"" +
                  lib +
                  "ftiens4.js\"></script>\n"
                  "\n<!-- Execution of the code that actually builds the specific tree."
                  "\n     The variable foldersTree creates its structure with calls to"
                  "\n\t  gFld, insFld, and insDoc -->"
                  "\n<script src=\"my%20proj.js\"></script>\n"
                  "\n</head>\n\n<body topmargin=16 marginheight=16>\n"
                  "\n<!-- Removing this link will make the script stop from working -->"
                  "\n<div style=\"position:absolute; top:0; left:0; \"><table border=0><tr><td>"
                  "<font size=-2><a style=\"font-size:7pt;text-decoration:none;color:silver\" "
                  "href=\"" +
                  lib +
                  "ftiens4.js\" target=_blank>JavaScript Tree Menu</a></font>"
                  "</td></tr></table></div>\n"
                  "\n<!-- Build the browser's objects and display default view of the tree. -->"
                  "\n<script>initializeDocument()</script>"
                  "\n<noscript>"
                  "\nA tree for site navigation will open here if you enable JavaScript in your "
                  "browser."
                  "\n</noscript>\n\n</html>\n\n");
}

// A backslash is part of a name, never a folder separator: the page names
// the file by its whole name, and its link escapes the backslash, which a
// browser would read as a slash.
TEST_F(Pages, BackslashesArePartOfNames) {
    std::filesystem::create_directories(res_);
    // Only the result and input names change; the page itself still goes to the name set in SetUp.
    // That is why creating the usual folder is enough and the folder with the backslash need not
    // exist.
    s_.ResultsFile = "my data/a\\b proj.res/a\\b proj.htm";
    settings::input_file = "my data/a\\b proj.vxp";
    New_print_html_frames_output(s_, false);
    const std::string page = read_file(s_.MainPageFile.str);
    // The title shows the backslash as it is, since it is text to be read; only the link is
    // escaped, with %5C for the backslash and %20 for the blank.
    EXPECT_NE(page.find("Browser - a\\b proj.vxp\n"), std::string::npos) << page;
    EXPECT_NE(page.find("<FRAME SRC=\"a%5Cb%20proj.htm\""), std::string::npos) << page;
}

TEST_F(Pages, ResultDocumentHeadAndTail) {
    // The style sheet is expected in the folder of the tree-menu library, although no setting in
    // the fixture names it.
    const std::string xsl = "file:///" + url_path(work_) + "MorvelonStyleSheet.xsl";
    const struct {
        bool xml;
        std::string head, tail;
    } cases[] = {
        {true,
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
         "\n<?xml-stylesheet type=\"text/xsl\" href=\"" +
             xsl +
             "\"?>"
             "\n<!--Morvelon results file-->\n\n<Morvelon>\n\n<data>\n\n",
         "\n</data>\n\n</Morvelon>\n\n"},
        {false,
         "\n<html>\n<!--Morvelon results file-->\n\n<head>\n<style>"
         "\nBODY {background-color: white; font-size: 8pt; font-family: Courier New}"
         "\n</style>\n</head>\n\n<body bgcolor=white>\n\n<PRE>\n",
         "\n</body>\n</PRE>\n</html>\n\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(document([&] {
                      // The line R marks where the head ends and the tail begins, so text written
                      // on the wrong side of the results would be noticed.
                      New_print_html_results_header(s_, c.xml);
                      *s_.ResultsStream << "R\n";
                      New_print_html_results_footer(s_, true, c.xml);
                  }),
                  c.head + "R\n" + c.tail)
            << (c.xml ? "xml" : "html");
    }
}

// An appended XML run reopens the document at its end less the closing root
// element's length ("</Morvelon>\n", 12) and 3, writes a new data element
// and its own tail: the document must keep a single, last root element.
TEST_F(Pages, AppendedXmlRunKeepsOneRootElement) {
    const std::string path = scratch_.file("doc.xml");
    {
        // The inner block ends the stream's life, which flushes and closes the file before the
        // second run opens it again.
        std::fstream doc(path, std::ios::out | std::ios::trunc);
        s_.ResultsStream = &doc;
        New_print_html_results_header(s_, true);
        doc << "run 1\n";
        New_print_html_results_footer(s_, false, true);
    }
    {
        // Opening for both reading and writing keeps the content; opening for writing alone would
        // empty the file and lose the first run.
        std::fstream doc(path, std::ios::in | std::ios::out | std::ios::ate);
        // The closing root element has 11 characters, with two line ends before it and two after
        // it: 15 in all. Writing thus goes on right behind the first closing data element, and the
        // new tail brings the root's end back.
        doc.seekp(-(12 + 3), std::ios::end);
        s_.ResultsStream = &doc;
        doc << "\n<data>\n\nrun 2\n";
        New_print_html_results_footer(s_, true, true);
    }
    // The stream it pointed to ended with the block above, so the pointer must not be used any
    // more.
    s_.ResultsStream = nullptr;
    const std::string text = read_file(path);
    const std::string tail = "run 1\n\n</data>\n<data>\n\nrun 2\n\n</data>\n\n</Morvelon>\n\n";
    // With a shorter text the subtraction below would wrap round to a huge unsigned position, and
    // substr would throw instead of reporting a failed check.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // The search finds the first closing root element. The element and its two line ends take 13
    // characters, so finding it at that distance from the end proves that there is no earlier one.
    EXPECT_EQ(text.find("</Morvelon>"), text.size() - 13);
}

TEST_F(Pages, OlderForms) {
    std::filesystem::create_directories(res_);
    // One call writes both the frame-set page and the tree page, and both are read back below.
    print_html_frames_output(s_);
    // The older pages name the files of the result folder by full address, where the newer ones
    // use the file name alone.
    const std::string res = "file:///" + url_path(res_);
    const std::string main = read_file(s_.MainPageFile.str);
    // Only chosen pieces are looked for, so a change elsewhere in the older pages does not fail
    // this test.
    for (const std::string& piece : std::initializer_list<std::string>{
             "\n <title> Morvelon Result Browser - my proj.vxp\n </title>",
             "\nbody    { background : white; color : black; margin: 0 }",
             "\n<FRAMESET cols=\"250,*\">",
             "\"" + res + "my%20proj_tree.htm\" name=\"treeframe\" >",
             "\"" + res + "my%20proj.htm\" name=\"basefrm\">", "\n</FRAMESET>\n\n</HTML>\n"})
        EXPECT_NE(main.find(piece), std::string::npos) << piece;
    const std::string lib = "file:///" + url_path(work_);
    const std::string tree = read_file(s_.TreePageFile.str);
    for (const std::string& piece : std::initializer_list<std::string>{
             "\n<link rel=\"stylesheet\" href=\"" + lib + "ftie4style.css\">",
             "<script src=\"" + lib + "ftiens4.js\"></script>",
             "<script src=\"" + res + "my%20proj.js\"></script>",
             "\n\n<script>\ninitializeDocument()\n</script>\n</head>",
             "\nbody    { background : white; color : black; margin: 10 }"})
        EXPECT_NE(tree.find(piece), std::string::npos) << piece;

    // Four writers run in turn on one document, but the expected text holds only the page's
    // opening and closing. The two script heads must therefore leave nothing in it.
    EXPECT_EQ(document([&] {
                  print_html_results_header(s_);
                  print_js_header(s_);
                  New_print_js_header(s_, true);
                  print_html_results_footer(s_);
              }),
              "\n<html>\n<!--Morvelon results file-->\n\n<head>\n</head>\n<style>"
              "\nbody    { background : white; color : black; margin: 10 }\n</style>\n<PRE>\n"
              "\n</PRE>\n</HTML>\n\n");
}

TEST(RemovePath, DropsUpToTheLastSlash) {
    // The result tells whether a slash was found, not whether a name is left: "dir/" gives 1 and
    // an empty text, while an empty path gives 0.
    const struct {
        const char *path, *rest;
        int result;
    } cases[] = {
        {"a/b/c.htm", "c.htm", 1}, {"c.htm", "c.htm", 0}, {"/", "", 1},
        {"dir/", "", 1},           {"", "", 0},           {"a\\b.htm", "a\\b.htm", 0},
    };
    for (const auto& c : cases) {
        // The path is cut in place, so each case works on a text of its own.
        my_string p(c.path);
        EXPECT_EQ(removePath(p), c.result) << c.path;
        EXPECT_STREQ(p.str, c.rest) << c.path;
    }
}

}  // namespace
