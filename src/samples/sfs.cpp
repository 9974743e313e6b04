// Site frequency spectra of the current sample set: derived-allele and
// minor-allele spectra per sample, for every pair of samples and over all
// samples at once, optionally on bootstrap resamples of the sites.
#include "samples/sfs.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "core/resfile.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/html_out.h"
#include "core/public.h"
#include "core/random.h"
#include "core/run_outputs.h"
#include "core/settings.h"
#include "model/alldb.h"
#include "population/popgen.h"
#include "samples/sample.h"

namespace {

// Counts, for each site, the gene copies of each sample that carry the derived or the minor
// allele, and tallies the sites by those counts into histograms written as .obs files.
// Samples::computeAndOutputSFS fills an SfsRun with names, sample sizes and one Site record per
// locus, then runs the writers per_sample, joint and multi that the settings switch on. Pass 0
// takes each site once and fills the Site records; later passes redraw only the list of site
// numbers and depend on those records. Array sizes and strides both rest on sfs_sample_size, which
// keeps offsets inside their spectrum.
const char* const kWho = "Samples::computeAndOutputSFS(settings& www)";

// Compares the whole name, unlike numberOfRealAlleles and fixedDerivedAllele, which look at the
// first character only. A null allele or a null name matches nothing.
bool name_is(const TAllele* a, const char* text) {
    return a && a->name.str && std::strcmp(a->name.str, text) == 0;
}

// Frequency of an allele in sample p; 0 without a vector entry.
double freq_in(const TAllele* a, int p) {
    // A null allele counts as frequency 0. counts_of relies on this for a site without an
    // ancestral allele: 1 - 0 puts the whole sample in the top derived bin.
    if (!a || p < 0 || p >= a->pop_freq_length()) return 0;
    return a->pop_freq[p];
}

// floor(f n + 0.5) for a frequency kept inside [0, 1], so that the count
// always names a bin of a spectrum of n + 1 cells.
int copies_of(double f, int n) {
    // Written as a negated test so that a NaN frequency also ends up in bin 0 instead of reaching
    // the integer cast.
    if (!(f > 0)) return 0;
    if (f > 1) f = 1;
    // With f = 0.25 and n = 10 this is floor(2.5 + 0.5) = 3, so a half rounds up. With f = 1 it is
    // n, the last bin.
    return static_cast<int>(std::floor(f * n + 0.5));
}

long long ms_since(std::clock_t start) {
    // The clock difference is processor time, not wall time. Multiplying by 1000.0 first moves the
    // sum to floating point, so fractions of a second survive the division.
    return static_cast<long long>((std::clock() - start) * 1000.0 / CLOCKS_PER_SEC);
}

// Opens a file from its start; a planted link is removed first.
void open_out(TResultStream& out, const std::string& path) {
    out.open(path, std::ios::out | std::ios::trunc);
}

// The cells of a multi-sample spectrum, tab-separated, and a line end:
// fixed notation, with one decimal for a value that has a fractional part
// and none otherwise. The cells are sums of 1 and 0.5, and there may be
// millions of them: whole numbers and halves are written without the
// stream's formatting.
void write_cells(std::ostream& out, const std::vector<double>& cells) {
    std::string chunk;
    // The text is gathered in a 64 KB buffer and handed to the stream in large pieces, because one
    // stream call per cell would dominate the time for millions of cells.
    chunk.reserve(1 << 16);
    char text[64];
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) chunk += '\t';
        const double v = cells[i];
        const double whole = std::floor(v);
        // The bound of 1e15 keeps the cast to long long in range. A value of 12.5 has whole = 12
        // and is written as "12" followed by ".5"; a NaN, a negative value or another fraction
        // goes to snprintf below.
        if (v >= 0 && v < 1e15 && (v == whole || v - whole == 0.5)) {
            char* end = std::to_chars(text, text + sizeof text, static_cast<long long>(whole)).ptr;
            chunk.append(text, end);
            if (v != whole) chunk += ".5";
        } else {
            // snprintf returns the length the full text would have had, which can exceed the
            // buffer, so the append below is cut at the 63 characters really stored.
            const int k = std::snprintf(text, sizeof text, v == whole ? "%.0f" : "%.1f", v);
            if (k > 0)
                chunk.append(text, static_cast<std::size_t>(k) < sizeof text ? k : sizeof text - 1);
        }
        // One cell adds at most 64 characters, a tab and 63 of text. Flushing 64 short of the
        // reserved size therefore keeps the string from growing beyond its reservation.
        if (chunk.size() >= (1 << 16) - 64) {
            out << chunk;
            chunk.clear();
        }
    }
    out << chunk << "\n";
}

// What one site gives to the spectra, the same in every pass.
struct Site {
    bool contributes = false;            // not missing, not multi-allelic, has a minor allele
    bool derived = false;                // has an ancestral allele
    bool single = false;                 // one allele in the pooled list
    bool tie = false;                    // minor and major alleles equally frequent
    const TAllele* ancestral = nullptr;  // "0" in the project's locus, or null
    const TAllele* minor = nullptr;      // in the project's locus
};

// Counts of one site in one sample.
struct Counts {
    int d;   // derived copies
    int c;   // minor copies
    int cc;  // complement of the minor copies
};

// Turns a site and a sample into bin numbers from 0 to n, for all three spectrum writers. The
// complement is rounded by itself, not taken as n - c: with a minor frequency of 0.25 and n = 10,
// c is 3 and cc is floor(7.5 + 0.5) = 8.
Counts counts_of(const Site& s, int p, int n) {
    Counts k;
    k.d = copies_of(1 - freq_in(s.ancestral, p), n);
    const double fmin = freq_in(s.minor, p);
    // A site with one pooled allele has no minor copies to count, so it goes to bin 0 whatever
    // frequency the project's allele shows.
    k.c = s.single ? 0 : copies_of(fmin, n);
    k.cc = copies_of(1 - fmin, n);
    return k;
}

// Everything one call shares between its passes.
struct SfsRun {
    settings& www;
    Samples& set;
    std::ostream& doc;
    std::string dir;   // result folder, with its closing separator
    std::string base;  // project name without folder and extension
    bool groups;       // group pass: file names carry "_gr"
    int P = 0;
    std::vector<int> n;  // gene copies per sample
    int M = 0;           // multi-allelic sites
    // Cleared when no site has an ancestral allele. The writers then produce and list the
    // minor-allele files only.
    bool derivedPossible = true;
    // Indexed by site number. The passes hold lists of such numbers, so a site drawn twice by a
    // bootstrap reads the same record twice and adds to the spectra twice.
    std::vector<Site> sites;

    // Only the references and the group flag are set here. The folder, base name, sizes and site
    // records must be filled in before a writer is called.
    SfsRun(settings& s, Samples& samples, std::ostream& d)
        : www(s), set(samples), doc(d), groups(samples.pooledGroups) {}

    // File names are listed for pass 0 only, so bootstrap passes do not lengthen the results
    // document.
    bool listing(int r) const { return www.PrintResults && r == 0; }

    // Puts the pass's subfolder between the result folder and the project name. The subfolder is
    // empty in pass 0 and ends with a slash in bootstrap passes.
    std::string name(const std::string& sub, const std::string& tail) const {
        return pass_file_name(dir + sub + base + tail, groups);
    }

    // Appends to the header line in progress without ending it; the callers write the line end
    // themselves.
    void discarded_note(std::ostream& out) const {
        if (M > 0) out << "\t(" << M << " sites with multiple mutations were discarded)";
    }

    void per_sample(const std::vector<int>& list, const std::string& sub, int r);
    void joint(const std::vector<int>& list, const std::string& sub, int r);
    void multi(const std::vector<int>& list, const std::string& sub, int r);
};

// Writes one derived and one minor spectrum per sample, each an array of np + 1 bins indexed by
// the copy count. The list may repeat site numbers, and each occurrence adds its own weight.
void SfsRun::per_sample(const std::vector<int>& list, const std::string& sub, int r) {
    if (listing(r)) doc << "   Computing population specific SFS files ... \n";
    for (int p = 0; p < P; ++p) {
        const int np = n[static_cast<std::size_t>(p)];
        // Checked before the vectors are built, so an oversized sample costs no memory. Only that
        // sample is skipped; the loop goes on with the others.
        if (np + 1LL > kMaxMultiSFSCells) {
            // A sample size given in the project, not counted from data.
            *_AOS_ << "\n\tSFS of sample " << p << " would need " << np + 1LL
                   << " cells, more than the " << kMaxMultiSFSCells << " allowed: not computed\n";
            E.error(ERROR, kWho, kMsgTooManyAllelesOrGenes);
            continue;
        }
        std::vector<long long> daf(static_cast<std::size_t>(np) + 1, 0);
        std::vector<double> maf(static_cast<std::size_t>(np) + 1, 0.0);
        for (int s : list) {
            const Site& site = sites[static_cast<std::size_t>(s)];
            if (!site.contributes) continue;
            const Counts k = counts_of(site, p, np);
            if (site.derived) ++daf[static_cast<std::size_t>(k.d)];
            // When both alleles are equally frequent over the samples, neither is the minor one.
            // The site's weight of 1 is then split between the count of one allele and that of the
            // other, so it still adds 1 in total.
            if (site.tie) {
                maf[static_cast<std::size_t>(k.c)] += 0.5;
                maf[static_cast<std::size_t>(k.cc)] += 0.5;
            } else {
                maf[static_cast<std::size_t>(k.c)] += 1;
            }
        }
        const std::string tag = std::to_string(p) + ".obs";
        const std::string dafName = name(sub, "_DAFpop" + tag);
        const std::string mafName = name(sub, "_MAFpop" + tag);
        if (listing(r)) {
            doc << "      ";
            if (derivedPossible) doc << dafName << "\t";
            doc << mafName << "\n";
        }
        // Both files share this header. For sample 2 with 3 gene copies the labels are d2_0, d2_1,
        // d2_2 and d2_3, one for each bin written below them.
        auto labels = [&](std::ostream& out) {
            out << "1 observation\n";
            for (int i = 0; i <= np; ++i) out << (i ? "\t" : "") << "d" << p << "_" << i;
            discarded_note(out);
            out << "\n";
        };
        if (derivedPossible) {
            TResultStream out;
            open_out(out, dafName);
            labels(out);
            for (int i = 0; i <= np; ++i)
                out << (i ? "\t" : "") << daf[static_cast<std::size_t>(i)];
            out << "\n";
        }
        TResultStream out;
        open_out(out, mafName);
        labels(out);
        for (int i = 0; i <= np; ++i) out << (i ? "\t" : "") << maf[static_cast<std::size_t>(i)];
        out << "\n";
    }
}

// Writes a matrix for each unordered pair of samples, with the higher-numbered sample a in the
// rows and b in the columns. With three samples the pairs are 1-0, 2-0 and 2-1.
void SfsRun::joint(const std::vector<int>& list, const std::string& sub, int r) {
    TAlleleDB& pool = PopGenetics::globalAllelicDB;
    const int nSites = pool.num_loci();
    int polymorphic = 0;
    for (int s = 0; s < nSites; ++s) {
        const TLocus* l = pool.locus(s);
        if (l && l->is_polymorph(set.profile.MissingData, set.profile.RecessiveAllele))
            ++polymorphic;
    }
    {
        // This path leaves out the pass's subfolder, and the counts are taken over the pool, not
        // over the drawn list. Every pass that writes pair spectra therefore opens the same file
        // in the result folder again.
        TResultStream out;
        open_out(out, pass_file_name(dir + base + "_numPolymSites.obs", groups));
        out << " 1 observation  (tot num. simulated sites and num. polym. sites on next line)\n"
            << nSites << "\t" << polymorphic << "\n";
    }
    if (listing(r)) doc << "\n   Computing pairwise joint SFS files ... \n";
    for (int a = 1; a < P; ++a) {
        for (int b = 0; b < a; ++b) {
            const int na = n[static_cast<std::size_t>(a)], nb = n[static_cast<std::size_t>(b)];
            const int pair[2] = {na, nb};
            // The product is formed in 64 bits and capped, so the comparison holds even for sizes
            // whose product would not fit an int. A pair above the limit is skipped alone.
            const long long cells = multi_sfs_cells(pair, 2);
            if (cells > kMaxMultiSFSCells) {
                *_AOS_ << "\n\tJoint SFS of samples " << a << " and " << b << " would need "
                       << na + 1 << " x " << nb + 1 << " cells, more than the " << kMaxMultiSFSCells
                       << " allowed: not computed\n";
                E.error(ERROR, kWho, kMsgTooManyAllelesOrGenes);
                continue;
            }
            // The matrices are stored row by row in one vector, so cell (i, j) is at i * cols + j.
            // With nb = 3 there are 4 columns, and counts 2 and 1 land at 2 * 4 + 1 = 9.
            const std::size_t cols = static_cast<std::size_t>(nb) + 1;
            std::vector<long long> D;
            std::vector<double> X;
            try {
                D.assign(static_cast<std::size_t>(cells), 0);
                X.assign(static_cast<std::size_t>(cells), 0.0);
            } catch (const std::bad_alloc&) {
                // Running out of memory gives up the remaining pairs as well, unlike the size
                // limit, which skips a single pair.
                E.error(MEMORY, kWho, kMsgNotEnoughMemory);
                return;
            }
            for (int s : list) {
                const Site& site = sites[static_cast<std::size_t>(s)];
                if (!site.contributes) continue;
                const Counts ka = counts_of(site, a, na), kb = counts_of(site, b, nb);
                if (site.derived)
                    ++D[static_cast<std::size_t>(ka.d) * cols + static_cast<std::size_t>(kb.d)];
                // Both samples switch to the complement together. Mixing c of one with cc of the
                // other would pair the copies of two different alleles in one cell.
                if (site.tie) {
                    X[static_cast<std::size_t>(ka.cc) * cols + static_cast<std::size_t>(kb.cc)] +=
                        0.5;
                    X[static_cast<std::size_t>(ka.c) * cols + static_cast<std::size_t>(kb.c)] +=
                        0.5;
                } else {
                    X[static_cast<std::size_t>(ka.c) * cols + static_cast<std::size_t>(kb.c)] += 1;
                }
            }
            const std::string tag = std::to_string(a) + "_" + std::to_string(b) + ".obs";
            const std::string dafName = name(sub, "_jointDAFpop" + tag);
            const std::string mafName = name(sub, "_jointMAFpop" + tag);
            if (listing(r)) {
                doc << "      ";
                if (derivedPossible) doc << dafName << "\t";
                doc << mafName << "\n";
            }
            // The matrix parameter is generic because the derived counts are integers while the
            // minor ones hold halves. Column labels start with a tab to leave room for the row
            // label that opens each later line.
            auto write = [&](std::ostream& out, auto const& m) {
                out << "1 observation\n";
                for (int j = 0; j <= nb; ++j) out << "\td" << b << "_" << j;
                discarded_note(out);
                out << "\n";
                for (int i = 0; i <= na; ++i) {
                    out << "d" << a << "_" << i;
                    for (std::size_t j = 0; j < cols; ++j)
                        out << "\t" << m[static_cast<std::size_t>(i) * cols + j];
                    out << "\n";
                }
            };
            if (derivedPossible) {
                TResultStream out;
                open_out(out, dafName);
                write(out, D);
            }
            TResultStream out;
            open_out(out, mafName);
            write(out, X);
        }
    }
}

// Writes one spectrum over all samples as a flat vector with the last sample varying fastest, the
// order set by initDadiLike. An excessive size or failed allocation ends this spectrum with an
// error; files of the other kinds are not affected.
void SfsRun::multi(const std::vector<int>& list, const std::string& sub, int r) {
    const long long cells = multi_sfs_cells(n.data(), P);
    if (cells > kMaxMultiSFSCells) {
        // Refused before any allocation: the product of the sample sizes
        // would otherwise ask for more memory than any run has.
        *_AOS_ << "\n\tMultidimensional SFS over " << P << " samples would need more than "
               << kMaxMultiSFSCells << " cells (the product of sample sizes + 1): not computed\n";
        E.error(ERROR, kWho, kMsgTooManyAllelesOrGenes);
        return;
    }
    std::vector<double> dsfs, msfs;
    try {
        // The derived vector stays empty when no derived spectrum is possible, so the tests of
        // derivedPossible further down must guard each use of it.
        if (derivedPossible) dsfs.assign(static_cast<std::size_t>(cells), 0.0);
        msfs.assign(static_cast<std::size_t>(cells), 0.0);
    } catch (const std::bad_alloc&) {
        E.error(MEMORY,
                std::string(kWho).append(": Unable to allocate enough memory for multiSFS").c_str(),
                kMsgNotEnoughMemory);
        return;
    }
    // The strides depend on the sample sizes alone, so they are computed once here, and only the
    // coordinates change from site to site.
    TSFSCoord derived, minor, complement;
    derived.initDadiLike(&set);
    minor.initDadiLike(&set);
    complement.initDadiLike(&set);
    for (int s : list) {
        const Site& site = sites[static_cast<std::size_t>(s)];
        if (!site.contributes) continue;
        // Resetting the counts makes the next Add start at sample 0 again. Without it the
        // coordinates would pile up behind those of the first site, and offset() would go on
        // reading that site's cell.
        derived.coordinates.count = minor.coordinates.count = complement.coordinates.count = 0;
        for (int p = 0; p < P; ++p) {
            const Counts k = counts_of(site, p, n[static_cast<std::size_t>(p)]);
            derived.coordinates.Add(k.d);
            minor.coordinates.Add(k.c);
            complement.coordinates.Add(k.cc);
        }
        if (site.derived && derivedPossible) incMultiSFS(dsfs.data(), derived);
        if (site.tie) {
            incOneHalfMultiSFS(msfs.data(), minor);
            incOneHalfMultiSFS(msfs.data(), complement);
        } else {
            incMultiSFS(msfs.data(), minor);
        }
    }
    if (listing(r)) doc << "\n   Computing multidimensional SFS files ... \n";
    const std::string dName = name(sub, "_DSFS.obs");
    const std::string mName = name(sub, "_MSFS.obs");
    if (listing(r)) {
        doc << "      ";
        if (derivedPossible) doc << dName << "\t";
        doc << mName << "\n";
    }
    // The second line gives the number of samples and their sizes as stored. A reader needs them
    // to unfold the single line of cells that follows.
    auto head = [&](std::ostream& out) {
        out << "1 observation. No. of demes and sample sizes are on next line";
        discarded_note(out);
        out << "\n" << P;
        for (int p = 0; p < P; ++p) out << "\t" << set.populations.data[p]->sampleSize;
        out << "\n";
    };
    if (derivedPossible) {
        TResultStream out;
        open_out(out, dName);
        head(out);
        write_cells(out, dsfs);
    }
    TResultStream out;
    open_out(out, mName);
    head(out);
    write_cells(out, msfs);
}

}  // namespace

long long multi_sfs_cells(const int* sizes, int count) {
    long long cells = 1;
    for (int i = 0; i < count; ++i) {
        // A negative size counts as 0 and gives a factor of 1, so it leaves the product unchanged.
        // Sizes 20 and 30 give 21 * 31 = 651 cells.
        const long long f = static_cast<long long>(sizes[i] < 0 ? 0 : sizes[i]) + 1;
        cells *= f;
        // Checked after each factor: the product before a step is at most 2^24 and a factor at
        // most 2^31, so the multiplication stays below 2^63.
        if (cells > kMaxMultiSFSCells) return kMaxMultiSFSCells + 1;
    }
    return cells;
}

int sfs_sample_size(double size) {
    // The negated test also catches NaN, which would otherwise reach the cast.
    if (!(size > 0)) return 0;
    // Capped one below the largest int so that the size + 1 used for bins and strides still fits.
    // Ordinary sizes are truncated: 20.7 gives 20.
    if (size >= 2147483647.0) return 2147483647 - 1;
    return static_cast<int>(size);
}

std::string pass_file_name(const std::string& name, bool groups) {
    if (!groups) return name;
    const std::size_t slash = name.find_last_of('/');
    const std::size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a folder, not to an extension. So "run.1/data"
    // becomes "run.1/data_gr", while "run.1/data.obs" becomes "run.1/data_gr.obs".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return name + "_gr";
    return name.substr(0, dot) + "_gr" + name.substr(dot);
}

TSFSCoord::TSFSCoord() : numPops(0) {}

void TSFSCoord::initDadiLike(Samples* set) {
    numPops = set ? set->populations.count : 0;
    coordinates.Reallocate(numPops);
    strides.Reallocate(numPops);
    if (numPops == 0) return;
    // The entries are filled by index, not with Add, so the count is set by hand; offset() reads
    // no more strides than this count.
    strides.count = numPops;
    strides[numPops - 1] = 1;
    // Goes backwards because each stride needs its right neighbour. Sizes 2, 3 and 4 give strides
    // 20, 5 and 1; the largest coordinates reach 2 * 20 + 3 * 5 + 4 = 59, the last of 3 * 4 * 5 =
    // 60 cells.
    for (int i = numPops - 2; i >= 0; --i)
        strides[i] =
            strides[i + 1] * (sfs_sample_size(set->populations.data[i + 1]->sampleSize) + 1);
}

void TSFSCoord::init(Samples* set) {
    numPops = set ? set->populations.count : 0;
    coordinates.Reallocate(numPops);
    strides.Reallocate(numPops);
    if (numPops == 0) return;
    strides.count = numPops;
    strides[0] = 1;
    // For sizes 2, 3 and 4 the strides are 1, 3 and 12, so coordinates (1, 2, 3) lie at 1 + 6 + 36
    // = 43, against 33 in the order of initDadiLike.
    for (int i = 1; i < numPops; ++i)
        strides[i] =
            strides[i - 1] * (sfs_sample_size(set->populations.data[i - 1]->sampleSize) + 1);
}

long long TSFSCoord::offset() const {
    long long o = 0;
    const int k = coordinates.count < strides.count ? coordinates.count : strides.count;
    for (int i = 0; i < k; ++i) o += static_cast<long long>(coordinates[i]) * strides[i];
    return o;
}

// The offset is used as it stands, so sfs must have been sized from the same sample sizes as the
// strides of c.
void incMultiSFS(double* sfs, TSFSCoord& c) { sfs[c.offset()] += 1; }

void incOneHalfMultiSFS(double* sfs, TSFSCoord& c) { sfs[c.offset()] += 0.5; }

void bootstrapLoci(int* idx, int n) { bootstrap_index(idx, n); }

int numberOfRealAlleles(TLocus& locus, char missing) {
    int k = 0;
    for (int i = 0; i < locus.alleles.count; ++i) {
        const TAllele* a = locus.alleles.data[i];
        // With '?' as the missing character and pooled counts of 12 for "0", 8 for "1" and 3 for
        // "?", the result is 2. The caller discards a site only when it is above 2.
        if (a && a->name.str && a->name.str[0] != missing && a->freq != 0) ++k;
    }
    return k;
}

bool fixedDerivedAllele(TLocus& locus, char) {
    const TAllele* last = nullptr;
    for (int i = 0; i < locus.alleles.count; ++i) {
        const TAllele* a = locus.alleles.data[i];
        // A later match replaces an earlier one, so the count tested below is that of the last
        // such allele in list order.
        if (a && a->name.str && a->name.str[0] == '0') last = a;
    }
    return !last || static_cast<long long>(last->freq) == 0;
}

// Prepares names, sizes and site flags, then runs pass 0 on the real sites and NumBootSFS further
// passes on resampled ones. The allele lists of the shared pool are sorted along the way.
void Samples::computeAndOutputSFS(settings& www) {
    std::ostream& doc =
        www.ResultsStream ? static_cast<std::ostream&>(*www.ResultsStream) : null_log_stream();
    print_js_doc_entry(www, 1, "_SFS", "Site Frequency Spectrum");
    if (www.PrintResults)
        doc << "\n===============================================================================\n"
            << "== Site Frequency Spectrum \n"
            << "==============================================================================="
               "\n\n";
    *_AOS_ << "\nComputing SFS ... \n";
    settings::message = "Computing SFS...";
    settings::print_message();
    const std::clock_t start = std::clock();

    SfsRun run(www, *this, doc);
    TAlleleDB& pool = PopGenetics::globalAllelicDB;
    TAlleleDB* project = www.AlleleDB;
    const int nSites = pool.num_loci();
    std::vector<int> list;
    try {
        list.resize(static_cast<std::size_t>(nSites));
        run.sites.resize(static_cast<std::size_t>(nSites));
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, kWho, kMsgNotEnoughMemory);
        return;
    }
    // Pass 0 uses this identity list, each site exactly once. Bootstrap passes overwrite it in
    // place.
    for (int i = 0; i < nSites; ++i) list[static_cast<std::size_t>(i)] = i;

    const std::string results = www.ResultsFile.str ? www.ResultsFile.str : "";
    const std::size_t cut = results.find_last_of('/');
    // The folder keeps its slash so that names can simply be appended. A results file
    // "out/my.data.htm" gives the folder "out/" and, after the last extension is cut, the base
    // "my.data".
    run.dir = cut == std::string::npos ? std::string() : results.substr(0, cut + 1);
    // Named after the project (the document's own name): the file being
    // read is a cleaned copy whose name carries the process id.
    run.base = cut == std::string::npos ? results : results.substr(cut + 1);
    const std::size_t dot = run.base.rfind('.');
    if (dot != std::string::npos) run.base.erase(dot);

    run.P = populations.count;
    run.n.resize(static_cast<std::size_t>(run.P));
    // Total gene copies over the samples, after truncation. The tie test compares it with totals
    // that are rounded sample by sample.
    long long N = 0;
    for (int p = 0; p < run.P; ++p) {
        const Population* pop = populations.data[p];
        run.n[static_cast<std::size_t>(p)] = sfs_sample_size(pop ? pop->sampleSize : 0);
        N += run.n[static_cast<std::size_t>(p)];
    }
    const char missing = profile.MissingData;
    const char missingName[2] = {missing, '\0'};

    std::vector<char> multiAllelic(static_cast<std::size_t>(nSites), 0);
    int F = 0;
    for (int s = 0; s < nSites; ++s) {
        TLocus& l = *pool.locus(s);
        if (numberOfRealAlleles(l, missing) > 2) {
            multiAllelic[static_cast<std::size_t>(s)] = 1;
            ++run.M;
        }
        // Sites without ancestral copies are counted as well as flagged, since the derived spectra
        // are dropped altogether when the count reaches the number of sites.
        if (fixedDerivedAllele(l, missing)) {
            run.sites[static_cast<std::size_t>(s)].derived = false;
            ++F;
        } else {
            run.sites[static_cast<std::size_t>(s)].derived = true;
        }
    }
    www.MultiAllelicSiteCount = run.M;
    if (www.PrintResults)
        doc << "Computing SFS over " << nSites << " sites\n\n"
            << "Number of sites with more than 2 alleles: " << run.M
            << "(which will be discarded from the analyses)\n"
            << "Number of fixed derived sites: " << F << "\n\n";
    if (F == nSites) {
        run.derivedPossible = false;
        doc << "Impossible to compute derived SFS as ancestral allelic state (\"0\") not found in "
               "data.\n"
               "Consider recoding your data\n\n";
        *_AOS_ << "\n\tImpossible to compute derived SFS as ancestral allelic state (\"0\") not "
                  "found in "
                  "data.\n\tConsider recoding your data as 0, 1, 2, 3\n";
    }

    // The counter ends one past NumBootSFS: an int would wrap at 2147483647.
    for (long long r = 0; r <= www.NumBootSFS; ++r) {
        std::string sub;
        if (r >= 1) {
            if (r == 1) {
                if (www.PrintResults)
                    doc << "\n   Computing SFS on " << www.NumBootSFS
                        << " boostraps of assumed independent sites  (results written in "
                           "subdirectory "
                           "\"bootSFS\")\n";
                // The common folder is made once, before the first bootstrap's own folder is
                // created inside it.
                make_result_folder(run.dir + kSpectraBootFolder + "/");
            }
            bootstrapLoci(list.data(), nSites);
            // Folders are numbered from 0: pass 1 of a project "data" writes to "data_0/" inside
            // the bootstrap folder, and pass 100 to "data_99/".
            sub = std::string(kSpectraBootFolder) + "/" + run.base + "_" + std::to_string(r - 1) +
                  "/";
            make_result_folder(run.dir + sub);
        } else {
            // The sites and their minor alleles are those of every pass.
            for (int s = 0; s < nSites; ++s) pool.locus(s)->alleles.quickSortArray();
            pool.reindex_loci();
            for (int s = 0; s < nSites; ++s) {
                Site& site = run.sites[static_cast<std::size_t>(s)];
                const TLocus* l = pool.locus(s);
                // Without a project database no minor allele can be found, so the site does not
                // contribute.
                const TLocus* pl = project ? project->locus(s) : nullptr;
                bool hasMissing = false, hasZero = false;
                for (int i = 0; i < l->alleles.count; ++i) {
                    hasMissing = hasMissing || name_is(l->alleles.data[i], missingName);
                    hasZero = hasZero || name_is(l->alleles.data[i], "0");
                }
                site.single = l->alleles.count == 1;
                site.ancestral = hasZero && pl ? pl->find_allele_by_name(my_string("0")) : nullptr;
                double g = 1e100;
                // Candidates are the project's slots from 1 up to and including the pool's allele
                // count, cut at the end of the project's list. Two pooled alleles mean slots 1 and
                // 2; slot 0 is never considered.
                for (int k = 1; pl && k <= l->alleles.count && k < pl->alleles.count; ++k) {
                    const TAllele* a = pl->alleles.data[k];
                    if (!a) continue;
                    long long T = 0;
                    for (int p = 0; p < run.P; ++p)
                        T += copies_of(freq_in(a, p), run.n[static_cast<std::size_t>(p)]);
                    // Keeps the smallest total that is not 0. The strict comparison lets the first
                    // of two equal totals win, and an allele absent from the samples cannot become
                    // the minor one.
                    if (T != 0 && static_cast<double>(T) < g && !name_is(a, missingName)) {
                        site.minor = a;
                        g = static_cast<double>(T);
                    }
                }
                // With 20 gene copies in all, a minor total of 10 leaves 10 for the rest, which
                // makes a tie; a total of 9 leaves 11 and does not.
                site.tie = site.minor && static_cast<double>(N) - g == g;
                site.contributes =
                    !hasMissing && !multiAllelic[static_cast<std::size_t>(s)] && site.minor;
            }
        }
        // The three kinds are independent of each other, but each needs the site records from pass
        // 0 and this pass's list.
        if (www.ComputePopSFS) run.per_sample(list, sub, r);
        if (www.ComputeJointSFS) run.joint(list, sub, r);
        if (www.ComputeMultiSFS) run.multi(list, sub, r);
    }

    *_AOS_ << "done ! (" << ms_since(start) << " ms)\n";
    settings::message = "Finished computing SFS...";
    settings::print_message();
}
