// Writers of the foreign formats: the project's data (TTransData) in the
// layout of each format on the translator's stream.
#include <algorithm>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "core/errors.h"
#include "core/messages.h"
#include "core/resfile.h"
#include "core/textstream.h"
#include "translate/imp_exp.h"
#include "translate/imp_exp_util.h"
#include "translate/name_book.h"

using namespace translate_util;

namespace {

// Returns exactly width characters: substr cuts a longer text and resize pads a shorter one with
// blanks, so fit("ab", 4) gives "ab" and two blanks. The fixed columns of the PHYLIP and BIOSYS
// lines rest on this. An empty text gives a field of blanks.
std::string fit(const std::string& s, std::size_t width) {
    std::string t = s.substr(0, width);
    t.resize(width, ' ');
    return t;
}

// Writes a gamete as one string. With d.separated set, the alleles A, C, G become "A C G",
// otherwise "ACG". Testing i first keeps a blank from leading the string.
std::string joined(const TTransData& d, const std::vector<std::string>& alleles) {
    std::string out;
    for (std::size_t i = 0; i < alleles.size(); ++i) {
        if (i && d.separated) out += ' ';
        out += alleles[i];
    }
    return out;
}

// Counts individuals rather than entries. Negative copies count as 0, because the writers' loops
// over k also write no line for them; the PHYLIP header depends on both agreeing.
int total_copies(const TTransData& d) {
    long long n = 0;
    for (const TTransSample& s : d.samples)
        for (const TTransEntry& e : s.entries) n += e.copies > 0 ? e.copies : 0;
    // The sum is kept in a long long and narrowed to int only here.
    return static_cast<int>(n);
}

// The two notices are independent, so both, one or neither may appear. The caller picks the
// stream: PHYLIP sends them to the log, MEGA puts them in the file below the title.
void merge_notices(const TTransData& d, const char* format, std::ostream& os) {
    if (d.samples.size() > 1)
        os << "  As it is not possible to convert files containing more than one population\n"
           << "  into " << format << " format, original population samples have been merged into \n"
           << "  a single population."
           << "\n";
    if (d.genotypic)
        os << "  The original data was of genotypic type and " << format << " accepts only\n"
           << "  haplotypic data. We have therefore made two dummy haplotypes with each\n"
           << "  genotype."
           << "\n";
}

}  // namespace

void imp_exp::write_gen_pop() {
    std::ostream& os = *ostr;
    os << "Title line:"
       << "\"" << data.title << "\""
       << "\n";
    // Without samples the output is the title line alone.
    if (data.samples.empty()) return;
    // Alleles are numbered from 1 (0 is missing), with the same number of
    // digits everywhere in the file: 3 once any locus has 100 alleles.
    std::size_t most = 0;
    for (const auto& list : data.alleles) most = std::max(most, list.size());
    if (most > 999) {
        refuse("imp_exp::write_gen_pop()", kMsgTooManyAllelesOrGenes,
               "A locus has " + std::to_string(most) + " alleles; GenePop codes at most 999");
        return;
    }
    const int digits = most >= 100 ? 3 : 2;
    // Turns an allele into its padded number: allele number 7 becomes "07" with two digits and
    // "007" with three. setw pads but never cuts, so the limit of 999 checked above is what keeps
    // the codes equally wide.
    auto code = [&](int locus, const std::string& a) {
        TTextStream c;
        c << std::setw(digits) << std::setfill('0') << data.allele_number(locus, a);
        return c.str();
    };
    for (int i = 1; i <= data.loci; ++i) os << "Locus_" << i << "\n";
    for (const TTransSample& s : data.samples) {
        os << "POP"
           << "\n";
        for (const TTransEntry& e : s.entries)
            for (int k = 0; k < e.copies; ++k) {
                os << e.name << (data.genotypic ? ", " : " , ");
                for (int l = 0; l < data.loci; ++l) {
                    const std::size_t li = static_cast<std::size_t>(l);
                    // A gamete shorter than data.loci is looked up as an empty string for the loci
                    // it lacks, so each line still has one field per locus.
                    const std::string a1 = li < e.gamete1.size() ? e.gamete1[li] : std::string();
                    if (data.genotypic) {
                        const std::string a2 =
                            li < e.gamete2.size() ? e.gamete2[li] : std::string();
                        os << code(l, a1) << code(l, a2) << " ";
                    } else {
                        // A haplotype fills only the first half of the field; the second half is
                        // the code for missing. With two digits, allele number 7 is written as
                        // "0700".
                        os << code(l, a1) << std::string(static_cast<std::size_t>(digits), '0')
                           << " ";
                    }
                }
                os << "\n";
            }
    }
}

void imp_exp::write_phylip() {
    std::ostream& os = *ostr;
    // PHYLIP has no place for comments: the notices go to the log.
    merge_notices(data, "PHYLIP", *_AOS_);
    if (data.samples.empty()) {
        os << "0"
           << "     "
           << "0"
           << "\n";
        return;
    }
    // The first number must equal the count of lines written below: each copy gives one line, or
    // two for genotypic data. Three copies of genotypes make 6.
    os << (data.genotypic ? 2 : 1) * total_copies(data) << "     " << data.loci << "\n";
    // One book serves all samples, since they are merged into a single population and their names
    // end up in one list.
    TNameBook book(10);
    for (const TTransSample& s : data.samples)
        for (const TTransEntry& e : s.entries)
            for (int k = 0; k < e.copies; ++k) {
                // Only six characters of the name are kept, leaving room in the ten columns for
                // the copy number and the gamete tag. "Population" with k = 3 gives "Popula3", and
                // "Popula30" for its first gamete; the uncut name goes to the book as second
                // argument.
                const std::string base = e.name.substr(0, 6) + std::to_string(k);
                if (data.genotypic) {
                    for (int g = 0; g < 2; ++g) {
                        const std::string tag = std::to_string(g);
                        const std::string name =
                            book.unique(base + tag, e.name + std::to_string(k) + tag);
                        os << fit(name, 10) << joined(data, g ? e.gamete2 : e.gamete1) << "\n";
                    }
                } else {
                    const std::string name = book.unique(base, e.name + std::to_string(k));
                    os << fit(name, 10) << joined(data, e.gamete1) << "\n";
                }
            }
}

void imp_exp::write_mega() {
    std::ostream& os = *ostr;
    // Checked before the header is written, so the message is the whole output in this case.
    if (data.separated) {
        os << "  Impossible to write this data into MEGA format, because each"
           << "\n"
           << "  character is supposed to be a single allele."
           << "\n";
        return;
    }
    os << "#mega"
       << "\n"
       << "TITLE:" << data.title << "\n";
    merge_notices(data, "MEGA", os);
    os << "\n";
    TNameBook book(0);
    for (const TTransSample& s : data.samples)
        for (const TTransEntry& e : s.entries)
            for (int k = 0; k < e.copies; ++k) {
                // Names are not shortened or padded to a column here, unlike in write_phylip();
                // two blanks end the name instead.
                const std::string base = e.name + std::to_string(k);
                if (data.genotypic) {
                    for (int g = 0; g < 2; ++g) {
                        const std::string name =
                            book.unique(base + std::to_string(g), base + std::to_string(g));
                        os << "#" << name << "  " << joined(data, g ? e.gamete2 : e.gamete1)
                           << "\n";
                    }
                } else {
                    os << "#" << book.unique(base, base) << "  " << joined(data, e.gamete1) << "\n";
                }
            }
    os << "\n\n";
    const std::size_t n = data.labels.size();
    // The matrix is written only when it has one row per label; otherwise the file ends after the
    // sequences.
    if (n >= 1 && data.matrix.size() == n) {
        os << "\n";
        // Writes the lower triangle without the diagonal, so row 0 has nothing to show. Three
        // labels give two lines, the first with one value and the second with two.
        for (std::size_t r = 1; r < n; ++r) {
            for (std::size_t c = 0; c < r; ++c)
                os << std::fixed << std::setprecision(3) << std::setw(5) << data.matrix[r][c]
                   << "  ";
            os << "\n";
        }
    }
}

void imp_exp::write_biosys() {
    std::ostream& os = *ostr;
    if (!data.genotypic) {
        os << "  It is not possible to translate Haplotypic data into the\n"
           << "  BIOSYS format."
           << "\n";
        return;
    }
    // Every allele, missing ones included, must fit the allele width.
    std::size_t w = 1, sum = 0;
    // Finds the widest allele and the total number of alleles over all loci. Lists {A, C} and
    // {120, 124, 128} give w = 3 and sum = 5; with two samples NALL is then 10. Starting w at 1
    // leaves room for the one-character missing code.
    for (const auto& list : data.alleles) {
        sum += list.size();
        for (const std::string& a : list) w = std::max(w, a.size());
    }
    const std::size_t notu = data.samples.size();
    os << data.title << "\n";
    os << "NOTU=" << notu << ", NLOC=" << data.loci << ", NALL=" << sum * notu << ", CRT;"
       << "\n";
    os << "(" << data.loci << "(1X,A7))"
       << "\n";
    for (int i = 0; i < data.loci; ++i) os << (i < 10 ? "LOCI0" : "LOCI") << i << " ";
    os << "\n\n";
    os << "STEP DATA:\n"
       << "DATYP=1,ALPHA"
       << "\n";
    // Describes the individual lines written below and must change together with them: a
    // 7-character name, 3 blanks, then per locus a blank and two alleles of width w. Two loci with
    // w = 3 give "(A7,3X,2(1X,A3,A3))".
    os << "(A7,3X," << data.loci << "(1X,A" << w << ",A" << w << "))"
       << "\n";
    for (std::size_t s = 0; s < notu; ++s) {
        const TTransSample& sample = data.samples[s];
        os << fit(std::to_string(s), 4) << fit(sample.name, 16) << "\n";
        for (const TTransEntry& e : sample.entries)
            for (int k = 0; k < e.copies; ++k) {
                os << fit(e.name, 7) << "   ";
                for (int l = 0; l < data.loci; ++l) {
                    const std::size_t li = static_cast<std::size_t>(l);
                    // Loci beyond the end of a gamete get the missing character, padded to w, so
                    // the columns stay aligned with the format line.
                    os << " "
                       << fit(li < e.gamete1.size() ? e.gamete1[li] : std::string(1, data.missing),
                              w)
                       << fit(li < e.gamete2.size() ? e.gamete2[li] : std::string(1, data.missing),
                              w);
                }
                os << "\n";
            }
        os << "NEXT"
           << "\n";
    }
    os << "END;"
       << "\n";
}

// Besides the stream, this writes one .pop file per sample and a distance matrix file. Both checks
// that can stop it come before any of these is opened, so a rejected project leaves existing files
// untouched.
void imp_exp::write_plurest() {
    std::ostream& os = *ostr;
    if (data.groups.empty()) {
        os << "\tNo genetic structure has been defined, it makes therefore no sense to"
           << "\n"
           << " build a Plurest file."
           << "\n";
        return;
    }
    // The .pop files take their names from the first five characters of the first sample's name
    // plus a number from 1: "Geneva" gives "Genev1.pop", "Genev2.pop" and so on for all samples.
    const std::string stem =
        data.samples.empty() ? std::string() : data.samples[0].name.substr(0, 5);
    if (data.genotypic) {
        os << "    Plurest accepts only Haplotypic data format, the"
           << "\n"
           << "    source data file contained Genoytypic data"
           << "\n";
        return;
    }
    for (std::size_t j = 0; j < data.samples.size(); ++j) {
        const TTransSample& s = data.samples[j];
        std::ofstream pop(stem + std::to_string(j + 1) + ".pop", std::ios::out | std::ios::trunc);
        long long size = 0;
        for (const TTransEntry& e : s.entries) size += e.copies;
        pop << size << " " << s.name << "\n";
        // Each haplotype is listed once with its count, not repeated per copy as in the other
        // writers.
        for (const TTransEntry& e : s.entries) pop << e.name << "  " << e.copies << "\n";
    }
    {
        // The default name lies in the working directory: never written
        // through a link planted there.
        std::ofstream dis;
        if (data.matrixName.empty())
            open_file_no_follow(dis, "dist_mat.dis", std::ios::out | std::ios::trunc);
        else
            dis.open(data.matrixName, std::ios::out | std::ios::trunc);
        for (const std::string& l : data.labels) dis << l << " ";
        dis << "\n";
        dis << std::fixed << std::setprecision(5);
        for (std::size_t r = 0; r < data.matrix.size(); ++r) {
            // The line break goes before each row except the first, so none follows the last row.
            if (r > 0) dis << "\n";
            // setw holds for one value only and is therefore repeated, while fixed and the
            // precision persist. 0.12345 is written with three leading blanks.
            for (double v : data.matrix[r]) dis << std::setw(10) << v;
        }
    }
    // The stream itself gets only the structure: the number of groups and the title, then one line
    // per group with its members as stored.
    os << data.groups.size() << " " << data.title << "\n";
    for (const std::vector<int>& g : data.groups) {
        for (int m : g) os << m << " ";
        os << "\n";
    }
}
