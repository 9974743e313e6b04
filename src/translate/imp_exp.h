// The format translator: converts a data file between the project-file
// format and the GenePop, PHYLIP, MEGA, BIOSYS and Plurest formats, always
// through a temporary project file (import step, then export step).
#ifndef PELLISTRAD_TRANSLATE_IMP_EXP_H
#define PELLISTRAD_TRANSLATE_IMP_EXP_H

#include <ctime>
#include <fstream>
#include <memory>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

class Project;

// Format codes of the run file's format names; 6 is not used.
enum TFormatCode {
    kFormatGenePop = 1,
    kFormatPhylip = 2,
    kFormatMega = 3,
    kFormatBiosys = 4,
    kFormatPlurest = 5,
    kFormatMorvelon = 7
};

// The code of a format name, compared exactly; 0 for a name the translator
// does not know.
int translation_format_code(const std::string& name);

// One data line of a sample: a haplotype (gamete2 empty) or a diploid
// individual, with its alleles locus by locus.
struct TTransEntry {
    std::string name;
    int copies = 1;
    std::vector<std::string> gamete1, gamete2;
};

struct TTransSample {
    std::string name;
    std::vector<TTransEntry> entries;
};

// What the writers need of a project, taken from it once it is read.
struct TTransData {
    std::string title;
    bool genotypic = false;
    bool separated = true;  // the project has a locus separator
    char missing = '?';
    int loci = 0;
    std::vector<TTransSample> samples;
    std::vector<std::vector<int>> groups;  // sample numbers from 1; 0: not a sample
    std::string matrixName;
    std::vector<std::string> labels;
    std::vector<std::vector<double>> matrix;  // row r holds columns 0..r
    // Alleles of each locus in order of first appearance, missing ones left
    // out; filled by list_alleles().
    std::vector<std::vector<std::string>> alleles;

    void list_alleles();
    // Position of the allele in its locus's list, from 1; 0 for a missing or
    // unknown allele.
    int allele_number(int locus, const std::string& allele) const;
    bool is_missing(const std::string& allele) const {
        return allele.empty() || allele[0] == missing;
    }
};

// A BIOSYS format statement: the name width and leading skip, then one group
// per line of a record (loci, blanks before each locus, the two allele
// widths, and for genotype classes the width and decimals of the number).
struct TBiosysGroup {
    int loci = 0, skip = 0, width1 = 0, width2 = 0, valueWidth = 0, decimals = 0;
};
struct TBiosysFormat {
    int nameWidth = 0;
    int skip = 0;
    std::vector<TBiosysGroup> groups;
};

class imp_exp {
public:
    std::string infile;   // file read by the step under way
    std::string progdir;  // the run's directory, with its separator
    std::string outfile;  // file written by the step under way
    std::ostream* ostr;   // not owned; the driver opens and closes it
    int format_code;
    Project* proj;            // not owned; the global project
    std::string pop_prefix;   // Plurest input: prefix of population files and names
    std::string matrix_file;  // Plurest input: the distance-matrix file
    int genotypic;            // GenePop input: 1 diploid individuals, 0 haplotypes
    TTransData data;          // the project as the writers see it

    // Longest input line accepted, and most loci, samples or taxa.
    static const std::size_t kMaxLine = 1000000;
    static const int kMaxCount = 1000000;

    imp_exp();

    // Reads input in the format of code and writes project text to out:
    // 1 on success, 0 after a logged ERROR.
    int import_data(int code, const std::string& input, const std::string& output,
                    std::ostream* out);
    // Reads the project file, prepares it and writes it in the format of
    // code to out: 1 on success, 0 after a logged ERROR.
    int export_data(int code, const std::string& project_file, const std::string& output,
                    std::ostream* out);

    void create_header();
    static std::string header_date(const std::tm& t);

    // 1 when text is empty or holds only blanks and tabs (it is left as it
    // is); otherwise cuts the blanks and tabs at its end and returns 0.
    static int is_line_blank_rm(char* text);

    // Readers: infile to project text on ostr; 1 or 0 after an ERROR.
    int read_morvelon();
    int read_gen_pop();
    int read_phylip();
    int read_mega();
    int read_biosys();
    int read_plurest();
    // Parsers of the three kinds of BIOSYS format statement; false after a
    // logged ERROR (and the error line on ostr).
    bool read_format1(const std::string& statement, TBiosysFormat& f);
    bool read_format2(const std::string& statement, TBiosysFormat& f);
    bool read_format3(const std::string& statement, TBiosysFormat& f);

    // Writers: data (and for the project format, infile) to ostr.
    int write_morvelon();
    void write_gen_pop();
    void write_phylip();
    void write_mega();
    void write_biosys();
    void write_plurest();

    // The project's data as the writers see them.
    static TTransData from_project(Project& p);

    // Operations no conversion calls (imp_exp_aux.cpp). open_of_str opens a
    // stream on outfile, truncating, and makes it ostr: 1, or 0 (ostr left
    // as it was) when it cannot be opened or outfile is a symbolic link.
    int open_of_str();
    // Closes and releases the stream open_of_str made; ostr becomes null.
    void close_of_str();
    // 1 when the text is empty or holds only blanks and tabs, else 0.
    static int is_line_blank(const char* line);
    // A second header: writes nothing.
    void create_header2();

private:
    std::unique_ptr<std::ofstream> own_ostr_;  // made by open_of_str, or null
};

// The driver's translation: formats by name, the temporary project file in
// directory. 1 on success (or nothing to do), 0 after a logged ERROR.
int run_translation(Project* project, const std::string& directory, const std::string& inFormat,
                    const std::string& outFormat, const std::string& inFile,
                    const std::string& outFile, int genotypic, const std::string& matrixFile,
                    const std::string& popPrefix);

// Bounded line reading shared by the readers: 1 a line (without its line
// end, CR dropped), 0 end of file, -1 a line longer than imp_exp::kMaxLine
// (reported as an ERROR from context).
int translator_line(std::istream& in, std::string& line, const char* context);

#endif
