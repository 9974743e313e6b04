// The older keyword reader of whole project files (the translator's way in),
// the back-up writer and a few small project operations.
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "core/errors.h"
#include "core/messages.h"
#include "core/parse.h"
#include "core/public.h"
#include "core/xml.h"
#include "project/project.h"
#include "project/struct.h"
#include "samples/sample.h"

namespace {

constexpr int kMaxSubsections = 5;

// The values are matched against the integer that get_next_subsection() returns, so a number
// changed here would send open() into the wrong case.
enum Subsection {
    kNone = 0,
    kDistanceMatrix = 1,
    kHaplotypes = 2,
    kSamples = 3,
    kStructure = 4,
    kMantel = 5
};

// std::clock() counts processor time, not wall time, so waiting on the disk may not show. The
// difference becomes a double before the multiplication, which keeps the product from overflowing
// clock_t; 250000 ticks at 1000000 per second give 250 ms, and fractions are cut off.
long long elapsed_ms(std::clock_t start) {
    return static_cast<long long>(static_cast<double>(std::clock() - start) * 1000.0 /
                                  CLOCKS_PER_SEC);
}

void timing(const char* prefix, std::clock_t start) {
    *_AOS_ << prefix << "done ! (" << elapsed_ms(start) << " ms)" << std::endl;
}

}  // namespace

// Subsections are handled in file order, and the flag haveSamples enforces what depends on what:
// haplotype definitions come before samples, structure and Mantel data after them. The only
// successful exit is the kNone case. A return of 0 does not undo what was already read, so the
// project may then be partly filled.
int Project::open() {
    const char* ctx = "Project::open()";
    distMatComputed = 0;
    std::ifstream file;
    // Zero means success here, the reverse of the readers called further down.
    if (open_input_file(file, settings::input_file.str) != 0) {
        E.error(WARNING, ctx, kMsgCannotOpenProject);
        return 0;
    }
    std::clock_t start = std::clock();
    *_AOS_ << "Reading general settings in input file ..." << std::endl;
    // The profile has to be complete before the data section, because the matrix, haplotype,
    // sample, structure and Mantel readers all work from it.
    if (!profile.get_profile_settings(file)) {
        E.error(ERROR, ctx, kMsgCannotReadProfile);
        return 0;
    }
    timing("", start);

    *_AOS_ << "Reading data section in input file ..." << std::endl;
    // The clock restarts so that the closing time covers the data section alone; partStart times
    // each subsection.
    start = std::clock();
    go_to_section(file, "data");
    int read = 0;
    bool haveSamples = false;
    for (;;) {
        skip_comments(file);
        my_string name;
        const int kind = get_next_subsection(file, name);
        const std::clock_t partStart = std::clock();
        switch (kind) {
        case kNone:
            if (read == 0) {
                E.error(ERROR, ctx, kMsgNoSubsections);
                return 0;
            }
            timing("", start);
            return 1;
        case kDistanceMatrix:
            if (profile.GivenDistMat) {
                *_AOS_ << "\tReading distance matrix ..." << std::endl;
                distanceMatrix.profile = profile;
                if (!distanceMatrix.get_settings(file)) return 0;
                timing("\t", partStart);
            } else {
                E.error(WARNING, ctx, kMsgMatrixIgnored);
            }
            break;
        case kHaplotypes:
            // Starting the list anew would delete the definitions that the
            // samples already read point to.
            if (haveSamples) {
                E.error(ERROR, ctx, kMsgDataAlreadyDefined);
                return 0;
            }
            *_AOS_ << "\tReading haplotype list ..." << std::endl;
            if (!haplotypeList.open(file, profile)) return 0;
            timing("\t", partStart);
            break;
        case kSamples:
            *_AOS_ << "\tReading sample data ..." << std::endl;
            if (!samples->Read(file, profile, haplotypeList)) {
                *_AOS_ << "\n\tUnable to read the specified number of populations.\n" << std::endl;
                return 0;
            }
            // Set only once Read() has succeeded. From here on a haplotype subsection is refused,
            // and structure and Mantel subsections are accepted.
            haveSamples = true;
            timing("\t", partStart);
            // Only a warning: a profile that names a haplotype list while no definition is loaded
            // does not stop the reading.
            if (std::strcmp(profile.UsedHaplList.str, "NONE") != 0 &&
                haplotypeList.num_haplotypes() == 0)
                E.error(WARNING, ctx, kMsgHaplotypeListEmpty);
            break;
        case kStructure:
            if (!haveSamples) {
                E.error(ERROR, ctx, kMsgNoSamplesForStructure);
                return 0;
            }
            *_AOS_ << "\tReading genetic structure ..." << std::endl;
            if (!structure->open(file, profile, *samples)) return 0;
            timing("\t", partStart);
            break;
        case kMantel:
            if (!haveSamples) {
                E.error(ERROR, ctx, kMsgNoSamplesForMantel);
                return 0;
            }
            *_AOS_ << "\tReading mantel section ..." << std::endl;
            mantel.profile = profile;
            if (!mantel.get_settings(file)) return 0;
            timing("\t", partStart);
            break;
        default: return 0;
        }
        if (++read >= kMaxSubsections) {
            E.error(ERROR, ctx, kMsgTooManySubsections);
            return 0;
        }
    }
}

// Returns 1 without touching the disk when no back-up is wanted. The haplotype list goes out
// before the samples and the samples before the structure, the order open() insists on.
int Project::write() {
    if (!writeBackup) return 1;
    std::ofstream out(settings.BackupFile.str, std::ios::out | std::ios::trunc);
    if (!out) {
        E.error(ERROR, "Project::write()", kMsgCannotWriteBackup);
        return 0;
    }
    if (ProfileSettings::DataType == DNA || ProfileSettings::DataType == RFLP)
        ProfileSettings::LocusSeparator = 0;
    // The matrix writer marks its data up for an XML result document; a
    // project file must stay plain.
    const auto xml = xmlOutput;
    // The flag is shared beyond this function, so a return added between here and its restoration
    // would leave XML output switched off for the rest of the run.
    xmlOutput = false;
    // Relative frequencies were turned into counts when read.
    ProfileSettings written(profile);
    written.Frequency = 0;
    out << written;
    out << haplotypeList;
    out << distanceMatrix;
    out << *samples;
    out << *structure;
    out.close();
    xmlOutput = xml;
    *_AOS_ << "Back-up file with input data written in " << settings.BackupFile << "\n";
    return 1;
}

void Project::save_associated_set() {
    my_string name = path_without_extension(settings::input_file);
    name += ".vxs";
    settings.SettingsFile = name;
    settings.print_settings(name);
}

void Project::create_vxp_example(const char* path) {
    std::ofstream out(path, std::ios::out | std::ios::trunc);
}

void Project::convertMicrosatToNumberOfRepeats() {
    if (ProfileSettings::DataType == MICROSAT)
        *_AOS_ << "\nSkipping microsat repeat length detection\n";
}

// The token is lowercased and cut to fit, always leaving room for the terminator: with outSize 5,
// "DISTANCE" becomes "dist". A null out or a zero size still consumes the token.
int read_directive_my_string(std::ifstream& in, char* out, std::size_t outSize) {
    my_string token;
    token.read_token(in);
    token.Lower();
    if (out && outSize > 0) {
        const std::size_t n = token.str ? std::strlen(token.str) : 0;
        const std::size_t kept = n < outSize ? n : outSize - 1;
        if (kept) std::memcpy(out, token.str, kept);
        out[kept] = '\0';
    }
    // good() is also false once end of file has been reached, so 0 can come back although out
    // holds a token.
    return in.good() ? 1 : 0;
}

// Returns -1 for unreadable input and for values outside the 32-bit range, such as 3000000000. A
// -1 in the file gives the same result, so callers cannot tell them apart by the value alone.
long read_directive_value(std::ifstream& in) {
    // Read wide so that both builds refuse the same values.
    long long value = 0;
    if (!(in >> value) || value < -2147483647LL - 1 || value > 2147483647LL) return -1;
    return static_cast<long>(value);
}
