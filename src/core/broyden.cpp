/*
 * Solves systems of nonlinear equations by a quasi-Newton method with line search, and applies it
 * to a three-equation divergence model. Each iteration takes a QR-factored Jacobian, solves for a
 * step and lets the line search shorten it until the sum of squared residuals falls enough.
 * Residuals travel through the shared fValues buffer, which fmin refills at each trial point, so
 * values needed later must be saved before the search. The model part scales its data, starts the
 * solver from a simple guess and retries from altered guesses. Vectors and matrices are indexed
 * from 1.
 */
#include "core/broyden.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>

#include "core/errors.h"
#include "core/messages.h"
#include "core/random.h"

namespace {

// The elementary functions are the double-precision ones; everything else
// is carried in extended precision.
inline my_float dfabs(my_float v) { return std::fabs(static_cast<double>(v)); }
inline my_float dsqrt(my_float v) { return std::sqrt(static_cast<double>(v)); }
inline my_float dexp(my_float v) { return std::exp(static_cast<double>(v)); }

// Larger of the two; when a is NaN the answer is b, so a failed step
// estimate falls back to the other bound instead of spreading.
inline my_float fmax_nr(my_float a, my_float b) { return a > b ? a : b; }

// A zero b counts as positive, so the result is zero only when a is; qrdcmp relies on this when
// the pivot is 0.
inline my_float sign_nr(my_float a, my_float b) { return b >= 0.0L ? dfabs(a) : -dfabs(a); }

// The test is made after narrowing to double, so an extended value beyond the range of double is
// rejected too.
inline bool is_finite(my_float v) { return std::isfinite(static_cast<double>(v)); }

// Largest |F_i|; infinite as soon as one residual is not a number, so that
// a NaN can never pass for a small residual.
my_float max_abs(my_float const* F, int n) {
    my_float m = 0.0L;
    for (int i = 1; i <= n; ++i) {
        if (!is_finite(F[i])) return static_cast<my_float>(INFINITY);
        if (dfabs(F[i]) > m) m = dfabs(F[i]);
    }
    return m;
}

// Counts one slot more than lo..hi needs: 1..3 gives 4, with slot 0 spare. An empty range (hi = lo
// - 1) is accepted; lo above 1 is refused because the shift by 1 - lo would then point before the
// block.
bool count_fits(int lo, int hi, std::size_t& count) {
    if (hi < lo - 1 || lo > 1) return false;
    unsigned long long c = static_cast<unsigned long long>(static_cast<long long>(hi) - lo + 2);
    if (c > static_cast<unsigned long long>(PTRDIFF_MAX) / sizeof(my_float)) return false;
    count = static_cast<std::size_t>(c);
    return true;
}

// Work storage of one broydn call, freed on every way out (also when an
// allocation report throws halfway).
struct BroydnWork {
    int n;
    my_float *c = nullptr, *d = nullptr, *fvcold = nullptr, *g = nullptr, *p = nullptr;
    my_float *s = nullptr, *t = nullptr, *w = nullptr, *xold = nullptr;
    my_float **qt = nullptr, **r = nullptr;
    // Refers to the solver's own fValues, so the buffer fmin writes to lives exactly as long as
    // this object.
    my_float*& fvalues;
    explicit BroydnWork(int nn, my_float*& fv) : n(nn), fvalues(fv) {}
    // Stops at the first failure; the pointers not yet reached are still null, which lets the
    // destructor run after a partial allocation.
    bool allocate() {
        my_float** vecs[] = {&c, &d, &fvcold, &g, &p, &s, &t, &w, &xold, &fvalues};
        for (my_float** v : vecs)
            if (!(*v = my_vector(1, n))) return false;
        if (!(qt = my_matrix(1, n, 1, n))) return false;
        if (!(r = my_matrix(1, n, 1, n))) return false;
        return true;
    }
    // Also resets the solver's fValues to null, without which ~TBroyden would free the same buffer
    // again.
    ~BroydnWork() {
        my_float** vecs[] = {&c, &d, &fvcold, &g, &p, &s, &t, &w, &xold, &fvalues};
        for (my_float** v : vecs) {
            my_free_vector(*v, 1, n);
            *v = nullptr;
        }
        my_free_matrix(qt, 1, n, 1, n);
        my_free_matrix(r, 1, n, 1, n);
    }
};

}  // namespace

// Returns a zeroed vector addressed as v[lo..hi]. The pointer is shifted from the allocated one,
// so it must go back through my_free_vector with the same lo, not to a plain delete.
my_float* my_vector(int lo, int hi) {
    std::size_t count = 0;
    my_float* v = count_fits(lo, hi, count) ? new (std::nothrow) my_float[count]() : nullptr;
    if (!v) {
        E.error(MEMORY, "my_float *vector() : ", kMsgNotEnoughMemory);
        return nullptr;
    }
    return v + (1 - lo);
}

// The row pointers are shifted by 1 - rlo and each row by 1 - clo. The division in the size check
// keeps nr * nc elements within PTRDIFF_MAX bytes without forming a product that could overflow.
my_float** my_matrix(int rlo, int rhi, int clo, int chi) {
    std::size_t nr = 0, nc = 0;
    bool ok = count_fits(rlo, rhi, nr) && count_fits(clo, chi, nc) &&
              (nc == 0 || nr <= static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(my_float) / nc);
    my_float** m = ok ? new (std::nothrow) my_float*[nr] : nullptr;
    my_float* block = m ? new (std::nothrow) my_float[nr * nc]() : nullptr;
    if (!block) {
        delete[] m;
        E.error(MEMORY, "my_float **my_matrix() : ", kMsgNotEnoughMemory);
        return nullptr;
    }
    // One block for all elements; row i starts at its own stretch of it.
    for (std::size_t i = 0; i < nr; ++i) m[i] = block + i * nc + (1 - clo);
    return m + (1 - rlo);
}

void my_free_vector(my_float* v, int lo, int /*hi*/) {
    if (v) delete[](v - (1 - lo));
}

// Undoes both shifts: base[0] is the spare row 0, whose pointer leads back to the start of the
// element block. rlo and clo must be those of the allocation.
void my_free_matrix(my_float** m, int rlo, int /*rhi*/, int clo, int /*chi*/) {
    if (!m) return;
    my_float** base = m - (1 - rlo);
    delete[](base[0] - (1 - clo));
    delete[] base;
}

TBroyden::TBroyden(int nn, my_float* xv, TVectorFunction vecfunc)
    : nEq(0),
      n(nn),
      fValues(nullptr),
      x(xv),
      jacobianFunction(nullptr),
      vectorFunction(vecfunc),
      hasJacobian(0) {}

// Supplying a Jacobian changes the iteration as well: broydn then evaluates and factors it at
// every step and makes no rank-one updates.
TBroyden::TBroyden(int nn, my_float* xv, TVectorFunction vecfunc, TJacobianFunction jac)
    : nEq(0),
      n(nn),
      fValues(nullptr),
      x(xv),
      jacobianFunction(jac),
      vectorFunction(vecfunc),
      hasJacobian(1) {}

TBroyden::~TBroyden() {
    my_free_vector(fValues, 1, nEq);
    fValues = nullptr;
}

// Half the sum of squares is the quantity the line search lowers. The residuals at xv stay behind
// in fValues, where broydn reads them, so the call matters beyond its return value.
my_float TBroyden::fmin(my_float* xv) {
    vectorFunction(nEq, xv, fValues);
    my_float sum = 0.0L;
    for (int i = 1; i <= nEq; ++i) sum += fValues[i] * fValues[i];
    return 0.5L * sum;
}

// Improves xv in place. check ends as 0 when the residuals are small or an accepted step hardly
// moves xv, and as 1 for bad arguments, failed storage, a singular Jacobian, a stuck line search
// or 200 iterations used up.
void TBroyden::broydn(my_float* xv, int nn, int& check) {
    const int MAXITS = 200;
    const my_float EPS = 1.0e-7L;
    const my_float TOLF = 1.0e-4L;
    const my_float TOLX = EPS;
    const my_float STPMX = 1000.0L;
    const my_float TOLMIN = 1.0e-6L;

    check = 1;
    if (nn <= 0 || !xv || !vectorFunction) return;
    x = xv;
    nEq = nn;
    BroydnWork wk(nn, fValues);
    if (!wk.allocate()) return;
    my_float *c = wk.c, *d = wk.d, *fvcold = wk.fvcold, *g = wk.g, *p = wk.p;
    my_float *s = wk.s, *t = wk.t, *w = wk.w, *xold = wk.xold;
    my_float **qt = wk.qt, **r = wk.r;
    // Alias of the buffer fmin fills: after every fmin call, including those inside lnsrch, fvec
    // holds the newest residuals.
    my_float* fvec = fValues;
    int const n_ = nn;

    my_float f = fmin(xv);
    // The starting point has to pass a stricter test than later ones, 1e-6 instead of 1e-4, before
    // it is accepted without any iteration.
    if (max_abs(fvec, n_) < 0.01L * TOLF) {
        check = 0;
        return;
    }
    my_float sum = 0.0L;
    for (int i = 1; i <= n_; ++i) sum += xv[i] * xv[i];
    // Longest step allowed, relative to the size of xv but never below 1000 * n: with three
    // unknowns and a norm of 1.5 it is 3000.
    my_float stpmax = STPMX * fmax_nr(dsqrt(sum), static_cast<my_float>(n_));
    int restrt = 1;
    for (int its = 1; its <= MAXITS; ++its) {
        if (restrt) {
            // The supplied function has to set every element of r, which still holds the factors
            // of the previous iteration.
            if (hasJacobian == 1 && jacobianFunction)
                jacobianFunction(n_, xv, r);
            else
                approx_fdjac(n_, xv, fvec, r);
            int sing = 0;
            qrdcmp(r, n_, c, d, sing);
            if (sing) {
                check = 1;
                return;
            }
            // Builds Q transposed by applying the reflections stored in r and c to the identity
            // matrix.
            for (int i = 1; i <= n_; ++i) {
                for (int j = 1; j <= n_; ++j) qt[i][j] = 0.0L;
                qt[i][i] = 1.0L;
            }
            for (int k = 1; k < n_; ++k) {
                if (c[k] != 0.0L) {
                    for (int j = 1; j <= n_; ++j) {
                        sum = 0.0L;
                        for (int i = k; i <= n_; ++i) sum += r[i][k] * qt[i][j];
                        sum /= c[k];
                        for (int i = k; i <= n_; ++i) qt[i][j] -= sum * r[i][k];
                    }
                }
            }
            // The lower part of r still held the reflection vectors, so it can be cleared only
            // after qt is built. The diagonal comes from d, where qrdcmp put it.
            for (int i = 1; i <= n_; ++i) {
                r[i][i] = d[i];
                for (int j = 1; j < i; ++j) r[i][j] = 0.0L;
            }
        } else {
            // Broyden update: s is the last step and t = R s, so w becomes the change in the
            // residuals that the current Jacobian failed to predict.
            for (int i = 1; i <= n_; ++i) s[i] = xv[i] - xold[i];
            for (int i = 1; i <= n_; ++i) {
                sum = 0.0L;
                for (int j = i; j <= n_; ++j) sum += r[i][j] * s[j];
                t[i] = sum;
            }
            int skip = 1;
            for (int i = 1; i <= n_; ++i) {
                sum = 0.0L;
                for (int j = 1; j <= n_; ++j) sum += qt[j][i] * t[j];
                w[i] = fvec[i] - fvcold[i] - sum;
                // Differences at rounding level are zeroed; when all of them are, the update is
                // skipped, since it would only feed noise into the factors.
                if (dfabs(w[i]) >= EPS * (dfabs(fvec[i]) + dfabs(fvcold[i])))
                    skip = 0;
                else
                    w[i] = 0.0L;
            }
            if (!skip) {
                for (int i = 1; i <= n_; ++i) {
                    sum = 0.0L;
                    for (int j = 1; j <= n_; ++j) sum += qt[i][j] * w[j];
                    t[i] = sum;
                }
                // With t = QT w and s divided by s·s, adding t s^T to R makes the new Jacobian
                // reproduce the last change in the residuals.
                my_float den = 0.0L;
                for (int i = 1; i <= n_; ++i) den += s[i] * s[i];
                for (int i = 1; i <= n_; ++i) s[i] /= den;
                qrupdt(r, qt, n_, t, s);
                for (int i = 1; i <= n_; ++i) {
                    if (r[i][i] == 0.0L) {
                        check = 1;
                        return;
                    }
                    // rsolv divides by d rather than by the diagonal of r, so d must follow each
                    // update.
                    d[i] = r[i][i];
                }
            }
        }
        // Gradient g = R^T (QT F), computed in place from the bottom up; the
        // Newton step p starts as -QT F.
        for (int i = 1; i <= n_; ++i) {
            sum = 0.0L;
            for (int j = 1; j <= n_; ++j) sum += qt[i][j] * fvec[j];
            g[i] = sum;
            p[i] = -sum;
        }
        // Runs downwards because g[i] needs g[1..i] as they were before being overwritten.
        for (int i = n_; i >= 1; --i) {
            sum = 0.0L;
            for (int j = 1; j <= i; ++j) sum += r[j][i] * g[j];
            g[i] = sum;
        }
        // Saved now because lnsrch moves xv and its fmin calls overwrite fvec; the next update
        // needs both old vectors.
        for (int i = 1; i <= n_; ++i) {
            xold[i] = xv[i];
            fvcold[i] = fvec[i];
        }
        my_float fold = f;
        rsolv(r, n_, d, p);
        lnsrch(n_, xold, fold, g, p, xv, f, stpmax, check);
        // Tested before check is looked at, so small residuals count as success even if the line
        // search gave up.
        if (max_abs(fvec, n_) < TOLF) {
            check = 0;
            return;
        }
        if (check) {
            // The search failed although the Jacobian was fresh, so recomputing it cannot help;
            // check stays 1.
            if (restrt) return;
            my_float test = 0.0L;
            // A gradient that is tiny relative to f means a local minimum of the squared residuals
            // that is not a root; check stays 1. Otherwise the updated Jacobian is blamed and a
            // fresh one is tried.
            my_float den = fmax_nr(f, 0.5L * n_);
            for (int i = 1; i <= n_; ++i) {
                my_float temp = dfabs(g[i]) * fmax_nr(dfabs(xv[i]), 1.0L) / den;
                if (temp > test) test = temp;
            }
            if (test < TOLMIN) return;
            restrt = 1;
        } else {
            // With an analytic Jacobian every step recomputes and refactors it;
            // only the finite-difference one is carried by Broyden updates.
            restrt = hasJacobian == 1 ? 1 : 0;
            my_float test = 0.0L;
            for (int i = 1; i <= n_; ++i) {
                my_float temp = dfabs(xv[i] - xold[i]) / fmax_nr(dfabs(xv[i]), 1.0L);
                if (temp > test) test = temp;
            }
            // check is still 0 here, as lnsrch left it, so a step too small to matter is reported
            // as convergence.
            if (test < TOLX) return;
        }
    }
    check = 1;
}

// Backtracks along p from xold until f drops enough, leaving the accepted point in xv and its
// residuals in fValues. p may be shortened in place. check is 1 when no acceptable step was found.
void TBroyden::lnsrch(int nn, my_float* xold, my_float fold, my_float* g, my_float* p, my_float* xv,
                      my_float& f, my_float stpmax, int& check) {
    const my_float ALF = 1.0e-4L;
    const my_float TOLX = 1.0e-7L;
    // Each backtrack at least halves the step after the first one, so a
    // finite search ends long before this; it only stops runaway arithmetic.
    const int MAX_BACKTRACKS = 20000;

    check = 0;
    my_float sum = 0.0L;
    for (int i = 1; i <= nn; ++i) sum += p[i] * p[i];
    sum = dsqrt(sum);
    if (sum > stpmax)
        for (int i = 1; i <= nn; ++i) p[i] *= stpmax / sum;
    // Rate of change of f along p; the step formulas below count on it being negative, which a
    // descent direction gives.
    my_float slope = 0.0L;
    for (int i = 1; i <= nn; ++i) slope += g[i] * p[i];
    my_float test = 0.0L;
    for (int i = 1; i <= nn; ++i) {
        my_float temp = dfabs(p[i]) / fmax_nr(dfabs(xold[i]), 1.0L);
        if (temp > test) test = temp;
    }
    // Smallest useful fraction of p: below it no component changes by more than 1e-7 relative to
    // max(|x|, 1). If the largest relative change is 10, alamin is 1e-8; a zero p makes it
    // infinite and the first pass gives up.
    my_float alamin = TOLX / test;
    my_float alam = 1.0L, alam2 = 0.0L, f2 = 0.0L, tmplam = 0.0L;
    bool first = true;
    for (int step = 0;; ++step) {
        for (int i = 1; i <= nn; ++i) xv[i] = xold[i] + alam * p[i];
        f = fmin(xv);
        if (alam < alamin || step >= MAX_BACKTRACKS || !is_finite(alam)) {
            for (int i = 1; i <= nn; ++i) xv[i] = xold[i];
            check = 1;
            return;
        }
        // Accepts the step only if f falls by at least 1e-4 of what the slope promises; merely not
        // rising would allow endless tiny gains.
        if (f <= fold + ALF * alam * slope) return;
        if (first) {
            // Minimum of the parabola through fold, slope and the full step's f. With fold = 1,
            // slope = -2 and f = 2 it is 2 / 6, a third of the step.
            tmplam = -slope / (2.0L * (f - fold - slope));
            first = false;
        } else {
            // Later backtracks fit a cubic to the last two trials. a and b are its leading
            // coefficients, and a == 0 leaves a parabola.
            my_float rhs1 = f - fold - alam * slope;
            my_float rhs2 = f2 - fold - alam2 * slope;
            my_float a = (rhs1 / (alam * alam) - rhs2 / (alam2 * alam2)) / (alam - alam2);
            my_float b =
                (-alam2 * rhs1 / (alam * alam) + alam * rhs2 / (alam2 * alam2)) / (alam - alam2);
            if (a == 0.0L) {
                tmplam = -slope / (2.0L * b);
            } else {
                my_float disc = b * b - 3.0L * a * slope;
                if (disc < 0.0L) {
                    check = 1;  // roundoff: x keeps the last trial point
                    return;
                }
                tmplam = (-b + dsqrt(disc)) / (3.0L * a);
            }
            if (tmplam > 0.5L * alam) tmplam = 0.5L * alam;
        }
        alam2 = alam;
        f2 = f;
        // The new step is never below a tenth of the last one, so a poor fit cannot collapse the
        // search at once.
        alam = fmax_nr(tmplam, 0.1L * alam);
    }
}

// Forward differences, one column per unknown. fvec must hold the residuals at xv; the shifted
// evaluations go to a separate buffer so that fValues is not disturbed.
void TBroyden::approx_fdjac(int nn, my_float* xv, my_float* fvec, my_float** df) {
    const my_float EPS = 1.0e-4L;
    my_float* work = nullptr;
    {
        std::size_t count = 0;
        if (count_fits(1, nn, count)) work = new (std::nothrow) my_float[count]();
    }
    if (!work) {
        // Reported (raising while a log is open); otherwise a zero Jacobian
        // makes broydn stop as singular instead of going on with a stale one.
        for (int i = 1; i <= nn; ++i)
            for (int j = 1; j <= nn; ++j) df[i][j] = 0.0L;
        E.error(MEMORY, "TBroyden::approx_fdjac()", kMsgNotEnoughMemory);
        return;
    }
    for (int j = 1; j <= nn; ++j) {
        my_float temp = xv[j];
        // The increment is relative: 2e-4 for a value of 2, and 1e-4 itself for a value of 0,
        // where a relative one would vanish.
        my_float h = EPS * dfabs(temp);
        if (h == 0.0L) h = EPS;
        xv[j] = temp + h;
        // Takes the increment actually stored after rounding, so the quotient divides by the true
        // distance; xv[j] is put back after the evaluation.
        h = xv[j] - temp;
        vectorFunction(nn, xv, work);
        xv[j] = temp;
        for (int i = 1; i <= nn; ++i) df[i][j] = (work[i] - fvec[i]) / h;
    }
    delete[] work;
}

// Householder QR in place. Above its diagonal, a receives R, whose diagonal goes to d; on and
// below it stay the reflection vectors, with their divisors in c. A zero column sets sing but the
// factoring runs on.
void TBroyden::qrdcmp(my_float** a, int nn, my_float* c, my_float* d, int& sing) {
    sing = 0;
    for (int k = 1; k < nn; ++k) {
        my_float scale = 0.0L;
        for (int i = k; i <= nn; ++i) scale = fmax_nr(scale, dfabs(a[i][k]));
        if (scale == 0.0L) {
            sing = 1;
            c[k] = d[k] = 0.0L;
        } else {
            for (int i = k; i <= nn; ++i) a[i][k] /= scale;
            my_float sum = 0.0L;
            for (int i = k; i <= nn; ++i) sum += a[i][k] * a[i][k];
            // Giving sigma the sign of the pivot makes the next addition free of cancellation. For
            // a column (3, 4), scale is 4, sigma 1.25, the pivot becomes 2, c is 2.5 and d is -5,
            // the column's length with the sign turned.
            my_float sigma = sign_nr(dsqrt(sum), a[k][k]);
            a[k][k] += sigma;
            c[k] = sigma * a[k][k];
            d[k] = -scale * sigma;
            for (int j = k + 1; j <= nn; ++j) {
                sum = 0.0L;
                for (int i = k; i <= nn; ++i) sum += a[i][k] * a[i][j];
                my_float tau = sum / c[k];
                for (int i = k; i <= nn; ++i) a[i][j] -= tau * a[i][k];
            }
        }
    }
    // The last column has nothing below its diagonal to eliminate, so it gets no reflection and
    // its singularity is tested here.
    d[nn] = a[nn][nn];
    if (d[nn] == 0.0L) sing = 1;
}

// Refactors Q(R + u v^T) with plane rotations, at a cost of order n^2 instead of the n^3 of a new
// factorisation. u is destroyed; r and qt are updated together.
void TBroyden::qrupdt(my_float** r, my_float** qt, int nn, my_float* u, my_float* v) {
    int k;
    for (k = nn; k >= 1; --k)
        if (u[k] != 0.0L) break;
    // Trailing zeros of u need no rotation. An all-zero u falls back to k = 1, which adds nothing
    // and rotates nothing.
    if (k < 1) k = 1;
    // Folds u from the bottom up into u[1], which leaves r with one extra diagonal below the main
    // one. Dividing by the larger element keeps the squares from overflowing.
    for (int i = k - 1; i >= 1; --i) {
        rotate(r, qt, nn, i, u[i], -u[i + 1]);
        if (u[i] == 0.0L)
            u[i] = dfabs(u[i + 1]);
        else if (dfabs(u[i]) > dfabs(u[i + 1]))
            u[i] = dfabs(u[i]) * dsqrt(1.0L + (u[i + 1] / u[i]) * (u[i + 1] / u[i]));
        else
            u[i] = dfabs(u[i + 1]) * dsqrt(1.0L + (u[i] / u[i + 1]) * (u[i] / u[i + 1]));
    }
    // With u reduced to its first element, the outer product touches row 1 only; the rotations
    // after it clear the extra diagonal again.
    for (int j = 1; j <= nn; ++j) r[1][j] += u[1] * v[j];
    for (int i = 1; i < k; ++i) rotate(r, qt, nn, i, r[i][i], -r[i + 1][i]);
}

// Back substitution from the last unknown up, replacing b by the solution. No element of d may be
// 0, which broydn checks before calling.
void TBroyden::rsolv(my_float** a, int nn, my_float* d, my_float* b) {
    b[nn] /= d[nn];
    for (int i = nn - 1; i >= 1; --i) {
        my_float sum = 0.0L;
        for (int j = i + 1; j <= nn; ++j) sum += a[i][j] * b[j];
        b[i] = (b[i] - sum) / d[i];
    }
}

// Rotates rows i and i + 1 of r and qt by the angle that a and b define. a = 3, b = 4 gives c =
// 0.6, s = 0.8. Called with r[i][i] and -r[i + 1][i], it turns the element below the diagonal into
// 0.
void TBroyden::rotate(my_float** r, my_float** qt, int nn, int i, my_float a, my_float b) {
    my_float c, s;
    if (a == 0.0L) {
        c = 0.0L;
        s = b >= 0.0L ? 1.0L : -1.0L;
    } else if (dfabs(a) > dfabs(b)) {
        my_float fact = b / a;
        c = sign_nr(1.0L / dsqrt(1.0L + fact * fact), a);
        s = fact * c;
    } else {
        my_float fact = a / b;
        s = sign_nr(1.0L / dsqrt(1.0L + fact * fact), b);
        c = fact * s;
    }
    // Starts at column i because both rows are zero to the left of it; qt is full and needs all
    // columns.
    for (int j = i; j <= nn; ++j) {
        my_float y = r[i][j];
        my_float w = r[i + 1][j];
        r[i][j] = c * y - s * w;
        r[i + 1][j] = s * y + c * w;
    }
    for (int j = 1; j <= nn; ++j) {
        my_float y = qt[i][j];
        my_float w = qt[i + 1][j];
        qt[i][j] = c * y - s * w;
        qt[i + 1][j] = s * y + c * w;
    }
}

// ---------------------------------------------------------------------------
// Two-population divergence model.

namespace {

// Lies below the -300 cut-off, so guarded_exp turns it into its smallest value.
const my_float kExpArgZeroDenominator = -400.0L;

// exp with the model's guards: far below range counts as 1e-50, far above
// as 1e+50.
my_float guarded_exp(my_float arg) {
    if (arg < -300.0L) return 1e-50L;
    if (arg > 300.0L) return 1e+50L;
    return dexp(arg);
}

// num / den, taken as its limit 0 when den is 0: every such term carries a
// factor exp(-T / den) that vanishes faster than 1 / den grows.
my_float limit_ratio(my_float num, my_float den) { return den == 0.0L ? 0.0L : num / den; }

}  // namespace

// Residuals of the model in the unknowns x[1..3]; x[4..6] carry the observed values. The solver
// runs with n = 3, so it never moves the data. With N = 2, p = 0.5, T = 1, F[1] is about 1.368 -
// x[4] and F[3] is 3 - x[6].
void vecfunc2(int /*n*/, my_float* x, my_float* F) {
    my_float N = x[1], p = x[2], T = x[3];
    my_float q = 1.0L - p;
    my_float arg2;
    if (N == 0.0L) {
        F[1] = N * (p + q * 1e-50L) - x[4];
        arg2 = kExpArgZeroDenominator;
    } else {
        my_float arg1 = p == 0.0L ? kExpArgZeroDenominator : -T / (p * N);
        F[1] = N * (p + q * guarded_exp(arg1)) - x[4];
        arg2 = q == 0.0L ? kExpArgZeroDenominator : -T / (q * N);
    }
    F[2] = N * (q + p * guarded_exp(arg2)) - x[5];
    F[3] = N + T - x[6];
}

// Partial derivatives of vecfunc2: rows are equations, columns are N, p and T. A change to one
// function has to be matched in the other.
void my_jacobian2(int /*n*/, my_float* x, my_float** J) {
    const my_float kLow = 1.1754943508222876e-39L;
    const my_float kHigh = 3.4028234663852886e+39L;
    const my_float kHighFirst = 3.4028235e+38L;
    my_float N = x[1], p = x[2], T = x[3];
    my_float q = 1.0L - p;

    my_float arg1, arg2;
    if (N == 0.0L) {
        arg1 = kExpArgZeroDenominator;
        arg2 = kExpArgZeroDenominator;
    } else {
        arg1 = p == 0.0L ? kExpArgZeroDenominator : -T / (p * N);
        arg2 = q == 0.0L ? kExpArgZeroDenominator : -T / (q * N);
    }
    my_float E1, E1first, E2;
    // The exponentials are clamped at the same arguments as in guarded_exp but to other values;
    // E1first, used in J[1][2] alone, differs from E1 only above 300.
    if (arg1 < -300.0L) {
        E1 = E1first = kLow;
    } else if (arg1 > 300.0L) {
        E1 = kHigh;
        E1first = kHighFirst;
    } else {
        E1 = E1first = dexp(arg1);
    }
    if (arg2 < -300.0L)
        E2 = kLow;
    else if (arg2 > 300.0L)
        E2 = kHigh;
    else
        E2 = dexp(arg2);

    J[1][1] = p + q * E1 + limit_ratio(q * T * E1, p * N);
    J[1][2] = N * (limit_ratio(q * T * E1first, p * p * N) - E1 + 1.0L);
    J[1][3] = -limit_ratio(q * E1, p);
    J[2][1] = q + p * E2 + limit_ratio(p * T * E2, q * N);
    J[2][2] = N * (E2 - limit_ratio(p * T * E2, q * q * N) - 1.0L);
    J[2][3] = -limit_ratio(p * E2, q);
    J[3][1] = 1.0L;
    J[3][2] = 0.0L;
    J[3][3] = 1.0L;
}

// x[0] is a filler for the 1-based indexing; the solver works directly on this array.
TSolveDivTimes::TSolveDivTimes(my_float const& d1, my_float const& d2, my_float const& d12)
    : broyden(3, x, vecfunc2, my_jacobian2),
      converged(0),
      observed{d1, d2, d12},
      x{0.0L, 0.0L, 0.0L, 0.0L, d1, d2, d12},
      size(0.0L),
      divTime(0.0L),
      fraction(0.0L),
      maxTries(20) {}

// Returns 0 once an attempt converges with a non-negative size and 1 otherwise. After a failure,
// size, divTime and fraction still hold the last attempt's values.
int TSolveDivTimes::solve(int tries) {
    maxTries = tries;
    converged = 0;
    x[4] = observed[0];
    x[5] = observed[1];
    x[6] = observed[2];
    if (tries <= 0) return 1;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        bool last = attempt == tries;
        // Scales the data by the largest value. N, T and the data can share a factor without
        // changing T / (p N), so p is unaffected and size and divTime only need multiplying back.
        // Data 2, 4, 8 become 0.25, 0.5, 1.
        my_float e = observed[0];
        if (observed[1] > e) e = observed[1];
        if (observed[2] > e) e = observed[2];
        if (e == 0.0L) e = 1.0L;
        x[4] = observed[0] / e;
        x[5] = observed[1] / e;
        x[6] = observed[2] / e;

        // Starting guess: for scaled data 0.25, 0.5, 1 it is N = 0.375, T = 0.625, p = 1/3. Two
        // zero values would give 0 / 0, hence the 0.5.
        my_float N0 = (x[4] + x[5]) / 2.0L;
        my_float T0 = x[6] - N0;
        my_float p0 = (x[4] + x[5]) == 0.0L ? 0.5L : x[4] / (x[4] + x[5]);
        if (attempt > 1) {
            int idum = 1;
            // Later attempts multiply each guess by its own random factor; a draw of 0.5 gives
            // 1.01. The base guess is recomputed every time, so the factors do not accumulate.
            N0 *= (200.0L * ran3(&idum) + 1.0L) / 100.0L;
            T0 *= (200.0L * ran3(&idum) + 1.0L) / 100.0L;
            p0 *= (200.0L * ran3(&idum) + 1.0L) / 100.0L;
        }
        x[1] = N0;
        x[2] = p0;
        x[3] = T0;
        int check = 1;
        broyden.broydn(x, 3, check);
        converged = check == 0 ? 1 : 0;

        size = x[1] * e;
        divTime = x[3] * e;
        fraction = x[2];
        // Undoes the scaling of the data so that the array is back in the units of the input after
        // every attempt.
        x[4] *= e;
        x[5] *= e;
        x[6] *= e;

        // A negative size is rejected even when the equations are satisfied, and the next attempt
        // starts elsewhere.
        if (size < 0.0L) {
            converged = 0;
            if (last) return 1;
            continue;
        }
        if (converged) return 0;
        if (last) return 1;
    }
    return 1;
}
