/*
 * Parses the "[Profile]" section of a project and prints one back. get_profile_settings takes
 * identifiers one after another and hands each to read_profile_id_content, which picks the read_
 * method for that key; most of these lean on the small helpers in the unnamed namespace. A reader
 * that returns 0 ends the section as failed, while one that returns 1 lets it go on, even if it
 * had to warn and store a default. Order matters for one pair: the number of loci must be known
 * before their labels are read. The data type and the locus separator are static, so reading one
 * project changes them for every profile.
 */
#include "core/profile.h"

#include <climits>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "core/parse.h"
#include "core/public.h"

TDataType ProfileSettings::DataType = STANDARD;
// Starts as 0, which the writer prints as NONE; a value that cannot be read sets
// LocusSeparatorDefault, a blank, instead.
char ProfileSettings::LocusSeparator = 0;

namespace {

// Words of the data types, in TDataType order.
const char* const kDataTypeNames[] = {"DNA", "RFLP", "MICROSAT", "STANDARD", "FREQUENCY"};

// The kind does not settle whether a key is accepted: the reader picks its return value
// separately, so a WARNING may go with 0, as in zero_one_key.
void report(ErrorType kind, const char* context, int index) {
    E.error(kind, my_string(context), index);
}

// One word of the current line: blanks before it are skipped, but the end
// of the line is not crossed, so a missing value never swallows the next
// key. A CR before the line end is not part of the word.
std::string word_on_line(std::istream& in) {
    // Kept as an int, so that the end of the file stays distinct from every character.
    int c = in.peek();
    while (c == ' ' || c == '\t' || c == '\r') {
        in.get();
        c = in.peek();
    }
    std::string word;
    // The character that ends the word is only peeked at and stays in the stream for the next
    // reader.
    while (c != std::char_traits<char>::eof() && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
        word.push_back(static_cast<char>(in.get()));
        c = in.peek();
    }
    // Peeking at the end of the file sets eofbit, and with it set the next read would fail at
    // once. Only that bit is cleared; a real failure stays visible.
    if (c == std::char_traits<char>::eof()) in.clear(in.rdstate() & ~std::ios::eofbit);
    return word;
}

// An integer by the stream's extraction; false when it fails.
bool read_stream_int(std::istream& in, int& value) {
    // Extraction goes into a local because a failed one may still write to its target. A number
    // too large for an int fails as well, so callers report it like a missing value.
    int v = 0;
    in >> v;
    // failbit stays set on the stream, so nothing more can be read from it; the callers here all
    // return 0 after this.
    if (in.fail()) return false;
    value = v;
    return true;
}

// An integer key from low to high: a missing value is the error `missing`,
// one out of range the error `invalid`; both fail and leave the field.
int ranged_int_key(std::istream& in, int& field, int low, int high, const char* ctx, int missing,
                   int invalid) {
    int v = 0;
    if (!read_stream_int(in, v)) {
        report(ERROR, ctx, missing);
        return 0;
    }
    // Both bounds are allowed: NbGroups, with 1 and 1000, takes 1000 but refuses 0 and 1001. For
    // NbSamples the upper bound is INT_MAX, so here just negative numbers are refused.
    if (v < low || v > high) {
        report(ERROR, ctx, invalid);
        return 0;
    }
    field = v;
    return 1;
}

// A 0-or-1 value: stored when it is one of them, else the default with
// the warning `invalid`. Always accepted.
int zero_one_value(int v, int& field, int def, const char* ctx, int invalid) {
    // For example, GameticPhase=2 stores the default 1, warns, and the section goes on.
    if (v != 0 && v != 1) {
        field = def;
        report(WARNING, ctx, invalid);
        return 1;
    }
    field = v;
    return 1;
}

// A 0-or-1 key whose missing value gives the default with the warning
// `missing` and fails the key.
int zero_one_key(std::istream& in, int& field, int def, const char* ctx, int missing, int invalid) {
    // A value that is no number stops the section, whereas a wrong number such as 2 passes through
    // zero_one_value and does not.
    int v = 0;
    if (!read_stream_int(in, v)) {
        field = def;
        report(WARNING, ctx, missing);
        return 0;
    }
    return zero_one_value(v, field, def, ctx, invalid);
}

// A word, upper-cased, naming value 0 or value 1; a missing word gives the
// default, the warning `missing` and `missingResult`; another word the
// default and the warning `invalid`.
int word_choice_key(std::istream& in, int& field, const char* word0, const char* word1, int def,
                    const char* ctx, int missing, int missingResult, int invalid) {
    my_string word;
    if (!get_word(in, word)) {
        field = def;
        report(WARNING, ctx, missing);
        // The two users differ: LocusListing passes 1 and reading goes on, Frequency passes 0 and
        // the section fails.
        return missingResult;
    }
    // The input is raised to upper case but word0 and word1 are not, so callers must pass them in
    // capitals.
    word.to_upper();
    if (std::strcmp(word.str, word0) == 0) {
        field = 0;
    } else if (std::strcmp(word.str, word1) == 0) {
        field = 1;
    } else {
        field = def;
        report(WARNING, ctx, invalid);
    }
    return 1;
}

// A number strictly between low and 1; anything else restores the default
// with the warning `message` and fails the key.
int threshold_key(std::istream& in, double& field, double low, double def, const char* ctx,
                  int message) {
    my_string word;
    if (get_word(in, word)) {
        double v = my_atof(word.str);
        // Both bounds are excluded, so 0 and 1 are refused even for a low of 0.0. A NaN fails the
        // comparison too and ends at the default.
        if (v > low && v < 1.0) {
            field = v;
            return 1;
        }
    }
    field = def;
    report(WARNING, ctx, message);
    return 0;
}

}  // namespace

// The pointer must be null before initialize() runs, because that calls free_labels(), which
// deletes whatever LociLabels holds.
ProfileSettings::ProfileSettings() : LociLabels(nullptr), aux(nullptr), labelCount_(0) {
    initialize();
}

// Builds a valid default object first, since the assignment then frees the labels of its target
// before copying.
ProfileSettings::ProfileSettings(const ProfileSettings& other)
    : LociLabels(nullptr), aux(nullptr), labelCount_(0) {
    initialize();
    *this = other;
}

ProfileSettings::~ProfileSettings() { free_labels(); }

my_string* ProfileSettings::new_loci_labels(int count) {
    free_labels();
    if (count < 1) return nullptr;
    // The old labels are gone by now and the count is set after the allocation, so if new throws,
    // the profile is left with null and 0, which agree.
    LociLabels = new my_string[static_cast<size_t>(count)];
    labelCount_ = count;
    return LociLabels;
}

// Pointer and count are reset together, which makes a second call harmless and keeps label_count()
// true to the array.
void ProfileSettings::free_labels() {
    delete[] LociLabels;
    LociLabels = nullptr;
    labelCount_ = 0;
}

void ProfileSettings::initialize() {
    Title = "";
    NbSamples = 0;
    NbGroups = 0;
    GenotypicData = GenotypicDataDefault;
    GameticPhase = GameticPhaseDefault;
    LocusListing = LocusListingDefault;
    NbLoci = NbLociDefault;
    // Frees instead of just setting null, as a profile in use may be initialized again while it
    // holds labels.
    free_labels();
    MissingData = MissingDataDefault;
    DistMatLabel = "";
    UsedHaplList = "NONE";
    Interleave = InterleaveDefault;
    IndividualLevel = IndividualLevelDefault;
    Frequency = FrequencyDefault;
    RecessiveData = 0;
    RecessiveAllele = "null";
    GivenDistMat = 1;
    EpsilonValue = 1e-07;
    FrequencyThreshold = 1e-05;
    // A reset also drops the link to the run's settings; a caller that still needs it has to set
    // it again.
    aux = nullptr;
}

ProfileSettings& ProfileSettings::operator=(const ProfileSettings& other) {
    // Without this test, self-assignment would free the labels before they could be copied.
    if (this == &other) return *this;
    Title = other.Title;
    NbSamples = other.NbSamples;
    NbGroups = other.NbGroups;
    GenotypicData = other.GenotypicData;
    GameticPhase = other.GameticPhase;
    LocusListing = other.LocusListing;
    NbLoci = other.NbLoci;
    MissingData = other.MissingData;
    DistMatLabel = other.DistMatLabel;
    UsedHaplList = other.UsedHaplList;
    ExtHaplFile = other.ExtHaplFile;
    Interleave = other.Interleave;
    IndividualLevel = other.IndividualLevel;
    Frequency = other.Frequency;
    RecessiveData = other.RecessiveData;
    RecessiveAllele = other.RecessiveAllele;
    GivenDistMat = other.GivenDistMat;
    EpsilonValue = other.EpsilonValue;
    FrequencyThreshold = other.FrequencyThreshold;
    // The pointer alone is copied, so both profiles refer to the same settings object.
    aux = other.aux;

    free_labels();
    // Labels are copied only when the source really holds NbLoci of them.
    if (other.NbLoci > 0 && other.LociLabels != nullptr && other.labelCount_ >= other.NbLoci) {
        my_string* labels = nullptr;
        try {
            labels = new my_string[static_cast<size_t>(other.NbLoci)];
        } catch (const std::bad_alloc&) {
            // At this point all other fields are copied and the old labels freed: the profile
            // stays usable but has no labels, although NbLoci may be above 0.
            report(MEMORY, "ProfileSettings::operator=()", kMsgNotEnoughMemory);
            return *this;
        }
        for (int i = 0; i < other.NbLoci; ++i) labels[i] = other.LociLabels[i];
        LociLabels = labels;
        labelCount_ = other.NbLoci;
    }
    return *this;
}

int ProfileSettings::get_profile_settings(std::ifstream& in) {
    skip_comments(in);
    // A project without the section returns 0 with no report from here.
    if (!position_after(in, my_string("Profile"), my_string(""), my_string(""))) return 0;
    skip_comments(in);
    my_string key;
    for (;;) {
        // Finding no further identifier is the normal end of the section and counts as success.
        if (!get_next_ident(in, key)) return 1;
        // The order of the tests keeps a malformed key away from the value readers. A refused
        // value is reported by its reader and then once more here. Keys read before the failure
        // keep their new values.
        if (!is_identifier(key) || !read_profile_id_content(in, key)) {
            report(ERROR, "ProfileSettings::get_profile_settings()", kMsgBadProfileKeyword);
            return 0;
        }
    }
}

int ProfileSettings::read_profile_id_content(std::ifstream& in, my_string key) {
    // A null key becomes empty text, which matches none of the names and ends in the error at the
    // bottom. The comparisons are case-sensitive, so the key has to arrive in lower case.
    const char* k = key.str != nullptr ? key.str : "";
    const char* ctx = "ProfileSettings::read_profile_id_content()";
    if (std::strcmp(k, "title") == 0) {
        // Read into a local, so a failed read leaves Title as it was.
        my_string title;
        if (!get_qstring(in, title)) {
            report(ERROR, ctx, kMsgCannotReadTitle);
            return 0;
        }
        Title = title;
        return 1;
    }
    if (std::strcmp(k, "nbsamples") == 0)
        return ranged_int_key(in, NbSamples, 0, INT_MAX, ctx, 94, 95);
    if (std::strcmp(k, "nbgroups") == 0) return ranged_int_key(in, NbGroups, 1, 1000, ctx, 96, 97);
    if (std::strcmp(k, "nbloci") == 0) return read_NbLoci(in);
    if (std::strcmp(k, "datatype") == 0) return read_DataType(in);
    if (std::strcmp(k, "genotypicdata") == 0) return read_GenotypicData(in);
    if (std::strcmp(k, "gameticphase") == 0) return read_GameticPhase(in);
    if (std::strcmp(k, "individuallevel") == 0) return read_IndividualLevel(in);
    if (std::strcmp(k, "interleave") == 0) return read_Interleave(in);
    if (std::strcmp(k, "locuslisting") == 0) return read_LocusListing(in);
    if (std::strcmp(k, "locusseparator") == 0) return read_LocusSeparator(in);
    // Uses the NbLoci read so far, so "nbloci" has to stand earlier in the section.
    if (std::strcmp(k, "locilabels") == 0) return read_LociLabels(in);
    if (std::strcmp(k, "missingdata") == 0) return read_MissingData(in);
    if (std::strcmp(k, "frequency") == 0) return read_Frequency(in);
    if (std::strcmp(k, "frequencythreshold") == 0) return read_freq_threshold(in);
    if (std::strcmp(k, "epsilonvalue") == 0) return read_eps_val(in);
    if (std::strcmp(k, "recessivedata") == 0) return read_RecessiveData(in);
    if (std::strcmp(k, "recessiveallele") == 0) return read_RecessiveAllele(in);
    if (std::strcmp(k, "usedhapllist") == 0) return read_UsedHaplList(in);
    report(ERROR, ctx, kMsgBadProfileKeyword);
    return 0;
}

int ProfileSettings::read_NbLoci(std::ifstream& in) {
    int v = 0;
    // Counts from 0 to 10 are taken; 11, a negative number or a missing value gives the default
    // with a warning, and the key is still accepted.
    if (!get_int(in, v) || v < 0 || v > 10) {
        v = NbLociDefault;
        report(WARNING, "ProfileSettings::read_NbLoci()", kMsgBadNbLoci);
    }
    // Labels read for another count no longer describe the loci.
    if (v != NbLoci) free_labels();
    NbLoci = v;
    return 1;
}

int ProfileSettings::read_DataType(std::ifstream& in) {
    my_string word;
    // A missing word is made empty, matches no name and so falls through to the default below.
    if (!get_qstring(in, word)) word = "";
    word.to_upper();
    // The index in kDataTypeNames is the enum value: "microsat" is found at 2 and becomes
    // MICROSAT. A new type needs its name at the matching place in the table, a higher limit here
    // and a higher one in operator<<.
    for (int i = 0; i < 5; ++i) {
        if (std::strcmp(word.str, kDataTypeNames[i]) == 0) {
            DataType = static_cast<TDataType>(i);
            return 1;
        }
    }
    DataType = static_cast<TDataType>(DataTypeDefault);
    report(WARNING, "ProfileSettings::read_DataType()", kMsgBadDataType);
    return 1;
}

int ProfileSettings::read_GenotypicData(std::ifstream& in) {
    return zero_one_key(in, GenotypicData, GenotypicDataDefault,
                        "ProfileSettings::read_GenotypicData()", 73, 74);
}

int ProfileSettings::read_GameticPhase(std::ifstream& in) {
    return zero_one_key(in, GameticPhase, GameticPhaseDefault,
                        "ProfileSettings::read_GameticPhase()", 88, 89);
}

int ProfileSettings::read_IndividualLevel(std::ifstream& in) {
    const char* ctx = "ProfileSettings::read_IndividualLevel()";
    int v = 0;
    if (!read_stream_int(in, v)) {
        // Unlike the other 0-or-1 keys, a missing value is an error here.
        report(ERROR, ctx, kMsgMissingIndividualLevel);
        // The field keeps its former value here, where zero_one_key would have stored the default.
        return 0;
    }
    return zero_one_value(v, IndividualLevel, IndividualLevelDefault, ctx, 84);
}

int ProfileSettings::read_Interleave(std::ifstream& in) {
    return zero_one_key(in, Interleave, InterleaveDefault, "ProfileSettings::read_Interleave()", 85,
                        86);
}

int ProfileSettings::read_LocusListing(std::ifstream& in) {
    return word_choice_key(in, LocusListing, "TABLE", "ONE_BY_ONE", LocusListingDefault,
                           "ProfileSettings::read_LocusListing()", 79, 1, 80);
}

// Tries three readings of the token in turn: a single bare character, a keyword, then a quoted
// character. A token that fits none sets the default blank with a warning; the key is accepted in
// every case.
int ProfileSettings::read_LocusSeparator(std::ifstream& in) {
    my_string token;
    token.read_token(in);
    std::string t(token.str);
    // In a file with CR LF line ends the CR may stick to the token; left there, "," would count as
    // two characters and miss the single-character case.
    if (!t.empty() && t.back() == '\r') t.pop_back();
    const char* ctx = "ProfileSettings::read_LocusSeparator()";
    if (t.size() == 1) {
        // strchr would also match a NUL, but t comes from a C string and cannot hold one.
        if (std::strchr(" ,/:;|", t[0]) != nullptr) {
            LocusSeparator = t[0];
        } else {
            LocusSeparator = LocusSeparatorDefault;
            report(WARNING, ctx, kMsgBadLocusSeparator);
        }
        return 1;
    }
    my_string u(t.c_str());
    u.to_upper();
    // These look for the word anywhere in the token, so quotes around it do no harm, and lower
    // case works because u is the upper-cased copy.
    if (u.contains("TAB")) {
        LocusSeparator = '\t';
    } else if (u.contains("WHITESPACE")) {
        LocusSeparator = ' ';
    } else if (u.contains("NONE") || u.contains("\\0")) {
        LocusSeparator = 0;
    } else {
        my_string value;
        // Works on t rather than u, so a quoted letter keeps its case. The character found is not
        // checked against the list used for bare ones.
        getQuotedString(my_string(t.c_str()), value, "LocusSeparator", 0);
        value.remove_blanks();
        if (value.length == 1) {
            LocusSeparator = value.str[0];
        } else {
            LocusSeparator = LocusSeparatorDefault;
            report(WARNING, ctx, kMsgBadLocusSeparator);
        }
    }
    return 1;
}

int ProfileSettings::read_LociLabels(std::ifstream& in) {
    // Dropped before anything is read, so a failed list leaves no labels rather than the earlier
    // ones.
    free_labels();
    my_string skipped;
    skipped.read_to_delim(in, '{');
    // With no loci declared, the method returns just after the opening brace and stores nothing.
    if (NbLoci <= 0) return 1;
    // Words are gathered first, so the array is sized by what the input
    // holds, not by a count alone.
    std::vector<my_string> words;
    bool complete = true;
    for (int i = 0; i < NbLoci; ++i) {
        my_string word;
        word.read_token(in);
        std::string w(word.str);
        if (!w.empty() && w.back() == '\r') w.pop_back();
        size_t brace = w.find('}');
        // The list ended before NbLoci labels were found: with NbLoci 3, the tokens A, B and }
        // stop the loop at the third.
        if (brace != std::string::npos || w.empty()) {
            complete = false;
            break;
        }
        words.push_back(my_string(w.c_str()));
    }
    if (!complete) {
        // Too few labels: none are kept rather than an array shorter than NbLoci.
        report(ERROR, "ProfileSettings::read_LociLabels()", kMsgMissingLociLabels);
        return 0;
    }
    // The loop ran to its end, so the size equals NbLoci and is at least 1. That makes the result
    // non-null and satisfies the count test in operator=.
    my_string* labels = new_loci_labels(static_cast<int>(words.size()));
    for (size_t i = 0; i < words.size(); ++i) labels[i] = words[i];
    // Surplus labels are skipped up to the closing brace: with NbLoci 2, a list of A, B and C
    // keeps A and B.
    skipped.read_to_delim(in, '}');
    return 1;
}

int ProfileSettings::read_MissingData(std::ifstream& in) {
    char c = 0;
    if (!get_qchar(in, c)) {
        MissingData = MissingDataDefault;
        report(WARNING, "ProfileSettings::read_MissingData()", kMsgMissingMissingData);
        return 1;
    }
    MissingData = c;
    return 1;
}

int ProfileSettings::read_Frequency(std::ifstream& in) {
    // A missing word and an unknown one share message 87, but the first fails the key and the
    // second is accepted as ABS.
    return word_choice_key(in, Frequency, "ABS", "REL", FrequencyDefault,
                           "ProfileSettings::read_Frequency()", 87, 0, 87);
}

int ProfileSettings::read_freq_threshold(std::ifstream& in) {
    // The default 1e-05 is also written in initialize(); change both together.
    return threshold_key(in, FrequencyThreshold, 1e-16, 1e-05,
                         "ProfileSettings::read_freq_threshold()", 91);
}

int ProfileSettings::read_eps_val(std::ifstream& in) {
    // As with the frequency threshold, the default 1e-07 is repeated from initialize() and the two
    // must agree.
    return threshold_key(in, EpsilonValue, 0.0, 1e-07, "ProfileSettings::read_eps_val()", 92);
}

int ProfileSettings::read_RecessiveData(std::ifstream& in) {
    std::string w = word_on_line(in);
    // The spellings are matched exactly: "Yes", "no" or a missing word all give 0, without a
    // warning.
    RecessiveData = (w == "YES" || w == "Y" || w == "yes" || w == "1") ? 1 : 0;
    return 1;
}

int ProfileSettings::read_RecessiveAllele(std::ifstream& in) {
    my_string value;
    if (!get_qstring(in, value)) value = "";
    // A name with a blank in it is refused and also switches RecessiveData off. A RecessiveData
    // key further down sets that field anew.
    if (value.contains(' ')) {
        RecessiveAllele = "null";
        RecessiveData = 0;
        report(WARNING, "ProfileSettings::read_RecessiveAllele()", kMsgBadRecessiveAllele);
        return 1;
    }
    RecessiveAllele = value;
    return 1;
}

int ProfileSettings::read_UsedHaplList(std::ifstream& in) {
    my_string value;
    if (!get_qstring(in, value)) {
        // Stores the default but fails the key, so a missing list name ends the section.
        UsedHaplList = "NONE";
        report(WARNING, "ProfileSettings::read_UsedHaplList()", kMsgMissingUsedHaplList);
        return 0;
    }
    UsedHaplList = value;
    return 1;
}

// Prints a chosen part of the fields, not all of them. It closes with the "[Data]" heading, so
// whatever the caller writes next falls into that section.
std::ostream& operator<<(std::ostream& out, const ProfileSettings& p) {
    out << "# Project definition generated by Morvelon "
        << "\n\n\n[Profile]"
        << "\n";
    out << "\tTitle=" << '"' << p.Title << '"' << "\n";
    out << "\t\tNbSamples=" << p.NbSamples << "\n";
    out << "\t\tGenotypicData=" << p.GenotypicData << "\n";
    out << "\t\tGameticPhase=" << p.GameticPhase << "\n";
    out << "\t\tIndividualLevel=" << p.IndividualLevel << "\n";
    // std::fixed does not alter an int, but it stays set on the stream: floating-point numbers
    // written later come out in fixed notation.
    out << "\t\tRecessiveData=" << std::fixed << p.RecessiveData << "\n";
    out << "\t\tRecessiveAllele=" << '"' << p.RecessiveAllele << '"' << "\n";
    out << "\t\tMissingData=" << '"' << p.MissingData << '"' << "\n";
    out << "\n";
    if (p.NbLoci != 0 && p.LociLabels != nullptr) {
        out << "\t\tLociLabels = {";
        // NbLoci is public and may change without the labels, so the second bound keeps the loop
        // inside the array.
        for (int i = 0; i < p.NbLoci && i < p.label_count(); ++i)
            out << "\n\t\t\t" << '"' << p.LociLabels[i] << '"';
        out << "\n\t\t}\n";
    }
    out << "\t\tDataType = ";
    int type = static_cast<int>(ProfileSettings::DataType);
    // DataType is a public static that any code may set; the test keeps the index within the five
    // names.
    if (type >= 0 && type <= 4) out << kDataTypeNames[type] << "\n";
    out << "\t\tFrequency=";
    if (p.Frequency == 0)
        out << "ABS"
            << "\n";
    else if (p.Frequency == 1)
        out << "REL"
            << "\n";
    out << "\t\tLocusSeparator=";
    char sep = ProfileSettings::LocusSeparator;
    // The words are those read_LocusSeparator looks for, so a tab written as TAB is read back as a
    // tab. Other characters go between single quotes.
    if (sep == '\t')
        out << "TAB";
    else if (sep == ' ')
        out << "WHITESPACE";
    else if (sep == 0)
        out << "NONE";
    else
        out << '\'' << sep << '\'';
    out << "\n";
    out << "\t\tUsedHaplList = ";
    // NONE and EXTERN are keywords and go out bare, EXTERN followed by its quoted file name; any
    // other text is a list name and is quoted.
    if (std::strcmp(p.UsedHaplList.str, "NONE") == 0)
        out << "NONE";
    else if (std::strcmp(p.UsedHaplList.str, "EXTERN") == 0)
        out << "EXTERN" << ' ' << '"' << p.ExtHaplFile << '"';
    else
        out << '"' << p.UsedHaplList << '"';
    out << "\n";
    out << "\n\n[Data]"
        << "\n";
    out.flush();
    return out;
}
