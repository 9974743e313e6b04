// The profile of a project: the values of its "[Profile]" section, the
// reader of that section in the older token format, and its writer.
#ifndef PELLISTRAD_CORE_PROFILE_H
#define PELLISTRAD_CORE_PROFILE_H

#include <iosfwd>
#include <ostream>

#include "core/cstring.h"

class settings;

enum TDataType { DNA = 0, RFLP = 1, MICROSAT = 2, STANDARD = 3, FREQUENCY = 4 };

const int DataTypeDefault = 3;
const int GenotypicDataDefault = 0;
const int GameticPhaseDefault = 1;
const int LocusListingDefault = 0;
const int NbLociDefault = 0;
const char MissingDataDefault = '?';
const int InterleaveDefault = 0;
const int IndividualLevelDefault = 0;
const int FrequencyDefault = 0;
const char LocusSeparatorDefault = ' ';
// "NONE" and "null"; defined with the other start-up globals.
extern my_string UsedHaplListDefault;
extern my_string RecessiveAlleleDefault;

class ProfileSettings {
public:
    my_string Title;
    int NbSamples;
    int NbGroups;
    int GenotypicData;  // 1 diploid genotypes, 0 haplotypes
    int GameticPhase;   // 1 known phase
    int LocusListing;   // 0 TABLE, 1 ONE_BY_ONE
    int NbLoci;
    my_string* LociLabels;  // owned array of NbLoci texts, or null
    char MissingData;
    my_string DistMatLabel;
    my_string UsedHaplList;  // "NONE", a list name, or "EXTERN"
    my_string ExtHaplFile;
    int Interleave;
    int IndividualLevel;
    int Frequency;  // 0 ABS, 1 REL
    int RecessiveData;
    my_string RecessiveAllele;
    int GivenDistMat;
    double EpsilonValue;
    double FrequencyThreshold;
    settings* aux;  // the run's settings, not owned

    // Shared by every profile of the process; initialize() leaves them alone.
    static TDataType DataType;   // STANDARD at start
    static char LocusSeparator;  // ' ', '\t', 0 (none) or another character

    ProfileSettings();
    ProfileSettings(const ProfileSettings& other);
    ~ProfileSettings();
    ProfileSettings& operator=(const ProfileSettings& other);

    // Every field back to its default; labels dropped, ExtHaplFile kept.
    void initialize();

    // Older-format "[Profile]" section: 1 on success, 0 on failure.
    int get_profile_settings(std::ifstream& in);
    // Reads the value of one (lower-case) key; 1 when accepted.
    int read_profile_id_content(std::ifstream& in, my_string key);

    int read_GenotypicData(std::ifstream& in);
    int read_DataType(std::ifstream& in);
    int read_LociLabels(std::ifstream& in);
    int read_UsedHaplList(std::ifstream& in);
    int read_MissingData(std::ifstream& in);
    int read_LocusListing(std::ifstream& in);
    int read_NbLoci(std::ifstream& in);
    int read_LocusSeparator(std::ifstream& in);
    int read_IndividualLevel(std::ifstream& in);
    int read_Interleave(std::ifstream& in);
    int read_Frequency(std::ifstream& in);
    int read_GameticPhase(std::ifstream& in);
    int read_RecessiveData(std::ifstream& in);
    int read_RecessiveAllele(std::ifstream& in);
    int read_freq_threshold(std::ifstream& in);
    int read_eps_val(std::ifstream& in);

    // Entries of the LociLabels array.
    int label_count() const { return labelCount_; }
    // Replaces the labels with `count` empty ones, owned by the profile, and
    // returns them for filling (null for a count below 1). Readers that set
    // labels go through it, so that copies know how many there are.
    my_string* new_loci_labels(int count);

private:
    void free_labels();
    int labelCount_;
};

// Writes the "[Profile]" section of a project file.
std::ostream& operator<<(std::ostream& out, const ProfileSettings& profile);

#endif
