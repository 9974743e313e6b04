/*
 * Converts a population data file from one format to another by way of a temporary project in the
 * program's own format. run_translation drives two passes over one imp_exp object. import_data
 * reads the input and writes the temporary project; export_data then opens that project, has it
 * checked and writes the output. Between these steps from_project flattens the open project into a
 * TTransData. The passes share infile, outfile, ostr and format_code, which each sets anew before
 * its readers or writers run, so those must not be called on their own.
 */
#include "translate/imp_exp.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>

#include "core/errors.h"
#include "core/messages.h"
#include "core/glbobj.h"
#include "core/proj_prep.h"
#include "core/public.h"
#include "core/resfile.h"
#include "core/settings.h"
#include "core/settings_scope.h"
#include "core/tasks.h"
#include "platform/winrt.h"
#include "population/popbase.h"
#include "project/project.h"
#include "project/struct.h"
#include "samples/sample.h"
#include "translate/imp_exp_util.h"

namespace {

// Indexed by format code, with an empty entry at 0. create_header tests for 1 to 5 before it
// indexes, so a name added here needs that bound raised too.
const char* const kFormatNames[] = {"",          "\"GenePop\" ", "\"Phylip\" ",
                                    "\"Mega\" ", "\"Biosys\" ",  "\"Plurest\" "};

}  // namespace

namespace translate_util {

// The detail goes to the log stream and the numbered message to the error object. Nothing is
// returned, so each caller still has to give back its own failure value.
void refuse(const char* context, int index, const std::string& detail) {
    *_AOS_ << "\t" << detail << std::endl;
    E.error(ERROR, context, index);
}

// Strips spaces and tabs at both ends and leaves those inside, so "\t ab c " gives "ab c". A
// string of blanks alone gives an empty one.
std::string trim(const std::string& s) {
    const char* blanks = " \t";
    const std::size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return std::string();
    const std::size_t e = s.find_last_not_of(blanks);
    // e is the index of the last character kept, hence the + 1: for "  ab " b is 2, e is 3 and the
    // length is 2.
    return s.substr(b, e - b + 1);
}

// Splits on runs of spaces and tabs, so neighbouring blanks never yield an empty token: " a \t b"
// gives "a" and "b".
std::vector<std::string> tokens(const std::string& s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
        // j equals i only when trailing blanks ran to the end of the string; without the test they
        // would add an empty last token.
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// Works on a copy and changes a to z only, whatever the locale; accented letters and other bytes
// pass through as they are.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// An empty string counts as blank too.
bool is_blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

}  // namespace translate_util

using namespace translate_util;

// Reads one line without its line end and returns 1 for a line, 0 at the end of the input and -1
// after a refused read. Each carriage return is dropped, wherever it stands, so files with CR LF
// and with LF read alike: "a\r\nb" gives "a", then "b", then 0. Callers must tell 0 from -1, since
// both end a loop.
int translator_line(std::istream& in, std::string& line, const char* context) {
    line.clear();
    std::streambuf* sb = in.rdbuf();
    if (!in.good() || !sb) return 0;
    bool any = false;
    for (;;) {
        int c;
        try {
            c = sb->sbumpc();
        } catch (const std::ios_base::failure&) {
            // A name that opens but cannot be read, such as a folder's.
            in.setstate(std::ios::badbit);
            refuse(context, kMsgCannotOpenInput, "A file of the input cannot be read");
            return -1;
        }
        if (c == std::char_traits<char>::eof()) {
            // Reading straight from the buffer leaves the stream's state alone, so the end is
            // recorded by hand; the good() test above then returns 0 on the next call.
            in.setstate(std::ios::eofbit);
            break;
        }
        // Set before the test for a newline, so that an empty line returns 1 and is not taken for
        // the end of the input.
        any = true;
        if (c == '\n') break;
        if (c == '\r') continue;
        // Tested before the character is added, so a line of exactly kMaxLine characters still
        // passes. Line-end characters do not count towards the limit.
        if (line.size() >= imp_exp::kMaxLine) {
            in.setstate(std::ios::failbit);
            refuse(context, kMsgStringTooLong,
                   "A line of the input is longer than " + std::to_string(imp_exp::kMaxLine) +
                       " characters");
            return -1;
        }
        line += static_cast<char>(c);
    }
    // A last line without a newline still counts as a line; 0 means that the end came before a
    // single character.
    return any ? 1 : 0;
}

// The match is exact, case included. 0 stands for an unknown name, and run_translation relies on
// no known format having that code.
int translation_format_code(const std::string& name) {
    if (name == "Genepop") return kFormatGenePop;
    if (name == "Phylip") return kFormatPhylip;
    if (name == "Mega") return kFormatMega;
    if (name == "Biosys") return kFormatBiosys;
    if (name == "Plurest") return kFormatPlurest;
    if (name == "Morvelon") return kFormatMorvelon;
    return 0;
}

// Gathers the distinct alleles of each locus in order of first appearance, and that order fixes
// the numbers allele_number gives out. With "120", "124", "120" at a locus the list is "120",
// "124", so "124" is number 2. loci and samples must be filled in beforehand.
void TTransData::list_alleles() {
    alleles.assign(static_cast<std::size_t>(loci), {});
    std::vector<std::vector<std::string>>& a = alleles;
    auto add = [&](const std::vector<std::string>& g) {
        // Bounded by both sizes: a gamete may be shorter than loci, and the empty gamete2 of a
        // haplotypic entry adds nothing.
        for (std::size_t l = 0; l < g.size() && l < a.size(); ++l) {
            if (is_missing(g[l])) continue;
            std::vector<std::string>& list = a[l];
            bool found = false;
            for (const std::string& x : list)
                if (x == g[l]) {
                    found = true;
                    break;
                }
            if (!found) list.push_back(g[l]);
        }
    };
    for (const TTransSample& s : samples)
        for (const TTransEntry& e : s.entries) {
            add(e.gamete1);
            add(e.gamete2);
        }
}

// Numbers start at 1, which leaves 0 for a missing allele, a locus out of range or an allele that
// is not listed.
int TTransData::allele_number(int locus, const std::string& allele) const {
    if (is_missing(allele) || locus < 0 || locus >= static_cast<int>(alleles.size())) return 0;
    const std::vector<std::string>& list = alleles[static_cast<std::size_t>(locus)];
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == allele) return static_cast<int>(i) + 1;
    return 0;
}

// proj starts out null and export_data dereferences it, so the caller has to set it first, as
// run_translation does.
imp_exp::imp_exp() : ostr(nullptr), format_code(0), proj(nullptr), genotypic(0) {}

std::string imp_exp::header_date(const std::tm& t) {
    char buf[80];
    // strftime returns 0 when the text does not fit, and the contents of buf are then unspecified,
    // so an empty string is returned in their place.
    if (std::strftime(buf, sizeof buf, "%d/%m/%Y at %H:%M:%S)", &t) == 0) return std::string();
    return buf;
}

void imp_exp::create_header() {
    const std::time_t now = std::time(nullptr);
    const std::tm* t = std::localtime(&now);
    *ostr << "#File created by Morvelon translator on " << (t ? header_date(*t) : std::string())
          << "\n";
    *ostr << "#The input file was \"" << infile << "\"  with format "
          << (format_code >= 1 && format_code <= 5 ? kFormatNames[format_code] : "") << "\n\n";
}

int imp_exp::import_data(int code, const std::string& input, const std::string& output,
                         std::ostream* out) {
    infile = input;
    outfile = output;
    *_AOS_ << "\tReading  " << input << " ...";
    // The stream is borrowed. In run_translation it is gone soon after this call, and export_data
    // puts its own in its place.
    ostr = out;
    format_code = code;
    int ok = 0;
    // Input already in the program's own format is copied without the header that the other
    // formats get.
    if (code == kFormatMorvelon) {
        ok = read_morvelon();
    } else {
        create_header();
        switch (code) {
        case kFormatGenePop: ok = read_gen_pop(); break;
        case kFormatPhylip: ok = read_phylip(); break;
        case kFormatMega: ok = read_mega(); break;
        case kFormatBiosys: ok = read_biosys(); break;
        case kFormatPlurest: ok = read_plurest(); break;
        default:
            refuse("imp_exp::import_data()", kMsgInvalidDataType,
                   "Unknown input format code " + std::to_string(code));
        }
    }
    *_AOS_ << "\tdone." << std::endl;
    return ok;
}

// Copies the cleaned form of the project, not the file as it stands, to ostr. The cleaner's files
// are removed on both ways out.
int imp_exp::read_morvelon() {
    cleaner clean;
    clean.execute(ProfileSettings::LocusSeparator, infile.c_str());
    if (!clean.get_clean_proj()) {
        *_AOS_ << "\nAn error has occurred while cleaning-up the project...\n"
               << infile << "\n"
               << std::endl;
        refuse("imp_exp::read_morvelon()", kMsgCannotOpenProject,
               "Cannot read the project file \"" + infile + "\"");
        clean.rm_clean_files();
        return 0;
    }
    std::ifstream in;
    // If this yields no characters, the insertion below sets failbit on ostr, and run_translation
    // sees that when it tests the stream after closing it.
    open_input_file(in, clean.get_clean_proj(), std::ios::binary);
    *ostr << in.rdbuf();
    ostr->flush();
    clean.rm_clean_files();
    return 1;
}

// Copies infile, which export_data has set to the project it was given, line by line. Going
// through translator_line drops carriage returns and ends the last line with a newline.
int imp_exp::write_morvelon() {
    std::ifstream in;
    if (open_input_file(in, infile.c_str(), std::ios::binary) != 0) return 0;
    std::string line;
    int r;
    while ((r = translator_line(in, line, "imp_exp::write_morvelon()")) == 1) *ostr << line << "\n";
    return r == 0;
}

// Takes the project as opened: export_data calls this before the run checks and before it changes
// the gametic phase. Null strings become empty ones, because a std::string cannot be built from a
// null pointer.
TTransData imp_exp::from_project(Project& p) {
    TTransData d;
    d.title = p.profile.Title.str ? p.profile.Title.str : "";
    d.genotypic = p.profile.GenotypicData != 0;
    d.missing = p.profile.MissingData;
    const char sep = ProfileSettings::LocusSeparator;
    d.separated = sep != 0;
    auto split = [&](const my_string& text) {
        std::vector<std::string> out;
        // No locus count is needed: reading stops at the first empty allele text, so an empty one
        // in the middle would cut the list short there.
        for (int l = 0;; ++l) {
            std::string a = allele_text_at(text, l, sep);
            if (a.empty()) break;
            out.push_back(a);
        }
        return out;
    };
    Samples& set = *p.samples;
    for (int i = 0; i < set.populations.count; ++i) {
        const Population* pop = set.populations[i];
        TTransSample s;
        s.name = pop->name.str ? pop->name.str : "";
        if (d.genotypic) {
            for (int k = 0; k < pop->individuals.phenotypes.count; ++k) {
                const TPhenotype* ind = pop->individuals.phenotypes[k];
                TTransEntry e;
                e.name = ind->name.str ? ind->name.str : "";
                // The 0.1 keeps a count stored a little below a whole number from being truncated
                // to the one beneath: 2.9999 gives 3, not 2.
                e.copies = static_cast<int>(ind->count + 0.1);
                e.gamete1 = split(ind->text1);
                e.gamete2 = split(ind->text2);
                s.entries.push_back(e);
            }
        } else {
            for (int k = 0; k < pop->haplotypeEntries.count; ++k) {
                const PHaploDef* h = pop->haplotypeEntries[k];
                if (!h || !h->hapl) continue;
                TTransEntry e;
                e.name = h->hapl->id.str ? h->hapl->id.str : "";
                e.copies = h->count;
                e.gamete1 = split(h->hapl->definition);
                s.entries.push_back(e);
            }
        }
        // loci grows to the longest first gamete over all samples; shorter ones leave it alone.
        for (const TTransEntry& e : s.entries)
            if (static_cast<int>(e.gamete1.size()) > d.loci)
                d.loci = static_cast<int>(e.gamete1.size());
        d.samples.push_back(s);
    }
    const Structure& st = *p.structure;
    for (int g = 0; g < st.nbGroups && g < static_cast<int>(st.groups.size()); ++g) {
        std::vector<int> members;
        // A null group still adds an empty member list, so the positions in groups stay those of
        // the structure.
        if (st.groups[static_cast<std::size_t>(g)]) {
            const TGroup& group = *st.groups[static_cast<std::size_t>(g)];
            for (int m = 0; m < group.count; ++m) {
                // Members are found by comparing pointers and numbered from 1 in sample order; 0
                // remains if the population is not in the set.
                int number = 0;
                for (int i = 0; i < set.populations.count; ++i)
                    if (set.populations[i] == group[m]) number = i + 1;
                members.push_back(number);
            }
        }
        d.groups.push_back(members);
    }
    const DistMat& m = p.distanceMatrix;
    d.matrixName = m.name.str ? m.name.str : "";
    for (int i = 0; i < m.num_labels && m.labels; ++i)
        d.labels.push_back(m.labels[i].str ? m.labels[i].str : "");
    for (int r = 0; r < m.dim; ++r) {
        std::vector<double> row;
        // Keeps the lower triangle with its diagonal: a matrix of dimension 3 gives rows of 1, 2
        // and 3 values.
        for (int c = 0; c <= r; ++c) row.push_back(m(r, c));
        d.matrix.push_back(row);
    }
    // Has to come last, since it sizes its lists by loci and walks the samples filled in above.
    d.list_alleles();
    return d;
}

// Opens the project, copies it into data, runs the checks and calls the writer for the format
// code. Failed steps clear ok rather than return, so that the clean-up at the end is reached.
int imp_exp::export_data(int code, const std::string& project_file, const std::string& output,
                         std::ostream* out) {
    const char* ctx = "imp_exp::export_data()";
    infile = project_file;
    outfile = output;
    ostr = out;
    settings::input_file = project_file.c_str();
    Project& p = *proj;
    // Output meant for a results file goes to this scratch file, which is deleted at the end.
    // progdir is joined as it is, so it must end with a path separator.
    const std::string resultName = progdir + "trans_out.txt";
    p.settings.ResultsFile = resultName.c_str();
    std::unique_ptr<std::fstream> results(
        new std::fstream(resultName, std::ios::out | std::ios::trunc));
    p.settings.ResultsStream = results.get();

    int ok = 1;
    cleaner clean;
    clean.copyPrefix = "t";
    // The process id in the prefix keeps the copies of two translations running at once apart.
    clean.copyPrefix += std::to_string(_getpid()).c_str();
    clean.copyPrefix += "_";
    clean.execute(ProfileSettings::LocusSeparator, project_file.c_str());
    p.profile.initialize();
    p.profile.aux = &p.settings;
    if (!clean.get_clean_proj()) {
        ok = 0;
    } else {
        settings::input_file = clean.get_clean_proj();
        // The cleaned copies of external files lie beside the cleaned project.
        p.settings.ProjectDir = clean.get_proj_dir();
        ok = p.open();
    }
    if (!ok) {
        *_AOS_ << "\t\tTranslator is unable to open the Morvelon File" << std::endl;
        E.error(ERROR, ctx, kMsgCannotOpenProject);
    } else {
        data = from_project(p);
        // The checks of a run, with nothing scheduled but the preparation.
        SettingsScope scope(p.settings);
        scope.set(&::settings::TaskNumber, kTaskAmovaPreparation);
        if (p.profile.GenotypicData) {
            p.profile.GameticPhase = 0;
            scope.set(&::settings::InitialConditionsEM, 0);
            scope.set(&::settings::NumBootstrapReplicatesEM, 0);
        }
        if (!p.make_run_possible()) {
            ok = 0;
            E.error(ERROR, ctx, kMsgInvalidDataAfterCheck);
        }
    }
    if (ok) {
        format_code = code;
        switch (code) {
        case kFormatGenePop: write_gen_pop(); break;
        case kFormatPhylip: write_phylip(); break;
        case kFormatMega: write_mega(); break;
        case kFormatBiosys: write_biosys(); break;
        case kFormatPlurest: write_plurest(); break;
        case kFormatMorvelon: write_morvelon(); break;
        default:
            ok = 0;
            refuse(ctx, kMsgInvalidDataType, "Unknown output format code " + std::to_string(code));
        }
        *_AOS_ << "    Writing  " << output << "... done." << std::endl;
    }
    clean.rm_clean_files();
    // The settings let go of the stream before it is destroyed, and the stream is closed before
    // its file is removed, because Windows does not delete a file that is open in the ordinary
    // way.
    p.settings.ResultsStream = nullptr;
    results.reset();
    p.clean();
    std::remove(resultName.c_str());
    return ok;
}

// Returns 1 on success and 0 on failure. directory must end with a path separator, since the names
// of the temporary files are appended to it directly.
int run_translation(Project* project, const std::string& directory, const std::string& inFormat,
                    const std::string& outFormat, const std::string& inFile,
                    const std::string& outFile, int genotypic, const std::string& matrixFile,
                    const std::string& popPrefix) {
    const char* ctx = "morvstart()";
    const int inCode = translation_format_code(inFormat);
    const int outCode = translation_format_code(outFormat);
    bool known = true;
    // Both names are tested before returning, so that two bad names are both reported in one call.
    for (const std::string* name : {&inFormat, &outFormat}) {
        if (translation_format_code(*name) == 0) {
            refuse(ctx, kMsgInvalidDataType,
                   "Unknown translation format \"" + *name +
                       "\" (known: Genepop, Phylip, Mega, Biosys, Plurest, Morvelon)");
            known = false;
        }
    }
    if (!known) return 0;
    // Equal formats count as success, but no output file is written.
    if (inCode == outCode) return 1;
    imp_exp t;
    t.proj = project;
    t.progdir = directory;
    t.genotypic = genotypic;
    t.matrix_file = matrixFile;
    t.pop_prefix = popPrefix;
    const std::string temp = directory + "dum_vxl.vxp";
    // The temporary project and the result folder its reading makes are the
    // translation's own: gone on every way out (the folder only when empty,
    // so nothing of a user's is ever removed).
    struct RemoveTemporary {
        // The object is declared ahead of the two stream blocks, so its destructor runs after
        // their streams are closed, even on a return from inside a block.
        std::string file, folder;
        ~RemoveTemporary() {
            std::remove(file.c_str());
            _rmdir(folder.c_str());
        }
    } removeTemporary{temp, directory + "dum_vxl.res"};
    int ok = 0;
    {
        std::ofstream tmp;
        if (!open_file_no_follow(tmp, temp, std::ios::out | std::ios::trunc)) {
            refuse(ctx, kMsgCannotOpenInput,
                   "Cannot create the temporary project file \"" + temp + "\"");
            return 0;
        }
        ok = t.import_data(inCode, inFile, temp, &tmp);
        // Closed by hand so that a failure in the last flush, such as a full disk, shows in the
        // test that follows; the destructor would hide it.
        tmp.close();
        if (!tmp) ok = 0;
    }
    if (!ok) return 0;
    // The output is written aside and put in place only when whole.
    const std::string part = outFile + ".part";
    {
        std::ofstream out(part, std::ios::out | std::ios::trunc);
        if (!out) {
            refuse(ctx, kMsgCannotOpenInput, "Cannot create the output file \"" + outFile + "\"");
            return 0;
        }
        // outFile serves here as a name only; the text itself goes to out, the .part file.
        ok = t.export_data(outCode, temp, outFile, &out);
        out.close();
        if (!out) ok = 0;
    }
    // Reached with out already closed and tested, so a file cut short by a write error never takes
    // the final name.
    if (ok && std::rename(part.c_str(), outFile.c_str()) != 0) {
        refuse(ctx, kMsgCannotOpenInput, "Cannot write the output file \"" + outFile + "\"");
        ok = 0;
    }
    // Covers a failed export, write or rename alike.
    if (!ok) std::remove(part.c_str());
    return ok;
}
