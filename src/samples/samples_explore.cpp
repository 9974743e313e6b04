// The sample names of a project file for a user interface, two writers of
// one sample, and the geographic coordinates of the samples: rescaling,
// distance matrices and a line-crossing test.
#include <cmath>
#include <fstream>
#include <iomanip>
#include <string>

#include "core/errors.h"
#include "core/messages.h"
#include "core/glbobj.h"
#include "core/resfile.h"
#include "core/run_outputs.h"
#include "samples/sample.h"

namespace {

// Serves three separate tasks on a set of samples: extracting their names from the text of a
// project, writing one sample as a project block, and working on their coordinates. The extraction
// scans the stream itself and needs no samples in memory, while the others use samples already
// loaded. Both distance methods fill the same matrix and the same output file, so the later call
// replaces the result of the earlier one. Rescaling overwrites the coordinates in place, so
// great-circle distances, which need degrees, must be computed before it.
const double kPi = 3.141592;
const double kEarthRadius = 6371.03;

// No separator is put between directory and name, so the directory must end with its own. A null
// directory leaves the bare name, relative to the current directory of the process.
std::string working_file(const char* name) {
    return std::string(MorvelonExeDirectory ? MorvelonExeDirectory : "") + name;
}

void write_geo_distances(const DistMat& m, int n) {
    std::ofstream out;
    open_file_no_follow(out, working_file(kGeoDistancesFile), std::ios::out | std::ios::trunc);
    out << "Geographic distances"
        << "\n";
    // Lower triangle without the diagonal, row by row: three samples give the pairs (1,0), (2,0),
    // (2,1). With fewer than two samples only the heading is written.
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j) out << m(i, j) << "\n";
}

}  // namespace

bool Samples::explore(std::ifstream& in, ProfileSettings& prof) {
    std::ofstream out;
    open_file_no_follow(out, working_file("samples.txt"), std::ios::out | std::ios::trunc);
    // The count goes out before any name is found, so after a false return the file holds fewer
    // names than it announces.
    out << prof.NbSamples << "\n";
    if (prof.NbSamples < 1) return true;
    int written = 0;
    std::string line;
    while (std::getline(in, line)) {
        // The whole line is lowered for the search, and the name is cut from that line:
        // SampleName="Pop A" is written as pop a.
        for (char& c : line)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (line.find("samplename") == std::string::npos) continue;
        const std::size_t equal = line.find('=');
        if (equal == std::string::npos) continue;
        const std::size_t open = line.find('"', equal + 1);
        if (open == std::string::npos) continue;
        const std::size_t close = line.find('"', open + 1);
        if (close == std::string::npos) continue;
        out << line.substr(open + 1, close - open - 1) << "\n";
        // Stops at the expected number and leaves the rest of the stream unread.
        if (++written == prof.NbSamples) return true;
    }
    E.error(WARNING, "Samples::explore(): Unable to extract all population names",
            kMsgUnableToReadSampleData);
    return false;
}

void Samples::Print(Population& p, void* stream) {
    // The pointer must have been made from a std::ostream*. A derived stream has to be converted
    // to that type before it becomes a void*, or the cast may give a wrong address.
    std::ostream& os = *static_cast<std::ostream*>(stream);
    const bool genotypic = p.profile.GenotypicData != 0;
    // Genotypic sizes count gene copies, two per individual, so a size of 20 is written as 10. The
    // cast below drops any fraction.
    const double size = genotypic ? p.sampleSize / 2 : p.sampleSize;
    os << "\t\tSampleName=\"" << p.name << "\"\n";
    os << "\t\tSampleSize=" << static_cast<long long>(size) << "\n";
    os << "\t\tSampleData={"
       << "\n";
    // A genotypic sample that holds no individuals falls through to its haplotype entries.
    if (genotypic && p.individuals.phenotypes.count > 0) {
        for (int i = 0; i < p.individuals.phenotypes.count; ++i) {
            if (p.individuals.phenotypes.data[i]) os << *p.individuals.phenotypes.data[i];
            os.flush();
        }
    } else {
        for (int i = 0; i < p.haplotypeEntries.count; ++i) {
            const PHaploDef* e = p.haplotypeEntries.data[i];
            if (!e) continue;
            // A width lasts for one output only, so it is set again for each column; this one
            // applies to the identifier or to the word that replaces it.
            os << std::right << std::setw(16);
            if (e->hapl)
                os << e->hapl->id;
            else
                os << "ERROR";
            os << std::setw(10) << e->count << "\n";
            os.flush();
        }
    }
    os << "\t\t}"
       << "\n";
    os.flush();
}

void Samples::PrintName(Population& p, void* stream) {
    *static_cast<std::ostream*>(stream) << p.name;
}

double Samples::normalize_data(double a, double b, double c) { return (a - b) / (c - b); }

void Samples::normalize_coord() {
    // Starting at 0 keeps 0 inside both ranges: coordinates 10 and 20 become 0.5 and 1, while -5
    // and 15 become 0 and 1.
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < populations.count; ++i) {
        const Population* p = populations.data[i];
        if (!p) continue;
        minX = std::fmin(minX, p->locationX);
        maxX = std::fmax(maxX, p->locationX);
        minY = std::fmin(minY, p->locationY);
        maxY = std::fmax(maxY, p->locationY);
    }
    // A range of zero width leaves its coordinate at 0 rather than NaN.
    for (int i = 0; i < populations.count; ++i) {
        Population* p = populations.data[i];
        if (!p) continue;
        p->locationX = maxX > minX ? normalize_data(p->locationX, minX, maxX) : 0;
        p->locationY = maxY > minY ? normalize_data(p->locationY, minY, maxY) : 0;
        *_AOS_ << p->locationLabel << " " << p->locationY << " " << p->locationX << "\n";
    }
}

void Samples::calc_geo_dist_on_grid() {
    const int n = populations.count;
    geoDistances.create(n);
    // A matrix without the requested dimension ends the call before anything is stored or written.
    if (geoDistances.dim != n) return;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= i; ++j) {
            const Population* a = populations.data[i];
            const Population* b = populations.data[j];
            const double dx = std::fabs(a->locationX - b->locationX);
            const double dy = std::fabs(a->locationY - b->locationY);
            // Samples at (1,2) and (4,6) are 3 + 4 = 7 apart. Rounding noise below 1e-7 on both
            // axes counts as the same place.
            geoDistances(i, j) = (dx < 1e-7 && dy < 1e-7) ? 0 : dx + dy;
        }
    }
    write_geo_distances(geoDistances, n);
}

// Turns each position into a vector from the centre of a sphere and multiplies the angle between
// two vectors by the radius. On the equator, longitudes 0 and 90 are a quarter turn apart, about
// 10007.6 km.
void Samples::calc_geo_dist() {
    const int n = populations.count;
    geoDistances.create(n);
    if (geoDistances.dim != n) return;
    const double toRad = kPi / 180;
    // locationX is the latitude and locationY the longitude, in degrees.
    auto vec = [&](const Population* p, double v[3]) {
        const double lat = p->locationX * toRad;
        const double lon = p->locationY * toRad;
        v[0] = kEarthRadius * std::cos(lat) * std::cos(lon);
        v[1] = kEarthRadius * std::cos(lat) * std::sin(lon);
        v[2] = kEarthRadius * std::sin(lat);
    };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= i; ++j) {
            const Population* a = populations.data[i];
            const Population* b = populations.data[j];
            // The same place, the diagonal included, gets an exact 0 without passing through the
            // rounding of the trigonometry.
            if (a->locationX == b->locationX && a->locationY == b->locationY) {
                geoDistances(i, j) = 0;
                continue;
            }
            double u[3], v[3];
            vec(a, u);
            vec(b, v);
            const double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
            const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
            const double lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            const double c = dot / (lu * lv);
            double angle;
            // Arc cosine by way of the arc tangent. The square loses the sign of c, so a negative
            // cosine is mirrored: 0.5 gives about 1.047 and -0.5 about 2.094. Zero is kept apart
            // because 1 / (c * c) would divide by it.
            if (c > 0)
                angle = std::atan(std::sqrt(1 / (c * c) - 1));
            else if (c < 0)
                angle = kPi - std::atan(std::sqrt(1 / (c * c) - 1));
            else
                angle = 1.5707963267948966;
            geoDistances(i, j) = kEarthRadius * angle;
        }
    }
    write_geo_distances(geoDistances, n);
}

void Samples::read_geo_dist() {}
void Samples::read_gen_dist() {}

// The order of the points matters: the first two only fix a line without ends, the last two bound
// the segment. For (0,0), (1,1) against (0,2)-(2,0) the slopes are 1 and -1 and the intercepts 0
// and 2, so they meet at (1,1), inside the segment: true.
bool Samples::intersect(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                        double y4) {
    const bool lineVertical = x1 == x2;
    const bool segVertical = x3 == x4;
    const double a1 = lineVertical ? 1e10 : (y1 - y2) / (x1 - x2);
    if (segVertical) {
        // Two verticals are parallel, and count as not crossing even when they share the same x.
        if (lineVertical || a1 == 1e10) return false;
        const double x = x3;
        const double y = y1 + a1 * (x - x1);
        return y >= std::fmin(y3, y4) && y <= std::fmax(y3, y4);
    }
    const double a2 = (y3 - y4) / (x3 - x4);
    // Nearly equal slopes would make the divisor below almost zero. A segment lying on the line
    // itself is thus also reported as not crossed.
    if (std::fabs(a1 - a2) < 1e-7) return false;
    const double b2 = y3 - a2 * x3;
    double x, y;
    if (lineVertical) {
        x = x1;
        y = a2 * x + b2;
    } else {
        const double b1 = y1 - a1 * x1;
        x = (b2 - b1) / (a1 - a2);
        y = a1 * x + b1;
    }
    // The meeting point is on both lines by construction; only the segment's bounds, ends
    // included, are left to check.
    return x >= std::fmin(x3, x4) && x <= std::fmax(x3, x4) && y >= std::fmin(y3, y4) &&
           y <= std::fmax(y3, y4);
}
