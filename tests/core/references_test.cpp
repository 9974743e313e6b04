/*
 * Checks the citation table and the text written when a References object is constructed on a
 * stream. The global xmlOutput selects XML or HTML at that moment, so the output tests set it
 * before each group of constructions.
 */
#include "core/references.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/xml.h"

namespace {

std::string text(const my_string& s) { return std::string(s.str, static_cast<size_t>(s.length)); }

const char* const kAmova = "Excoffier, L., Smouse, P.E. and Quattro, J.M. 1992";
const char* const kTajima = "Tajima, F. 1989";

}  // namespace

TEST(References, LookupIsExact) {
    // Adding or removing a table entry means changing this count too.
    EXPECT_EQ(References::table_size(), 74);
    EXPECT_EQ(text(References::get_reference("Excoffier_Smouse_Quattro")), kAmova);
    EXPECT_EQ(text(References::get_reference("Tajima_2")), kTajima);
    EXPECT_EQ(text(References::get_reference("Weir_Cockerham")),
              "Weir, B.S. and Cockerham, C.C. 1984");
    // Wrong case, a bare prefix, a trailing blank or one missing letter must give empty text, not
    // the nearest entry.
    for (const char* miss :
         {"", "tajima_2", "Tajima", "Tajima_2 ", "Zzz", "Excoffier_Smouse_Quattr"})
        EXPECT_EQ(text(References::get_reference(miss)), "") << miss;
}

TEST(References, SingleCitationInBothForms) {
    xmlOutput = true;
    std::ostringstream xml;
    References(xml, my_string("Tajima_2"));
    EXPECT_EQ(xml.str(),
              std::string("Reference: </data>\n<Reference>") + kTajima + "</Reference>\n<data>\n");

    xmlOutput = false;
    std::ostringstream html;
    References(html, my_string("Tajima_2"));
    // An unknown key still writes the label and an empty italic pair.
    References(html, my_string("no_such_key"));
    EXPECT_EQ(html.str(), std::string("Reference: <i>") + kTajima + "</i>\nReference: <i></i>\n");
}

TEST(References, ListProtocol) {
    xmlOutput = true;
    std::ostringstream xml;
    // Position 0 closes the data element, 1 writes only its citation, and 2 reopens data after the
    // last one.
    References(xml, my_string("Excoffier_Smouse_Quattro"), 0);
    References(xml, my_string("Weir"), 1);
    References(xml, my_string("Tajima_2"), 2);
    References(xml, my_string("Tajima_2"), 3);  // not a list position: nothing
    EXPECT_EQ(xml.str(), std::string("</data>\n<Reference>") + kAmova + "</Reference>\n" +
                             "<Reference>Weir, B.S. 1996</Reference>\n" + "<Reference>" + kTajima +
                             "</Reference>\n<data>\n");

    xmlOutput = false;
    std::ostringstream html;
    // In HTML the position changes nothing, so three identical lines result.
    for (int kind : {0, 1, 2}) References(html, my_string("Tajima_2"), kind);
    const std::string line = std::string("           <i>") + kTajima + "</i>\n";
    EXPECT_EQ(html.str(), line + line + line);
}
