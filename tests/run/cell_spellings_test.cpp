// Numbers, characters and spellings that used to become values without a
// word: a matrix cell in hexadecimal, a number too small for a double, a
// DNA letter outside the alphabet, an RFLP deletion, a microsatellite size
// written two ways. Each is refused or told with its file and line; what is
// told keeps the value the program reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/example_inputs.h"
#include "../support/program_run.h"
#include "../support/test_support.h"

namespace {

class CellSpellings : public test_support::ProgramRun {
protected:
    CellSpellings() : ProgramRun("cell_spellings") {}

    // The example with from (which it holds) written as to; empty from:
    // the example as shipped.
    void prepare(const std::string& example, const std::string& file, const std::string& from,
                 const std::string& to) {
        test_support::copy_example(example, dir.path());
        if (from.empty()) return;
        std::string text = get(file);
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        put(file, text.replace(at, from.size(), to));
    }

    // The line of file on which piece begins, from 1.
    int line_of(const std::string& file, const std::string& piece) {
        return test_support::line_of(get(file), piece);
    }

    // Runs the project; the table's columns by name (none when refused).
    std::map<std::string, std::string> columns(const std::string& project, int& status) {
        put("out.txt", "");
        status = run(project + " out.txt 1 1");
        std::istringstream table(get("out.txt"));
        std::string header, values;
        std::getline(table, header);
        std::getline(table, values);
        std::map<std::string, std::string> line;
        std::istringstream h(header), v(values);
        for (std::string name, value; std::getline(h, name, '\t') && std::getline(v, value, '\t');)
            line[name] = value;
        const std::string stem = project.substr(0, project.find('.'));
        std::filesystem::remove_all(dir.file(stem + ".res"));
        return line;
    }
};

const char kFrequencyRefusal[] =
    "pellistrad: the project could not be analysed: error while reading distance matrix (file "
    "\"frequency.vxp\", matrix \"mutational steps\", line @: distance #1 \"%\" is no number); see "
    "the log \"frequency.res/Morvelon_log.txt\"\n";
const char kMantelRefusal[] =
    "pellistrad: the project could not be analysed: error while reading distance matrix (file "
    "\"mantel.vxp\", section \"[[Mantel]]\", line @: Mantel matrix X1, distance #1 \"%\" is no "
    "number); see the log \"mantel.res/Morvelon_log.txt\"\n";

// A value as the table writes it: 6 significant digits.
std::string shown(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::string filled(std::string text, int line, const std::string& cell) {
    text.replace(text.find('@'), 1, std::to_string(line));
    text.replace(text.find('%'), 1, cell);
    return text;
}

// Matrix cells are read in decimal notation only, in both matrix readers:
// a spelling strtod would also take is refused naming the cell, a decimal
// spelling reads as its plain form would.
TEST_F(CellSpellings, MatrixCellsInDecimalNotationOnly) {
    struct Case {
        const char* cell;   // written for the distance between A and B (1)
        const char* plain;  // the same distance written plainly; null: refused
    };
    const Case cases[] = {
        {"0x10", nullptr}, {"0X1", nullptr}, {"0x1p4", nullptr}, {"inf", nullptr},
        {"nan", nullptr},  {"1d3", nullptr}, {"1.5e3", "1500"},  {"+2", "2"},
        {".5", "0.5"},     {"5.", "5"},      {"1E0", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        int status = 0;
        prepare("frequency", "frequency.vxp", "B 1 0", std::string("B ") + c.cell + " 0");
        const auto written = columns("frequency.vxp", status);
        if (!c.plain) {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(err, filled(kFrequencyRefusal,
                                  line_of("frequency.vxp", std::string("B ") + c.cell), c.cell));
            EXPECT_TRUE(written.empty());
            continue;
        }
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(err, "");
        prepare("frequency", "frequency.vxp", "B 1 0", std::string("B ") + c.plain + " 0");
        EXPECT_EQ(written, columns("frequency.vxp", status));
    }
    for (const char* cell : {"0x10", "0x1p4", "inf"}) {
        SCOPED_TRACE(cell);
        int status = 0;
        prepare("mantel", "mantel.vxp", "\t\t\t12 0\n", std::string("\t\t\t") + cell + " 0\n");
        columns("mantel.vxp", status);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err,
                  filled(kMantelRefusal, line_of("mantel.vxp", std::string("\t") + cell), cell));
    }
}

// A cell too small for a double keeps the value read (0, or a subnormal),
// told once a run with the first cell as written, its file and its line.
TEST_F(CellSpellings, TinyCellsAreToldAndKeptAsRead) {
    // The distances A-B and A-C written as given.
    auto written = [&](const std::string& ab, const std::string& ac, int& status) {
        prepare("frequency", "frequency.vxp", "B 1 0", "B " + ab + " 0");
        std::string text = get("frequency.vxp");
        text.replace(text.find("C 2 1 0"), 7, "C " + ac + " 1 0");
        put("frequency.vxp", text);
        return columns("frequency.vxp", status).at("FST");
    };
    int status = 0;
    const std::string zeros = written("0", "0", status);
    ASSERT_EQ(status, 0) << err;
    ASSERT_NE(written("1", "2", status), zeros);  // the two cells move FST

    EXPECT_EQ(written("1e-400", "2e-400", status), zeros);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err,
              "pellistrad: a matrix value too small for a real number was read as 0 (first "
              "\"1e-400\", in file \"frequency.vxp\", matrix \"mutational steps\", line " +
                  std::to_string(line_of("frequency.vxp", "B 1e-400")) + ")\n");

    // A subnormal is kept as it is: 1e-310 is no 0.
    prepare("mantel", "mantel.vxp", "\t\t\t12 0\n", "\t\t\t1e-310 0\n");
    columns("mantel.vxp", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err,
              "pellistrad: a matrix value too small for a real number was read as 1e-310 "
              "(first \"1e-310\", in file \"mantel.vxp\", section \"[[Mantel]]\", line " +
                  std::to_string(line_of("mantel.vxp", "\t1e-310")) + ")\n");
}

// Counts take the notation of matrix cells: hexadecimal is refused, and an
// absolute count too small for a double is no whole count.
TEST_F(CellSpellings, CountsInDecimalNotationOnly) {
    struct Case {
        const char* example;
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {"rflp", "r1\t4\t", "r1\t0x4\t"},
        {"rflp", "r1\t4\t", "r1\t1e-400\t"},
        {"frequency", "A\t0.50", "A\t0x1p-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        int status = 0;
        const std::string project = std::string(c.example) + ".vxp";
        prepare(c.example, project, c.from, c.to);
        const auto line = columns(project, status);
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(line.empty());
        EXPECT_NE(err.find("unable to read haplotype frequency (file \"" + project + "\""),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("line " + std::to_string(line_of(project, c.to)) + ")"),
                  std::string::npos)
            << err;
    }
}

// Characters beyond the documented alphabet keep the reading they always
// had, and are told once a run with the first met, its file and line.
TEST_F(CellSpellings, CharactersOutsideTheAlphabetAreTold) {
    struct Case {
        const char* example;
        const char* from;
        const char* to;
        const char* column;
        std::string value;  // as read, worked out by hand below
        const char* told;   // standard error, "@" the line
    };
    // Site A, 6 copies (15 pairs): a1 x2 "TTAGC-GACA", a2 x3 with the edit,
    // a3 x1 "TTAG?AGACA". With "A" at site 6 the gap of a1 differs from a2
    // and a3: (2 x 3 + 2 x 1) / 15. "X" there differs from nothing: a1
    // against a3 alone, 2 / 15.
    const std::string tellX =
        "pellistrad: DNA data hold a letter that is no base (A C G T), ambiguity code (R Y M K S "
        "W H B V D N), gap or missing-data character: \"X\" first, in file \"dna_missing.vxp\", "
        "sample \"Site A\", line @; it is compared as no difference with any other character\n";
    const Case cases[] = {
        {"dna_missing", "3\tTTAGCAGACA", "3\tTTAGCAGACA", "Pi_1", shown(8.0 / 15), ""},
        {"dna_missing", "3\tTTAGCAGACA", "3\tTTAGCXGACA", "Pi_1", shown(2.0 / 15), tellX.c_str()},
        // The first site of a1 written 1 differs from the T of a2 and a3 in
        // nothing: (2 x 3 + 2 x 1) / 15 still.
        {"dna_missing", "2\tTTAGC-GACA", "2\t1TAGC-GACA", "Pi_1", shown(8.0 / 15),
         "pellistrad: DNA data hold a digit 0 to 3, a base written as a number: \"1\" first, in "
         "file \"dna_missing.vxp\", sample \"Site A\", line @; it is compared as no difference "
         "with any letter\n"},
        // Island: r1 x4, r2 x2 "01101101", r3 x1 "11101001". The deletion
        // at site 8 of r1 differs from the 1 of r2 and r3: S_1 3, not 2.
        {"rflp", "4\t01101001", "4\t0110100-", "S_1", "3",
         "pellistrad: RFLP data hold \"-\", read as a deletion (first in file \"rflp.vxp\", sample "
         "\"Island\", line @): it differs from 0 and 1 as an indel unless DeletionWeight is 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        int status = 0;
        const std::string project = std::string(c.example) + ".vxp";
        prepare(c.example, project, c.from, c.to);
        EXPECT_EQ(columns(project, status).at(c.column), c.value);
        EXPECT_EQ(status, 0);
        std::string told = c.told;
        if (!told.empty()) told.replace(told.find('@'), 1, std::to_string(line_of(project, c.to)));
        EXPECT_EQ(err, told);
    }
}

// Individuals' gametes of DNA data are read as haplotype lines are: a
// character no DNA holds is refused, one beyond the alphabet is told.
TEST_F(CellSpellings, GenotypicDnaIsReadAsHaplotypesAre) {
    //        site  1234567890
    //   i1   TTAGCAGACA / TTCGCAGACA
    //   i2   TTAGCAGTCA / TTAGC?GACA, the sixth site written otherwise
    const std::string project =
        "[Profile]\n\tTitle=\"individuals\"\n\tNbSamples=1\n\tGenotypicData=1\n"
        "\tGameticPhase=1\n\tRecessiveData=0\n\tDataType=DNA\n\tLocusSeparator=NONE\n"
        "\tMissingData='?'\n[Data]\n\t[[Samples]]\n\t\tSampleName=\"A\"\n\t\tSampleSize=2\n"
        "\t\tSampleData={\n\t\t\ti1\t1\tTTAGCAGACA\n\t\t\t\tTTCGCAGACA\n"
        "\t\t\ti2\t1\tTTAGCAGTCA\n\t\t\t\tTTAGC?GACA\n\t\t}\n";
    test_support::copy_example("dna_missing", dir.path());
    int status = 0;
    std::string text = project;
    text.replace(text.find("C?G"), 3, "C*G");
    put("g.vxp", text);
    columns("g.vxp", status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err,
              "pellistrad: the project could not be analysed: invalid DNA data (file "
              "\"g.vxp\", sample \"A\", line 18); see the log \"g.res/Morvelon_log.txt\"\n");
    text = project;
    text.replace(text.find("C?G"), 3, "CXG");
    put("g.vxp", text);
    // Four copies, sites 3 and 8 vary once each: S_1 2.
    EXPECT_EQ(columns("g.vxp", status).at("S_1"), "2");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err,
              "pellistrad: DNA data hold a letter that is no base (A C G T), ambiguity code (R Y M "
              "K S W H B V D N), gap or missing-data character: \"X\" first, in file \"g.vxp\", "
              "sample \"A\", line 18; it is compared as no difference with any other character\n");
}

// Alignments are often written in lower case: every path that reads DNA
// content gives the line of the project written in capitals, and standard
// error tells only a letter that is no DNA letter in capitals either.
TEST_F(CellSpellings, LowerCaseDnaIsReadAsItsCapitals) {
    test_support::copy_example("dna_missing", dir.path());  // its settings and statistics
    // One sample, three sequences s1 x2, s2, s3 (haplotypic) or the
    // individuals s1/s2 and s3/s1 (genotypic); @1 @2 @3 stand for them.
    const auto profile = [](int genotypic, char missing) {
        return "[Profile]\n\tNbSamples=1\n\tGenotypicData=" + std::to_string(genotypic) +
               "\n\tGameticPhase=1\n\tDataType=DNA\n\tLocusSeparator=NONE\n\tMissingData='" +
               std::string(1, missing) + "'\n[Data]\n";
    };
    const std::string sample = "\t[[Samples]]\n\t\tSampleName=\"s\"\n\t\tSampleSize=4\n";
    const std::string byName = "\t\tSampleData={\n\t\t\th1 2\n\t\t\th2 1\n\t\t\th3 1\n\t\t}\n";
    const std::string list = "\t[[HaplotypeDefinition]]\n\t\tHaplListName=\"l\"\n";
    const std::string listed = "h1 @1\nh2 @2\nh3 @3\n";
    const struct Path {
        const char* name;
        int genotypic;
        const char* place;  // where a sample is read
        std::string project;
        std::string external;  // the EXTERN file, if any
    } paths[] = {
        {"haplotypes", 0, "sample \"s\", ",
         sample + "\t\tSampleData={\n\t\t\th1 2 @1\n\t\t\th2 1 @2\n\t\t\th3 1 @3\n\t\t}\n", ""},
        {"individuals", 1, "sample \"s\", ",
         "\t[[Samples]]\n\t\tSampleName=\"s\"\n\t\tSampleSize=2\n\t\tSampleData={\n"
         "\t\t\ti1 1 @1\n\t\t\t     @2\n\t\t\ti2 1 @3\n\t\t\t     @1\n\t\t}\n",
         ""},
        {"list", 0, "", list + "\t\tHaplList={\n" + listed + "\t\t}\n" + sample + byName, ""},
        {"extern sample", 0, "sample \"s\", ", sample + "\t\tSampleData= EXTERN \"ext.txt\"\n",
         "h1 2 @1\nh2 1 @2\nh3 1 @3\n"},
        {"extern list", 0, "", list + "\t\tHaplList= EXTERN \"ext.txt\"\n" + sample + byName,
         listed},
    };
    const struct Set {
        const char* lower[3];
        const char* capitals[3];
        const char* told;  // "@" the file, "#" its line
    } sets[] = {
        {{"acgt", "acga", "tcga"}, {"ACGT", "ACGA", "TCGA"}, ""},
        // Ambiguity codes, n, a gap and the missing-data character.
        {{"acgn", "ac-r", "tc?y"}, {"ACGN", "AC-R", "TC?Y"}, ""},
        {{"acgt", "acxa", "tcja"},
         {"ACGT", "ACXA", "TCJA"},
         "pellistrad: DNA data hold a letter that is no base (A C G T), ambiguity code (R Y M K S "
         "W H B V D N), gap or missing-data character: \"x\" first (read as \"X\"), in file "
         "\"@\", #; it is compared as no difference with any other character\n"},
    };
    const auto write = [&](const Path& path, const char* const seqs[3], char missing) {
        std::string text = profile(path.genotypic, missing) + path.project;
        std::string ext = path.external;
        for (std::string* t : {&text, &ext})
            for (int i = 0; i < 3; ++i)
                for (size_t at; (at = t->find("@" + std::to_string(i + 1))) != std::string::npos;)
                    t->replace(at, 2, seqs[i]);
        put("p.vxp", text);
        if (!ext.empty()) put("ext.txt", ext);
        return text + ext;
    };
    // Every path holds the same four copies (s1 twice, s2, s3): the line of
    // each set in capitals, read once as haplotypes, is the line of each.
    std::vector<std::map<std::string, std::string>> capitals;
    for (const Set& set : sets) {
        int status = 0;
        write(paths[0], set.capitals, '?');
        capitals.push_back(columns("p.vxp", status));
        ASSERT_EQ(status, 0) << set.capitals[1] << ": " << err;
    }
    for (const Path& path : paths) {
        for (const Set& set : sets) {
            SCOPED_TRACE(std::string(path.name) + ": " + set.lower[1]);
            int status = 0;
            const std::string text = write(path, set.lower, '?');
            EXPECT_EQ(columns("p.vxp", status), capitals[static_cast<size_t>(&set - sets)]);
            EXPECT_EQ(status, 0);
            std::string told = set.told;
            if (!told.empty()) {
                // The line of the foreign letter, within its file.
                const std::string file = path.external.empty() ? "p.vxp" : "ext.txt";
                told.replace(told.find('@'), 1, file);
                told.replace(told.find('#'), 1,
                             path.place + std::string("line ") +
                                 std::to_string(line_of(file, set.lower[1])));
            }
            EXPECT_EQ(err, told) << text;
        }
    }
    // By hand, on the first set: sites 1 and 4 vary, S_1 2; over the six
    // pairs of copies 0 + 1 + 1 + 2 + 2 + 1 differences, Pi_1 7 / 6.
    write(paths[0], sets[0].lower, '?');
    int status = 0;
    const auto line = columns("p.vxp", status);
    EXPECT_EQ(line.at("S_1"), "2");
    EXPECT_EQ(line.at("Pi_1"), shown(7.0 / 6));

    // A lower-case missing-data character is upper-cased with the data, and
    // with them: n and N are then missing data, as ? is with '?'.
    const char* const missingN[3] = {"ACGT", "ACGA", "nCGA"};
    write(paths[0], missingN, 'n');
    const auto lowerN = columns("p.vxp", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, "");
    for (const char* written : {"NCGA", "?CGA"}) {
        const char* const seqs[3] = {"ACGT", "ACGA", written};
        write(paths[0], seqs, written[0] == '?' ? '?' : 'n');
        EXPECT_EQ(columns("p.vxp", status), lowerN) << written;
        EXPECT_EQ(err, "");
    }
    // By hand: ACGT, ACGA, ACGN and TCGA with MissingData='n'. Site 4 is
    // missing in one copy of four, more than AllowedLevelOfMissingData
    // (0.2 in these settings) lets a site hold, so only site 1 counts: S_1 1,
    // and the three
    // pairs with TCGA differ there, Pi_1 3 / 6.
    put("p.vxp", profile(0, 'n') + sample + "\t\tSampleData={\n\t\t\th1 1 ACGT\n\t\t\th2 1 ACGA\n" +
                     "\t\t\th3 1 ACGN\n\t\t\th4 1 TCGA\n\t\t}\n");
    const auto issue = columns("p.vxp", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(issue.at("S_1"), "1");
    EXPECT_EQ(issue.at("Pi_1"), shown(3.0 / 6));
    EXPECT_EQ(err, "");
}

// One size written "098" and "98" is two alleles to the allele counts and
// one size to the size-based statistics: kept, and told once a run.
TEST_F(CellSpellings, TwoSpellingsOfOneSizeAreTold) {
    // Lowland, locus 2: 98 98 / 100 98 / 98 102 / 98 100 / 98 100, three
    // sizes. One 98 written 098 is a fourth allele there: K_1 (3 + 4 + 3)
    // / 3 where it was 3.
    int status = 0;
    prepare("microsat_unphased", "microsat_unphased.vxp", "L1\t1\t152\t98\t210",
            "L1\t1\t152\t098\t210");
    EXPECT_EQ(columns("microsat_unphased.vxp", status).at("K_1"), shown(10.0 / 3));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err,
              "pellistrad: a microsatellite size is written two ways at one locus: \"098\" and "
              "\"98\" at locus 2 (\"098\" first in file \"microsat_unphased.vxp\", sample "
              "\"Lowland\", line " +
                  std::to_string(line_of("microsat_unphased.vxp", "L1\t1\t152\t098")) +
                  "); K, H and GW count them as two alleles, FST and dmu2 as one size\n");
    // Written 098 everywhere, the size has one spelling: nothing to tell.
    prepare("microsat_unphased", "microsat_unphased.vxp", "", "");
    std::string text = get("microsat_unphased.vxp");
    for (size_t at = text.find("\t98\t"); at != std::string::npos; at = text.find("\t98\t", at))
        text.replace(at, 4, "\t098\t");
    put("microsat_unphased.vxp", text);
    EXPECT_EQ(columns("microsat_unphased.vxp", status).at("K_1"), "3");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, "");
}

}  // namespace
