// Literature citations written next to each analysis in the result
// document, in its HTML or XML form (xmlOutput).
#ifndef PELLISTRAD_CORE_REFERENCES_H
#define PELLISTRAD_CORE_REFERENCES_H

#include <ostream>

#include "core/cstring.h"

// Keys by method (exact, case-sensitive):
//   AMOVA and F-statistics: Excoffier_Smouse_Quattro, Weir_Cockerham, Weir,
//     Cockerham_1, Cockerham_2, Long, Wright, Excoffier_1,
//     Michalakis_Excoffier, Weir_Hill, Foll_Gaggiotti
//   pairwise distances: Reynolds_Weir_Cockerham (coancestry), Slatkin_2
//     (linearized FST, RST), Rousset, Hudson_Slatkin_Maddison,
//     Gaggiotti_Excoffier (divergence times), Nei_Li, Goldstein_et_al
//   DNA distances: Jukes_Cantor, Kimura, Tajima_Nei, Tamura, Tamura_Nei,
//     Nei_Tajima
//   diversity and theta: Nei_1, Nei_2, Nei_Chesser, Tajima_1, Tajima_3,
//     Watterson_1, Zouros, Ohta_Kimura, Ewens, Garza_Williamson, Strobeck
//   neutrality tests: Tajima_2, Fu, Fu_Li, Watterson_2, Slatkin_1,
//     Slatkin_3, Chakraborty
//   mismatch and expansions: Rogers_Harpending, Rogers, Harpending,
//     Harpending_et_al, Li, Schneider_Excoffier, Excoffier_2,
//     Ray_Currat_Excoffier
//   haplotypes, phase and linkage: Excoffier_Slatkin, Dempster_Laird_Rubin,
//     Clark, Excoffier_Laval_Balding, Stephens_Smith_Donnelly,
//     Slatkin_Excoffier, Lewontin, Hill_Robertson
//   Hardy-Weinberg and differentiation: Guo_Thompson, Levene,
//     Rousset_Raymond, Raymond_Rousset, Goudet_et_al
//   assignment, Mantel, networks: Paetkau_et_al, Waser_Strobeck, Mantel, Smouse_Long_Sokal,
//     Excoffier_Smouse, Prim
//   selection scans and coalescent: Beaumont_Nichols, Excoffier_Hofer_Foll,
//     Lewontin_Krakauer, Hudson, Kingman
class References {
public:
    References() = default;
    // "Reference: " and the citation, as one XML element between a closed
    // and a reopened "data" element, or in italics.
    References(std::ostream& out, const my_string& key);
    // One citation of a list: kind 0 first, 1 inside, 2 last. In XML the
    // first closes and the last reopens the "data" element.
    References(std::ostream& out, const my_string& key, int kind);

    // The citation of the key; empty for an unknown key.
    static my_string get_reference(my_string key);

    // Number of entries of the citation table.
    static int table_size();
};

#endif
