// The navigation-tree script of the result pages: calls of the tree-menu
// library (folders and leaves linking to anchors of the result document).
#ifndef PELLISTRAD_CORE_HTML_OUT_H
#define PELLISTRAD_CORE_HTML_OUT_H

#include <functional>
#include <ostream>
#include <string>

#include "core/cstring.h"

class settings;

// Writes single entries of the script to a stream it does not own.
class TJSOut {
public:
    std::ostream* os;

    explicit TJSOut(std::ostream& out) : os(&out) {}

    // Display options and the root folder. resultFolder is not written.
    void foldersTree(const my_string& iconFolder, const my_string& resultFolder,
                     const my_string& rootTitle, const my_string& rootLink);
    // Folder variable "aux<level>" under the folder one level up.
    void aux(int level, const my_string& text, const my_string& link);
    // Leaf under the folder of its level (the root at level 0).
    void doc(int level, const my_string& text, const my_string& link);
};

// Write the anchor RunStamp + name into the result document and append a
// leaf (doc) or folder (aux) linking to it to the script file.
void print_js_doc_entry(settings& s, int level, const char* name, const char* text);
void print_js_aux_entry(settings& s, int level, const char* name, const char* text);
// Append the leaf of the log file to the script file.
void print_js_morvelon_log_entry(settings& s);
// Lets write add to the script file TreeScriptFile. While that file's text
// is being collected (below) the entries go to memory; otherwise the file
// is opened for appending, never through a link, and closed, and a file
// that cannot be opened or written is recorded as an incomplete result file.
void append_to_tree_script(settings& s, const std::function<void(std::ostream&)>& write);

// From now on entries for the script file path are kept in memory after
// text: a run's script is then written in one go, not opened once per entry.
void collect_tree_script(const std::string& path, std::string text);
// Ends the collection and returns the collected text (empty when none).
std::string take_tree_script();

#endif
