// The older keyword reader of whole project files, the back-up writer and
// the older structure readers.
#include "project/project.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/in_child.h"
#include "../support/project_reading.h"
#include "../support/test_support.h"
#include "comparisons/mantel.h"
#include "population/popbase.h"
#include "project/struct.h"
#include "samples/sample.h"

namespace {

using test_support::crlf;

// PELLISTRAD_SOURCE_DIR has to be defined by the build as a string literal; the example files are
// read in place, and changed copies of them go to the scratch folder.
const std::string kExamples = std::string(PELLISTRAD_SOURCE_DIR) + "/examples/";

// Alleles of a data text: its pieces between blanks, tabs and the locus
// separator, or its characters when there is no separator.
std::string alleles(const my_string& text) {
    // The separator is a static setting and no part of the project handed to dump, so the pieces
    // depend on the value in force at the time of the call. A dump is best taken before another
    // file is read.
    const char sep = ProfileSettings::LocusSeparator;
    std::string out, piece;
    // A text without storage counts as empty, because building a std::string from a null pointer
    // is undefined.
    const std::string s = text.str ? text.str : "";
    if (!sep) return s;
    // The blank added at the end closes the last piece, so no extra step is needed after the loop.
    // Empty pieces are dropped: "A  B " gives A|B, and readers that keep different spacing between
    // alleles still compare equal.
    for (char c : s + " ") {
        if (c == ' ' || c == '\t' || c == sep) {
            if (!piece.empty()) out += (out.empty() ? "" : "|") + piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    return out;
}

// Everything a reader fills, one item per line.
std::string dump(const Project& p) {
    // Two projects are compared by comparing these texts, so a field that is not printed here can
    // differ between the readers without failing a test. Add new reader results here to have them
    // compared.
    std::ostringstream o;
    o << "title " << p.profile.Title << " samples " << p.samples->populations.count << "\n";
    for (int i = 0; i < p.haplotypeList.haplotypes.count; ++i) {
        HaploDef* h = p.haplotypeList.haplotypes.data[i];
        o << "def " << h->id << " " << alleles(h->definition) << "\n";
    }
    // Only the lower triangle with its diagonal is printed. A matrix of size 2 with the labels h1
    // and h2 and the values 0, 1 0 gives "row h1 0" and "row h2 1 0"; without labels the name is
    // left empty.
    const DistMat& m = p.distanceMatrix;
    for (int i = 0; i < m.dim; ++i) {
        o << "row " << (m.labels ? m.labels[i].str : "");
        for (int j = 0; j <= i; ++j) o << " " << m(i, j);
        o << "\n";
    }
    for (int s = 0; s < p.samples->populations.count; ++s) {
        const Population* pop = p.samples->populations.data[s];
        o << "sample " << pop->name << " size " << pop->sampleSize << "\n";
        for (int e = 0; e < pop->haplotypeEntries.count; ++e) {
            const PHaploDef* d = pop->haplotypeEntries.data[e];
            // The alleles are taken through the entry's link to its definition, so an entry tied
            // to the wrong definition shows up even when its count is right.
            o << "  " << d->hapl->id << " x" << d->count << " " << alleles(d->hapl->definition)
              << "\n";
        }
        for (int k = 0; k < pop->individuals.phenotypes.count; ++k) {
            // The two gametes of an individual are kept as separate texts and printed on either
            // side of a slash, so swapping them changes the dump.
            const TPhenotype* t = pop->individuals.phenotypes.data[k];
            o << "  " << t->name << " x" << t->count << " " << alleles(t->text1) << " / "
              << alleles(t->text2) << "\n";
        }
    }
    const Structure& st = *p.structure;
    for (size_t g = 0; g < st.groups.size(); ++g) {
        o << "group";
        // Group members are printed by sample name, not by address, since two projects hold
        // different Population objects for the same sample.
        for (int k = 0; k < st.groups[g]->count; ++k)
            o << " [" << st.groups[g]->data[k]->name << "]";
        o << "\n";
    }
    const Mantel& mt = p.mantel;
    // A project without a Mantel part ends here. Its dump says nothing of the remaining Mantel
    // fields, so leftovers in them are not compared while the size is 0.
    if (mt.matrixSize == 0) return o.str();
    o << "mantel " << mt.yType << " number " << mt.matrixNumber << " defined " << mt.matricesDefined
      << " size " << mt.matrixSize << "\nlabels";
    // The labels may be absent although the size is set, hence the test of the pointer in the loop
    // condition.
    for (int i = 0; mt.labels && i < mt.matrixSize; ++i) o << " [" << mt.labels[i] << "]";
    o << "\nused";
    for (int i = 0; i < mt.usedLabels.count; ++i) o << " [" << mt.usedLabels.data[i] << "]";
    // The dimension comes before the values, so an empty matrix still leaves a trace, "matrix 0:",
    // and cannot be mistaken for one that was skipped.
    for (const TriMat* t : {&mt.Ycustom, &mt.X1, &mt.X2}) {
        o << "\nmatrix " << t->dim << ":";
        for (int r = 0; r < t->dim; ++r)
            for (int c = 0; c <= r; ++c) o << " " << (*t)(r, c);
    }
    // The Mantel part carries a profile of its own, separate from the project's, so a reader has
    // to fill both; two of its fields are enough to show whether it did.
    o << "\nprofile " << mt.profile.Title << " " << mt.profile.NbSamples << "\n";
    return o.str();
}

// GoogleTest builds a new fixture for each test, so scratch files and captured log lines do not
// pass from one test to the next. Within a test the log keeps growing until it is cleared, which
// is why the loops over cases clear it before each read.
class OldRead : public ::testing::Test {
protected:
    // Reads the file with the current line reader (newer) or the older
    // keyword reader.
    std::unique_ptr<Project> read(const std::string& path, bool older, int* ok = nullptr) {
        // The project is handed back even when reading fails, so callers must look at ok before
        // they rely on its content. The caller owns it; in dump(*read(...)) it lives until the end
        // of that full expression, long enough for the dump to be made.
        std::unique_ptr<Project> p(new Project);
        test_support::ready_to_read(*p, path);
        const int r = older ? p->open() : p->newOpen();
        if (ok) *ok = r;
        return p;
    }
    // Loops use the same name for case after case, so a path returned earlier leads to the text
    // written last, not to the text it was returned for.
    std::string put(const std::string& name, const std::string& text) {
        const std::string path = scratch.file(name);
        test_support::write_file(path, text);
        return path;
    }
    test_support::ScratchDir scratch{"old_read"};
    test_support::LogCapture log;
};

// The Mantel example is not in this list, because the back-up test runs over the list as it
// stands; the test that compares the two readers adds it itself.
const char* const kExampleFiles[] = {
    "basic/example.vxp",
    "dna_gene_copies/dna_gene_copies.vxp",
    "dna_haplist/dna_haplist.vxp",
    "dna_missing/dna_missing.vxp",
    "frequency/frequency.vxp",
    "microsat_unphased/microsat_unphased.vxp",
    "rflp/rflp.vxp",
    "standard_genotypic/standard_genotypic.vxp",
};

// Both readers give the same project, also from a file with CR LF line ends.
TEST_F(OldRead, ExamplesReadAsTheCurrentReaderReadsThem) {
    std::vector<std::string> names(std::begin(kExampleFiles), std::end(kExampleFiles));
    names.push_back("mantel/mantel.vxp");
    for (const std::string& path_in_examples : names) {
        const char* name = path_in_examples.c_str();
        const std::string path = kExamples + name;
        int ok = 0;
        // The current reader gives the reference. Its success is asserted before the text is used,
        // as otherwise two readers failing in the same way would pass as equal.
        const std::string expected = dump(*read(path, false, &ok));
        ASSERT_EQ(ok, 1) << name;
        // Guards against a comparison of two dumps that are equal only because neither holds a
        // sample.
        EXPECT_NE(expected.find("sample "), std::string::npos) << name;
        // The Mantel part of a dump is left out when its size is 0, so this makes sure that the
        // reference really contains one: three matrices of size 5, before the older reader is held
        // to it.
        if (path_in_examples == "mantel/mantel.vxp") {
            EXPECT_NE(expected.find("mantel fst number 3 defined 3 size 5\n"), std::string::npos)
                << expected;
        }
        EXPECT_EQ(dump(*read(path, true, &ok)), expected) << name;
        EXPECT_EQ(ok, 1) << name << "\n" << log.text();
        // The copy lies in the scratch folder and not beside the example, so only the project file
        // itself gets the other line ends.
        const std::string windows = put("crlf.vxp", crlf(test_support::read_file(path)));
        EXPECT_EQ(dump(*read(windows, true, &ok)), expected) << name << " with CR LF";
        EXPECT_EQ(ok, 1) << name << " with CR LF\n" << log.text();
    }
}

TEST_F(OldRead, BackupFileReadsBackIntoTheSameProject) {
    for (const char* name : kExampleFiles) {
        int ok = 0;
        // Both the first read and the read of the back-up use the current reader; the older one
        // takes no part in this test.
        std::unique_ptr<Project> p = read(kExamples + name, false, &ok);
        ASSERT_EQ(ok, 1) << name;
        // The reference is taken before write() is called, so it shows the project as read,
        // whatever writing may do to it.
        const std::string expected = dump(*p);
        // write() looks at the flag and the file name in the project, so both must be set after
        // reading and before the call.
        p->writeBackup = 1;
        p->settings.BackupFile = scratch.file("back.bac").c_str();
        ASSERT_EQ(p->write(), 1) << name;
        EXPECT_TRUE(log.has("Back-up file with input data written in " + scratch.file("back.bac")));
        EXPECT_EQ(dump(*read(scratch.file("back.bac"), false, &ok)), expected) << name;
        EXPECT_EQ(ok, 1) << name << "\n"
                         << test_support::read_file(scratch.file("back.bac")) << log.text();
    }
    Project p;
    p.writeBackup = 0;
    // The folder "none" is never created, so the file cannot be opened. With the flag at 0 write()
    // still returns 1, which shows that the path is not tried; with the flag at 1 the same path
    // gives 0 and error 133.
    p.settings.BackupFile = scratch.file("none/x.bac").c_str();
    EXPECT_EQ(p.write(), 1);  // nothing asked for
    p.writeBackup = 1;
    log.clear();
    EXPECT_EQ(p.write(), 0);
    EXPECT_TRUE(log.reported("ERROR", 133));
}

// The text with `between` after the first gamete line of every individual:
// in a sample's block, the data lines of odd rank.
std::string between_gametes(const std::string& text, const std::string& between) {
    std::istringstream in(text);
    std::string out, line;
    bool block = false;
    int data_lines = 0;
    while (std::getline(in, line)) {
        // Each line is copied before it is judged, so the inserted text always follows its line.
        // getline leaves a CR at the end of the line, and it is copied along.
        out += line + "\n";
        if (line.find("SampleData={") != std::string::npos) {
            block = true;
            // The rank starts again with every sample, so one block cannot shift the pairing of
            // gametes in the next.
            data_lines = 0;
        } else if (line.find('}') != std::string::npos) {
            block = false;
        } else if (block && line.find_first_not_of(" \t\r") != std::string::npos &&
                   data_lines++ % 2 == 0) {
            // The counter stands last in the condition and moves only for lines inside a block
            // that hold more than blanks. For data lines counted 0, 1, 2, 3 the text goes after 0
            // and 2, the first gametes of two individuals; a blank line already there does not
            // upset the count.
            out += between;
        }
    }
    return out;
}

// Lines without data between an individual's two gamete lines are skipped by
// both readers: each reads the examples as it reads them intact, phase known
// (standard_genotypic) or not (microsat_unphased).
TEST_F(OldRead, LinesWithoutDataBetweenGametesAreSkipped) {
    // Each form is inserted as it stands after a complete line, so it has to bring its own line
    // end. Without one it would join the second gamete's line and change the data instead of
    // preceding it.
    const struct {
        const char* what;
        const char* between;
    } forms[] = {
        {"an empty line", "\n"},        {"a comment", "\t\t\t# the other gamete\n"},
        {"blanks and tabs", " \t \n"},  {"a CR alone", "\r\n"},
        {"several", "\n  # one\n\t\n"},
    };
    for (const char* name :
         {"standard_genotypic/standard_genotypic.vxp", "microsat_unphased/microsat_unphased.vxp"}) {
        int ok = 0;
        // One reference from the untouched file serves both readers, so the older reader is also
        // compared with the current one here.
        const std::string intact = dump(*read(kExamples + name, false, &ok));
        ASSERT_EQ(ok, 1) << name;
        const std::string text = test_support::read_file(kExamples + name);
        for (const auto& f : forms) {
            const std::string path = put("between.vxp", between_gametes(text, f.between));
            for (const bool older : {false, true}) {
                // Clearing the log keeps the message of a failed check to the lines of this one
                // read.
                log.clear();
                EXPECT_EQ(dump(*read(path, older, &ok)), intact)
                    << name << ", " << f.what << (older ? ", older reader" : "");
                EXPECT_EQ(ok, 1) << name << ", " << f.what << "\n" << log.text();
            }
        }
    }
}

// The head ends right after the data heading, so sub-sections can be appended in the order a case
// needs. The two samples it announces match the block kSamples.
const char* const kHead =
    "[Profile]\nTitle=\"t\"\nNbSamples=2\nDataType=STANDARD\nLocusSeparator=WHITESPACE\n"
    "GenotypicData=0\n[Data]\n";
// Each haplotype line brings its alleles, so this block can be read without a haplotype list
// before it.
const char* const kSamples =
    "[[Samples]]\nSampleName=\"a\"\nSampleSize=2\nSampleData={\nh1 2 A B\n}\n"
    "SampleName=\"b\"\nSampleSize=1\nSampleData={\nh2 1 A A\n}\n";
// The group names the samples a and b, which are only known once kSamples has been read; putting
// this first is one of the refused orders.
const char* const kStructure =
    "[[Structure]]\nStructureName=\"s\"\nNbGroups=1\nGroup={\"a\" \"b\"}\n";
const char* const kMatrix =
    "[[DistanceMatrix]]\nMatrixName=\"m\"\nMatrixSize=2\nMatrixData={\nh1 h2\n0\n1 0\n}\n";
const char* const kHapl =
    "[[HaplotypeDefinition]]\nHaplListName=\"l\"\nHaplList={\nh1 A B\nh2 A A\n}\n";
// No matrices are given, since this text is only used where the sub-section comes too early and is
// refused for its place.
const char* const kMantel = "[[Mantel]]\nMatrixSize=3\n";

TEST_F(OldRead, RefusedProjects) {
    // The kind belongs to the check as much as the number does: an unknown Mantel keyword is
    // logged as a warning, yet the read fails like the others.
    struct Case {
        const char* what;
        std::string text;
        const char* kind;
        int message;
    };
    const std::string h = kHead;
    // Each case starts from texts that are valid by themselves and breaks one rule, by order, by a
    // missing part or by a wrong keyword. The first holds the four sub-sections in a proper order
    // and a second structure, which makes five.
    const Case cases[] = {
        {"five subsections", h + kHapl + kMatrix + kSamples + kStructure + kStructure, "ERROR",
         131},
        {"structure before the samples", h + kStructure + kSamples, "ERROR", 172},
        {"Mantel before the samples", h + kMantel + kSamples, "ERROR", 196},
        {"haplotype list after the samples", h + kSamples + kHapl, "ERROR", 146},
        {"Mantel matrix cut short",
         h + kSamples + "[[Mantel]]\nMatrixSize=3\nYMatrix=fst\nDistMatMantel={\n0\n1 0\n", "ERROR",
         13},
        {"unknown Mantel keyword", h + kSamples + "[[Mantel]]\nMatrixSize=3\nColour=1\n", "WARNING",
         23},
        {"no subsection", h, "ERROR", 128},
        {"no profile", std::string("[Data]\n") + kSamples, "ERROR", 127},
        {"sample data before its name", h + "[[Samples]]\nSampleSize=2\n", "ERROR", 61},
        {"unknown sample keyword", h + "[[Samples]]\nSampleName=\"a\"\nColour=2\n", "ERROR", 67},
        {"block without its data", h + "[[Samples]]\nSampleName=\"a\"\nSampleData=7\n", "ERROR",
         63},
    };
    for (const Case& c : cases) {
        log.clear();
        // The value starts as the opposite of the expected one, so the check cannot pass on the
        // starting value.
        int ok = 1;
        read(put("p.vxp", c.text), true, &ok);
        EXPECT_EQ(ok, 0) << c.what;
        EXPECT_TRUE(log.reported(c.kind, c.message)) << c.what << "\n" << log.text();
    }
    log.clear();
    int ok = 1;
    // A file that cannot be found is told as a warning, while the result is 0 as for a file that
    // is refused for its content.
    read(scratch.file("absent.vxp"), true, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(log.reported("WARNING", 126));
}

// Files named after EXTERN must be regular files: a device that never ends
// (/dev/zero) or a fifo nobody writes would hold the reader for ever. Each
// read runs in a child whose alarm fails a reader that waits.
TEST_F(OldRead, ExternalFilesThatAreNoRegularFileAreRefused) {
    const std::string fifo = scratch.file("fifo");
    // The fifo must really exist; if it could not be made, the case would test a missing file
    // instead of one that blocks.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string section;  // %s: the file's name
        int message;
    };
    // The structure case puts the samples first, because a structure before them is refused for
    // its order and its external file would never be looked at.
    const Case cases[] = {
        {"haplotype list", "[[HaplotypeDefinition]]\nHaplListName=\"l\"\nHaplList=EXTERN \"%s\"\n",
         36},
        {"distance matrix",
         "[[DistanceMatrix]]\nMatrixName=\"m\"\nMatrixSize=2\nMatrixData=EXTERN \"%s\"\n", 18},
        {"structure",
         std::string(kSamples) + "[[Structure]]\nStructureName=EXTERN \"%s\"\nNbGroups=1\n", 45},
    };
    for (const Case& c : cases)
        for (const std::string& name : {std::string("/dev/zero"), fifo}) {
            std::string section = c.section;
            // The two characters of the mark are replaced by hand in a copy of the section, so the
            // same case can be used for the device and for the fifo.
            section.replace(section.find("%s"), 2, name);
            const std::string project = put("p.vxp", std::string(kHead) + section);
            // The child has 20 seconds. Its verdict comes back as its result, 0 only when the read
            // failed and the expected error was logged; the checks are made on the child's own ok
            // and log, so no expectation is stated inside it.
            const int result = test_support::in_child_within(20, [&] {
                log.clear();
                int ok = 1;
                read(project, true, &ok);
                return ok == 0 && log.reported("ERROR", c.message) ? 0 : 1;
            });
            EXPECT_EQ(result, 0) << c.what << " from " << name;
        }
}

// Older sample blocks: what the character readers accept and refuse.
TEST_F(OldRead, SampleBlocks) {
    // Both samples named pop: the second is renamed; a count of 0 defines
    // h3 without an entry.
    int ok = 0;
    auto p = read(put("dup.vxp", std::string(kHead) +
                                     "[[Samples]]\nSampleName=\"pop\"\nSampleSize=2\nSampleData={\n"
                                     "h1 2 A B\nh3 0 B B\n}\nSampleName=\"pop\"\nSampleSize=1\n"
                                     "SampleData={\nh3 1\n}\n"),
                  true, &ok);
    ASSERT_EQ(ok, 1) << log.text();
    // Two samples of one name are no error: the read succeeds, and the new name is told by a
    // warning.
    EXPECT_TRUE(log.reported("WARNING", 65));
    // The second block gives h3 by its identifier alone, so the alleles B|B in its entry can only
    // come from the line with count 0 in the first block. The whole dump is compared, which also
    // shows that h3 has no entry in the first sample.
    EXPECT_EQ(dump(*p),
              "title t samples 2\ndef h1 A|B\ndef h3 B|B\nsample pop size 2\n  h1 x2 A|B\n"
              "sample pop0 size 1\n  h3 x1 B|B\n");

    struct Case {
        const char* what;
        const char* block;
        int genotypic;
        int message;
    };
    // The block follows directly after the opening brace of the sample data, so each case brings
    // its own closing brace, or leaves it out where the end of the file is what is tested.
    const Case refused[] = {
        {"undefined haplotype", "h9 1\n}\n", 0, 145},
        {"count without a digit", "h1 x\n}\n", 0, 144},
        {"count beyond an int", "h1 99999999999 A B\n}\n", 0, 144},
        {"redefinition that differs", "h1 1 A B\nh1 1 B B\n}\n", 0, 31},
        {"block that ends with the file", "h1 1 A B\n", 0, 100},
        {"individual of count 0", "i1 0 A B\n   A A\n}\n", 1, 149},
        {"individual without data", "i1 1\n   A A\n}\n", 1, 150},
        {"genotypic block that ends with the file", "i1 1 A B\n  A A\n", 1, 64},
        // Lines without data are skipped, not taken for the second gamete.
        {"individual whose block ends before its second line", "i1 1 A B\n\n  # c\n}\n", 1, 227},
        {"individual whose file ends before its second line", "i1 1 A B\n \t\n", 1, 150},
    };
    for (const Case& c : refused) {
        log.clear();
        // Only GenotypicData differs between the two heads; it decides whether a block is read as
        // haplotype lines or as pairs of gamete lines.
        const std::string head = c.genotypic
                                     ? "[Profile]\nTitle=\"t\"\nNbSamples=1\nDataType=STANDARD\n"
                                       "LocusSeparator=WHITESPACE\nGenotypicData=1\n[Data]\n"
                                     : "[Profile]\nTitle=\"t\"\nNbSamples=1\nDataType=STANDARD\n"
                                       "LocusSeparator=WHITESPACE\nGenotypicData=0\n[Data]\n";
        read(put("bad.vxp",
                 head + "[[Samples]]\nSampleName=\"a\"\nSampleSize=1\nSampleData={\n" + c.block),
             true, &ok);
        EXPECT_EQ(ok, 0) << c.what;
        EXPECT_TRUE(log.reported("ERROR", c.message)) << c.what << "\n" << log.text();
    }
    EXPECT_EQ(
        log.count("Population::read_gametic_data() (Hapl h9)", "missing haplotype definition"),
        0);  // the last case was genotypic: checked on its own below
    log.clear();
    read(put("bad.vxp", std::string(kHead) + "[[Samples]]\nSampleName=\"a\"\nSampleSize=1\n"
                                             "SampleData={\nh9 1\n}\n"),
         true, &ok);
    // The count must be exactly 1: the missing definition is told once, under the name of the
    // reader and the haplotype concerned.
    EXPECT_EQ(
        log.count("Population::read_gametic_data() (Hapl h9)", "missing haplotype definition"), 1);
}

// Counts are read as the line reader reads them: the whole item a number,
// not negative, and for absolute counts a whole number an int holds. One
// sample of declared size 4, so that a relative frequency f stands for
// trunc(4 f + 0.5) copies.
TEST_F(OldRead, CountsAreWholeItems) {
    struct Case {
        const char* what;
        const char* frequency;  // "ABS" or "REL"
        int genotypic;
        const char* line;   // the block's one line (genotypic: and its second gamete)
        const char* entry;  // the entry read, "" when refused
        const char* shown;  // the item as the refusal repeats it, "" for none
    };
    // The bounds are those of a 32-bit int: 2147483647 is accepted and 2147483648 is refused.
    // Bytes that are not printable ASCII come back in the message as a backslash, x and two
    // lower-case hex digits, so the byte 1 is shown as \x01.
    const Case cases[] = {
        // Digits gathered across the slash give 11064420386, past an int.
        {"digits around a slash", "ABS", 0, "h1 1/1064420386 A B", "", "1/1064420386"},
        {"the same, relative", "REL", 0, "h1 1/1064420386 A B", "", "1/1064420386"},
        {"negative count", "ABS", 0, "h1 -4 A B", "", "-4"},
        {"negative frequency", "REL", 0, "h1 -0.5 A B", "", "-0.5"},
        {"count not whole", "ABS", 0, "h1 2.5 A B", "", "2.5"},
        {"count past an int", "ABS", 0, "h1 2147483648 A B", "", "2147483648"},
        // 1e9 * 4 copies is past an int.
        {"frequency past an int", "REL", 0, "h1 1e9 A B", "", "1e9"},
        {"text after the count", "ABS", 0, "h1 4x A B", "", "4x"},
        {"control and non-ASCII bytes", "ABS", 0, "h1 4\x01\x1b[31m\x7f\x80\xff A B", "",
         "4\\x01\\x1b[31m\\x7f\\x80\\xff"},
        {"largest count", "ABS", 0, "h1 2147483647 A B", "h1 x2147483647 A|B", ""},
        // 0.5 * 4 + 0.5 = 2.5, cut to 2; a leading point is no longer lost.
        {"leading point", "REL", 0, "h1 .5 A B", "h1 x2 A|B", ""},
        {"whole count", "ABS", 0, "h1 4 A B", "h1 x4 A|B", ""},
        {"individuals around a slash", "ABS", 1, "i1 1/2 A B\n  A A", "", "1/2"},
        {"negative individuals", "ABS", 1, "i1 -1 A B\n  A A", "", "-1"},
        {"whole individuals", "ABS", 1, "i1 2 A B\n  A A", "i1 x2 A|B / A|A", ""},
    };
    for (const Case& c : cases) {
        log.clear();
        // The declared size of 4 matters only to the relative frequencies. Absolute counts need
        // not add up to it, since 2147483647 copies are accepted in the same sample.
        const std::string text = std::string("[Profile]\nTitle=\"t\"\nNbSamples=1\n") +
                                 "DataType=STANDARD\nLocusSeparator=WHITESPACE\nGenotypicData=" +
                                 (c.genotypic ? "1" : "0") + "\nFrequency=" + c.frequency +
                                 "\n[Data]\n[[Samples]]\nSampleName=\"a\"\nSampleSize=4\n" +
                                 "SampleData={\n" + c.line + "\n}\n";
        int ok = -1;
        std::unique_ptr<Project> p = read(put("counts.vxp", text), true, &ok);
        // An empty entry marks a case that must be refused; the text shown in the message is then
        // compared, and for accepted cases it stays unused.
        const bool accepted = *c.entry != '\0';
        EXPECT_EQ(ok, accepted ? 1 : 0) << c.what << "\n" << log.text();
        if (accepted) {
            // The two blanks before and the line end after the entry tie the search to a whole
            // line of the dump, so a longer line that merely contains the entry does not pass.
            EXPECT_NE(dump(*p).find(std::string("  ") + c.entry + "\n"), std::string::npos)
                << c.what << "\n"
                << dump(*p);
            continue;
        }
        const int message = c.genotypic ? 149 : 144;
        EXPECT_TRUE(log.reported("ERROR", message)) << c.what << "\n" << log.text();
        // The whole sentence is compared, with the item between quotes, so the message must repeat
        // the item as it was written and not the part that could be read as a number.
        const std::string told =
            std::string(c.genotypic ? "\tProblem reading genotype frequency"
                                    : "\tProblem reading haplotype frequency") +
            " (\"" + c.shown + "\"). Aborting reading file\n";
        EXPECT_TRUE(log.has(told)) << c.what << "\n" << log.text();
    }
}

TEST_F(OldRead, ReaderLeavesTheClosingBraceAndAcceptsAnExternalEnd) {
    // The block readers are called without a project, so nothing has read a profile; the static
    // settings they depend on have to be set by hand first.
    ProfileSettings::DataType = STANDARD;
    ProfileSettings::LocusSeparator = ' ';
    Haplo_DB list;
    Population pop;
    pop.initialize();
    pop.sampleSize = 3;
    // The block mixes a remark, CR LF line ends and leading blanks; none of them may end up in the
    // definitions, as the exact text "A A" below shows.
    const std::string inline_block = put("b.txt", "h1 2 A B # two\r\n  h2 1 A A\r\n}\r\n");
    std::ifstream in(inline_block.c_str());
    ASSERT_EQ(pop.read_gametic_data(in, list, 0), 1) << log.text();
    // The brace is left in the stream for the caller. A reader that consumed it would make a
    // caller that looks for it run on into the next section.
    EXPECT_EQ(in.get(), '}');
    EXPECT_EQ(pop.sampleSize, 3);
    ASSERT_EQ(list.haplotypes.count, 2);
    EXPECT_STREQ(list.haplotypes.data[1]->definition.str, "A A");

    // An external file's end closes the block; the declared size stays.
    Population ext;
    ext.initialize();
    ext.sampleSize = 10;
    // These lines have no alleles and rely on the list filled by the first block, so the same list
    // must be passed on. The last line has no line end and still counts as an entry.
    std::ifstream file(put("e.txt", "h1 2\nh2 1").c_str());
    ASSERT_EQ(ext.read_gametic_data(file, list, 1), 1) << log.text();
    EXPECT_EQ(ext.sampleSize, 10);
    EXPECT_EQ(ext.haplotypeEntries.count, 2);

    // But not before an individual's second line: i2 would have no second
    // gamete.
    Population cut;
    cut.initialize();
    // The first individual is complete, so the refusal can only come from i2, whose line is
    // followed by an empty line and then the end of the file.
    std::ifstream genotypes(put("g.txt", "i1 1 A B\n  A A\ni2 1 B B\n\n").c_str());
    EXPECT_EQ(cut.read_genotypic_data(genotypes, 1), 0);
    EXPECT_TRUE(log.reported("ERROR", 150)) << log.text();
}

// An identifier is one haplotype: its lines in one block add to the entry of
// its first line, with or without the content written again.
TEST_F(OldRead, RepeatedIdentifierAddsToItsEntry) {
    ProfileSettings::DataType = STANDARD;
    ProfileSettings::LocusSeparator = ' ';
    Haplo_DB list;
    Population pop;
    pop.initialize();
    pop.sampleSize = 5;
    // The four lines give h1 the counts 2, 1 and 1, once more with its alleles and once without,
    // and h2 stands between them, so the lines added together need not be neighbours.
    std::ifstream in(put("r.txt", "h1 2 A B\nh2 1 A A\nh1 1 A B\nh1 1\n}\n").c_str());
    ASSERT_EQ(pop.read_gametic_data(in, list, 0), 1) << log.text();
    ASSERT_EQ(pop.haplotypeEntries.count, 2);
    EXPECT_STREQ(pop.haplotypeEntries.data[0]->hapl->id.str, "h1");
    EXPECT_EQ(pop.haplotypeEntries.data[0]->count, 2 + 1 + 1);
    EXPECT_STREQ(pop.haplotypeEntries.data[1]->hapl->id.str, "h2");
    EXPECT_EQ(pop.haplotypeEntries.data[1]->count, 1);
    // The entries are counted, not the lines: four lines of data leave 2 here.
    EXPECT_EQ(pop.dataLineCount, 2);
    EXPECT_EQ(pop.sampleSize, 5);
    EXPECT_EQ(list.haplotypes.data[0]->count, 4);  // the project's total of h1
    // Repeating an identifier is allowed but told. The number 146 also occurs with the kind ERROR,
    // for a haplotype list after the samples, so kind and number must be checked together.
    EXPECT_TRUE(log.reported("WARNING", 146)) << log.text();
}

// Older structure sub-sections, read after the heading with two samples
// "a", "b" and "c" known.
class OldStructure : public OldRead {
protected:
    void SetUp() override {
        // The order matters to the tests, which find the sample c at index 2.
        for (const char* n : {"a", "b", "c"}) {
            Population* pop = new Population;
            pop->name = n;
            add_growing(samples.populations, pop);
        }
    }
    // The structure belongs to the fixture and not to the call, so a second call in the same test
    // starts from what the first one left in it. That is how a test can see whether a refusal
    // emptied the groups.
    int open(const std::string& text) {
        std::ifstream in(put("s.txt", text).c_str());
        ProfileSettings p;
        return st.open(in, p, samples);
    }
    Samples samples;
    Structure st;
};

TEST_F(OldStructure, Reader) {
    // The second group is spread over several lines with CR LF ends, and the reader has to stop at
    // the heading of the next sub-section without taking it for an unknown keyword.
    EXPECT_EQ(open("NbGroups=2\nGroup={\"a\" \"b\"}\r\nGroup={\r\n\"c\"\r\n}\r\n[[Mantel]]\n"), 1)
        << log.text();
    ASSERT_EQ(st.groups.size(), 2u);
    EXPECT_EQ(st.groupSizes[0], 2);
    // The addresses are compared: a group points to the sample's own Population and holds no copy
    // of it.
    EXPECT_EQ(st.groups[1]->data[0], samples.populations.data[2]);
    EXPECT_EQ(st.nbSamplesInGroups, 3);

    struct Case {
        const char* what;
        const char* text;
        int message;
        // Only true is checked; false makes no statement about the groups left after the refusal.
        bool emptied;
    };
    // The names in the case with a third group have no quotes. It must fail for the number of
    // groups, not for an unknown sample, so quotes around a name are optional.
    const Case refused[] = {
        {"one group of two", "NbGroups=2\nGroup={\"a\"}\n", 47, false},
        {"count out of range, then a group", "NbGroups=1001\nGroup={\"a\"}\n", 49, false},
        {"group without its closing brace", "NbGroups=1\nGroup={\"a\"\n[[Mantel]]\n", 52, false},
        {"a third group", "NbGroups=2\nGroup={a}\nGroup={b}\nGroup={c}\n", 53, true},
        {"unknown sample", "NbGroups=1\nGroup={\"z\"}\n", 51, true},
        {"unknown keyword", "Colour=1\n", 54, false},
    };
    for (const Case& c : refused) {
        log.clear();
        EXPECT_EQ(open(c.text), 0) << c.what;
        EXPECT_TRUE(log.reported("ERROR", c.message)) << c.what << "\n" << log.text();
        if (c.emptied) {
            EXPECT_TRUE(st.groups.empty()) << c.what;
        }
    }
}

TEST_F(OldStructure, ExplorationListsTheGroups) {
    std::ifstream in(put("s.txt",
                         "StructureName=\"s\"\r\nNbGroups=2\r\nGroup={\"a\" \"b\"}\r\n"
                         "Group={\"c\"}\r\n")
                         .c_str());
    const std::string out = scratch.file("groups.txt");
    EXPECT_EQ(st.explore(in, out.c_str()), 1) << log.text();
    // The count comes first, then each group between braces with one name per line, without the
    // quotes and CR characters of the input.
    EXPECT_EQ(test_support::read_file(out), "2\n{\na\nb\n}\n{\nc\n}\n");
    EXPECT_TRUE(st.groups.empty());  // only the count changes
}

TEST(OldDirectives, ValuesAndTokens) {
    test_support::ScratchDir scratch{"directives"};
    const std::string path = scratch.file("d.txt");
    test_support::write_file(path, "Tree 42 x 99999999999\n");
    std::ifstream in(path.c_str());
    // The buffer holds three characters and the closing zero, so "Tree" becomes "tre", in lower
    // case. The rest of the word is taken off the stream too, as the next read finds 42.
    char word[4];
    EXPECT_EQ(read_directive_my_string(in, word, sizeof word), 1);
    EXPECT_STREQ(word, "tre");  // cut to the buffer
    EXPECT_EQ(read_directive_value(in), 42);
    EXPECT_EQ(read_directive_value(in), -1);
    // Reading a number where x stands sets the stream's fail state and leaves the x unread. The
    // state is cleared and the word taken off, or the last value would never be reached.
    in.clear();
    std::string skip;
    in >> skip;
    EXPECT_EQ(read_directive_value(in), -1);  // beyond an int in both builds
}

}  // namespace
