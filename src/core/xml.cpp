#include "core/xml.h"

#include <cstddef>
#include <sstream>
#include <string>

#include "core/core_state.h"
#include "core/textstream.h"

bool& xmlOutput = run_record.xmlOutput;

my_string& TXmlTag::time = run_record.xmlTime;

// Defined in this one file so that they are built in this order.
TXmlTag VxlXmlTags::rootTag("Morvelon");
TXmlTag VxlXmlTags::refTag("reference");
TXmlTag VxlXmlTags::dataTag("data");
TXmlTag VxlXmlTags::headerTag("header");

namespace {

my_string to_text(const std::string& s) {
    my_string t;
    t = s.c_str();
    return t;
}

}  // namespace

TXmlTag::TXmlTag(const char* name) : tag(name) {}

my_string TXmlTag::open() const {
    TTextStream os;
    os << "</data> <" << tag;
    if (!attributeName.is_null() && !attributeValue.is_null())
        os << " " << attributeName << "=\"" << attributeValue << "\"";
    os << " time=\"" << time << "\">\n";
    // Only the first line is kept, as the line reader would return it: a
    // line feed inside a name or the time stamp cuts the opening text there,
    // and so does the reader's length limit.
    std::string s = os.str();
    s.erase(s.find('\n'));
    const std::size_t longest_line = static_cast<std::size_t>(my_string::max_length) - 1;
    if (s.size() > longest_line) s.resize(longest_line);
    s += '\n';
    return to_text(s);
}

my_string TXmlTag::write() const {
    TTextStream os;
    os << "<" << tag << ">\n";
    return to_text(os.str());
}

my_string TXmlTag::close() const {
    TTextStream os;
    os << "</" << tag << "> <data>\n";
    return to_text(os.str());
}

my_string TXmlTag::end() const {
    TTextStream os;
    os << "</" << tag << ">\n";
    return to_text(os.str());
}

std::ostream& operator<<(std::ostream& os, THeader const& h) {
    const my_string& data = VxlXmlTags::dataTag.tag;
    os << "\n</" << data << ">\n\n<header>\n" << h.text << "\n</header>\n<" << data << ">\n\n";
    return os;
}

std::ostream& operator<<(std::ostream& os, xml_anchor const& a) {
    const my_string& data = VxlXmlTags::dataTag.tag;
    os << "</" << data << ">\n\n <A NAME=\"" << a.name << "\"></A> \n<" << data << ">\n\n";
    return os;
}

std::ostream& operator<<(std::ostream& os, html_anchor const& a) {
    os << "<A NAME=\"" << a.name << "\"></A>\n";
    return os;
}
