// The result browser: the frame-set page, the navigation-tree page, and the
// head and tail of the result document (HTML or XML).
//
// Every function reads the names from the settings record: MainPageFile,
// TreePageFile, ResultsFile, TreeScriptFile, StyleSheetFile and
// TreeMenuLibraryFile (the tree-menu library in the run's working
// directory), the open document ResultsStream, and settings::input_file.
// A page that cannot be created is not reported; a null ResultsStream gets
// nothing written.
#ifndef PELLISTRAD_PROJECT_PAGES_H
#define PELLISTRAD_PROJECT_PAGES_H

#include "core/cstring.h"
#include "core/settings.h"

// Writes MainPageFile (two frames: the tree page and the result document,
// both by file name) and TreePageFile, replacing former files. The flag has
// no effect.
void New_print_html_frames_output(settings& s, bool);
// Head of the result document into ResultsStream: XML declaration,
// style-sheet instruction and the opened root and data elements when xml,
// else the HTML head and the opened preformatted body.
void New_print_html_results_header(settings& s, bool xml);
// Tail of the result document into ResultsStream (closing data and root
// elements when xml). `existed` has no effect.
void New_print_html_results_footer(settings& s, bool existed, bool xml);

// Older forms, called by no step of a run: frames by full "file:///"
// addresses, a tree page linking the style sheet, and plainer HTML head and
// tail.
void print_html_frames_output(settings& s);
void print_html_results_header(settings& s);
void print_html_results_footer(settings& s);
// The navigation file's head is written by TJSOut::foldersTree: these
// write nothing.
void print_js_header(settings& s);
void New_print_js_header(settings& s, bool);

// Drops everything up to and including the last '/' of path. 1 when
// something was removed, 0 when path holds no '/'.
int removePath(my_string& path);

#endif
