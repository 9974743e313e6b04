// The genetic structure of a project: named groups of the samples of its
// sample set, with the reader and writer of its project-file section.
#ifndef PELLISTRAD_PROJECT_STRUCT_H
#define PELLISTRAD_PROJECT_STRUCT_H

#include <iosfwd>
#include <memory>
#include <ostream>
#include <vector>

#include "core/arrays.h"
#include "core/cstring.h"
#include "core/profile.h"

class Population;
class Samples;

// One group: pointers into the sample set that was read; never owning.
typedef MY_TIArrayAsVector<Population> TGroup;

class Structure {
public:
    ProfileSettings profile;  // copy of the project profile taken when read
    my_string name;
    int nbSamplesInGroups;  // memberships over all groups
    int nbGroups;
    std::vector<int> groupSizes;                  // samples of each group
    std::vector<std::unique_ptr<TGroup>> groups;  // nbGroups lists once read

    Structure();
    explicit Structure(ProfileSettings& p);
    ~Structure();
    Structure(const Structure&) = delete;

    // profile := *p and nbGroups := its NbGroups when p is given; no groups.
    void initialize(ProfileSettings* p);
    // Drops the groups and counts; keeps the name and the profile.
    void reset();

    // Reads the section after a [[Structure]] line. lineCounter and line are
    // shared with the project reader: line holds the line that ended the
    // section. 1 when the section was read, 0 after a report.
    int NewReadStructure(std::ifstream& in, ProfileSettings& p, Samples& samples, int& lineCounter,
                         my_string& line, bool& structureNameFound, bool& nbGroupsFound,
                         bool& individualLevelFound, bool& groupFound);

    // Older keyword format, read from the stream position up to the next
    // section's '[' or the end: StructureName, NbGroups (0 to 1000),
    // DistMatLabel, Group={ names } items and profile keys. The structure
    // is replaced; 1 when read with NbGroups groups, 0 after a report
    // (emptied on the group failures).
    int open(std::ifstream& in, ProfileSettings& p, Samples& samples);
    int read_id_content(std::ifstream& in, Samples& samples, my_string key);
    // Writes the groups of such a sub-section into fileName: each NbGroups
    // value in range, then per group "{", its names one per line, "}".
    // Only nbGroups and the profile change. 1 or 0 as open.
    int explore(std::ifstream& in, const char* fileName);
    int explore_content(std::ifstream& in, my_string key, std::ofstream& out);

    // The AMOVA banner followed by the structure.
    void print_structure(std::ostream& os) const;
    // 1 when p is a member of some group (pointer identity).
    int has_population(const Population* p) const;
    // This structure made anew from source: its name and counts, each
    // member replaced by the first sample of `samples` of exactly the same
    // name (groups never own them). 1 when every member was found; 0 with a
    // log line otherwise, the groups filled so far staying.
    int build_one_loci_str(Samples* samples, Structure* source);
    // Same groups of the same (shared) populations.
    Structure& operator=(const Structure& other);

private:
    struct NameIndex;  // sample names and memberships while a part is read
    int read_group(std::ifstream& in, Samples& samples, NameIndex& index, int& lineCounter,
                   my_string& line, int groupsRead);
    int add_name(const std::string& name, Samples& samples, NameIndex& index, int g,
                 int lineCounter);
    // The end of the part: 1 when NbGroups groups were read; 0 with the
    // messages otherwise.
    int finish(int groupsRead);
};

// The [[Structure]] section of a project file; nothing without groups.
std::ostream& operator<<(std::ostream& os, const Structure& s);

#endif
