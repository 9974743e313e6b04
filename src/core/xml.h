// Markup pieces of the result document: XML elements that interrupt the
// running "data" element, the header block and the named anchors.
#ifndef PELLISTRAD_CORE_XML_H
#define PELLISTRAD_CORE_XML_H

#include <ostream>

#include "core/cstring.h"

// True: the result document is XML; false: HTML. Set for each run; lives
// in run_record (core/core_state.h).
extern bool& xmlOutput;

class TXmlTag {
public:
    my_string tag;
    my_string attributeName;   // written only when both attribute texts
    my_string attributeValue;  // are non-empty

    // Time stamp written into every opened element ("not set yet" at start).
    static my_string& time;

    TXmlTag(const char* name);

    // "</data> <tag [name="value"] time="...">\n", cut at any line feed.
    my_string open() const;
    // "<tag>\n"
    my_string write() const;
    // "</tag> <data>\n"
    my_string close() const;
    // "</tag>\n"
    my_string end() const;
};

struct VxlXmlTags {
    static TXmlTag rootTag;    // "Morvelon"
    static TXmlTag refTag;     // "reference"
    static TXmlTag dataTag;    // "data"
    static TXmlTag headerTag;  // "header"
};

class THeader {
public:
    my_string text;
    THeader() = default;
    explicit THeader(const my_string& t) : text(t) {}
    explicit THeader(const char* t) : text(t) {}
};

class xml_anchor {
public:
    my_string name;
    xml_anchor() = default;
    explicit xml_anchor(const my_string& n) : name(n) {}
    explicit xml_anchor(const char* n) : name(n) {}
};

class html_anchor {
public:
    my_string name;
    html_anchor() = default;
    explicit html_anchor(const my_string& n) : name(n) {}
    explicit html_anchor(const char* n) : name(n) {}
};

std::ostream& operator<<(std::ostream& os, THeader const& h);
std::ostream& operator<<(std::ostream& os, xml_anchor const& a);
std::ostream& operator<<(std::ostream& os, html_anchor const& a);

#endif
