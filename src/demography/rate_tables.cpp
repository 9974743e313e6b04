/*
 * Builds tables whose entry at row i, column j weighs j hits touching i distinct places, and
 * merges the tables of several rate classes into one. Tables come from a recurrence or from text
 * files. A merge splits the hits of a column binomially between two classes and adds their rows;
 * three and four classes are reduced to repeated two-class merges. The merges call
 * Bin_pr::bin_prob directly, so no Bin_pr table has to be built first. A failed read leaves the
 * table empty, while refused weights leave the old contents in place.
 */
#include "demography/rate_tables.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "core/numeric.h"
#include "core/public.h"
#include "core/textstream.h"

// Row i, column j is the chance that j uniform hits on n places touch exactly i of them: the last
// hit either repeats one of the i or finds a new one. For n = 2, H[1][2] = (1*1 + 2*0)/2 = 0.5 and
// H[2][2] = (2*0 + 1*1)/2 = 0.5. With n = 0 the loop never runs, so nothing is divided by zero.
void My_HNum::create(int n, int columns) {
    delete_H();
    if (n < 0 || columns < 1) return;
    const std::size_t cols = static_cast<std::size_t>(columns);
    H.assign(static_cast<std::size_t>(n) + 1, std::vector<double>(cols, 0.0));
    H[0][0] = 1;
    for (int i = 0; i < n; ++i)
        for (std::size_t j = static_cast<std::size_t>(i) + 1; j < cols; ++j)
            H[i + 1][j] = ((i + 1) * H[i + 1][j - 1] + (n - i) * H[i][j - 1]) / n;
}

// Swapping with an empty vector gives the memory back, which clear() need not do.
void My_HNum::delete_H() { std::vector<std::vector<double>>().swap(H); }

// Works through log factorials so that large i does not overflow the factorials themselves. p of 0
// or 1 still works because pow(0, 0) is 1.
double Bin_pr::bin_prob(int i, int j, double p) {
    if (j < 0 || j > i) return 0;
    const double lnC = factln(i) - factln(j) - factln(i - j);
    return std::exp(lnC) * std::pow(p, j) * std::pow(1 - p, i - j);
}

void Bin_pr::create(int n, double p) {
    delete_H();
    for (int i = 0; i <= n; ++i) {
        P.emplace_back(static_cast<std::size_t>(i) + 1);
        for (int j = 0; j <= i; ++j) P[static_cast<std::size_t>(i)][j] = bin_prob(i, j, p);
    }
}

void Bin_pr::delete_H() { std::vector<std::vector<double>>().swap(P); }

double MULT_pr::mult_nom_prob(int i, int j, int k, double p1, double p2, double p3) {
    if (i < 0 || j < 0 || k < 0) return 0;
    const double lnC = factln(i + j + k) - factln(i) - factln(j) - factln(k);
    return std::exp(lnC) * std::pow(p1, i) * std::pow(p2, j) * std::pow(p3, k);
}

void MULT_pr::create(int size, double p1, double p2, double p3) {
    delete_H();
    if (size < 0) return;
    n = size;
    const std::size_t m = static_cast<std::size_t>(n) + 1;
    // A full cube indexed (i*m + j)*m + k; with n = 2, cell (1,0,1) is at (1*3 + 0)*3 + 1 = 10.
    // Cells with i + j + k > n stay 0.
    P.assign(m * m * m, 0.0);
    for (int i = 0; i <= n; ++i)
        for (int j = 0; i + j <= n; ++j)
            for (int k = 0; i + j + k <= n; ++k)
                P[(static_cast<std::size_t>(i) * m + j) * m + k] =
                    mult_nom_prob(i, j, k, p1, p2, p3);
}

// The empty test matters because n is also 0 after delete_H, when (0,0,0) would pass the range
// checks.
double MULT_pr::at(int i, int j, int k) const {
    if (i < 0 || j < 0 || k < 0 || i > n || j > n || k > n || P.empty()) return 0;
    const std::size_t m = static_cast<std::size_t>(n) + 1;
    return P[(static_cast<std::size_t>(i) * m + j) * m + k];
}

void MULT_pr::delete_H() {
    std::vector<double>().swap(P);
    n = 0;
}

// dir is joined as it stands, so it must bring its own trailing separator.
int Ex_HNum::create(int n, const std::string& dir, std::ostream& msg) {
    TTextStream missing;
    missing << "Hn input data file not found for n=" << n << "\n";
    return read(dir + "H" + std::to_string(n) + ".txt", 0, msg, missing.str());
}

int Ex_HNum::create(const std::string& name, const std::string& dir, std::ostream& msg) {
    return read(dir + name, kNamedColumns, msg,
                "Hn input data file not found for n=" + name + "\n");
}

int Ex_HNum::read(const std::string& path, int width, std::ostream& msg,
                  const std::string& missing) {
    delete_H();
    std::ifstream in;
    open_input_file(in, path.c_str());
    long rows = 0, cols = 0;
    // The bounds are tested before the counts become unsigned sizes and an allocation.
    if (!in || !(in >> rows >> cols) || rows < 0 || cols < 0 || rows > 100000 || cols > 100000) {
        msg << missing;
        return 0;
    }
    const std::size_t w = static_cast<std::size_t>(width > 0 ? width : cols);
    H.assign(static_cast<std::size_t>(rows), std::vector<double>(w, 0.0));
    std::string line;
    std::getline(in, line);  // the rest of the counts' line
    // A row may span several lines and ends only at a line starting with '*', the last row
    // included. Values past the width are dropped and short rows keep their zeros.
    for (std::size_t r = 0; r < H.size(); ++r) {
        std::size_t c = 0;
        bool ended = false;
        while (std::getline(in, line)) {
            if (!line.empty() && line[0] == '*') {
                ended = true;
                break;
            }
            std::istringstream values(line);
            double v;
            while (values >> v) {
                if (c < w) H[r][c] = v;
                ++c;
            }
        }
        if (!ended) {
            msg << "Hn: matrix line separator not found\n";
            delete_H();
            return 0;
        }
    }
    return 1;
}

void Ex_HNum::delete_H() { std::vector<std::vector<double>>().swap(H); }

namespace {

double cell(const Ex_HNum& t, int i, int j) {
    if (i < 0 || j < 0 || i >= t.rows() || j >= t.columns()) return 0;
    return t.H[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
}

bool probability(double p) { return p >= 0 && p <= 1; }

}  // namespace

// With one-place tables for a and b and p = 0.5, two hits split 0, 1 or 2 to a with weights 0.25,
// 0.5, 0.25, giving row 1 a total of 0.5 and row 2 also 0.5.
int Ex_HNum::create(const Ex_HNum& a, const Ex_HNum& b, double p, std::ostream& msg) {
    if (!probability(p)) {
        msg << "BinProb: index out of range (" << p << ")\n";
        return 0;
    }
    const int rows = a.rows() + b.rows() - 1, cols = std::min(a.columns(), b.columns());
    std::vector<std::vector<double>> out(static_cast<std::size_t>(std::max(rows, 0)),
                                         std::vector<double>(static_cast<std::size_t>(cols), 0.0));
    for (int j = 0; j < cols; ++j)
        for (int ja = 0; ja <= j; ++ja) {
            const double w = Bin_pr::bin_prob(j, ja, p);
            if (w == 0) continue;
            for (int ia = 0; ia < a.rows(); ++ia) {
                const double ha = cell(a, ia, ja);
                if (ha == 0) continue;
                for (int ib = 0; ib < b.rows(); ++ib)
                    out[static_cast<std::size_t>(ia + ib)][static_cast<std::size_t>(j)] +=
                        w * ha * cell(b, ib, j - ja);
            }
        }
    // The result is built aside because a or b may be this very table.
    H.swap(out);
    return 1;
}

int Ex_HNum::create(const Ex_HNum& a, const Ex_HNum& b, const Ex_HNum& c, double p1, double p2,
                    double p3, std::ostream& msg) {
    if (!probability(p1) || !probability(p2) || !probability(p3) ||
        std::fabs(p1 + p2 + p3 - 1) > 1e-9) {
        msg << "Error in three rate function\n";
        return 0;
    }
    // Two classes first (a and b, sharing p1 + p2), then the third.
    Ex_HNum ab;
    // For weights 0.2, 0.3, 0.5, q is 0.5 and a gets 0.4 of the pair, hence 0.4*0.5 = 0.2 overall.
    const double q = p1 + p2;
    if (!ab.create(a, b, q > 0 ? p1 / q : 1.0, msg)) return 0;
    return create(ab, c, q, msg);
}

int Ex_HNum::create(const Ex_HNum& a, const Ex_HNum& b, const Ex_HNum& c, const Ex_HNum& d,
                    double p1, double p2, double p3, double p4, std::ostream& msg) {
    if (!probability(p1) || !probability(p2) || !probability(p3) || !probability(p4) ||
        std::fabs(p1 + p2 + p3 + p4 - 1) > 1e-9) {
        msg << "Error in four rate function\n";
        return 0;
    }
    // The first three classes share p1 + p2 + p3; when they get nothing,
    // any split of theirs does (it is weighted by 0).
    Ex_HNum abc;
    // Dividing by q makes the three shares sum to 1 again, as the three-class form demands; the
    // fallback 1, 0, 0 does too.
    const double q = p1 + p2 + p3;
    if (!abc.create(a, b, c, q > 0 ? p1 / q : 1.0, q > 0 ? p2 / q : 0.0, q > 0 ? p3 / q : 0.0, msg))
        return 0;
    return create(abc, d, q, msg);
}
