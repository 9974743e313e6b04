/*
 * Checks the exact text that XML tags, headers and anchors add to the output. Tags return a
 * my_string, compared through text(); headers and anchors are written with operator<< and caught
 * by streamed(). open() and close() step out of the surrounding data element and back into it,
 * while write() and end() leave it alone. TXmlTag::time is static, so a test that changes it must
 * put the default back for the others.
 */
#include "core/xml.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

std::string text(const my_string& s) { return std::string(s.str, static_cast<size_t>(s.length)); }

template <class T>
std::string streamed(const T& item) {
    std::ostringstream os;
    os << item;
    return os.str();
}

}  // namespace

TEST(TXmlTag, DefaultsBeforeARun) {
    EXPECT_TRUE(xmlOutput);
    EXPECT_EQ(text(TXmlTag::time), "not set yet");
    EXPECT_EQ(text(VxlXmlTags::rootTag.tag), "Morvelon");
    EXPECT_EQ(text(VxlXmlTags::refTag.tag), "reference");
    EXPECT_EQ(text(VxlXmlTags::dataTag.tag), "data");
    EXPECT_EQ(text(VxlXmlTags::headerTag.tag), "header");
}

TEST(TXmlTag, OpenWriteCloseEnd) {
    TXmlTag amova("amova");
    EXPECT_EQ(text(amova.open()), "</data> <amova time=\"not set yet\">\n");
    EXPECT_EQ(text(amova.write()), "<amova>\n");
    EXPECT_EQ(text(amova.close()), "</amova> <data>\n");
    EXPECT_EQ(text(amova.end()), "</amova>\n");

    TXmlTag::time = "14/12/26at09:00:00";
    const struct {
        const char *name, *value, *opened;
    } cases[] = {
        {"", "", "</data> <pop time=\"14/12/26at09:00:00\">\n"},
        {"sample", "", "</data> <pop time=\"14/12/26at09:00:00\">\n"},
        {"", "pop 1", "</data> <pop time=\"14/12/26at09:00:00\">\n"},
        {"sample", "pop 1", "</data> <pop sample=\"pop 1\" time=\"14/12/26at09:00:00\">\n"},
        // A line feed inside an attribute cuts the opening text there.
        {"sample", "pop\n1", "</data> <pop sample=\"pop\n"},
    };
    // The attribute shows only when name and value are both non-empty. EXPECT lets a failed case
    // still reach the reset of time below.
    for (const auto& c : cases) {
        TXmlTag pop("pop");
        pop.attributeName = c.name;
        pop.attributeValue = c.value;
        EXPECT_EQ(text(pop.open()), c.opened) << c.name << "/" << c.value;
    }
    TXmlTag::time = "not set yet";
}

TEST(TXmlTag, OverlongOpeningTextKeepsWhatOneLineHolds) {
    // The first line is taken as the line reader returns it: at most
    // max_length - 1 characters, then the line feed.
    TXmlTag pop("pop");
    pop.attributeName = "x";
    pop.attributeValue = std::string(static_cast<size_t>(my_string::max_length), 'v').c_str();
    // The assignment kept the whole value, so the cut seen below happens in open().
    ASSERT_EQ(pop.attributeValue.length, my_string::max_length);
    const std::string head = "</data> <pop x=\"";
    const std::string opened = text(pop.open());
    ASSERT_EQ(opened.size(), static_cast<size_t>(my_string::max_length));
    EXPECT_EQ(opened.compare(0, head.size(), head), 0);
    // The first character past the head that is not 'v' must be the last one: the closing quote
    // and the time are cut off, leaving max_length - 1 characters and the line feed.
    EXPECT_EQ(opened.find_first_not_of('v', head.size()), opened.size() - 1);
    EXPECT_EQ(opened.back(), '\n');
}

TEST(THeader, WrittenBetweenDataElements) {
    EXPECT_EQ(streamed(THeader("Summary")),
              "\n</data>\n\n<header>\nSummary\n</header>\n<data>\n\n");
}

TEST(XmlAnchor, AnchorsInBothForms) {
    EXPECT_EQ(streamed(xml_anchor("run1samp1")),
              "</data>\n\n <A NAME=\"run1samp1\"></A> \n<data>\n\n");
    EXPECT_EQ(streamed(html_anchor("run1samp1")), "<A NAME=\"run1samp1\"></A>\n");
}
