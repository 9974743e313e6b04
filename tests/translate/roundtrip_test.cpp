// Translations as the run file asks for them: project -> foreign format ->
// project keeps the data, the translated projects can be analysed, and
// malformed or unknown input ends with an ERROR and a failed run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../support/test_support.h"
#include "core/glbobj.h"
#include "core/proj_prep.h"
#include "core/public.h"
#include "core/settings.h"
#include "project/project.h"
#include "run/morvstart.h"
#include "samples/sample.h"
#include "translate/imp_exp.h"

namespace {

// Two samples of diploid individuals at two loci; in each locus the alleles
// first appear in the order 1, 2, 3, so that GenePop's numbering keeps them.
const char* const kGenotypic =
    "[Profile]\n"
    "  Title=\"geno\"\n"
    "  NbSamples=2\n"
    "  GenotypicData=1\n"
    "  GameticPhase=0\n"
    "  DataType=STANDARD\n"
    "  LocusSeparator=WHITESPACE\n"
    "  MissingData=\"?\"\n"
    "[Data]\n"
    "  [[Samples]]\n"
    "    SampleName=\"s1\"\n"
    "    SampleSize=3\n"
    "    SampleData={\n"
    "      i1 2 1 1\n"
    "           2 2\n"
    "      i2 1 1 ?\n"
    "           3 3\n"
    "    }\n"
    "    SampleName=\"s2\"\n"
    "    SampleSize=2\n"
    "    SampleData={\n"
    "      i3 1 2 1\n"
    "           2 2\n"
    "      i4 1 3 2\n"
    "           1 1\n"
    "    }\n";

// One sample of DNA haplotypes, one of them with a name PHYLIP must cut.
const char* const kDna =
    "[Profile]\n"
    "  Title=\"dna\"\n"
    "  NbSamples=1\n"
    "  GenotypicData=0\n"
    "  DataType=DNA\n"
    "  LocusSeparator=NONE\n"
    "  MissingData=\"?\"\n"
    "[Data]\n"
    "  [[Samples]]\n"
    "    SampleName=\"s1\"\n"
    "    SampleSize=4\n"
    "    SampleData={\n"
    "      h1 2 ACGTA\n"
    "      h2 1 ACCTA\n"
    "      LongHaplotypeName 1 GCGTA\n"
    "    }\n";

// Gene copies of each sample, each as its alleles (both gametes for
// diploid data), in the order of the file.
using Copies = std::vector<std::vector<std::vector<std::string>>>;

// Turns a project into lists that compare with ==: an entry with 2 copies gives two equal allele
// lists, so it matches a project that holds the same individual as two entries of 1. With merged
// set, the gene copies of every sample go into one list; otherwise each sample opens its own.
// Entry and sample names are left out, since formats may change them, but order counts.
Copies copies_of(const TTransData& d, bool merged) {
    Copies out;
    for (const TTransSample& s : d.samples) {
        if (out.empty() || !merged) out.emplace_back();
        for (const TTransEntry& e : s.entries)
            for (int k = 0; k < e.copies; ++k) {
                // The second gamete's alleles follow the first's: i1 of the genotypic project,
                // with gametes 1 1 and 2 2, becomes 1 1 2 2.
                std::vector<std::string> all = e.gamete1;
                all.insert(all.end(), e.gamete2.begin(), e.gamete2.end());
                out.back().push_back(all);
            }
    }
    return out;
}

// Runs the program in-process the way a user would: a run file is written into a scratch folder,
// morvstart is called on that folder, and the tests look at its return code, its log and the files
// it leaves. GoogleTest builds a new fixture object for each test, so a file one test needs must
// be put or translated within that test. Global state of the program outlives the object and is
// released in TearDown.
class Translation : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, though TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(scratch.enter());
        put("vxl_run.vxs", "TaskNumber=1\n");
        put("geno.vxp", kGenotypic);
        put("dna.vxp", kDna);
    }
    // The run's globals are freed before PPP is deleted, and PPP is set to null so that the next
    // test in this process does not find a dangling pointer.
    void TearDown() override {
        free_run_globals();
        delete PPP;
        PPP = nullptr;
    }
    // Takes a name relative to the scratch folder; dir already ends in a slash, so plain
    // concatenation gives the path.
    void put(const std::string& name, const std::string& text) {
        test_support::write_file(dir + name, text);
    }
    std::string get(const std::string& name) { return test_support::read_file(dir + name); }
    bool exists(const std::string& name) { return std::filesystem::exists(dir + name); }

    // Writes a translation request as the run file and starts the program on it. The lines are the
    // folder, "translate", the two format names, the full input path and the full output path.
    // Further answers that a format needs come last through extra, which must bring its own line
    // ends: "1\n" for one answer, "steps.dis\nCoast\n" for two.
    int translate(const std::string& from, const std::string& to, const std::string& in,
                  const std::string& out, const std::string& extra = "") {
        put(getVxlRunString().str, dir + "\ntranslate\n" + from + "\n" + to + "\n" + dir + in +
                                       "\n" + dir + out + "\n" + extra);
        return morvstart(dir.c_str());
    }
    // Runs an ordinary analysis of a translated project, which shows that the program accepts its
    // own output as input. Its log is looked for in the project's .res folder, not beside the run
    // file as for a translation.
    int analyse(const std::string& project) {
        put(getVxlRunString().str,
            dir + "\nuse_interf_settings\n" + dir + project + "\n0\n0\nend\n");
        return morvstart(dir.c_str());
    }
    // The data of a project file, read as a run reads it.
    TTransData read(const std::string& project) {
        // The separator is static and outlives a single read, so it is set back to a blank before
        // being handed to the cleaner.
        ProfileSettings::LocusSeparator = ' ';
        cleaner clean;
        clean.execute(ProfileSettings::LocusSeparator, (dir + project).c_str());
        Project p;
        // ASSERT macros return without a value and so cannot be used in a function that returns
        // data. The failure is recorded with EXPECT, and the empty result then trips the callers'
        // checks on the number of samples.
        EXPECT_NE(clean.get_clean_proj(), nullptr) << project;
        if (!clean.get_clean_proj()) return TTransData();
        // The project is opened from the cleaned copy, so the input path and the project folder
        // must be set before the profile is initialized and newOpen reads the data.
        settings::input_file = clean.get_clean_proj();
        p.settings.ProjectDir = clean.get_proj_dir();
        p.profile.initialize();
        p.profile.aux = &p.settings;
        EXPECT_EQ(p.newOpen(), 1) << project;
        // The data is taken out before the cleaned files are removed.
        TTransData d = imp_exp::from_project(p);
        clean.rm_clean_files();
        return d;
    }

    // Must stay declared before dir: members are initialized in order of declaration, and dir is
    // built from the scratch path.
    test_support::ScratchDir scratch{"translation"};
    const std::string dir = scratch.path() + "/";
};

TEST_F(Translation, GenePopRoundTripKeepsSamplesAndGenotypes) {
    ASSERT_EQ(translate("Morvelon", "Genepop", "geno.vxp", "geno.gen"), runOk)
        << get("Morvelon_log.txt");
    // The temporary project and the folder its reading made are gone.
    EXPECT_FALSE(exists("dum_vxl.vxp"));
    EXPECT_FALSE(exists("dum_vxl.res"));
    const std::string gen = get("geno.gen");
    // A find result of 0 means that the file begins with this text; what follows is not checked
    // here. i1 has 2 copies and so fills two lines. Each genotype joins one allele from each
    // gamete as two digits: alleles 1 and 3 give 0103, and the missing allele paired with 3 gives
    // 0003.
    EXPECT_EQ(
        gen.find("Title line:\"geno\"\nLocus_1\nLocus_2\nPOP\ni1, 0102 0102 \ni1, 0102 0102 \n"
                 "i2, 0103 0003 \nPOP\n"),
        0u)
        << gen;
    ASSERT_EQ(translate("Genepop", "Morvelon", "geno.gen", "back.vxp", "1\n"), runOk)
        << get("Morvelon_log.txt");
    const TTransData before = read("geno.vxp"), after = read("back.vxp");
    EXPECT_TRUE(after.genotypic);
    // Fatal, because samples[1] is indexed below.
    ASSERT_EQ(after.samples.size(), 2u);
    // Compared sample by sample, so an individual that moved to the other population would fail.
    EXPECT_EQ(copies_of(after, false), copies_of(before, false));
    // The export wrote plain names, as the text above shows, so the number is added on the way
    // back.
    EXPECT_EQ(after.samples[1].entries[0].name, "i3_1");
    EXPECT_EQ(analyse("back.vxp"), runOk) << get("back.res/Morvelon_log.txt");
}

// The sequences are compared as one merged list, so the result does not depend on how the
// returning project divides them into samples. Order and number still count: the four copies are
// ACGTA twice, ACCTA and GCGTA.
TEST_F(Translation, PhylipAndMegaRoundTripsKeepTheSequences) {
    const Copies original = copies_of(read("dna.vxp"), true);
    ASSERT_EQ(original.size(), 1u);
    ASSERT_EQ(original[0].size(), 4u);
    // Both formats use the same file names, so the second pass replaces the output of the first.
    for (const char* format : {"Phylip", "Mega"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(translate("Morvelon", format, "dna.vxp", "dna.out"), runOk)
            << get("Morvelon_log.txt");
        ASSERT_EQ(translate(format, "Morvelon", "dna.out", "back.vxp"), runOk)
            << get("Morvelon_log.txt");
        const TTransData back = read("back.vxp");
        EXPECT_EQ(copies_of(back, true), original);
        EXPECT_EQ(analyse("back.vxp"), runOk) << get("back.res/Morvelon_log.txt");
    }
    // The cut name's stand-in is logged with the last PHYLIP export.
    ASSERT_EQ(translate("Morvelon", "Phylip", "dna.vxp", "dna.phy"), runOk);
    // The logged full name already carries a 0 that the project's own name lacks.
    EXPECT_NE(get("Morvelon_log.txt").find("Name \"LongHa0\" stands for \"LongHaplotypeName0\""),
              std::string::npos);
}

TEST_F(Translation, BiosysAndPlurestOutputs) {
    ASSERT_EQ(translate("Morvelon", "Biosys", "geno.vxp", "geno.bio"), runOk)
        << get("Morvelon_log.txt");
    const std::string bio = get("geno.bio");
    // The data lines follow the format line (A7,3X,2(1X,A1,A1)): 7 characters of name, 3 blanks,
    // then for each locus a blank and one character per allele. The first allele therefore stands
    // in column 12. The missing allele keeps its "?", so i2 reads 13 ?3.
    EXPECT_EQ(
        bio.find("geno\nNOTU=2, NLOC=2, NALL=12, CRT;\n(2(1X,A7))\nLOCI00 LOCI01 \n\nSTEP "
                 "DATA:\nDATYP=1,ALPHA\n"
                 "(A7,3X,2(1X,A1,A1))\n0   s1              \ni1         12 12\ni1         12 12\n"
                 "i2         13 ?3\nNEXT\n"),
        0u)
        << bio;
    // The DNA project has no Structure section; the translation still succeeds and the file
    // carries a notice instead.
    ASSERT_EQ(translate("Morvelon", "Plurest", "dna.vxp", "dna.plu"), runOk);
    EXPECT_NE(get("dna.plu").find("No genetic structure has been defined"), std::string::npos);
}

// The files a translation writes under fixed names in the working directory
// (the temporary project, a distance matrix without a name of its own) are
// never written through a link planted there.
TEST_F(Translation, FixedNameFilesAreNeverWrittenThroughLinks) {
    // A structure, so that a Plurest file is written; no distance matrix,
    // so that the matrix takes the default name.
    put("grouped.vxp", std::string(kDna) +
                           "  [[Structure]]\n    StructureName=\"s\"\n    NbGroups=1\n"
                           "    Group={ \"s1\" }\n");
    put("victim.txt", "victim\n");
    // Both links point to an existing file, so a write that followed either one would change the
    // victim's text.
    for (const char* name : {"dum_vxl.vxp", "dist_mat.dis"})
        std::filesystem::create_symlink(dir + "victim.txt", dir + name);
    ASSERT_EQ(translate("Morvelon", "Plurest", "grouped.vxp", "grouped.plu"), runOk)
        << get("Morvelon_log.txt");
    EXPECT_EQ(get("victim.txt"), "victim\n");
    // exists follows links and the victim is still there, so this holds only if the link itself is
    // gone.
    EXPECT_FALSE(exists("dum_vxl.vxp"));
    // symlink_status looks at the entry itself. The plain status would follow a leftover link to
    // the victim and report a regular file, hiding the failure.
    EXPECT_TRUE(
        std::filesystem::is_regular_file(std::filesystem::symlink_status(dir + "dist_mat.dis")));
    // The group line: the number of groups and the title.
    EXPECT_NE(get("grouped.plu").find("1 dna\n"), std::string::npos) << get("grouped.plu");
}

// Reads back the format whose text is checked above, including the missing allele of i2; unlike
// GenePop, the run file needs no further answer.
TEST_F(Translation, BiosysRoundTripKeepsSamplesAndGenotypes) {
    ASSERT_EQ(translate("Morvelon", "Biosys", "geno.vxp", "geno.bio"), runOk)
        << get("Morvelon_log.txt");
    ASSERT_EQ(translate("Biosys", "Morvelon", "geno.bio", "back.vxp"), runOk)
        << get("Morvelon_log.txt");
    const TTransData before = read("geno.vxp"), after = read("back.vxp");
    EXPECT_TRUE(after.genotypic);
    ASSERT_EQ(after.samples.size(), 2u);
    EXPECT_EQ(copies_of(after, false), copies_of(before, false));
    EXPECT_EQ(analyse("back.vxp"), runOk) << get("back.res/Morvelon_log.txt");
}

// Haplotype counts of three samples in two groups, with the distances
// between the haplotypes.
const char* const kFrequencies =
    "[Profile]\n"
    "  Title=\"freq\"\n"
    "  NbSamples=3\n"
    "  GenotypicData=0\n"
    "  DataType=FREQUENCY\n"
    "[Data]\n"
    "  [[DistanceMatrix]]\n"
    "    MatrixName=\"steps.dis\"\n"
    "    MatrixSize=3\n"
    "    LabelPosition=COLUMN\n"
    "    MatrixData={\n"
    "      A 0\n"
    "      B 1 0\n"
    "      C 2 1 0\n"
    "    }\n"
    "  [[Samples]]\n"
    "    SampleName=\"Coast\"\n    SampleSize=5\n    SampleData={\n      A 3\n      B 2\n    }\n"
    "    SampleName=\"Plain\"\n    SampleSize=4\n    SampleData={\n      B 1\n      C 3\n    }\n"
    "    SampleName=\"Hills\"\n    SampleSize=2\n    SampleData={\n      C 2\n    }\n"
    "  [[Structure]]\n"
    "    StructureName=\"two\"\n"
    "    NbGroups=2\n"
    "    Group={\"Coast\" \"Plain\"}\n"
    "    Group={\"Hills\"}\n";

TEST_F(Translation, PlurestRoundTripKeepsSamplesGroupsAndMatrix) {
    put("freq.vxp", kFrequencies);
    ASSERT_EQ(translate("Morvelon", "Plurest", "freq.vxp", "freq.plu"), runOk)
        << get("Morvelon_log.txt");
    // The population files are named after the first sample, the matrix file
    // after the matrix.
    ASSERT_EQ(translate("Plurest", "Morvelon", "freq.plu", "back.vxp", "steps.dis\nCoast\n"), runOk)
        << get("Morvelon_log.txt");
    // The sample names are not expected to survive, so what is compared is the counts, the
    // haplotype names, the groups and the matrix.
    const TTransData before = read("freq.vxp"), after = read("back.vxp");
    ASSERT_EQ(after.samples.size(), 3u) << get("back.vxp");
    EXPECT_EQ(copies_of(after, false), copies_of(before, false));
    for (std::size_t i = 0; i < 3; ++i) {
        // copies_of drops entry names and would not notice one entry split in two, so entries are
        // also matched one by one. The check is fatal because the inner loop indexes both sides.
        ASSERT_EQ(after.samples[i].entries.size(), before.samples[i].entries.size()) << i;
        for (std::size_t k = 0; k < after.samples[i].entries.size(); ++k) {
            EXPECT_EQ(after.samples[i].entries[k].name, before.samples[i].entries[k].name);
            EXPECT_EQ(after.samples[i].entries[k].copies, before.samples[i].entries[k].copies);
        }
    }
    // Samples are named from the stem given in the run file and their position: the third, once
    // "Hills", returns as "Coast3".
    EXPECT_EQ(after.samples[2].name, "Coast3");
    EXPECT_EQ(after.groups, before.groups);
    EXPECT_EQ(after.labels, before.labels);
    EXPECT_EQ(after.matrix, before.matrix);
    EXPECT_EQ(analyse("back.vxp"), runOk) << get("back.res/Morvelon_log.txt");
}

// Each case must return the translation failure code, log its own message and leave neither output
// nor temporary files. The checks are non-fatal and labelled with the case, so one failure does
// not hide the others.
TEST_F(Translation, RefusedInputEndsTheRunWithAnError) {
    // The genotype has 2 digits where 4 or 6 are required; the next file has no POP line, and the
    // PHYLIP header announces 2 taxa but one follows.
    put("bad.gen", "title\nLoc1\nPOP\nind1, 01 02\n");
    put("nopop.gen", "title\nLoc1\nind1, 0101\n");
    put("bad.phy", "2 4\nseq1      ACGT\n");
    put("in.bio", "anything\n");
    // The "mega" case shows that format names are matched with their capitals. The two
    // unknown-format cases use a valid project, so only the name can be the cause.
    const struct {
        const char* what;
        const char* from;
        const char* to;
        const char* in;
        const char* extra;
        const char* logged;
    } cases[] = {
        {"unknown input format", "Arlequin", "Morvelon", "geno.vxp", "",
         "Unknown translation format \"Arlequin\""},
        {"unknown output format", "Morvelon", "mega", "geno.vxp", "",
         "Unknown translation format \"mega\""},
        {"bad GenePop genotype", "Genepop", "Morvelon", "bad.gen", "1\n",
         "the genotype \"01\" has not 4 or 6"},
        {"GenePop without POP", "Genepop", "Phylip", "nopop.gen", "0\n", "holds no \"POP\" line"},
        {"short PHYLIP file", "Phylip", "Morvelon", "bad.phy", "", "ends before its 2 taxa"},
        {"BIOSYS without data", "Biosys", "Morvelon", "in.bio", "", "ends before its counts line"},
        {"Plurest without matrix", "Plurest", "Morvelon", "in.bio", "nomatrix.dis\np\n",
         "Cannot open the Plurest distance-matrix file \"nomatrix.dis\""},
        {"missing project", "Morvelon", "Genepop", "none.vxp", "", "#[ERROR"},
    };
    for (const auto& c : cases) {
        // All cases share one folder and one output name, so a file left by an earlier case must
        // not be mistaken for this one's; remove does not mind if there is none.
        std::filesystem::remove(dir + "out.txt");
        EXPECT_EQ(translate(c.from, c.to, c.in, "out.txt", c.extra), runTranslationFailed)
            << c.what;
        EXPECT_NE(get("Morvelon_log.txt").find(c.logged), std::string::npos)
            << c.what << "\n"
            << get("Morvelon_log.txt");
        EXPECT_FALSE(exists("out.txt")) << c.what;
        // The partial output must be gone too, not just the file under its final name.
        EXPECT_FALSE(exists("out.txt.part")) << c.what;
        EXPECT_FALSE(exists("dum_vxl.vxp")) << c.what;
        EXPECT_FALSE(exists("dum_vxl.res")) << c.what;
    }
}

}  // namespace
