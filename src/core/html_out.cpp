/*
 * Builds the navigation menu of the result pages as script text and puts the matching anchors into
 * the result document. An entry first writes its anchor to the results stream, then hands a writer
 * to append_to_tree_script, which runs it on the collected text in memory or on the script file
 * opened for that one entry. Collection state is shared by the whole process: collect_tree_script
 * starts it, take_tree_script ends it and hands the text back without writing it anywhere. Folders
 * must be written before the entries under them, since the script refers to them by variable.
 */
#include "core/html_out.h"

#include <fstream>
#include <sstream>

#include "core/errors.h"
#include "core/resfile.h"
#include "core/settings.h"
#include "core/xml.h"
#include "core/textstream.h"

namespace {

// Names the folder variable an entry hangs under: level 0 or less gives the root "foldersTree",
// level 2 gives "aux2".
void write_parent(std::ostream& os, int level) {
    if (level <= 0)
        os << "foldersTree";
    else
        os << "aux" << level;
}

void write_tabs(std::ostream& os, int level) {
    for (int i = 0; i < level; ++i) os << '\t';
}

// The run stamp (blanks dropped, "/", ":" and "\" as "_") followed by the
// entry's own name: anchors of runs appended to one document stay distinct.
my_string anchor_name(const settings& s, const char* name) {
    my_string a(s.RunStamp);
    a.remove_blanks();
    a.convert_to_underline();
    if (name != nullptr) a += name;
    return a;
}

enum class EntryKind { Doc, Aux };

struct CollectedScript {
    bool active = false;
    std::string path;
    TTextStream text;
};

CollectedScript& collected() {
    static CollectedScript script;
    return script;
}

}  // namespace

void collect_tree_script(const std::string& path, std::string text) {
    CollectedScript& c = collected();
    c.active = true;
    c.path = path;
    c.text.str(std::move(text));
    c.text.clear();
    // Entries must follow the text handed in, so writing goes on from its end.
    c.text.seekp(0, std::ios::end);
}

std::string take_tree_script() {
    CollectedScript& c = collected();
    // Read before the reset below; a second call finds active false and returns an empty string.
    std::string text = c.active ? c.text.str() : std::string();
    c.active = false;
    c.path.clear();
    c.text.str(std::string());
    return text;
}

void append_to_tree_script(settings& s, const std::function<void(std::ostream&)>& write) {
    const std::string path = s.TreeScriptFile.str ? s.TreeScriptFile.str : "";
    CollectedScript& c = collected();
    // Paths are compared as text, so another spelling of the same file goes to disk instead of the
    // collection.
    if (c.active && path == c.path) {
        write(c.text);
        return;
    }
    std::ofstream script;
    // When the open fails, write is never called and the entry is dropped.
    if (!open_result_file(script, path, std::ios::out | std::ios::app)) return;
    write(script);
    close_result_file(script, path);
}

namespace {

void print_entry(settings& s, int level, const char* name, const char* text, EntryKind kind) {
    const my_string anchor = anchor_name(s, name);
    // Without a results stream the anchor is left out, but the script entry is still written.
    if (s.ResultsStream != nullptr) {
        if (xmlOutput)
            *s.ResultsStream << xml_anchor(anchor);
        else
            *s.ResultsStream << html_anchor(anchor);
    }
    // The fragment after "#" is the same anchor string as written above; the two must stay equal
    // for the link to land.
    my_string link(s.ResultsFile);
    link.rm_path();
    link += "#";
    link += anchor;
    const my_string shown(text != nullptr ? text : "");
    append_to_tree_script(s, [&](std::ostream& script) {
        TJSOut js(script);
        if (kind == EntryKind::Doc)
            js.doc(level, shown, link);
        else
            js.aux(level, shown, link);
    });
}

// A text inside a script's string: a backslash of a name (the project's
// "a\b.vxp") written "\\", so that the script does not read an escape.
std::string js_text(const my_string& text) {
    std::string out;
    for (int i = 0; i < text.length; ++i) {
        if (text.str[i] == '\\') out += '\\';
        out += text.str[i];
    }
    return out;
}

}  // namespace

void TJSOut::foldersTree(const my_string& iconFolder, const my_string& /*resultFolder*/,
                         const my_string& rootTitle, const my_string& rootLink) {
    my_string icons = iconFolder.convert_blank_to_html_blank();
    icons.convert_to_slash();
    *os << "\nUSETEXTLINKS = 1"
        << "\nSTARTALLOPEN = 0"
        << "\nWRAPTEXT = 1"
        << "\nPRESERVESTATE = 0"
        << "\nHIGHLIGHT = 1"
        << "\nICONPATH = 'file:///" << icons
        << "'    //change if the gif's folder is a subfolder, for example: 'images/'\n\n"
        << "foldersTree = gFld(\"<i>" << js_text(rootTitle) << "</i>\", \""
        << rootLink.convert_blank_to_html_blank() << "\")\n";
}

// At level 2 this writes two tabs and "aux2 = insFld(aux1, ...)"; level 1 hangs under the root. A
// later folder of the same level reassigns the variable, so leaves that follow go under the newest
// one.
void TJSOut::aux(int level, const my_string& text, const my_string& link) {
    write_tabs(*os, level);
    *os << "aux" << level << " = insFld(";
    write_parent(*os, level - 1);
    *os << ", gFld(\"" << js_text(text) << "\", \"" << link.convert_blank_to_html_blank()
        << "\"))\n";
}

// Unlike aux, the parent is the level itself: level 1 writes "insDoc(aux1, ...)".
void TJSOut::doc(int level, const my_string& text, const my_string& link) {
    write_tabs(*os, level);
    *os << "insDoc(";
    write_parent(*os, level);
    *os << ", gLnk(\"R\", \"" << js_text(text) << "\", \"" << link.convert_blank_to_html_blank()
        << "\"))\n";
}

void print_js_doc_entry(settings& s, int level, const char* name, const char* text) {
    print_entry(s, level, name, text, EntryKind::Doc);
}

void print_js_aux_entry(settings& s, int level, const char* name, const char* text) {
    print_entry(s, level, name, text, EntryKind::Aux);
}

// Links to the log file as a whole, directly under the root, so no anchor goes into the result
// document.
void print_js_morvelon_log_entry(settings& s) {
    my_string log(E.logName);
    log.rm_path();
    append_to_tree_script(s, [&](std::ostream& script) {
        script << "insDoc(foldersTree, gLnk(\"R\", \"Morvelon log file\", \""
               << log.convert_blank_to_html_blank() << "\"))\n";
    });
}
