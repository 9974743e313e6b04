/*
 * Turns a short citation key into the text of a literature reference and writes it to a result
 * stream. The constructors do the writing as their only effect: each looks its key up through
 * get_reference, then picks XML or italic HTML by the global xmlOutput at that moment. Nothing is
 * kept in the object, so a temporary is enough. In XML a citation stands outside the data element,
 * so the surrounding output must have one open when a citation or a list of them starts.
 */
#include "core/references.h"

#include <cstring>

#include "core/xml.h"

namespace {

struct Citation {
    const char* key;
    const char* text;
};

// Rows are searched from the top and the first equal key wins, so the order is free but a repeated
// key would hide the later row. The constructors put the text between tags without escaping it
// themselves, so keep ampersands and angle brackets out of it.
const Citation kCitations[] = {
    {"Beaumont_Nichols", "Beaumont, M.A. and Nichols, R.A. 1996"},
    {"Chakraborty", "Chakraborty, R. 1990"},
    {"Clark", "Clark, A.G. 1990"},
    {"Cockerham_1", "Cockerham, C.C. 1969"},
    {"Cockerham_2", "Cockerham, C.C. 1973"},
    {"Dempster_Laird_Rubin", "Dempster, A.P., Laird, N.M. and Rubin, D.B. 1977"},
    {"Ewens", "Ewens, W.J. 1972"},
    {"Excoffier_1", "Excoffier, L. 2001"},
    {"Excoffier_2", "Excoffier, L. 2004"},
    {"Excoffier_Hofer_Foll", "Excoffier, L., Hofer, T. and Foll, M. 2009"},
    {"Excoffier_Laval_Balding", "Excoffier, L., Laval, G. and Balding, D. 2003"},
    {"Excoffier_Slatkin", "Excoffier, L. and Slatkin, M. 1995"},
    {"Excoffier_Smouse", "Excoffier, L. and Smouse, P.E. 1994"},
    {"Excoffier_Smouse_Quattro", "Excoffier, L., Smouse, P.E. and Quattro, J.M. 1992"},
    {"Foll_Gaggiotti", "Foll, M. and Gaggiotti, O. 2006"},
    {"Fu", "Fu, Y.-X. 1997"},
    {"Fu_Li", "Fu, Y.-X. and Li, W.-H. 1993"},
    {"Gaggiotti_Excoffier", "Gaggiotti, O. and Excoffier, L. 2000"},
    {"Garza_Williamson", "Garza, J.C. and Williamson, E.G. 2001"},
    {"Goldstein_et_al",
     "Goldstein, D.B., Ruiz Linares, A., Cavalli-Sforza, L.L. and Feldman, M.W. 1995"},
    {"Goudet_et_al", "Goudet, J., Raymond, M., de Meeus, T. and Rousset, F. 1996"},
    {"Guo_Thompson", "Guo, S.W. and Thompson, E.A. 1992"},
    {"Harpending", "Harpending, H.C. 1994"},
    {"Harpending_et_al", "Harpending, H.C., Sherry, S.T., Rogers, A.R. and Stoneking, M. 1993"},
    {"Hill_Robertson", "Hill, W.G. and Robertson, A. 1968"},
    {"Hudson", "Hudson, R.R. 1990"},
    {"Hudson_Slatkin_Maddison", "Hudson, R.R., Slatkin, M. and Maddison, W.P. 1992"},
    {"Jukes_Cantor", "Jukes, T.H. and Cantor, C.R. 1969"},
    {"Kimura", "Kimura, M. 1980"},
    {"Kingman", "Kingman, J.F.C. 1982"},
    {"Levene", "Levene, H. 1949"},
    {"Lewontin", "Lewontin, R.C. 1964"},
    {"Lewontin_Krakauer", "Lewontin, R.C. and Krakauer, J. 1973"},
    {"Li", "Li, W.-H. 1977"},
    {"Long", "Long, J.C. 1986"},
    {"Mantel", "Mantel, N. 1967"},
    {"Michalakis_Excoffier", "Michalakis, Y. and Excoffier, L. 1996"},
    {"Nei_1", "Nei, M. 1973"},
    {"Nei_2", "Nei, M. 1987"},
    {"Nei_Chesser", "Nei, M. and Chesser, R.K. 1983"},
    {"Nei_Li", "Nei, M. and Li, W.-H. 1979"},
    {"Nei_Tajima", "Nei, M. and Tajima, F. 1981"},
    {"Ohta_Kimura", "Ohta, T. and Kimura, M. 1973"},
    {"Paetkau_et_al", "Paetkau, D., Calvert, W., Stirling, I. and Strobeck, C. 1995"},
    {"Prim", "Prim, R.C. 1957"},
    {"Ray_Currat_Excoffier", "Ray, N., Currat, M. and Excoffier, L. 2003"},
    {"Raymond_Rousset", "Raymond, M. and Rousset, F. 1995"},
    {"Reynolds_Weir_Cockerham", "Reynolds, J., Weir, B.S. and Cockerham, C.C. 1983"},
    {"Rogers", "Rogers, A.R. 1995"},
    {"Rogers_Harpending", "Rogers, A.R. and Harpending, H. 1992"},
    {"Rousset", "Rousset, F. 1997"},
    {"Rousset_Raymond", "Rousset, F. and Raymond, M. 1995"},
    {"Schneider_Excoffier", "Schneider, S. and Excoffier, L. 1999"},
    {"Slatkin_1", "Slatkin, M. 1994"},
    {"Slatkin_2", "Slatkin, M. 1995"},
    {"Slatkin_3", "Slatkin, M. 1996"},
    {"Slatkin_Excoffier", "Slatkin, M. and Excoffier, L. 1996"},
    {"Smouse_Long_Sokal", "Smouse, P.E., Long, J.C. and Sokal, R.R. 1986"},
    {"Stephens_Smith_Donnelly", "Stephens, M., Smith, N.J. and Donnelly, P. 2001"},
    {"Strobeck", "Strobeck, C. 1987"},
    {"Tajima_1", "Tajima, F. 1983"},
    {"Tajima_2", "Tajima, F. 1989"},
    {"Tajima_3", "Tajima, F. 1993"},
    {"Tajima_Nei", "Tajima, F. and Nei, M. 1984"},
    {"Tamura", "Tamura, K. 1992"},
    {"Tamura_Nei", "Tamura, K. and Nei, M. 1993"},
    {"Waser_Strobeck", "Waser, P.M. and Strobeck, C. 1998"},
    {"Watterson_1", "Watterson, G.A. 1975"},
    {"Watterson_2", "Watterson, G.A. 1978"},
    {"Weir", "Weir, B.S. 1996"},
    {"Weir_Cockerham", "Weir, B.S. and Cockerham, C.C. 1984"},
    {"Weir_Hill", "Weir, B.S. and Hill, W.G. 2002"},
    {"Wright", "Wright, S. 1951"},
    {"Zouros", "Zouros, E. 1979"},
};

// Taken from the array itself, so a row added above is searched and counted with no other change.
const int kNumCitations = static_cast<int>(sizeof kCitations / sizeof kCitations[0]);

}  // namespace

int References::table_size() { return kNumCitations; }

my_string References::get_reference(my_string key) {
    // Must come before the loop, which reads the first character of the key.
    if (key.is_null()) return my_string();
    for (int i = 0; i < kNumCitations; ++i) {
        const Citation& c = kCitations[i];
        // Comparing first letters spares most strcmp calls; strcmp then demands the whole key. For
        // "Fu_Li", the row "Foll_Gaggiotti" passes the letter test and fails strcmp, "Fu" fails
        // too, and the next row matches. An empty key matches no row.
        if (c.key[0] == key.str[0] && std::strcmp(c.key, key.str) == 0) return my_string(c.text);
    }
    return my_string();
}

// An unknown key is not reported: the label and tags are still written, around an empty text.
References::References(std::ostream& out, const my_string& key) {
    const my_string text = get_reference(key);
    if (xmlOutput)
        out << "Reference: </data>\n<Reference>" << text << "</Reference>\n<data>\n";
    else
        out << "Reference: <i>" << text << "</i>"
            << "\n";
}

References::References(std::ostream& out, const my_string& key, int kind) {
    const my_string text = get_reference(key);
    if (!xmlOutput) {
        // The eleven spaces are as wide as "Reference: ", which the other constructor writes; kind
        // plays no part in this form.
        out << "           <i>" << text << "</i>"
            << "\n";
        return;
    }
    // A list of three uses kinds 0, 1, 2 and one of two uses 0, 2, so the data element is closed
    // once and reopened once. A lone citation belongs to the other constructor, since 0 alone
    // would leave the element closed.
    switch (kind) {
    case 0: out << "</data>\n<Reference>" << text << "</Reference>\n"; break;
    case 1: out << "<Reference>" << text << "</Reference>\n"; break;
    case 2: out << "<Reference>" << text << "</Reference>\n<data>\n"; break;
    // Any other kind writes nothing in XML, though the HTML branch above would still print the
    // citation.
    default: break;
    }
}
