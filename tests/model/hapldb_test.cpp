#include "model/hapldb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../support/sample_entries.h"
#include "../support/test_support.h"
#include "core/messages.h"
#include "core/settings.h"
#include "model/dmat.h"

using test_support::LogCapture;

namespace {

using test_support::use_profile;

std::vector<std::string> ids_of(const Haplo_DB& db) {
    std::vector<std::string> v;
    for (int i = 0; i < db.haplotypes.count; ++i) v.push_back(db.haplotypes.data[i]->id.str);
    return v;
}

std::string temp_file(const std::string& tag, const std::string& content) {
    return test_support::write_temp_file("hapldb_" + tag, content);
}

}  // namespace

TEST(Haplo_DB, ReadsAnInlineListUpToItsClosingBrace) {
    LogCapture log;
    use_profile(DNA, '\0');
    ProfileSettings profile;
    Haplo_DB db;
    std::istringstream in(
        "  H1  ACGT   # first\n"
        "\n"
        "# only a comment\n"
        "H2 AC GT\n"
        "\t}\n"
        "[[Samples]]\n");
    int line = 10;
    ASSERT_EQ(db.NewReadHaplotypeList(in, profile, false, line), 1);
    EXPECT_EQ(line, 15);  // on the "}" line
    EXPECT_EQ(ids_of(db), (std::vector<std::string>{"H1", "H2"}));
    EXPECT_STREQ(db.haplotypes[0]->definition.str, "ACGT");
    EXPECT_STREQ(db.haplotypes[1]->definition.str, "ACGT");
    EXPECT_EQ(db.haplotypes[1]->index, -1);
    EXPECT_EQ(db.haplotypes[1]->count, 0);
    EXPECT_FALSE(log.has_report());
    std::string next;
    std::getline(in, next);
    EXPECT_EQ(next, "[[Samples]]");
}

// Every byte but a blank, a tab and NUL belongs to the id: 0xff too, where
// the id would otherwise end and its rest count as a site.
TEST(Haplo_DB, IdsKeepEveryByte) {
    LogCapture log;
    use_profile(DNA, '\0');
    ProfileSettings profile;
    Haplo_DB db;
    const std::string odd = "h\x1b[31m\x01\x7f\x80\xff\x01";
    std::istringstream in("H1 ACGTACGTAC\n" + odd + " ACGTACGTAC\n}\n");
    int line = 0;
    ASSERT_EQ(db.NewReadHaplotypeList(in, profile, false, line), 1) << log.text();
    EXPECT_EQ(ids_of(db), (std::vector<std::string>{"H1", odd}));
    EXPECT_STREQ(db.haplotypes[1]->definition.str, "ACGTACGTAC");
    EXPECT_FALSE(log.has_report()) << log.text();
}

TEST(Haplo_DB, SeparatorShapesTheContent) {
    ProfileSettings profile;
    use_profile(STANDARD, '\t');
    Haplo_DB db;
    std::istringstream in("H1 a  b\nH2 c d\n}\n");
    int line = 0;
    ASSERT_EQ(db.NewReadHaplotypeList(in, profile, false, line), 1);
    EXPECT_STREQ(db.haplotypes[0]->definition.str, "\ta\t\tb");
    EXPECT_STREQ(db.haplotypes[1]->definition.str, "\tc\td");
}

// Each failure: its report, its line-numbered log text and what survives.
TEST(Haplo_DB, ReadFailuresAreReportedWithTheirLine) {
    struct Case {
        const char* name;
        TDataType type;
        char sep;
        bool external;
        const char* input;
        int result;
        int message;           // ERROR index, -1 for none
        const char* log_text;  // expected piece of the log
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"duplicate",
         DNA,
         '\0',
         false,
         "H1 AC\nH2 GG\nH1 TT\n}\n",
         0,
         31,
         "\tHaplotype \"H1\" listed on line 3 is already defined previously, aborting reading "
         "procedure...\n",
         {}},
        {"loci differ",
         DNA,
         ' ',
         false,
         "H1 A C\nH2 A C T\n}\n",
         0,
         69,
         "\tNumber of loci for haplotype \"H2\" is different (3) from that previously defined (2) "
         "on line 2\n",
         {"H1"}},
        {"bad content",
         DNA,
         '\0',
         false,
         "H1 AC\nH2 A*\n}\n",
         0,
         33,
         "\tUnable to read haplotype definition on line 2, aborting reading procedure\n",
         {}},
        // The brace after the last item closes the list, as in a sample.
        {"brace after data", DNA, '\0', false, "H1 ACG\nH2 AGT }\n", 1, -1, "", {"H1", "H2"}},
        {"text after the brace",
         DNA,
         '\0',
         false,
         "H1 ACG\n} H2 AGT\n",
         0,
         kMsgTextAfterBrace,
         "\tProject file, Line #2 : text left after the closing brace of HaplList: \"H2 AGT\"",
         {"H1"}},
        {"runs into samples",
         DNA,
         '\0',
         false,
         "H1 AC\n[Samples]\n",
         0,
         kMsgHaplListWithoutClosingBrace,
         "\tMissing closing brace in Haplotype definition list, aborting reading procedure\n",
         {"H1"}},
        {"external ends", DNA, '\0', true, "H1 AC\nH2 GG", 1, -1, "", {"H1", "H2"}},
        // A heading is no line of an external list: H2 would be lost.
        {"external samples",
         DNA,
         '\0',
         true,
         "H1 AC\n[[Samples]]\nH2 GG\n",
         0,
         kMsgHaplListWithoutClosingBrace,
         "\tMissing closing brace in Haplotype definition list, aborting reading procedure\n",
         {"H1"}},
        {"standard brace", STANDARD, ' ', false, "H1 a b\nH2 c d }\n", 1, -1, "", {"H1", "H2"}},
        {"nothing",
         DNA,
         '\0',
         true,
         "",
         0,
         40,
         "\tUnable to read haplotype list, aborting reading procedure\n",
         {}},
        // Inline, the end of the input leaves the list without its brace.
        {"nothing inline",
         DNA,
         '\0',
         false,
         "",
         0,
         kMsgHaplListWithoutClosingBrace,
         "\tMissing closing brace in Haplotype definition list, aborting reading procedure\n",
         {}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        use_profile(c.type, c.sep);
        ProfileSettings profile;
        Haplo_DB db;
        std::istringstream in(c.input);
        if (std::string(c.input).empty()) in.get();  // an input already at its end
        int line = 0;
        EXPECT_EQ(db.NewReadHaplotypeList(in, profile, c.external, line), c.result) << c.name;
        if (c.message >= 0) {
            EXPECT_TRUE(log.reported("ERROR", c.message)) << c.name << "\n" << log.text();
        } else {
            EXPECT_FALSE(log.has_report()) << c.name << "\n" << log.text();
        }
        if (*c.log_text) {
            EXPECT_TRUE(log.has(c.log_text)) << c.name << "\n" << log.text();
        } else {
            EXPECT_EQ(log.text(), "") << c.name;
        }
        EXPECT_EQ(ids_of(db), c.kept) << c.name;
    }
}

TEST(Haplo_DB, ReadsAnExternalFileAndTheOlderKeywordForms) {
    LogCapture log;
    use_profile(DNA, '\0');
    ProfileSettings profile;
    std::string path = temp_file("ext", "# list\nH1 ACGT\nH2 ACGA\n");
    {
        std::ifstream ext(path);
        Haplo_DB db;
        int line = 0;
        ASSERT_EQ(db.NewReadHaplotypeList(ext, profile, true, line), 1);
        EXPECT_EQ(ids_of(db), (std::vector<std::string>{"H1", "H2"}));
        EXPECT_EQ(line, 3);
    }
    struct Case {
        const char* name;
        std::string section;
        int result;
        int message;          // reported index (any kind), -1 for none
        const char* context;  // of that report
        std::vector<std::string> kept;
    };
    const char* const content = "Haplo_DB::read_id_content()";
    const char* const haplotype_h1 = "Haplo_DB::read_haplotype() (\"H1\")";
    const Case cases[] = {
        {"inline",
         "HaplListName = \"mine\"\nHaplList = {\n H1 ACGT\n H2 TTTT\n}\n",
         1,
         -1,
         "",
         {"H1", "H2"}},
        {"extern", "HaplList = EXTERN \"" + path + "\"\n", 1, 35, content, {"H1", "H2"}},
        {"extern missing", "HaplList = EXTERN \"" + path + ".none\"\n", 0, 36, content, {}},
        {"other word", "HaplList = INLINE\n", 0, 38, content, {}},
        {"no brace", "HaplList = (\n", 0, 39, content, {}},
        {"duplicate", "HaplList = {\n H1 ACGT\n H1 TTTT\n}\n", 0, 31, haplotype_h1, {}},
        {"no data", "HaplList = {\n H1\n}\n", 0, 32, haplotype_h1, {}},
        {"bad content",
         "HaplList = {\n H1 ACGT\n H2 AC*T\n}\n",
         0,
         33,
         "Haplo_DB::read_haplotype()",
         {}},
    };
    for (const Case& c : cases) {
        log.clear();
        std::string file = temp_file("old", c.section);
        std::ifstream in(file);
        Haplo_DB db;
        EXPECT_EQ(db.open(in, profile), c.result) << c.name << "\n" << log.text();
        if (c.message >= 0) {
            EXPECT_TRUE(log.has(std::string("from function \"") + c.context +
                                "\" : " + E.messages[c.message].str))
                << c.name << log.text();
        } else {
            EXPECT_FALSE(log.has_report()) << c.name << "\n" << log.text();
        }
        // A failed setting is reported once more by the section reader.
        EXPECT_EQ(log.has("from function \"Haplo_DB::get_settings(ifstream& ifs)\" : " +
                          std::string(E.messages[41].str)),
                  c.result == 0)
            << c.name << log.text();
        EXPECT_EQ(ids_of(db), c.kept) << c.name;
        if (std::string(c.name) == "inline") {
            EXPECT_STREQ(db.name.str, "mine");
            EXPECT_STREQ(db.haplotypes[1]->definition.str, "TTTT");
        }
        std::remove(file.c_str());
    }

    // A bare file name is looked for in the project folder.
    const std::string dir = ::testing::TempDir();
    ASSERT_EQ(path.compare(0, dir.size(), dir), 0);
    settings run;
    run.ProjectDir = dir.c_str();
    ProfileSettings with_dir;
    with_dir.aux = &run;
    std::string section = "HaplList = EXTERN \"" + path.substr(dir.size()) + "\"\n";
    for (bool known : {true, false}) {
        log.clear();
        std::string file = temp_file("rel", section);
        std::ifstream in(file);
        Haplo_DB db;
        EXPECT_EQ(db.open(in, known ? with_dir : profile), known ? 1 : 0) << log.text();
        EXPECT_EQ(db.haplotypes.count, known ? 2 : 0);
        EXPECT_EQ(log.has("Pointer to project dir is not initialized. ERROR\n"), !known);
        std::remove(file.c_str());
    }
    std::remove(path.c_str());
}

TEST(Haplo_DB, WrittenSectionReadsBack) {
    use_profile(DNA, ' ');
    ProfileSettings profile;
    Haplo_DB db;
    std::istringstream in("H1 A C G\nH2 A C T\nH3 G G -\n}\n");
    int line = 0;
    ASSERT_EQ(db.NewReadHaplotypeList(in, profile, false, line), 1);
    db.name = "UNKNOWN";
    std::ostringstream out;
    out << db;
    const std::string text = out.str();
    const std::string head =
        "\n\t[[HaplotypeDefinition]]\n\n\t\tHaplListName=\"generated by morvelon\"\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("\t\tHaplList={\nH1\t A C G\nH2\t A C T\nH3\t G G -\n\t\t}\n\n"),
              std::string::npos)
        << text;

    // The project reader consumes the keyword lines; the list follows.
    std::istringstream back(text.substr(text.find("HaplList={\n") + 11));
    Haplo_DB again;
    line = 0;
    ASSERT_EQ(again.NewReadHaplotypeList(back, profile, false, line), 1);
    ASSERT_EQ(again.haplotypes.count, db.haplotypes.count);
    for (int i = 0; i < db.haplotypes.count; ++i) {
        EXPECT_STREQ(again.haplotypes[i]->id.str, db.haplotypes[i]->id.str);
        EXPECT_STREQ(again.haplotypes[i]->definition.str, db.haplotypes[i]->definition.str);
    }

    Haplo_DB empty;
    std::ostringstream none;
    none << empty;
    EXPECT_EQ(none.str(), "");
}

TEST(Haplo_DB, AssociatesWithDistanceMatrixLabels) {
    LogCapture log;
    use_profile(DNA, '\0');
    ProfileSettings profile;
    Haplo_DB db;
    std::istringstream in("H1 A\nH2 C\nH3 G\n}\n");
    int line = 0;
    ASSERT_EQ(db.NewReadHaplotypeList(in, profile, false, line), 1);

    DistMat m;
    ASSERT_EQ(m.initializeMatrixAndArrays(4), 1);
    const char* labels[] = {"H3", "X", "H1", "H2"};
    for (int i = 0; i < 4; ++i) m.labels[i] = labels[i];
    EXPECT_EQ(db.associate_with1(m), 1);
    EXPECT_EQ(db.haplotypes[0]->index, 2);
    EXPECT_EQ(db.haplotypes[1]->index, 3);
    EXPECT_EQ(db.haplotypes[2]->index, 0);
    EXPECT_TRUE(log.reported("WARNING", 28));
    EXPECT_TRUE(
        log.has("\tHaplotype \"X\" defined in the labels of the user-defined\n"
                "\tdistance matrix was not found in any population sample\n"));
    EXPECT_TRUE(log.has("      the haplotype list, 1 LABELS where found\n"));

    log.clear();
    m.labels[3] = "H1";  // H2 unmatched now; H1 takes the later label
    EXPECT_EQ(db.associate_with1(m), 0);
    EXPECT_TRUE(log.reported("ERROR", 173));
    EXPECT_EQ(db.haplotypes[0]->index, 3);
    EXPECT_EQ(db.haplotypes[1]->index, -1);

    log.clear();
    DistMat unlabelled;
    EXPECT_EQ(db.associate_with1(unlabelled), 0);
    EXPECT_TRUE(log.reported("WARNING", 29));

    EXPECT_EQ(db.associate_with2(m), 0);
    EXPECT_TRUE(log.reported("ERROR", 30));
    DistMat conventional;
    conventional.conventional = 1;
    EXPECT_EQ(db.associate_with2(conventional), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(db.haplotypes[i]->index, i);
}

TEST(Haplo_DB, FindsTheFirstDefinitionOfAContent) {
    use_profile(STANDARD, ' ');
    ProfileSettings profile;
    Haplo_DB db;
    std::istringstream in("H1 a b\nH2 c d\nH3 a b\n}\n");
    int line = 0;
    ASSERT_EQ(db.NewReadHaplotypeList(in, profile, false, line), 1);
    my_string ab(" a b"), cd(" c d"), none(" a");
    EXPECT_EQ(db.find(ab), db.haplotypes[0]);
    EXPECT_EQ(db.find(cd), db.haplotypes[1]);
    EXPECT_EQ(db.find(none), nullptr);
    // Definitions added later are found too.
    HaploDef* h = new HaploDef();
    h->id = "H4";
    h->definition = " a";
    db.haplotypes.Add(h);
    EXPECT_EQ(db.find(none), h);
    // Removing the first definition makes the later one with that content first.
    HaploDef* h3 = db.haplotypes[2];
    ASSERT_EQ(db.haplotypes.Detach(0), 1);
    EXPECT_EQ(db.find(ab), h3);
    // A definition changed in place is found under its new content once the
    // list is reindexed, and no longer under its old one.
    h3->definition = " A B";
    db.reindex();
    my_string upper(" A B");
    EXPECT_EQ(db.find(upper), h3);
    EXPECT_EQ(db.find(ab), nullptr);
    db.reset();
    EXPECT_EQ(db.find(ab), nullptr);
    EXPECT_STREQ(db.name.str, "no_name");
}

namespace {

// The plain lookup: the list walked from its start.
HaploDef* first_by_walking(const Haplo_DB& db, const std::string& content) {
    for (int i = 0; i < db.haplotypes.count; ++i) {
        HaploDef* h = db.haplotypes.data[i];
        if (h && content ==
                     std::string(h->definition.str, static_cast<std::size_t>(h->definition.length)))
            return h;
    }
    return nullptr;
}

HaploDef* new_definition(const std::string& id, const std::string& content) {
    HaploDef* h = new HaploDef();
    h->id = id.c_str();
    h->definition = content.c_str();
    return h;
}

}  // namespace

// Random edits of a list, each change other than an append followed by
// reindex() as the callers do, and after every step a lookup of a drawn
// content and of every content of the list checked against the walk.
// Contents come from few short texts (many repeats, the empty one among
// them) and from long ones differing only near their end, as sequences do.
TEST(Haplo_DB, FindAgreesWithAWalkOfTheListUnderRandomEdits) {
    const std::string shared(300, 'A');
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto draw = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        auto content = [&]() {
            std::string c;
            if (draw(3) == 0) c = shared;
            const int len = draw(4);
            for (int k = 0; k < len; ++k) c += "ACG"[draw(3)];
            return c;
        };
        Haplo_DB db;
        int made = 0;
        for (int step = 0; step < 600; ++step) {
            const int n = db.haplotypes.count;
            const int op = draw(100);
            if (op < 45) {
                db.haplotypes.Add(
                    op == 0 ? nullptr : new_definition("H" + std::to_string(++made), content()));
            } else if (op < 55 && n > 0) {
                ASSERT_EQ(db.haplotypes.Detach(draw(n)), 1);
                db.reindex();
            } else if (op < 63 && n > 1) {
                std::swap(db.haplotypes.data[draw(n)], db.haplotypes.data[draw(n)]);
                db.reindex();
            } else if (op < 70 && n > 0) {
                if (HaploDef* h = db.haplotypes.data[draw(n)]) h->definition = content().c_str();
                db.reindex();
            } else if (op == 70) {
                db.reset();
            }
            const std::string drawn = content();
            my_string text(drawn.c_str());
            ASSERT_EQ(db.find(text), first_by_walking(db, drawn)) << "step " << step;
            for (int i = 0; i < db.haplotypes.count; ++i) {
                const HaploDef* h = db.haplotypes.data[i];
                if (!h) continue;
                my_string same(h->definition);
                ASSERT_EQ(db.find(same), first_by_walking(db, same.str)) << "step " << step;
            }
        }
    }
}

// Between projects the list is emptied and filled anew: the content of the
// new definition is found, although it may take the place, and the address,
// of the old one.
TEST(Haplo_DB, FindsTheContentOfAListFilledAfterAReset) {
    Haplo_DB db;
    for (const char* content : {"AT", "CT", "GT"}) {
        SCOPED_TRACE(content);
        db.reset();
        HaploDef* h = new_definition("H1", content);
        db.haplotypes.Add(h);
        my_string text(content);
        EXPECT_EQ(db.find(text), h);
    }
}

namespace {

// Two lists with the same definitions, linked into two databases that start
// alike: one as a list, one definition after the other. Everything must
// agree: loci, alleles, their order and counts to the last bit, and the
// allele each definition gives at each locus.
// `seed` holds a first allele for some loci, of count 0.25; `blanks` puts a
// blank allele "null" of count 0 first at every locus, as samples prepare it.
void expect_list_link_as_one_by_one(const std::vector<std::string>& texts, char sep, double count,
                                    const std::string& seed, bool blanks = false) {
    TAlleleDB by_list, one_by_one;
    for (TAlleleDB* db : {&by_list, &one_by_one}) {
        for (int k = 0; blanks && k < 150; ++k) db->InsertAllPos(k, my_string("null"), 0.0);
        for (std::size_t k = 0; k < seed.size(); ++k)
            db->InsertAllPos(static_cast<int>(k), seed[k], 0.25);
    }
    Haplo_DB list, single;
    for (Haplo_DB* l : {&list, &single})
        for (const std::string& t : texts) {
            HaploDef* h = new HaploDef();
            h->definition = t.c_str();
            l->haplotypes.Add(h);
        }
    // Twice, as a run links again before its second pass.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(list.build_all_vectors(&by_list, sep, count), static_cast<int>(texts.size()));
        for (int i = 0; i < single.num_haplotypes(); ++i)
            single.haplotypes[i]->build_haplovect(&one_by_one, sep, 0, count);
    }
    ASSERT_EQ(by_list.num_loci(), one_by_one.num_loci());
    for (int k = 0; k < by_list.num_loci(); ++k) {
        const TLocus* a = by_list.locus(k);
        const TLocus* b = one_by_one.locus(k);
        EXPECT_STREQ(a->name.str, b->name.str);
        ASSERT_EQ(a->num_alleles(), b->num_alleles()) << "locus " << k;
        for (int i = 0; i < a->num_alleles(); ++i) {
            EXPECT_STREQ(a->allele(i)->name.str, b->allele(i)->name.str) << k << "/" << i;
            EXPECT_EQ(a->allele(i)->freq, b->allele(i)->freq) << k << "/" << i;  // exactly
        }
    }
    for (int i = 0; i < list.num_haplotypes(); ++i) {
        const HaploDef& h = *list.haplotypes[i];
        const HaploDef& g = *single.haplotypes[i];
        ASSERT_EQ(h.num_loci(), g.num_loci()) << i;
        for (int k = 0; k < h.num_loci(); ++k)
            ASSERT_EQ(by_list.locus(k)->get_allele_index(h.allele(k)),
                      one_by_one.locus(k)->get_allele_index(g.allele(k)))
                << "haplotype " << i << " locus " << k;
    }
}

}  // namespace

TEST(Haplo_DB, LinksAListAsItsDefinitionsOneByOne) {
    std::mt19937 rng(7);
    const char alphabet[] = "ACGTTTAAn-?NR";
    // Sequences of 150 sites over several blocks of loci, mostly alike, some
    // repeating others; then the same list where some end early and one is
    // empty.
    std::vector<std::string> dna;
    std::string ancestor;
    for (int k = 0; k < 150; ++k) ancestor += alphabet[rng() % 4];
    for (int i = 0; i < 60; ++i) {
        std::string s = ancestor;
        for (char& c : s)
            if (rng() % 10 == 0) c = alphabet[rng() % (sizeof alphabet - 1)];
        dna.push_back(s);
    }
    // Repeats, as lists of gene copies hold them: near and far apart.
    for (int r : {3, 0, 0, 59, 3}) dna.push_back(dna[static_cast<std::size_t>(r)]);
    std::vector<std::string> ragged = dna;
    for (std::size_t i = 4; i < ragged.size(); i += 9) ragged[i].resize(rng() % 150);
    ragged.push_back("");
    for (const auto& texts : {dna, ragged}) {
        // Fresh database; databases already holding alleles (n for a site n,
        // or the blank "null", which n also answers); counts other than 0.1.
        expect_list_link_as_one_by_one(texts, '\0', 0.1, "");
        expect_list_link_as_one_by_one(texts, '\0', 0.1, std::string(40, 'n') + "ACGTA");
        expect_list_link_as_one_by_one(texts, '\0', 0.1, "", true);
        expect_list_link_as_one_by_one(texts, '\0', 1.0 / 3, "GATTACA");
        expect_list_link_as_one_by_one(texts, '\0', 0.0, "");
    }
    // Data with a separator go one by one anyway.
    expect_list_link_as_one_by_one({" 12 14 ?", " 12  16 18", "\t12"}, ' ', 0.1, "");

    Haplo_DB empty;
    TAlleleDB db;
    EXPECT_EQ(empty.build_all_vectors(&db, '\0', 0.1), 0);
    EXPECT_EQ(db.num_loci(), 0);
}
