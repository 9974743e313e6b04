// Tables of the rate-heterogeneity forms of the sudden-expansion fit:
// probabilities that mutations hit a number of distinct sites, binomial and
// trinomial weights, and such tables read from files. No analysis fits the
// rate models; the tables are kept with the fitter that would use them.
#ifndef PELLISTRAD_DEMOGRAPHY_RATE_TABLES_H
#define PELLISTRAD_DEMOGRAPHY_RATE_TABLES_H

#include <ostream>
#include <string>
#include <vector>

// H[i][j]: probability that j mutations on n sites hit exactly i of them;
// rows 0 .. n, columns 0 .. columns - 1.
class My_HNum {
public:
    static constexpr int kColumns = 300;
    std::vector<std::vector<double>> H;
    void create(int n, int columns = kColumns);
    void delete_H();
};

// Binomial probabilities C(i, j) p^j (1 - p)^(i - j), 0 <= j <= i <= n.
class Bin_pr {
public:
    std::vector<std::vector<double>> P;  // row i holds j = 0 .. i
    void create(int n, double p);
    static double bin_prob(int i, int j, double p);
    void delete_H();
};

// Trinomial probabilities (i + j + k)! / (i! j! k!) p1^i p2^j p3^k.
class MULT_pr {
public:
    int n = 0;
    std::vector<double> P;  // (n + 1)^3 entries, [i][j][k]; 0 where i + j + k > n
    void create(int n, double p1, double p2, double p3);
    double at(int i, int j, int k) const;
    static double mult_nom_prob(int i, int j, int k, double p1, double p2, double p3);
    void delete_H();
};

// A table H read from a text file: the number of rows and of columns, then
// each row's values ended by a line that starts with '*'.
class Ex_HNum {
public:
    static constexpr int kNamedColumns = 300;
    std::vector<std::vector<double>> H;
    // From dir + "H" + n + ".txt"; 1, or 0 after a message on msg.
    int create(int n, const std::string& dir, std::ostream& msg);
    // From dir + name, each row held in kNamedColumns columns.
    int create(const std::string& name, const std::string& dir, std::ostream& msg);
    // Sites in two (three) rate classes, each mutation falling into class
    // k with probability p_k: H[i][j] sums, over the splits of j mutations
    // weighted binomially (trinomially), the ways the classes' own tables
    // reach i distinct sites together. Columns: the narrowest table's.
    // 1, or 0 with a message for weights that are not probabilities.
    int create(const Ex_HNum& a, const Ex_HNum& b, double p, std::ostream& msg);
    int create(const Ex_HNum& a, const Ex_HNum& b, const Ex_HNum& c, double p1, double p2,
               double p3, std::ostream& msg);
    // Four classes: the first three as above (sharing p1 + p2 + p3), then
    // the fourth. "Error in four rate function" for other weights.
    int create(const Ex_HNum& a, const Ex_HNum& b, const Ex_HNum& c, const Ex_HNum& d, double p1,
               double p2, double p3, double p4, std::ostream& msg);
    void delete_H();
    int rows() const { return static_cast<int>(H.size()); }
    int columns() const { return H.empty() ? 0 : static_cast<int>(H[0].size()); }

private:
    int read(const std::string& path, int width, std::ostream& msg, const std::string& missing);
};

#endif
