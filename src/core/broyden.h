// Globally convergent Broyden solver for n nonlinear equations in n
// unknowns, in extended precision, and its one use: fitting a
// two-population divergence model to mean numbers of pairwise differences.
// Vectors and matrices are 1-based.
#ifndef PELLISTRAD_CORE_BROYDEN_H
#define PELLISTRAD_CORE_BROYDEN_H

typedef long double my_float;

// Fills F[1..n] with the residuals at x[1..n].
typedef void (*TVectorFunction)(int n, my_float* x, my_float* F);
// Fills J[1..n][1..n] with the Jacobian at x[1..n].
typedef void (*TJacobianFunction)(int n, my_float* x, my_float** J);

// Storage indexed lo .. hi (lo <= 1), and rlo .. rhi by clo .. chi
// (rlo, clo <= 1). A failed allocation is logged as MEMORY (which throws
// while a log is open); the result is then null.
my_float* my_vector(int lo, int hi);
my_float** my_matrix(int rlo, int rhi, int clo, int chi);
void my_free_vector(my_float* v, int lo, int hi);
void my_free_matrix(my_float** m, int rlo, int rhi, int clo, int chi);

class TBroyden {
public:
    int nEq;                             // set by broydn, read by fmin
    int n;                               // number of variables given at construction
    my_float* fValues;                   // residuals at the last fmin point (1-based)
    my_float* x;                         // the variables (1-based)
    TJacobianFunction jacobianFunction;  // may be absent
    TVectorFunction vectorFunction;
    int hasJacobian;

    TBroyden(int n, my_float* x, TVectorFunction vecfunc);
    TBroyden(int n, my_float* x, TVectorFunction vecfunc, TJacobianFunction jac);
    TBroyden(TBroyden const&) = delete;
    TBroyden& operator=(TBroyden const&) = delete;
    ~TBroyden();

    // Solves for x[1..n] in place; check is 0 on convergence, 1 on failure.
    void broydn(my_float* x, int n, int& check);

    // Half the sum of squared residuals at x (fills fValues).
    my_float fmin(my_float* x);

    void lnsrch(int n, my_float* xold, my_float fold, my_float* g, my_float* p, my_float* x,
                my_float& f, my_float stpmax, int& check);
    void approx_fdjac(int n, my_float* x, my_float* fvec, my_float** df);

    static void qrdcmp(my_float** a, int n, my_float* c, my_float* d, int& sing);
    static void qrupdt(my_float** r, my_float** qt, int n, my_float* u, my_float* v);
    static void rsolv(my_float** a, int n, my_float* d, my_float* b);
    static void rotate(my_float** r, my_float** qt, int n, int i, my_float a, my_float b);
};

// The divergence model's residuals and Jacobian for n = 3 unknowns
// x[1] = N (ancestral size), x[2] = p (size fraction), x[3] = T (time);
// x[4..6] hold the scaled observations d1, d2 and d12.
void vecfunc2(int n, my_float* x, my_float* F);
void my_jacobian2(int n, my_float* x, my_float** J);

class TSolveDivTimes {
public:
    TBroyden broyden;
    int converged;         // 1 when the last attempt converged
    my_float observed[3];  // d1, d2, d12
    my_float x[7];         // x[1..3] unknowns, x[4..6] scaled observations
    my_float size;         // fitted N
    my_float divTime;      // fitted T
    my_float fraction;     // fitted p
    int maxTries;

    // Mean pairwise differences within the first and second populations and
    // between them.
    TSolveDivTimes(my_float const& d1, my_float const& d2, my_float const& d12);
    TSolveDivTimes(TSolveDivTimes const&) = delete;
    TSolveDivTimes& operator=(TSolveDivTimes const&) = delete;

    // 0 when an attempt converged to a non-negative size, 1 otherwise.
    int solve(int tries);
};

#endif
