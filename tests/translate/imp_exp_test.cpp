/*
 * Tests a translator between genetic data formats in both directions. For a reader, read_with puts
 * text into a scratch file, runs the given member function and hands back its result and the
 * project text; for a writer, write copies a TTransData into a translator and returns what it
 * wrote. Both set ostr to a string stream before the call, since the text goes there. A refusing
 * reader returns 0 and logs an error, whereas a writer that cannot express the data says so in its
 * text. The last tests cover the translator's own output stream and the blank-line helpers.
 */
#include "translate/imp_exp.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../support/test_support.h"

namespace {

using test_support::LogCapture;

// Runs one reader on text written to a scratch file; the project text (or
// what was written before the refusal) lands in out.
int read_with(int (imp_exp::*reader)(), const std::string& text, std::string& out,
              int genotypic = 0) {
    test_support::ScratchDir dir("imp_exp");
    const std::string path = dir.file("input.txt");
    test_support::write_file(path, text);
    imp_exp t;
    std::ostringstream os;
    t.infile = path;
    t.ostr = &os;
    // For read_gen_pop, 1 gives two lines per individual, one for each allele of a genotype, and 0
    // gives one line with the first alleles.
    t.genotypic = genotypic;
    const int ok = (t.*reader)();
    out = os.str();
    return ok;
}

// Right-aligns text to the 35 columns that precede the alleles: "ind1_1   1  " has 12 characters
// and gets 23 blanks. text must not exceed 35 characters, since the unsigned difference would wrap
// round to a huge length.
std::string label(const std::string& text) { return std::string(35 - text.size(), ' ') + text; }

// Case matters: "Genepop" has code 1, but "genepop" is as unknown as the empty name and gives 0.
TEST(TranslatorFormats, NamesAreMatchedExactlyAndUnknownOnesGiveZero) {
    const struct {
        const char* name;
        int code;
    } cases[] = {{"Genepop", 1},  {"Phylip", 2},  {"Mega", 3}, {"Biosys", 4}, {"Plurest", 5},
                 {"Morvelon", 7}, {"genepop", 0}, {"MEGA", 0}, {"", 0},       {"Arlequin", 0}};
    for (const auto& c : cases) EXPECT_EQ(translation_format_code(c.name), c.code) << c.name;
}

// tm_year counts from 1900 and tm_mon from 0, so month 2 is March and prints as 03, after the day.
// The closing parenthesis is part of the returned text.
TEST(TranslatorHeader, DateCarriesFourDigitYear) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = 7;
    t.tm_sec = 9;
    EXPECT_EQ(imp_exp::header_date(t), "05/03/2024 at 14:07:09)");
}

// Two samples; the name POPx1 and the locus name Population hold "POP" but
// are no separator; ind2 mixes a 6-digit and a missing genotype; ind3's
// genotype runs on over two lines.
const char* const kGenePop =
    "Title \"x\"\n"
    "Population\n"
    "Loc2\n"
    "pop\n"
    "ind1 , 0101 0203\n"
    "POPx1, 001002 0000\n"
    "\n"
    "  Pop  \r\n"
    " ind3 , 0102\n"
    " 0303\n";

// The first of each genotype's alleles goes to the labelled line, the second to the line below:
// 0101 0203 becomes "1 2" over "1 3". Leading zeros go, so 001002 gives 1 and 2, and an allele of
// zeros becomes ?. The number added to a name counts individuals within the sample, so ind3 in the
// second sample is ind3_1 again.
TEST(GenePopReader, SamplesIndividualsAndAlleles) {
    LogCapture log;
    std::string out;
    ASSERT_EQ(read_with(&imp_exp::read_gen_pop, kGenePop, out, 1), 1) << log.text();
    // Each quote in the title becomes a blank, since the title is itself written between quotes.
    EXPECT_NE(out.find("\t Title=\"Title  x \"\n\t NbSamples=2\n\t GenotypicData=1\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("# Population\n# Loc2\n"), std::string::npos);
    const std::string blank35(35, ' ');
    EXPECT_NE(out.find(label("ind1_1   1  ") + "1 2 \n" + blank35 + "1 3 \n" +
                       label("POPx1_2   1  ") + "1 ? \n" + blank35 + "2 ? \n     }\n"),
              std::string::npos)
        << out;
    EXPECT_NE(
        out.find(
            "SampleName= \"Population2\"\n\t\t SampleSize=100  #Wrong on purpose, but it does not "
            "matter here\n\t\t SampleData={\n" +
            label("ind3_1   1  ") + "1 3 \n" + blank35 + "2 3 \n     }\n"),
        std::string::npos)
        << out;
    // Names containing "POP", mixed genotype widths and blank lines must not cause even a warning.
    EXPECT_FALSE(log.has_report());
}

// Only the blanks at the end of the title go: leading ones stay, and blank
// lines before it are passed over.
TEST(GenePopReader, TitleLosesOnlyItsTrailingBlanks) {
    std::string out;
    ASSERT_EQ(read_with(&imp_exp::read_gen_pop, "\n \t\n \t My \"data\" \t \nL1\nPOP\nh1, 0101\n",
                        out, 0),
              1);
    // The blank before the closing quote was the quote after data: trailing blanks are cut before
    // quotes are turned into blanks, so this one stays.
    EXPECT_NE(out.find("[Profile]\n\n\t Title=\" \t My  data \"\n\t NbSamples=1\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("# L1\n"), std::string::npos) << out;
}

// 0100 and 0200 give 1 and 2. The 00 halves are dropped, not written as a second line of ?.
TEST(GenePopReader, HaplotypicInputWritesFirstAllelesOnly) {
    std::string out;
    ASSERT_EQ(read_with(&imp_exp::read_gen_pop, "t\nL1\nPOP\nh1, 0100 0200\n", out, 0), 1);
    EXPECT_NE(out.find(label("h1_1   1  ") + "1 2 \n     }\n"), std::string::npos) << out;
    EXPECT_NE(out.find("GenotypicData=0"), std::string::npos);
}

TEST(GenePopReader, MalformedFilesAreRefused) {
    const struct {
        const char* what;
        const char* text;
        const char* detail;
    } cases[] = {
        {"no POP line", "t\nL1\nind1, 0101\n", "holds no \"POP\" line"},
        {"two-digit tokens", "t\nL1\nPOP\nind1, 01 02\n",
         "the genotype \"01\" has not 4 or 6 digits"},
        {"five digits", "t\nL1\nPOP\nind1, 01020\n", "\"01020\" has not 4 or 6"},
        {"letters", "t\nL1\nPOP\nind1, 01a2\n", "\"01a2\""},
        {"loci disagree", "t\nL1\nL2\nPOP\na, 0101 0101\nb, 0101\n",
         "has 1 loci, the first individual 2"},
        {"genotype before any name", "t\nL1\nPOP\n0101\n", "Line 4: a genotype without"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        std::string out;
        // Passed as genotypic data, so both alleles of each genotype matter.
        EXPECT_EQ(read_with(&imp_exp::read_gen_pop, c.text, out, 1), 0) << c.what;
        EXPECT_TRUE(log.has(c.detail)) << c.what << "\n" << log.text();
        EXPECT_TRUE(log.has("#[ERROR")) << c.what;
    }
}

// A name takes exactly the first ten characters of a taxon's line: longname12 fills them and its
// data follows without a blank, while "seq 2" is padded and its inner blank becomes _. The second
// taxon has only AC on its first line, so the reader goes on to GT to reach the 4 characters
// announced.
TEST(PhylipReader, SequentialAndSeparatedData) {
    std::string out;
    // seq2's characters come with blanks and run on over a second line.
    ASSERT_EQ(read_with(&imp_exp::read_phylip,
                        " 3 4\nseq1      ACGT\nseq 2     AC\nGT\nlongname12AGGT\n", out),
              1);
    EXPECT_NE(out.find("LocusSeparator=NONE\n"), std::string::npos) << out;
    EXPECT_NE(
        out.find(
            "SampleSize= 3\n\t\t SampleData={\nseq1 1 ACGT\nseq_2 1 ACGT\nlongname12 1 AGGT\n}\n"),
        std::string::npos)
        << out;
    // Here a locus is a whole word: 10 and 12 are two loci, not four characters, so the project
    // text must declare blanks as the separator.
    ASSERT_EQ(read_with(&imp_exp::read_phylip, "2 2\na         10 12\nb         3 14\n", out), 1);
    EXPECT_NE(out.find("LocusSeparator=WHITESPACE\n"), std::string::npos) << out;
    EXPECT_NE(out.find("a 1 10 12\nb 1 3 14\n}\n"), std::string::npos) << out;
}

// The counts on the first line are binding. ACGTA has 5 characters where 4 are announced, AC ends
// the file 2 short, and the separated taxon b has one value of two.
TEST(PhylipReader, MalformedFilesAreRefused) {
    const struct {
        const char* what;
        const char* text;
    } cases[] = {
        {"no counts", "seq1      ACGT\n"},
        {"zero taxa", "0 4\n"},
        {"huge count", "99999999 4\nseq1      ACGT\n"},
        {"fewer taxa", "3 4\nseq1      ACGT\nseq2      ACGT\n"},
        {"more taxa", "1 4\nseq1      ACGT\nseq2      ACGT\n"},
        {"too many characters", "2 4\nseq1      ACGTA\nseq2      ACGT\n"},
        {"short last taxon", "2 4\nseq1      ACGT\nseq2      AC\n"},
        {"separated count", "2 2\na         10 12\nb         3\n"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        std::string out;
        EXPECT_EQ(read_with(&imp_exp::read_phylip, c.text, out), 0) << c.what;
        EXPECT_TRUE(log.has("#[ERROR")) << c.what << "\n" << log.text();
    }
}

// The sequences come in two blocks, and a name seen again continues its sequence: seq1 is AC and
// GT, less the quoted remark between them, then TTGG. A line without a name goes on with the last
// one, so seq2 ends in AA and CC. The matrix omits the diagonal: three sequences have rows of 1
// and 2 values, and the reader adds the leading 0.0 row and the closing 0.0 of the others.
TEST(MegaReader, SequencesQuotesTitleAndMatrix) {
    std::string out;
    const char* mega =
        "#mega\n"
        "TITLE: My data\n"
        "!Format DataType=DNA;\n"
        "\n"
        "#seq1 AC\"x y\"GT\n"
        "#seq2 ACCT\n"
        "#seq3 AAAA\n"
        "#seq1 TTGG\n"
        "#seq2 AA\n"
        "  CC\n"
        "#seq3 GGGG\n"
        "\n"
        "0.5\n"
        "0.25 0.75\n";
    LogCapture log;
    ASSERT_EQ(read_with(&imp_exp::read_mega, mega, out), 1) << log.text();
    // Position 0 is asked for, so nothing may precede this text. Only the word TITLE is taken off
    // the title line; its colon stays.
    EXPECT_EQ(
        out.find("# A data file tranlated from #mega\n[Profile]\n\t Title= \" : My data \"\n"), 0u)
        << out;
    EXPECT_NE(out.find("#!Format DataType=DNA;\n"), std::string::npos);
    EXPECT_NE(
        out.find(
            "SampleSize=3\n\t\t SampleData={\nseq1 1 ACGTTTGG\nseq2 1 ACCTAACC\nseq3 1 AAAAGGGG\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("MatrixSize=3\n"), std::string::npos);
    EXPECT_NE(out.find("seq1 seq2 seq3 \n0.0\n0.5 0.0\n0.25 0.75 0.0\n}\n"), std::string::npos)
        << out;
}

// With two sequences the matrix may hold one row of one value. "0.1 0.2" is a first row that is
// too long, and "0.1" followed by "0.1 0.2" is one row too many. The nameless case has a blank
// right after the #.
TEST(MegaReader, MalformedFilesAreRefused) {
    const struct {
        const char* what;
        const char* text;
    } cases[] = {
        {"no sequence", "#mega\nTITLE: x\nonly text\n"},
        {"unequal lengths", "#mega\nTITLE: x\n#a ACGT\n#b ACG\n"},
        {"nameless", "#mega\nTITLE: x\n# ACGT\n"},
        {"matrix row too long", "#mega\nTITLE: x\n#a AC\n#b AC\n\n0.1 0.2\n"},
        {"too many rows", "#mega\nTITLE: x\n#a AC\n#b AC\n\n0.1\n0.1 0.2\n"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        std::string out;
        EXPECT_EQ(read_with(&imp_exp::read_mega, c.text, out), 0) << c.what;
        EXPECT_TRUE(log.has("#[ERROR")) << c.what << "\n" << log.text();
    }
}

TEST(TranslatorReaders, MissingFileAndOverlongLineAreRefused) {
    // The three readers share one signature, so their member pointers fit one list and auto finds
    // its type.
    for (auto reader : {&imp_exp::read_gen_pop, &imp_exp::read_phylip, &imp_exp::read_mega}) {
        LogCapture log;
        imp_exp t;
        std::ostringstream os;
        t.infile = "/nonexistent/input.txt";
        t.ostr = &os;
        EXPECT_EQ((t.*reader)(), 0);
        EXPECT_TRUE(log.has("Cannot open the")) << log.text();
    }
    LogCapture log;
    std::string out;
    // The digits alone exceed the limit by ten, so the line is refused for its length before its
    // genotype could be judged.
    std::string longLine = "t\nL\nPOP\nx, " + std::string(imp_exp::kMaxLine + 10, '1') + "\n";
    EXPECT_EQ(read_with(&imp_exp::read_gen_pop, longLine, out), 0);
    EXPECT_TRUE(log.has("longer than")) << log.text();
}

// A folder opens as a file but cannot be read: every reader refuses it
// instead of ending the program (found by fuzzing, a Plurest sample named
// "/").
TEST(TranslatorReaders, FolderAsInputIsRefused) {
    test_support::ScratchDir dir("imp_exp_folder");
    for (auto reader : {&imp_exp::read_gen_pop, &imp_exp::read_phylip, &imp_exp::read_mega,
                        &imp_exp::read_biosys, &imp_exp::read_plurest}) {
        LogCapture log;
        imp_exp t;
        std::ostringstream os;
        t.infile = dir.path();
        t.matrix_file = dir.path();
        t.ostr = &os;
        EXPECT_EQ((t.*reader)(), 0);
        // The five readers must give the same report for a folder, whatever their format.
        EXPECT_TRUE(log.reported("ERROR", 103)) << log.text();
    }
}

// ---------------------------------------------------------------------------
// Writers

TTransData genotypic_data(int alleles) {
    // One sample with two loci. Its first entry, in two copies, has a/b at locus 1 and ?/x at
    // locus 2, so a missing allele is covered too.
    TTransData d;
    d.title = "T";
    d.genotypic = true;
    d.loci = 2;
    TTransSample s;
    s.name = "S1";
    TTransEntry a;
    a.name = "i1";
    a.copies = 2;
    a.gamete1 = {"a", "?"};
    a.gamete2 = {"b", "x"};
    s.entries.push_back(a);
    // Further alleles at the first locus, to reach the given count.
    for (int k = 2; k < alleles; ++k) {
        // Each turn adds one allele in homozygous form: with 100 asked for, k runs from 2 to 99
        // and adds 98 to a and b. Locus 2 keeps the single allele x. Counts below 2 still leave a
        // and b.
        TTransEntry e;
        e.name = "f" + std::to_string(k);
        e.gamete1 = {"z" + std::to_string(k), "x"};
        e.gamete2 = {"z" + std::to_string(k), "x"};
        s.entries.push_back(e);
    }
    d.samples.push_back(s);
    // Comes last, once the entries are complete, as it works on the alleles found in them.
    d.list_alleles();
    return d;
}

// The translator gets a copy of d, so a test can change its data and write it again.
std::string write(void (imp_exp::*writer)(), const TTransData& d) {
    imp_exp t;
    std::ostringstream os;
    t.ostr = &os;
    t.data = d;
    (t.*writer)();
    return os.str();
}

TEST(GenePopWriter, AllelesNumberedFromOneWithOneWidthPerFile) {
    // Locus 1: a=1, b=2; locus 2: x=1, missing=0. Two copies, two lines.
    EXPECT_EQ(write(&imp_exp::write_gen_pop, genotypic_data(2)),
              "Title line:\"T\"\nLocus_1\nLocus_2\nPOP\ni1, 0102 0001 \ni1, 0102 0001 \n");
    // 100 alleles at locus 1: every allele of the file takes three digits.
    const std::string wide = write(&imp_exp::write_gen_pop, genotypic_data(100));
    // 100 needs three digits, and locus 2 is widened along with locus 1 although it has one
    // allele: its missing allele is 000 and x is 001.
    EXPECT_NE(wide.find("POP\ni1, 001002 000001 \n"), std::string::npos) << wide.substr(0, 200);
    // a and b are 1 and 2, so zk is k + 1, and z99 is the hundredth allele.
    EXPECT_NE(wide.find("f99, 100100 001001 \n"), std::string::npos);

    TTransData h;
    h.title = "H";
    h.loci = 2;
    h.samples.push_back({"S", {{"h1", 3, {"A", "?"}, {}}, {"h2", 1, {"C", "G"}, {}}}});
    h.list_alleles();
    // Haplotypes have no second allele, so 00 stands in its place: A is 0100, and C, the second
    // allele at locus 1, is 0200. At locus 2, G is the first allele, as the missing one takes no
    // number.
    EXPECT_EQ(write(&imp_exp::write_gen_pop, h),
              "Title line:\"H\"\nLocus_1\nLocus_2\nPOP\nh1 , 0100 0000 \nh1 , 0100 0000 \nh1 , "
              "0100 0000 \n"
              "h2 , 0200 0100 \n");
    TTransData none;
    none.title = "E";
    EXPECT_EQ(write(&imp_exp::write_gen_pop, none), "Title line:\"E\"\n");
}

// A taxon is one copy, so 2 + 1 + 1 copies give 4 taxa. Long names are cut to six characters
// before the copy number, which makes LongHaplotypeName and LongHaX collide.
TEST(PhylipWriter, NamesAreShortenedUniqueAndLogged) {
    TTransData d;
    d.separated = false;
    d.loci = 3;
    d.samples.push_back(
        {"S",
         {{"LongHaplotypeName", 2, {"A", "C", "G"}, {}}, {"LongHaX", 1, {"T", "T", "T"}, {}}}});
    d.samples.push_back({"S2", {{"Q", 1, {"A", "A", "A"}, {}}}});
    d.list_alleles();
    LogCapture log;
    // LongHaX's copy 0 would also be LongHa0: it gets a running number.
    EXPECT_EQ(write(&imp_exp::write_phylip, d),
              "4     3\nLongHa0   ACG\nLongHa1   ACG\nLongHa0~1 TTT\nQ0        AAA\n");
    EXPECT_TRUE(log.has("Name \"LongHa0~1\" stands for \"LongHaX0\""));
    EXPECT_TRUE(log.has("Name \"LongHa0\" stands for \"LongHaplotypeName0\""));
    EXPECT_TRUE(log.has("original population samples have been merged"));

    // Genotypic data: two taxa per copy, alleles separated by blanks.
    const std::string g = write(&imp_exp::write_phylip, genotypic_data(2));
    // Two digits follow the name i1: the copy, then the gamete, both counted from 0. So i101 is
    // the second gamete of the first copy.
    EXPECT_EQ(g, "4     2\ni100      a ?\ni101      b x\ni110      a ?\ni111      b x\n");
    EXPECT_EQ(write(&imp_exp::write_phylip, TTransData()), "0     0\n");
}

// The h10 in the output is the first copy of h1; the entry h10 itself becomes h100. The matrix
// follows the labels, not the entries: h2 has a row though no sample holds it.
TEST(MegaWriter, SequencesAndMatrix) {
    TTransData d;
    d.title = "M";
    d.separated = false;
    d.loci = 2;
    d.samples.push_back({"S", {{"h1", 2, {"A", "C"}, {}}, {"h10", 1, {"G", "T"}, {}}}});
    d.labels = {"h1", "h10", "h2"};
    d.matrix = {{0}, {0.5, 0}, {0.25, 1, 0}};
    d.list_alleles();
    LogCapture log;
    // Copies are numbered after the identifier; n labels give n - 1 rows.
    EXPECT_EQ(write(&imp_exp::write_mega, d),
              "#mega\nTITLE:M\n\n#h10  AC\n#h11  AC\n#h100  GT\n\n\n\n0.500  \n0.250  1.000  \n");
    d.separated = true;
    // Only separated has changed since the first call, and now not even the #mega line is written.
    EXPECT_EQ(write(&imp_exp::write_mega, d),
              "  Impossible to write this data into MEGA format, because each\n"
              "  character is supposed to be a single allele.\n");
}

TEST(BiosysWriter, HeaderLociAndIndividuals) {
    TTransData d = genotypic_data(2);
    d.loci = 12;
    // Widens the two loci to 12. resize keeps the first two alleles, a and ? or b and x, and fills
    // only the ten new places.
    for (auto& e : d.samples[0].entries) {
        e.gamete1.resize(12, "ab");
        e.gamete2.resize(12, "c");
    }
    // The lists made by genotypic_data cover two loci and must be built again for 12.
    d.list_alleles();
    const std::string out = write(&imp_exp::write_biosys, d);
    EXPECT_NE(out.find("LOCI00 LOCI01 LOCI02 LOCI03 LOCI04 LOCI05 LOCI06 LOCI07 LOCI08 LOCI09 "
                       "LOCI10 LOCI11 \n\n"),
              std::string::npos)
        << out;
    // Alleles are padded on the right to two characters: the blank of 1X, "a " and "b " make one
    // locus. The name is padded to 7 characters and 3 blanks follow, so i1 is followed by 8 blanks
    // before the first locus.
    const std::string firstLines = "(A7,3X,12(1X,A2,A2))\n0   S1" + std::string(14, ' ') + "\ni1" +
                                   std::string(8, ' ') + " a b  ? x ";
    EXPECT_NE(out.find(firstLines), std::string::npos) << out;
    EXPECT_NE(out.find("NEXT\nEND;\n"), std::string::npos);
    // A default TTransData is haplotypic, which BIOSYS cannot hold, so the refusal is the whole
    // output.
    TTransData h;
    EXPECT_EQ(write(&imp_exp::write_biosys, h),
              "  It is not possible to translate Haplotypic data into the\n  BIOSYS format.\n");
}

TEST(PlurestWriter, PopulationFilesAndGroups) {
    test_support::ScratchDir dir("plurest");
    // The writer creates its population files in the current directory; if it were not entered,
    // they would land wherever the tests were started.
    ASSERT_TRUE(dir.enter());
    TTransData d;
    d.title = "P";
    d.samples.push_back({"Population1", {{"h1", 2, {"A"}, {}}, {"h2", 1, {"C"}, {}}}});
    d.samples.push_back({"Population2", {{"h2", 4, {"C"}, {}}}});
    // Groups name samples by number, counted from 1. Sample 2 is in both groups, so its number
    // appears on both lines.
    d.groups = {{1, 2}, {2}};
    EXPECT_EQ(write(&imp_exp::write_plurest, d), "2 P\n1 2 \n2 \n");
    // The size on the first line is the sum of the copies, 2 + 1 = 3. The file has a shortened
    // name, but the full sample name stands after the size.
    EXPECT_EQ(test_support::read_file(dir.file("Popul1.pop")), "3 Population1\nh1  2\nh2  1\n");
    EXPECT_EQ(test_support::read_file(dir.file("Popul2.pop")), "4 Population2\nh2  4\n");
    d.groups.clear();
    EXPECT_NE(write(&imp_exp::write_plurest, d).find("No genetic structure"), std::string::npos);
}

}  // namespace

// open_of_str sets ostr to a stream of the translator's own, and close_of_str sets it back to
// null. The file is read only after closing, when what was written has left the buffer.
TEST(TranslatorAux, OwnStreamOpensTruncatesAndCloses) {
    test_support::ScratchDir dir("imp_exp_aux");
    const std::string out = dir.file("out.txt");
    test_support::write_file(out, "old content\n");
    imp_exp t;
    t.outfile = out;
    ASSERT_EQ(t.open_of_str(), 1);
    ASSERT_NE(t.ostr, nullptr);
    *t.ostr << "new";
    t.create_header2();  // writes nothing
    t.close_of_str();
    EXPECT_EQ(t.ostr, nullptr);
    EXPECT_EQ(test_support::read_file(out), "new");

    // A link planted under the name is not written through.
    const std::string target = dir.file("target.txt");
    test_support::write_file(target, "kept");
    const std::string link = dir.file("link.txt");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    std::ostringstream before;
    t.ostr = &before;
    t.outfile = link;
    EXPECT_EQ(t.open_of_str(), 0);
    // A failed open must leave the caller's stream in place.
    EXPECT_EQ(t.ostr, &before);
    EXPECT_EQ(test_support::read_file(target), "kept");
}

// Only blanks and tabs count as blank. A line break does not, so callers must pass lines without
// it; a null pointer counts as blank.
TEST(TranslatorAux, BlankLines) {
    struct Case {
        const char* line;
        int blank;
    };
    const Case cases[] = {{"", 1}, {" \t  ", 1}, {"  x ", 0}, {"\t\n", 0}, {nullptr, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(imp_exp::is_line_blank(c.line), c.blank) << (c.line ? c.line : "null");
}

// Cutting stops at the first character that is neither a blank nor a tab, so "x\n " loses its last
// blank but keeps the line break.
TEST(TranslatorAux, BlankLinesLoseTheirTrailingBlanks) {
    struct Case {
        const char* line;
        int blank;
        const char* after;
    };
    const Case cases[] = {
        {"", 1, ""},           {" \t  ", 1, " \t  "},  // a blank text is left alone
        {"  x \t ", 0, "  x"}, {"a b", 0, "a b"},     {"\tz\t", 0, "\tz"}, {"x\n ", 0, "x\n"}};
    for (const Case& c : cases) {
        std::string text = c.line;
        // is_line_blank_rm shortens the text in place, so it needs a writable, NUL-terminated copy
        // rather than the literal.
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        EXPECT_EQ(imp_exp::is_line_blank_rm(buffer.data()), c.blank) << c.line;
        EXPECT_STREQ(buffer.data(), c.after) << c.line;
    }
    EXPECT_EQ(imp_exp::is_line_blank_rm(nullptr), 1);
}
