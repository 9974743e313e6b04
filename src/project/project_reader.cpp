#include "project/project_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <fstream>
#include <initializer_list>
#include <istream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>

#include "core/errors.h"
#include "core/escape.h"
#include "core/messages.h"
#include "core/parse.h"
#include "core/proj_prep.h"
#include "core/project_keys.h"
#include "core/public.h"
#include "core/sumstat.h"
#include "model/model_shared.h"
#include "project/project.h"
#include "project/struct.h"
#include "samples/sample.h"

int elapsed_ms(std::clock_t from) {
    return static_cast<int>(static_cast<double>(std::clock() - from) / CLOCKS_PER_SEC * 1000.0);
}

namespace {

// Lines the reader processes at most.
constexpr int kMaxProjectLines = 499999;

const char* const kReader = "Project::newOpen()";

my_string upper_copy(const my_string& s) {
    my_string u(s);
    u.to_upper();
    return u;
}

std::string upper_copy(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

void line_message(int lineNumber) { *_AOS_ << "\tProject file, Line #" << lineNumber; }

// The lines that hold text and their bytes, comments cut, of an inline
// matrix block (up to its closing brace, or else up to a heading or the end
// of the file) or of a whole external file, read ahead without moving the
// stream. Blank lines hold no row: a file ending in some holds no more.
struct TBlockExtent {
    long long lines = 0;
    long long bytes = 0;
    bool closed = false;  // an inline block: its brace met
};

TBlockExtent measure_block(std::istream& in, bool external) {
    TBlockExtent e;
    std::streampos at = in.tellg();
    if (at < 0) return e;
    std::string l;
    while (std::getline(in, l)) {
        l.erase(std::min(l.find('#'), l.size()));
        if (!external && names_section(l.data(), l.size())) break;
        if (l.find_first_not_of(" \t\r") == std::string::npos) continue;
        ++e.lines;
        e.bytes += static_cast<long long>(l.size()) + 1;
        if (!external && l.find('}') != std::string::npos) {
            e.closed = true;
            break;
        }
    }
    in.clear();
    in.seekg(at);
    return e;
}

// A value of the file as a message repeats it: control and non-ASCII bytes
// escaped, so that the log shows what was written and a terminal is safe.
std::string shown(const my_string& v) {
    return v.str ? escaped_text(v.str, static_cast<size_t>(v.length)) : std::string();
}

// Found flags of one read; all clear at the start.
struct TReadFlags {
    bool profile = false, nbSamples = false, dataType = false, genotypicData = false;
    bool locusSeparator = false, gameticPhase = false, recessiveAllele = false, missingData = false;
    bool matrixSize = false, data = false, haplDef = false, haplList = false, distMat = false;
    bool matrixData = false, samples = false, structure = false, mantel = false;
    bool sampleName = false, sampleSize = false, sampleData = false;
    bool structureName = false, nbGroups = false, individualLevel = false, group = false;
    bool mSize = false, mY = false, mNumber = false, mYLabels = false, mDistMat = false,
         mUsedLabels = false;
};

// The external file named after EXTERN on `line`, relative to the project
// folder unless it is a full path; null (after the messages, the ERROR
// `failure` naming the kind of file) when it cannot be opened, or when the
// key line gives no name in quotes.
std::unique_ptr<std::ifstream> open_external(const my_string& line, int key, int failure,
                                             const my_string& projectPath, int lineNumber,
                                             my_string& name) {
    if (!extern_file_name(line, key, lineNumber, kReader, name)) return nullptr;
    my_string path;
    if (detectFullPathInFileName(name)) {
        path = name;
    } else {
        path = projectPath;
        path += name;
    }
    std::unique_ptr<std::ifstream> f(new std::ifstream);
    const int error = name.is_null() ? ENOENT : open_input_file(*f, path.str);
    if (error != 0 || !*f) {
        *_AOS_ << "\tWarning: External file \""
               << escaped_text(shown_external_name(path.str ? path.str : ""))
               << "\" listed on line " << lineNumber << " "
               << model_shared::unopened_file_words(path.str, error) << ". Aborting reading project"
               << std::endl;
        E.error(ERROR, kReader, failure);
        E.detail("\"" + escaped_text(shown_external_name(path.str ? path.str : "")) + "\" " +
                 model_shared::unopened_file_words(path.str, error));
        return nullptr;
    }
    return f;
}

// One read of a project file: the line loop, a handler per keyword and the
// checks for required keywords once the file is read. A handler returns
// false when the project is abandoned (its messages written).
class ProjectReader {
public:
    ProjectReader(Project& project, std::ifstream& in);
    int read();

private:
    using Handler = bool (ProjectReader::*)(const char* label);
    struct TKeyword {
        int key;                  // the TProjectKey of its lines
        const char* label;        // name in messages
        bool TReadFlags::*found;  // set whenever a line of the key is read
        Handler handle;
    };
    static const TKeyword kKeywords[];

    bool read_line();
    bool heading(TProjectHeading h);
    bool section_twice(TProjectHeading h);
    bool handle_keyword();
    bool just_before_haplotypes();
    bool handle(const TKeyword& k);
    bool read_switch(const char* label, int& value);
    bool refuse_value(const char* label, int message, const my_string* value = nullptr);
    bool title(const char* label);
    bool nb_samples(const char* label);
    bool data_type(const char* label);
    bool genotypic_data(const char* label);
    bool locus_separator(const char* label);
    bool gametic_phase(const char* label);
    bool recessive_data(const char* label);
    bool recessive_allele(const char* label);
    bool missing_data(const char* label);
    bool quoted_char(const char* label, char& c);
    void settle_missing_data();
    bool frequency(const char* label);
    bool comp_dist_matrix(const char* label);
    bool frequency_threshold(const char* label);
    bool epsilon_value(const char* label);
    bool haplotype_definition();
    bool hapl_list_name(const char* label);
    bool hapl_list(const char* label);
    bool distance_matrix();
    bool matrix_name(const char* label);
    bool matrix_size(const char* label);
    bool label_position(const char* label);
    bool matrix_data(const char* label);
    bool samples_section();
    bool samples_come_first(const char* marker, int message);
    bool structure_section();
    void hold_heading();
    bool mantel_section();
    bool profile_keywords_missing();
    bool section_keywords_missing();

    Project& p_;
    std::ifstream& in_;
    TReadFlags f_;
    int lineNumber_ = 0;
    // What the console says of the first required keyword found missing.
    std::string firstMissing_;
    // Where RecessiveData stands, as a tell names it.
    std::string recessiveLine_;
    int matrixSizeClaim_ = 0;
    my_string line_, upper_;
    // A sub-reader left in line_ the heading that ended its part: the next
    // round reads that line, not a new one.
    bool held_ = false;
    // The line of each heading met; 0: not yet.
    std::array<int, headingUnknown> headingLines_{};
    // The part whose keys the lines give; the keys given in it so far.
    TProjectPart part_ = partProfile;
    TKeysGiven given_;
    // The row of kKeywords of each key; -1 for none.
    std::array<signed char, numProjectKeys> rows_;
};

const ProjectReader::TKeyword ProjectReader::kKeywords[] = {
    {keyTitle, "Title", nullptr, &ProjectReader::title},
    {keyNbSamples, "NbSamples", &TReadFlags::nbSamples, &ProjectReader::nb_samples},
    {keyDataType, "DataType", &TReadFlags::dataType, &ProjectReader::data_type},
    {keyGenotypicData, "GenotypicData", &TReadFlags::genotypicData, &ProjectReader::genotypic_data},
    {keyLocusSeparator, "LocusSeparator", &TReadFlags::locusSeparator,
     &ProjectReader::locus_separator},
    {keyGameticPhase, "GameticPhase", &TReadFlags::gameticPhase, &ProjectReader::gametic_phase},
    {keyRecessiveData, "RecessiveData", nullptr, &ProjectReader::recessive_data},
    {keyRecessiveAllele, "RecessiveAllele", &TReadFlags::recessiveAllele,
     &ProjectReader::recessive_allele},
    {keyMissingData, "MissingData", &TReadFlags::missingData, &ProjectReader::missing_data},
    {keyFrequency, "Frequency", nullptr, &ProjectReader::frequency},
    {keyFrequencyThreshold, "FrequencyThreshold", nullptr, &ProjectReader::frequency_threshold},
    {keyEpsilonValue, "EpsilonValue", nullptr, &ProjectReader::epsilon_value},
    {keyHaplListName, "HaplListName", nullptr, &ProjectReader::hapl_list_name},
    {keyHaplList, "HaplList", nullptr, &ProjectReader::hapl_list},
    {keyMatrixName, "MatrixName", nullptr, &ProjectReader::matrix_name},
    {keyMatrixSize, "MatrixSize", &TReadFlags::matrixSize, &ProjectReader::matrix_size},
    {keyLabelPosition, "LabelPosition", nullptr, &ProjectReader::label_position},
    {keyMatrixData, "MatrixData", nullptr, &ProjectReader::matrix_data},
};

ProjectReader::ProjectReader(Project& project, std::ifstream& in) : p_(project), in_(in) {
    rows_.fill(-1);
    for (std::size_t i = 0; i < std::size(kKeywords); ++i)
        if (kKeywords[i].key >= 0)
            rows_[static_cast<std::size_t>(kKeywords[i].key)] = static_cast<signed char>(i);
}

int ProjectReader::read() {
    *_AOS_ << "Reading input file ..." << std::endl;
    const std::clock_t start = std::clock();
    E.place.textLine = 0;  // no line of this file read yet
    for (;;) {
        if (!held_) {
            if (in_.fail()) break;
            if (++lineNumber_ > kMaxProjectLines) break;
            line_.read_line(in_);
            read_at_line(lineNumber_, line_);
            if (line_.is_null()) continue;
        }
        held_ = false;
        clearLineAfterPoundSign(line_);
        upper_ = upper_copy(line_);
        if (!read_line()) return 0;
    }
    // Both run, in this order: each reports its own missing keywords.
    firstMissing_.clear();
    const bool profileMissing = profile_keywords_missing();
    const bool sectionMissing = section_keywords_missing();
    *_AOS_ << "done ! (" << elapsed_ms(start) << " ms)" << std::endl;
    if (profileMissing || sectionMissing) {
        // Missing, it stands on no line.
        read_at_line(0);
        E.error(ERROR, kReader, kMsgMissingKeywords);
        E.detail(firstMissing_);
        return 0;
    }
    return 1;
}

// A line is a heading, a key line, or blank once its comment is cut; any
// other line cannot be read as written.
bool ProjectReader::read_line() {
    const TProjectHeading h = heading_of(line_);
    if (h != notHeading) return heading(h);
    for (int i = 0; i < line_.length; ++i)
        if (line_.str[i] != ' ' && line_.str[i] != '\t' && line_.str[i] != '\r')
            return handle_keyword();
    return true;
}

bool ProjectReader::heading(TProjectHeading h) {
    if (h == headingUnknown) return !refuse_unread_line(line_, part_, lineNumber_, kReader);
    if (headingLines_[h] != 0) return section_twice(h);
    headingLines_[h] = lineNumber_;
    if (h != headingProfile && h != headingData) settle_missing_data();
    switch (h) {
    case headingProfile:
        f_.profile = true;
        part_ = partProfile;
        return true;
    case headingData: f_.data = true; return true;
    case headingHaplotypes: return haplotype_definition();
    case headingMatrix: return distance_matrix();
    case headingSamples: return samples_section();
    case headingStructure: return structure_section();
    case headingMantel: return mantel_section();
    case notHeading:
    case headingUnknown: break;
    }
    return true;
}

// A section the format holds once: a second one would replace what the
// first defined.
bool ProjectReader::section_twice(TProjectHeading h) {
    const char* const name = project_heading_name(h);
    const std::string first = std::to_string(headingLines_[h]);
    line_message(lineNumber_);
    *_AOS_ << " : a second " << name << " section, the first on line " << first
           << ". Aborting reading project." << std::endl;
    E.error(ERROR, kReader, kMsgSectionTwice);
    E.detail(std::string(name) + " given twice: on line " + first + " and on line " +
             std::to_string(lineNumber_));
    return false;
}

// A key line gives the key before its '=', which must be one of the part's,
// and nothing after the value it reads.
bool ProjectReader::handle_keyword() {
    const TKeyLine k = classify_key_line(line_, part_);
    switch (k.kind) {
    case TKeyLine::notKeyLine: return !refuse_unread_line(line_, part_, lineNumber_, kReader);
    case TKeyLine::passedOver:
        if (k.key == keyCompDistMatrix) comp_dist_matrix(nullptr);
        tell_key_passed_over(k, lineNumber_);
        return true;
    case TKeyLine::ofOtherPart:
        // The list's name may stand in the profile, as it always could, or
        // just before its heading wherever that is; a list before its
        // heading has its own message.
        if (k.key == keyHaplListName && (part_ == partProfile || just_before_haplotypes())) break;
        if (part_ == partProfile && k.key == keyHaplList) break;
        return refuse_key_line(k, line_, part_, lineNumber_, kReader);
    case TKeyLine::noKey: return refuse_key_line(k, line_, part_, lineNumber_, kReader);
    case TKeyLine::ofPart: break;
    }
    if (refuse_extern_without_file(line_, k.key, lineNumber_, kReader)) return false;
    const std::string leftover = key_line_leftover(line_, k.key);
    if (!leftover.empty()) return refuse_leftover(k.key, leftover, lineNumber_, kReader);
    if (!given_.take(k.key, line_, lineNumber_, kReader)) return false;
    const int row = rows_[static_cast<std::size_t>(k.key)];
    return row < 0 || handle(kKeywords[row]);
}

// Whether the next line that is not blank or a comment is the
// [[HaplotypeDefinition]] heading; the stream is left where it was.
bool ProjectReader::just_before_haplotypes() {
    const std::streampos at = in_.tellg();
    if (at < 0) return false;
    bool before = false;
    std::string l;
    while (std::getline(in_, l)) {
        l.erase(std::min(l.find('#'), l.size()));
        if (l.find_first_not_of(" \t\r") == std::string::npos) continue;
        before = heading_of(l.data(), l.size()) == headingHaplotypes;
        break;
    }
    in_.clear();
    in_.seekg(at);
    return before;
}

bool ProjectReader::handle(const TKeyword& k) {
    if (k.found) f_.*k.found = true;
    return (this->*k.handle)(k.label);
}

bool ProjectReader::title(const char* label) {
    if (!getQuotedString(line_, p_.profile.Title, label, lineNumber_)) {
        // The title is in no value: the run goes on without it, and says so.
        p_.profile.Title = "";
        SumStat.tell_na(told_key_line(line_, label, lineNumber_) + ": " +
                        quoted_value_fault(line_) + ": the title is left empty");
    }
    return true;
}

// A value given to a key that the key does not take: the project is not
// read on, as no default can stand for what was meant.
// value: the value as the key reads it; the text after '=' when null.
bool ProjectReader::refuse_value(const char* label, int message, const my_string* value) {
    in_.close();
    line_message(lineNumber_);
    *_AOS_ << " : Invalid value (\"" << shown(value ? *value : line_.extract_after('='))
           << "\") assigned to keyword \"" << label << "\". Aborting reading project." << std::endl;
    E.error(ERROR, kReader, message);
    E.detail(key_value_words(line_, label, lineNumber_));
    return false;
}

bool ProjectReader::nb_samples(const char* label) {
    int v = 0;
    // The count sizes nothing: the samples read decide, so an
    // absurd value is reported by the samples reader's count check.
    if (!getWholeValue(line_, v, label, lineNumber_) || v < 0)
        return refuse_value(label, kMsgBadNbSamples);
    p_.profile.NbSamples = v;
    return true;
}

bool ProjectReader::data_type(const char* label) {
    my_string value;
    getUnQuotedString(upper_, value, label, lineNumber_);
    if (value.contains("DNA"))
        ProfileSettings::DataType = DNA;
    else if (value.contains("RFLP"))
        ProfileSettings::DataType = RFLP;
    else if (value.contains("MICROSAT"))
        ProfileSettings::DataType = MICROSAT;
    else if (value.contains("STANDARD"))
        ProfileSettings::DataType = STANDARD;
    else if (value.contains("FREQUENCY"))
        ProfileSettings::DataType = FREQUENCY;
    else {
        // The default stands, as documented, but the run says it guessed.
        ProfileSettings::DataType = STANDARD;
        E.error(WARNING, kReader, kMsgBadDataType);
        SumStat.tell_na(key_value_words(line_, label, lineNumber_) +
                        " names no data type: the data are read as STANDARD");
        return true;
    }
    // Stored files may rely on a value holding the word (DNAseq): read so,
    // and told.
    static const char* const words[] = {"DNA", "RFLP", "MICROSAT", "STANDARD", "FREQUENCY"};
    const std::string word = upper_copy(key_line_value(line_));
    if (word != words[ProfileSettings::DataType])
        SumStat.tell_na(key_value_words(line_, label, lineNumber_) + " is no data type as " +
                        "written: the data are read as " + words[ProfileSettings::DataType]);
    return true;
}

// A 0 or 1 as written; anything else is refused.
bool ProjectReader::read_switch(const char* label, int& value) {
    int v = 0;
    if (!getWholeValue(line_, v, label, lineNumber_) || (v != 0 && v != 1))
        return refuse_value(label, kMsgBadKeywordValue);
    value = v;
    return true;
}

bool ProjectReader::genotypic_data(const char* label) {
    return read_switch(label, p_.profile.GenotypicData);
}

bool ProjectReader::locus_separator(const char* label) {
    const std::string word = key_line_value(line_);
    const std::string upper = upper_copy(word);
    if (upper == "TAB") {
        ProfileSettings::LocusSeparator = '\t';
    } else if (upper == "WHITESPACE") {
        ProfileSettings::LocusSeparator = ' ';
    } else if (upper == "NONE" || word == "\\0") {
        ProfileSettings::LocusSeparator = 0;
    } else if (word[0] != '"' && word[0] != '\'') {
        return refuse_value(label, kMsgBadKeywordValue);
    } else {
        char c = 0;
        if (!quoted_char(label, c)) return false;
        ProfileSettings::LocusSeparator = c;
    }
    return true;
}

bool ProjectReader::gametic_phase(const char* label) {
    return read_switch(label, p_.profile.GameticPhase);
}

bool ProjectReader::recessive_data(const char* label) {
    recessiveLine_ = told_key_line(line_, label, lineNumber_);
    return read_switch(label, p_.profile.RecessiveData);
}

bool ProjectReader::recessive_allele(const char* label) {
    my_string value;
    if (!getQuotedString(line_, value, label, lineNumber_))
        return refuse_quoted_value(line_, label, lineNumber_, kReader, kMsgBadKeywordValue);
    if (value.length == 0 || value.contains(' ') || value.contains('\t'))
        return refuse_value(label, kMsgBadKeywordValue, &value);
    p_.profile.RecessiveAllele = value;
    return true;
}

bool ProjectReader::missing_data(const char* label) {
    return quoted_char(label, p_.profile.MissingData);
}

// One character in quotes, blanks around it dropped ('?', " - "): what the
// keys of one character take. Anything else, a value without quotes or
// whose quote is not closed among them, is refused: no default can stand
// for what was meant.
bool ProjectReader::quoted_char(const char* label, char& c) {
    my_string value;
    if (!getQuotedString(line_, value, label, lineNumber_))
        return refuse_quoted_value(line_, label, lineNumber_, kReader, kMsgBadKeywordValue);
    value.remove_blanks();
    if (value.length != 1) return refuse_value(label, kMsgBadKeywordValue, &value);
    c = value.str[0];
    return true;
}

// DNA is read in capitals: a lower-case missing-data letter is read as its
// capital too, so that it stays the missing-data character. Once the
// profile part ends, its data type and character are both known.
void ProjectReader::settle_missing_data() {
    char& m = p_.profile.MissingData;
    if (ProfileSettings::DataType == DNA && m >= 'a' && m <= 'z')
        m = static_cast<char>(m - 'a' + 'A');
}

bool ProjectReader::frequency(const char* label) {
    const std::string value = key_line_value(line_);
    if (value == "ABS")
        p_.profile.Frequency = 0;
    else if (value == "REL")
        p_.profile.Frequency = 1;
    else
        return refuse_value(label, kMsgBadKeywordValue);
    return true;
}

bool ProjectReader::comp_dist_matrix(const char*) {
    line_message(lineNumber_);
    *_AOS_ << " : Keyword \"CompDistMatrix\" is now obsolete. Please set this parameter "
              "directly throug "
              "the interface\n"
           << std::endl;
    return true;
}

// Both lie strictly between their least value and 1.
bool ProjectReader::frequency_threshold(const char* label) {
    double v = 0;
    if (!getValue(line_, v, label, lineNumber_) || !(v > 1e-16 && v < 1))
        return refuse_value(label, kMsgBadKeywordValue);
    p_.profile.FrequencyThreshold = v;
    return true;
}

bool ProjectReader::epsilon_value(const char* label) {
    double v = 0;
    if (!getValue(line_, v, label, lineNumber_) || !(v > 0 && v < 1))
        return refuse_value(label, kMsgBadKeywordValue);
    p_.profile.EpsilonValue = v;
    return true;
}

bool ProjectReader::haplotype_definition() {
    // Starting the list anew would delete the definitions that the
    // samples already read point to.
    if (f_.samples) {
        line_message(lineNumber_);
        *_AOS_ << " : a [[HaplotypeDefinition]] section after the [[Samples]] section. "
                  "Aborting reading "
                  "project."
               << std::endl;
        E.error(ERROR, kReader, kMsgDataAlreadyDefined);
        return false;
    }
    f_.haplDef = true;
    part_ = partHaplotypes;
    if (!f_.data) {
        line_message(lineNumber_);
        *_AOS_ << " : HaplotypeDefinition keyword declared before the beginning of the "
                  "'Data' section..."
               << std::endl;
    }
    p_.haplotypeList.profile = p_.profile;
    if (p_.haplotypeList.num_haplotypes() > 0) {
        p_.haplotypeList.haplotypes.Flush();
        p_.haplotypeList.reindex();
    }
    return true;
}

bool ProjectReader::hapl_list_name(const char*) {
    if (!f_.haplDef) {
        line_message(lineNumber_);
        *_AOS_ << " : HaplListName keyword declared before the beginning of the "
                  "'HaplotypeDefinition' "
                  "section..."
               << std::endl;
    }
    if (!checkForPresenceOfEqualSign(line_, "HaplListName", lineNumber_)) return false;
    // A name cut short (a '#' inside its quotes) is refused on its own line,
    // not later as a list that was never read.
    if (!getQuotedString(line_, p_.haplotypeList.name, "HaplListName", lineNumber_)) {
        p_.haplotypeList.name = "";
        return refuse_quoted_value(line_, "HaplListName", lineNumber_, kReader,
                                   kMsgBadHaplListName);
    }
    return true;
}

bool ProjectReader::hapl_list(const char*) {
    if (!f_.haplDef) {
        line_message(lineNumber_);
        *_AOS_ << " : HaplList keyword declared before the beginning of the "
                  "'HaplotypeDefinition' "
                  "section...\n"
               << "\t Stopping reading input file!" << std::endl;
        E.error(ERROR, kReader, kMsgHaplListBeforeDefinition);
        return false;
    }
    *_AOS_ << "Reading Haplotype List ..." << std::endl;
    const std::clock_t t0 = std::clock();
    std::unique_ptr<std::ifstream> ext;
    int counter = lineNumber_;
    bool ok;
    if (value_is_extern(line_)) {
        my_string name;
        ext = open_external(line_, keyHaplList, kMsgCannotReadExternalHaplotypes,
                            p_.settings.ProjectDir, lineNumber_, name);
        if (!ext) return false;
        *_AOS_ << "\tReading haplotype list in external file \""
               << escaped_text(shown_external_name(name.str)) << "\"" << std::endl;
        int extCounter = 0;
        ReadPlace external(shown_external_name(name.str ? name.str : ""), 0);
        ok = p_.haplotypeList.NewReadHaplotypeList(*ext, p_.profile, true, extCounter) != 0;
    } else {
        std::string items;
        int openLine = 0;
        if (!open_block(in_, line_, keyHaplList, lineNumber_, items, openLine, kReader))
            return false;
        TBlockInput block(in_, items, openLine);
        counter = block.first_counter();
        ok = p_.haplotypeList.NewReadHaplotypeList(block.stream(), p_.profile, false, counter) != 0;
    }
    if (!ok) return false;
    if (!ext) lineNumber_ = counter;
    *_AOS_ << "done ! (" << elapsed_ms(t0) << " ms)" << std::endl;
    f_.haplList = true;
    return true;
}

bool ProjectReader::distance_matrix() {
    p_.distanceMatrix.profile = p_.profile;
    if (!f_.data) {
        line_message(lineNumber_);
        *_AOS_ << " : DistanceMatrix keyword declared before the beginning of the 'Data' "
                  "section..., "
               << "aborting project reading!" << std::endl;
        E.error(ERROR, kReader, kMsgDistanceMatrixBeforeData);
        return false;
    }
    f_.distMat = true;
    part_ = partMatrix;
    return true;
}

bool ProjectReader::matrix_name(const char* label) {
    // Refused on its own line, not later as a matrix without its size.
    if (!getQuotedString(line_, p_.distanceMatrix.name, label, lineNumber_)) {
        *_AOS_ << "\tWarning: Unable to read MatrixName on line " << lineNumber_ << std::endl;
        p_.distanceMatrix.name = "undefined";
        return refuse_quoted_value(line_, label, lineNumber_, kReader,
                                   kMsgErrorReadingDistanceMatrix2);
    }
    return true;
}

bool ProjectReader::matrix_size(const char* label) {
    int v = 0;
    if (!getWholeValue(line_, v, label, lineNumber_)) {
        in_.close();
        *_AOS_ << "\tWarning: Unable to read MatrixSize on line " << lineNumber_
               << ". Aborting project reading." << std::endl;
        E.error(ERROR, kReader, kMsgBadMatrixSize);
        E.detail(key_value_words(line_, label, lineNumber_));
        return false;
    }
    if (v <= 0 || v > DistMat::max_dimension()) {
        *_AOS_ << "\tBad size (" << v << ") for distance matrix \"" << shown(p_.distanceMatrix.name)
               << "\". Check size (" << v << ") reported on line " << lineNumber_ << std::endl;
        E.error(ERROR, kReader, kMsgBadMatrixSize);
        E.detail(key_value_words(line_, label, lineNumber_));
        return false;
    }
    // The storage is made when the data block arrives, once the
    // block is known to hold that many rows.
    matrixSizeClaim_ = v;
    return true;
}

bool ProjectReader::label_position(const char*) {
    const std::string value = upper_copy(key_line_value(line_));
    if (value == "LINE") {
        p_.distanceMatrix.label_position = 0;
    } else if (value == "COLUMN") {
        p_.distanceMatrix.label_position = 1;
    } else {
        *_AOS_ << "\tInvalid keyword for LabelPosition on line" << lineNumber_
               << ". Aborting reading project." << std::endl;
        E.error(ERROR, kReader, kMsgBadLabelPosition);
        E.detail(key_value_words(line_, "LabelPosition", lineNumber_) +
                 ": LabelPosition is LINE or COLUMN");
        return false;
    }
    return true;
}

bool ProjectReader::matrix_data(const char*) {
    std::unique_ptr<std::ifstream> ext;
    int counter = lineNumber_;
    std::istream* src = &in_;
    std::unique_ptr<ReadPlace> external;
    if (value_is_extern(line_)) {
        my_string name;
        ext = open_external(line_, keyMatrixData, kMsgCannotReadExternalMatrix,
                            p_.settings.ProjectDir, lineNumber_, name);
        if (!ext) return false;
        *_AOS_ << "\tReading Distance Matrix in external file \""
               << escaped_text(shown_external_name(name.str)) << "\"" << std::endl;
        E.error(WARNING, kReader, kMsgReadingExternalMatrix);
        counter = 0;
        src = ext.get();
        external.reset(new ReadPlace(shown_external_name(name.str ? name.str : ""), 0));
    }
    std::string items;
    int openLine = lineNumber_;
    if (!ext && !open_block(in_, line_, keyMatrixData, lineNumber_, items, openLine, kReader))
        return false;
    // Measured on the project's own stream, the items of the '{' line added.
    TBlockExtent extent = measure_block(*src, ext != nullptr);
    TBlockInput block(in_, items, openLine);
    if (!ext) {
        src = &block.stream();
        counter = block.first_counter();
        if (block.prefixed()) {
            ++extent.lines;
            extent.bytes += static_cast<long long>(items.size()) + 1;
            extent.closed = extent.closed || items.find('}') != std::string::npos;
        }
    }
    const ReadPlace part("matrix \"" + shown(p_.distanceMatrix.name) + "\"");
    *_AOS_ << "\tReading distance matrix ..." << std::endl;
    const std::clock_t t0 = std::clock();
    DistMat& matrix = p_.distanceMatrix;
    // A claimed size is only believed when the block can hold it:
    // a row per label and two characters per off-diagonal value.
    const int size = matrixSizeClaim_;
    const long long need = static_cast<long long>(size) * (size - 1);
    bool ok = size > 0 && extent.lines >= size && extent.bytes >= need;
    if (size <= 0) {
        // An unsized matrix: the matrix reader refuses it itself.
        ok = matrix.ReadDistanceMatrix(*src, ext != nullptr, counter);
    } else if (!ok && !ext && !extent.closed) {
        // Cut short by a heading or the end of the file: its brace is
        // missing, whatever the rows it holds.
        matrix.refuse_unclosed_block(*src, counter);
    } else if (!ok) {
        // Too short for its size, which is not allocated: refused where its
        // rows fall short, as a block that could be held is.
        *_AOS_ << "\tDistance matrix \"" << shown(matrix.name) << "\" of size " << size
               << " declared, but its data block holds only " << extent.lines << " lines of text ("
               << extent.bytes << " characters)" << std::endl;
        matrix.refuse_unheld_block(*src, ext != nullptr, counter, size);
    }
    if (ok && size > 0) {
        my_string keepName = matrix.name;
        int keepPosition = matrix.label_position;
        if (!matrix.initializeMatrixAndArrays(size)) {
            *_AOS_ << "\tUnable to allocate memory for distance matrix \"" << shown(matrix.name)
                   << "\". Required size (" << size << ") reported on line " << lineNumber_
                   << " is probably too big..." << std::endl;
            E.error(MEMORY, kReader, kMsgNotEnoughMemory);
        }
        matrix.name = keepName;
        matrix.label_position = keepPosition;
        ok = matrix.ReadDistanceMatrix(*src, ext != nullptr, counter);
    }
    if (!ok) {
        *_AOS_ << "\t\tProblems in reading DistanceMatrix section... aborting reading  "
                  "project file.\n"
               << std::endl;
        return false;
    }
    *_AOS_ << "\tdone ! (" << elapsed_ms(t0) << " ms)\n"
           << "\n";
    if (!ext) lineNumber_ = counter;
    f_.matrixData = true;
    return true;
}

bool ProjectReader::samples_section() {
    part_ = partSamples;
    *_AOS_ << "\tReading Samples section ..." << std::endl;
    const std::clock_t t0 = std::clock();
    if (!p_.samples->NewReadSamples(in_, p_.profile, p_.haplotypeList, lineNumber_, line_,
                                    f_.sampleName, f_.sampleSize, f_.sampleData)) {
        *_AOS_ << "\tProblems in reading Samples section... aborting reading  project file.\n"
               << std::endl;
        return false;
    }
    *_AOS_ << "\tdone reading Samples section! (" << elapsed_ms(t0) << " ms)"
           << "\n";
    f_.samples = true;
    hold_heading();
    return true;
}

// A sub-reader ends its part at a heading, left in line_: it is read next
// as if read here. Any other line it leaves (the last of the file) it read.
void ProjectReader::hold_heading() {
    clearLineAfterPoundSign(line_);
    held_ = heading_of(line_) != notHeading;
}

// The structure and the Mantel sections refer to samples read before them:
// false (after the messages) when there are none.
bool ProjectReader::samples_come_first(const char* marker, int message) {
    if (f_.samples && p_.samples->populations.count != 0) return true;
    if (!f_.samples)
        *_AOS_ << marker
               << " section defined before the [SAMPLES] section. Aborting reading project";
    else
        *_AOS_ << "No samples were defined before the " << marker
               << " section. Aborting reading project";
    *_AOS_ << std::endl;
    E.error(ERROR, kReader, message);
    return false;
}

bool ProjectReader::structure_section() {
    part_ = partStructure;
    if (!samples_come_first("[STRUCTURE]", kMsgNoSamplesForStructure)) return false;
    *_AOS_ << "\tReading genetic structure ..." << std::endl;
    const ReadPlace part("section \"[[Structure]]\"");
    const std::clock_t t0 = std::clock();
    if (!p_.structure->NewReadStructure(in_, p_.profile, *p_.samples, lineNumber_, line_,
                                        f_.structureName, f_.nbGroups, f_.individualLevel,
                                        f_.group))
        return false;
    *_AOS_ << "\tdone reading genetic structure! (" << elapsed_ms(t0) << " ms)"
           << "\n";
    f_.structure = true;
    hold_heading();
    return true;
}

bool ProjectReader::mantel_section() {
    part_ = partMantel;
    if (!samples_come_first("[MANTEL]", kMsgNoSamplesForMantel)) return false;
    *_AOS_ << "\tReading mantel section ..." << std::endl;
    const ReadPlace part("section \"[[Mantel]]\"");
    const std::clock_t t0 = std::clock();
    if (!p_.mantel.NewOpenMantel(in_, p_.profile, lineNumber_, line_, f_.mSize, f_.mY, f_.mNumber,
                                 f_.mYLabels, f_.mDistMat, f_.mUsedLabels))
        return false;
    *_AOS_ << "\tdone ! (" << elapsed_ms(t0) << " ms)"
           << "\n";
    f_.mantel = true;
    hold_heading();
    return true;
}

// A required keyword or section and the line written when it is missing.
struct TRequired {
    bool missing;
    const char* text;
};

// What the console says of a missing keyword or section, from its log line:
// the section it belongs in, and the keyword.
std::string missing_words(const std::string& text) {
    static const struct {
        const char* in;  // words of the log line
        const char* section;
    } sections[] = {
        {"[PROFILE] section", "[Profile]"},
        {"[DATA] section", "[Data]"},
        {"Section \"Samples\"", "[[Samples]]"},
        {"in Haplotype section", "[[HaplotypeDefinition]]"},
        {"in Distance Matrix section", "[[DistanceMatrix]]"},
        {"in Samples section", "[[Samples]]"},
        {"in Structure section", "[[Structure]]"},
        {"in Mantel section", "[[Mantel]]"},
    };
    std::string section = "[Profile]";
    bool whole = false;  // the section itself is missing
    for (const auto& s : sections)
        if (text.find(s.in) != std::string::npos) {
            section = s.section;
            whole = text.find("Keyword") == std::string::npos;
            break;
        }
    std::string words = "section \"" + section + "\"";
    if (whole) return words + " not found";
    const size_t open = text.find('"');
    const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close == std::string::npos) return words;
    return words + ": keyword " + text.substr(open, close - open + 1) + " not found";
}

// Writes the line of each missing one, in order: true when one is missing.
// first: what the console says of the first one missing, when still empty.
bool report_missing(std::initializer_list<TRequired> required, std::string& first) {
    bool any = false;
    for (const TRequired& r : required) {
        if (!r.missing) continue;
        *_AOS_ << r.text << std::endl;
        if (first.empty()) first = missing_words(r.text);
        any = true;
    }
    return any;
}

// The keywords of the profile and their messages, in the order of the file
// format (the recessive allele and the missing-data character only inform):
// true when one required is missing.
bool ProjectReader::profile_keywords_missing() {
    const ProfileSettings& profile = p_.profile;
    const bool frequency = ProfileSettings::DataType == FREQUENCY;
    const bool error = report_missing(
        {
            {!f_.profile, "\t[PROFILE] section not defined. Check your project file.\n"},
            {!f_.nbSamples,
             "\tKeyword \"NbSamples\" not found. Undefined number of samples to read. "
             "Check your project file.\n"},
            {!f_.dataType,
             "\tKeyword \"DataType\" not found. Undefined data type. Check your project file.\n"},
            {!f_.genotypicData,
             "\tKeyword \"GenotypicData\" not found. Undefined data type. Check "
             "your project file.\n"},
            {!f_.locusSeparator && !frequency,
             "\tKeyword \"LocusSeparator\" not found. Check your project file.\n"},
            {!f_.gameticPhase && profile.GenotypicData,
             "\tKeyword \"GameticPhase\" not found. Undefined gametic phase for genotypic data. "
             "Check "
             "your project file.\n"},
        },
        firstMissing_);
    if (!f_.recessiveAllele && profile.RecessiveData) {
        *_AOS_ << "\tKeyword \"RecessiveAllele\" not found. Undefined recessive allele for "
                  "recessive data. "
               << "\t\tUsing default value (" << profile.RecessiveAllele
               << "). Check your project file.\n"
               << std::endl;
        // The allele is guessed: the run says so.
        SumStat.tell_na(recessiveLine_ + " without RecessiveAllele: the recessive allele is \"" +
                        shown(profile.RecessiveAllele) + "\"");
    }
    if (!f_.missingData && !frequency) {
        *_AOS_ << "\tKeyword \"MissingData\" not found. Using default value (\""
               << profile.MissingData << "\"). Check your project file.\n"
               << std::endl;
    }
    return error;
}

// The sections' markers and keywords and their messages, in the order of the
// file format (the sample size only informs): true when one required is
// missing.
bool ProjectReader::section_keywords_missing() {
    bool error = report_missing(
        {
            {!f_.data, "\t[DATA] section not defined. Check your project file.\n"},
            {f_.haplDef && !f_.haplList,
             "\tKeyword \"HaplList\" not found in Haplotype section. "
             "Haplotype list not found. Check your project file.\n"},
            {f_.distMat && !f_.matrixSize,
             "\tKeyword \"MatrixSize\" not found in Distance Matrix "
             "section.Check your project file.\n"},
            {f_.distMat && !f_.matrixData,
             "\tKeyword \"MatrixData\" not found in Distance Matrix section. Distance matrix is "
             "undefined. Check your project file.\n"},
            {!f_.samples,
             "\tSection \"Samples\" not found in project. At least one sample needs to "
             "be defined. Check your project file.\n"},
        },
        firstMissing_);
    if (f_.samples) {
        if (!f_.sampleSize) {
            *_AOS_ << "\tKeyword \"SampleSize\" not found in Samples section. Sample size is "
                      "undefined.\n"
                   << (p_.profile.GenotypicData
                           ? "\t\tUsing sum of genotype frequencies. Check your project file.\n"
                           : "\t\tUsing sum of haplotype frequencies. Check your project file.\n")
                   << std::endl;
        }
        error |= report_missing(
            {
                {!f_.sampleData,
                 "\tKeyword \"SampleData\" not found in Samples section. Sample data "
                 "is undefined. Check your project file.\n"},
            },
            firstMissing_);
    }
    error |= report_missing(
        {
            {f_.structure && !f_.nbGroups,
             "\tKeyword \"NbGroups\" not found in Structure section. "
             "Unknown number of groups to read. Check your project "
             "file.\n"},
            {f_.structure && !f_.group,
             "\tKeyword \"Group\" not found in Structure section. No "
             "groups definition could be read. Check your project file.\n"},
            {f_.mantel && !f_.mSize,
             "\tKeyword \"MatrixSize\" not found in Mantel section. Undefined "
             "size of matrices to be read. Check your project file.\n"},
            {f_.mantel && !f_.mNumber,
             "\tKeyword \"MatrixNumber\" not found in Mantel section. "
             "Undefined number of matrices to be read. Check your project "
             "file.\n"},
            {f_.mantel && !f_.mYLabels,
             "\tKeyword \"YMatrixLabels\" not found in Mantel section. "
             "Undefined matrix labels. Check your project file.\n"},
            {f_.mantel && !f_.mDistMat,
             "\tKeyword \"DistMatMantel\" not found in Mantel section. "
             "Undefined matrix data. Check your project file.\n"},
            {f_.mantel && !f_.mUsedLabels,
             "\tKeyword \"UsedYMatrixLabels\" not found in Mantel section. Undefined matrix labels "
             "to "
             "be used for Mantel test. Check your project file.\n"},
        },
        firstMissing_);
    return error;
}

}  // namespace

int read_project_file(Project& project, const char* path) {
    std::ifstream in(path);
    if (!in) {
        E.error(WARNING, kReader, kMsgCannotOpenProject);
        return 0;
    }
    return ProjectReader(project, in).read();
}
