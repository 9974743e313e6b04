// Exploration of a project file for a user interface: the profile, the
// sample names and the groups are written into small description files
// without the data being read.
#include <fstream>
#include <string>

#include "core/errors.h"
#include "core/messages.h"
#include "core/glbobj.h"
#include "core/parse.h"
#include "core/public.h"
#include "core/resfile.h"
#include "project/project.h"
#include "project/struct.h"
#include "samples/sample.h"

namespace {

// The count is tested after a subsection has been handled, so four subsections pass and the fifth
// ends the exploration with an error.
constexpr int kMaxSubsections = 5;

// Indexed by the numeric value of ProfileSettings::DataType, so the order here must follow that
// enumeration.
const char* const kDataTypeNames[] = {"DNA", "RFLP", "MICROSAT", "STANDARD", "FREQUENCY"};

// Each line holds the value first and its key after the equals sign, as in "3=NbSamples;". The
// file is truncated first, so nothing from an earlier project remains.
void write_profile_description(const std::string& path, const ProfileSettings& p) {
    std::ofstream out;
    open_file_no_follow(out, path, std::ios::out | std::ios::trunc);
    out << p.Title << "=Title;" << std::endl;
    out << p.NbSamples << "=NbSamples;" << std::endl;
    out << p.NbGroups << "=NbGroups; " << std::endl;
    out << p.GenotypicData << "=GenotypicData;" << std::endl;
    out << p.GameticPhase << "=GameticPhase;" << std::endl;
    // The data type and the locus separator are static members of ProfileSettings: they come from
    // the current global state, not from p. A type outside 0 to 4 leaves the DataType line out
    // instead of reading past the table.
    const int type = static_cast<int>(ProfileSettings::DataType);
    if (type >= 0 && type <= 4) out << kDataTypeNames[type] << "=DataType;" << std::endl;
    const char sep = ProfileSettings::LocusSeparator;
    // A null, blank or tab separator would be invisible in the file, so a word stands for it;
    // other characters are written as they are.
    if (sep == 0)
        out << "NONE";
    else if (sep == ' ')
        out << "WHITESPACE";
    else if (sep == '\t')
        out << "TAB";
    else
        out << sep;
    out << "=LocusSeparator;" << std::endl;
    out << p.MissingData << "=MissingData;" << std::endl;
    out << p.DistMatLabel << "=DistMatLabel;" << std::endl;
    out << p.UsedHaplList << "=UsedHaplList; " << std::endl;
    out << p.ExtHaplFile << "=ExtHaplFile; " << std::endl;
    out << p.Interleave << "=Interleave; " << std::endl;
    out << p.IndividualLevel << "=IndividualLevel;" << std::endl;
    out << p.Frequency << "=Frequency; " << std::endl;
    out << p.RecessiveData << "=RecessiveData; " << std::endl;
    out << p.RecessiveAllele << "=RecessiveAllele;" << std::endl;
    out << p.GivenDistMat << "=GivenDistMat; " << std::endl;
    out << p.EpsilonValue << "=EpsilonValue;" << std::endl;
    out << p.FrequencyThreshold << "=FrequencyThreshold;" << std::endl;
}

}  // namespace

// Returns 1 on success and 0 on failure. The directory is joined to the file name as is, so it
// must end with its own path separator; null gives a bare relative name.
int Project::explore(const char* directory) {
    const char* ctx = "Project::explore()";
    const std::string workDir(MorvelonExeDirectory ? MorvelonExeDirectory : "");
    // Stays "none" unless a distance matrix subsection is met below.
    distanceMatrix.name = "none";
    const std::string groupsFile = workDir + "groups.txt";
    {
        // Written before parsing, so a project with no structure subsection leaves "0" here. The
        // inner scope closes the stream before structure->explore() is given the same path.
        std::ofstream groups;
        open_file_no_follow(groups, groupsFile, std::ios::out | std::ios::trunc);
        groups << "0"
               << "\n";
    }

    std::ifstream file;
    open_input_file(file, settings::input_file.str);
    if (!file) {
        E.error(ERROR, ctx, kMsgCannotOpenProject);
        return 0;
    }
    *_AOS_ << "Reading general settings in input file ...\n";
    // Must come before the subsections, since samples->explore() is handed this profile.
    if (!profile.get_profile_settings(file)) {
        E.error(ERROR, ctx, kMsgCannotReadProfile);
        return 0;
    }
    *_AOS_ << "done ! \n";
    go_to_section(file, "data");

    int seen = 0;
    for (;;) {
        skip_comments(file);
        my_string name;
        const int kind = get_next_subsection(file, name);
        if (kind == 0) break;
        switch (kind) {
        case 3:
            *_AOS_ << "\tExploring Samples...\n";
            if (!samples->explore(file, profile)) return 0;
            *_AOS_ << "\tdone ! \n";
            break;
        case 4:
            *_AOS_ << "\tExploring genetic structure...\n";
            if (!structure->explore(file, groupsFile.c_str())) return 0;
            *_AOS_ << "\tdone ! \n";
            break;
        case 1:
            *_AOS_ << "\tReading distance matrix ...\n";
            distanceMatrix.get_mat_name(file);
            *_AOS_ << "\tdone ! \n";
            break;
        default: break;  // the haplotype list and the Mantel section are not explored
        }
        // Subsections of kinds skipped by the switch count too.
        if (++seen >= kMaxSubsections) {
            E.error(ERROR, ctx, kMsgTooManySubsections);
            return 0;
        }
    }
    if (seen == 0) {
        E.error(ERROR, ctx, kMsgNoSubsections);
        return 0;
    }
    *_AOS_ << "done ! \n";
    // Reached only on success: after an early return, an existing vxl_pro.txt is left as it was,
    // although groups.txt has already been reset.
    write_profile_description(std::string(directory ? directory : "") + "vxl_pro.txt", profile);
    return 1;
}
