/*
 * Turns the names held in the settings record into the HTML and XML text around a run's results.
 * Paths pass through small string helpers that encode them for a browser and cut them to a file
 * name or a folder, and the page writers insert the outcome in their markup. The frame-set and
 * tree pages go whole into files of their own, while the header and footer functions write to the
 * already open ResultsStream. A header leaves elements open for the analyses to write into, so it
 * needs the footer of the same family, called with the same xml flag.
 */
#include "project/pages.h"

#include <fstream>
#include <ostream>

#include "core/public.h"
#include "core/resfile.h"
#include "core/xml.h"

namespace {

// Blanks as "%20", backslashes (part of a name) as "%5C": a path a browser
// can load.
my_string html_path(const my_string& path) {
    my_string p = path.convert_blank_to_html_blank();
    // This changes p in place, whereas the blank conversion above hands back its result, so the
    // caller's path stays as it was.
    p.convert_to_html_slash();
    return p;
}

// The text after the last '/'.
my_string file_name(const my_string& path) {
    my_string p(path);
    removePath(p);
    return p;
}

// The folder part, with its closing separator; empty without one.
my_string directory(const my_string& path) {
    my_string p(path);
    p.extract_path();
    return p;
}

// The run sets settings::input_file to the name without its tag before the pages are written, so
// titles show the name users know and not that of the tagged copy.
my_string input_name() { return file_name(settings::input_file); }

// Who made the tree-menu library the pages load, and where it comes from.
const char* const kCreditLines[3] = {
    "\n   Navigation tree: the tree-menu library of pellistrad (ftiens4.js, ua.js, ftie4style.css)",
    "\n   Found beside the pellistrad program, and loaded from the working directory of the run",
    "\n   Author: the pellistrad developers",
};

// Writes bare text without comment marks: the caller must open an HTML comment before it and close
// it after, or the lines would show on the page. For the same reason no credit line may hold
// "-->".
void write_credit(std::ostream& os) {
    for (const char* line : kCreditLines) os << line;
}

void frame_set_page(const settings& s, std::ostream& os) {
    os << "\n<html>"
       << "\n<!--Morvelon results frame file-->\n"
       << "\n<head>"
       << "\n<title> Morvelon Result Browser - " << input_name() << "\n</title>";
    os << "\n<script>"
       << "\nfunction op() { //This function is used with folders that do not open pages "
          "themselves. See online docs."
       << "\n}"
       << "\n</script>"
       << "\n</head>"
       << "\n";
    os << "\n<!--";
    write_credit(os);
    os << "\n-->"
       << "\n";
    // Bare file names are enough because the run derives the page names from ResultsFile: "r/my
    // run.htm" gives "r/my run_main.htm" and "r/my run_tree.htm", all in one folder. The frame
    // then asks for "my%20run.htm", and the folder can be moved as a whole.
    os << "\n<FRAMESET cols=\"200,*\">"
       << "\n  <FRAME src=\"" << file_name(html_path(s.TreePageFile)) << "\" name=\"treeframe\">"
       << "\n  <FRAME SRC=\"" << file_name(html_path(s.ResultsFile)) << "\" name=\"basefrm\">"
       << "\n</FRAMESET>"
       << "\n"
       << "\n"
       << "\n</html>" << std::endl;
}

void tree_page(const settings& s, std::ostream& os) {
    const my_string library = html_path(s.TreeMenuLibraryFile);
    os << "\n   <!--";
    write_credit(os);
    os << "\n    -->"
       << "\n";
    os << "\n<html>"
       << "\n"
       << "\n<head>"
       << "\n"
       << "\n<style>"
       << "\n   BODY {background-color: white}"
       << "\n   TD {font-size: 8pt;"
       << "\n       font-family: verdana,helvetica;"
       << "\n\t   text-decoration: none;}"
       << "\n   A  {text-decoration: none;"
       << "\n       color: black}"
       << "\n"
       << "\n    .specialClass {font-family:garamond; font-size:12pt;color:green;font-weight:bold;"
          "text-decoration:underline}"
       << "\n</style>"
       << "\n"
       << "\n";
    // The library lies in the working directory and not beside this page, so it needs a full
    // address. directory() keeps the closing separator, which is why "ua.js" follows it directly.
    os << "\n<!-- Code for browser detection -->"
       << "\n<script src=\"file:///" << directory(library) << "ua.js\"></script>"
       << "\n";
    os << "\n<!-- Infrastructure code for the tree -->"
       << "\n<script src=\"file:///" << library << "\"></script>"
       << "\n";
    // Must come after the library, whose functions the tree script calls as it loads. The script
    // lies beside this page, so its file name is enough.
    os << "\n<!-- Execution of the code that actually builds the specific tree."
       << "\n     The variable foldersTree creates its structure with calls to"
       << "\n\t  gFld, insFld, and insDoc -->"
       << "\n<script src=\"" << file_name(html_path(s.TreeScriptFile)) << "\"></script>"
       << "\n";
    os << "\n</head>"
       << "\n"
       << "\n<body topmargin=16 marginheight=16>"
       << "\n";
    // The library has no web site: the link shows its own code, whose head
    // says what it is.
    os << "\n<!-- Removing this link will make the script stop from working -->"
       << "\n<div style=\"position:absolute; top:0; left:0; \"><table border=0><tr><td>"
          "<font size=-2><a "
       << "style=\"font-size:7pt;text-decoration:none;color:silver\" href=\"file:///" << library
       << "\""
       << " target=_blank>JavaScript Tree Menu</a></font></td></tr></table></div>"
       << "\n";
    // Runs as soon as the browser reaches it, so the library and the tree script must both have
    // been loaded above.
    os << "\n<!-- Build the browser's objects and display default view of the tree. -->"
       << "\n<script>initializeDocument()</script>"
       << "\n<noscript>"
       << "\nA tree for site navigation will open here if you enable JavaScript in your browser."
       << "\n</noscript>"
       << "\n"
       << "\n</html>"
       << "\n"
       << std::endl;
}

}  // namespace

int removePath(my_string& path) {
    const int last = path.find_last_of('/');
    // A position at or past the length means that no '/' was found, and path is left untouched.
    if (last >= path.length) return 0;
    // The count is last + 1 so that the '/' goes too: in "a/b/p.htm" last is 3, four characters go
    // and "p.htm" stays. A path ending in '/' becomes empty and still returns 1.
    path.remove(0, last + 1);
    return 1;
}

// The names in s must be set before this call. The pages only refer to the result document and the
// tree script, so they can be written before either has its content.
void New_print_html_frames_output(settings& s, bool) {
    write_whole_result_file(s.MainPageFile.str, [&](std::ostream& os) { frame_set_page(s, os); });
    write_whole_result_file(s.TreePageFile.str, [&](std::ostream& os) { tree_page(s, os); });
}

void New_print_html_results_header(settings& s, bool xml) {
    if (s.ResultsStream == nullptr) return;
    std::ostream& os = *s.ResultsStream;
    if (xml) {
        my_string address("file:///");
        // The .xsl file is looked for in the folder of StyleSheetFile: "/w/ftie4style.css" gives
        // "/w/", to which the file name is added.
        address += directory(html_path(s.StyleSheetFile));
        address += "MorvelonStyleSheet.xsl";
        // No newline comes first here, unlike in the HTML branch: an XML declaration is valid only
        // at the very start of the document.
        os << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
           << "\n<?xml-stylesheet type=\"text/xsl\" href=\"" << address << "\"?>"
           << "\n<!--Morvelon results file-->\n"
           << "\n"
           << VxlXmlTags::rootTag.write() << "\n"
           << VxlXmlTags::dataTag.write() << "\n";
    } else {
        // PRE stays open so that the plain-text results keep their line breaks and column
        // alignment.
        os << "\n<html>"
           << "\n<!--Morvelon results file-->\n"
           << "\n<head>"
           << "\n<style>"
           << "\nBODY {background-color: white; font-size: 8pt; font-family: Courier New}"
           << "\n</style>"
           << "\n</head>\n"
           << "\n<body bgcolor=white>\n"
           << "\n<PRE>"
           << "\n";
    }
}

void New_print_html_results_footer(settings& s, bool, bool xml) {
    if (s.ResultsStream == nullptr) return;
    std::ostream& os = *s.ResultsStream;
    // The data element was opened inside the root, so it is closed first.
    if (xml)
        os << "\n" << VxlXmlTags::dataTag.end() << "\n" << VxlXmlTags::rootTag.end() << "\n";
    else
        os << "\n</body>"
           << "\n</PRE>"
           << "\n</html>\n"
           << "\n";
}

void print_html_frames_output(settings& s) {
    // Frames take the whole encoded path here, without file_name(), so they do not depend on where
    // the main page lies.
    write_whole_result_file(s.MainPageFile.str, [&](std::ostream& os) {
        os << "\n<HTML>"
           << "\n<head>"
           << "\n <title> Morvelon Result Browser - " << input_name() << "\n </title>"
           << "\n<style>"
           << "\nbody    { background : white; color : black; margin: 0 }"
           << "\n</style>"
           << "\n</head>"
           << "\n<FRAMESET cols=\"250,*\">"
           << "\n  <FRAME src=\"file:///" << html_path(s.TreePageFile) << "\" name=\"treeframe\" >"
           << "\n  <FRAME src=\"file:///" << html_path(s.ResultsFile) << "\" name=\"basefrm\">"
           << "\n</FRAMESET>\n"
           << "\n</HTML>\n";
    });
    // The scripts stand in the head in the order they need: library, tree script, then the call
    // that builds the tree from both.
    write_whole_result_file(s.TreePageFile.str, [&](std::ostream& os) {
        os << "\n<HTML>"
           << "\n<head>"
           << "\n<style>"
           << "\nbody    { background : white; color : black; margin: 10 }"
           << "\n</style>"
           << "\n<link rel=\"stylesheet\" href=\"file:///" << html_path(s.StyleSheetFile) << "\">"
           << "\n<script src=\"file:///" << html_path(s.TreeMenuLibraryFile) << "\"></script>"
           << "\n<script src=\"file:///" << html_path(s.TreeScriptFile) << "\"></script>"
           << "\n\n<script>"
           << "\ninitializeDocument()"
           << "\n</script>"
           << "\n</head>"
           << "\n<body>"
           << "\n</body>"
           << "\n</HTML>\n";
    });
}

// Leaves PRE open for the results; print_html_results_footer closes it.
void print_html_results_header(settings& s) {
    if (s.ResultsStream == nullptr) return;
    *s.ResultsStream << "\n<html>"
                     << "\n<!--Morvelon results file-->\n"
                     << "\n<head>"
                     << "\n</head>"
                     << "\n<style>"
                     << "\nbody    { background : white; color : black; margin: 10 }"
                     << "\n</style>"
                     << "\n<PRE>"
                     << "\n";
}

void print_html_results_footer(settings& s) {
    if (s.ResultsStream == nullptr) return;
    *s.ResultsStream << "\n</PRE>"
                     << "\n</HTML>\n"
                     << "\n";
}

void print_js_header(settings&) {}

void New_print_js_header(settings&, bool) {}
