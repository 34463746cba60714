// QL solver of convex quadratic programs: the entry ql0001_, which checks the
// work lengths and spreads the multipliers over the constraint numbering,
// and the core ql0002_, which factorises the matrix and runs a dual
// active-set iteration (start at the unconstrained minimum, then add the
// most violated constraint one at a time, dropping active inequalities whose
// multipliers would turn negative).
//
// All arrays are used with 1-based positions through the small accessors of
// the core; nothing is allocated, every working value lives in the call.

#include "myqld.h"

#include <algorithm>
#include <cmath>

namespace {

// Working state of one call of the core. The arrays are the caller's; the
// accessors give them their 1-based positions.
class QlCore {
 public:
  QlCore(int n, int m, int meq, int mmax, int mn, int nmax, long lql,
         double* a, double* b, double* grad, double* g, double* xl,
         double* xu, double* x, int* iact, int maxit, double vsmall,
         double* w)
      : n(n), m(m), meq(meq), mmax(mmax), mn(mn), nmax(nmax), lql(lql),
        a_(a), b_(b), grad_(grad), g_(g), xl_(xl), xu_(xu), x_(x),
        iact_(iact), maxit(maxit), vsmall(vsmall), w_(w) {}

  // Runs the set-up and the iteration; returns info and leaves nact and
  // diag in the given places.
  int solve(int* nactOut, double* diagOut);

 private:
  // Each value names the step that solve() runs next. The step functions do not call one another
  // but return their successor, so the loop in solve() is the one place where control passes on.
  enum Step {
    kRestart = 1,
    kResiduals,
    kShift,
    kProject,
    kMinimum,
    kDualCheck,
    kChoose,
    kProgress,
    kNewNormal,
    kEntering,
    kIndependence,
    kDependent,
    kAddition,
    kReseat,
    kFinish,
    kReturn
  };

  // 1-based accessors.
  double& W(int i) { return w_[i - 1]; }
  // Both matrices are read column by column with leading dimensions mmax and nmax, which may
  // exceed the m and n in use.
  double& A(int k, int i) { return a_[(k - 1) + (i - 1) * mmax]; }
  double& G(int i, int j) { return g_[(i - 1) + (j - 1) * nmax]; }
  double& B(int k) { return b_[k - 1]; }
  double& GRAD(int i) { return grad_[i - 1]; }
  double& XL(int i) { return xl_[i - 1]; }
  double& XU(int i) { return xu_[i - 1]; }
  double& X(int i) { return x_[i - 1]; }
  int& IACT(int i) { return iact_[i - 1]; }
  // Two relations hold between the steps: Z'HZ = I, and Z'N has the triangle R on top and zeros
  // below, where N holds the normals of the active constraints. Z is packed with leading dimension
  // n, not nmax.
  double& Z(int i, int j) { return W(iwz + i + (j - 1) * n); }
  // R is stored by columns without its lower part, so R(2,3) is at offset 5. An index below the
  // diagonal would hit an entry of another column.
  double& R(int i, int j) { return W(iwr + j * (j - 1) / 2 + i); }
  // The base iws moves: it points either to spare room behind the triangle or to column nact + 1
  // of R, so that a new normal's projection is already in place when it is added.
  double& S(int i) { return W(iws + i); }
  double& V(int i) { return W(iww + i); }
  // With lql nonzero this partition keeps the entry diagonal of G until solve() restores it; with
  // lql zero it is scratch space. Using it as scratch in the first case would corrupt the caller's
  // matrix.
  double& D(int i) { return W(iwd + i); }
  double& XS(int i) { return W(iwx + i); }
  // Activity flag of a constraint number: both bounds of a variable share
  // one flag.
  double& flag(int k) { return (k <= mn) ? W(iwa + k) : W(iwa + k - n); }
  void flip(int k) { flag(k) = -flag(k); }
  // Right-hand side c_k of constraint number k (n_k'x >= c_k).
  double rhs(int k) {
    if (k <= m) return B(k);
    if (k <= mn) return XL(k - m);
    return -XU(k - mn);
  }

  bool setUp(int* info, double* diagOut);
  void factorise(double* diagOut);
  void invertFactor();

  // Shared operations of the iteration.
  void project();                 // s := Z' * (W partition)
  void solveR();                  // u := R^-1 s(1..nact) into W partition
  void reduce(int nu);            // rotate s_{nact+2..nu} into s_{nact+1}
  void drop(int kdrop, int nu);   // remove active position kdrop
  double magnitude();             // magnitude measure of x, updates xmag
  void ratioTest();               // kdrop and ratio from u
  void updateMultipliers();       // w(k) -= u_k * parinc
  static void rotation(double p, double q, double* ga, double* gb,
                       double* rho);

  // Steps of the iteration; each returns the step that follows.
  Step restart();
  Step residuals();
  Step shift();
  Step minimum();
  Step dualCheck();
  Step choose();
  Step progress();
  Step newNormal();
  Step entering();
  Step independence();
  Step dependent();
  Step addition();
  Step reseat();
  Step finish();

  const int n, m, meq, mmax, mn, nmax;
  const long lql;
  double* a_;
  double* b_;
  double* grad_;
  double* g_;
  double* xl_;
  double* xu_;
  double* x_;
  int* iact_;
  const int maxit;
  const double vsmall;
  double* w_;

  // Partition bases.
  int iwz = 0, iwr = 0, iws = 0, iww = 0, iwd = 0, iwx = 0, iwa = 0;

  // Constants of the tests.
  static constexpr double onha = 1.5;
  static constexpr double diagr = 2.0;
  static constexpr double xmagr = 0.01;
  static constexpr int ifinc = 3;

  int kfinc = 10;
  int nact = 0;
  int info = 0;
  int iterc = 1;
  // Counts the calls of finish(). Once it is above zero, each completed addition is followed by a
  // fresh computation of the residuals.
  int itref = 0;
  // Counts up to the progress test: at 0 the point is saved, at ifinc the objective is compared
  // with that of the saved point.
  int jfinc = -10;
  int iflag = 0;
  int knext = 0;
  int kdrop = 0;
  int nu = 0;
  double vfact = 1.0;
  double xmag = 0.0;
  // Signed residual n_k'x - c_k of the chosen constraint: negative for a violated inequality or
  // bound, of either sign for an equality.
  double res = 0.0;
  double ratio = 0.0;
  double step = 0.0;
  double parinc = 0.0;
  double parnew = 0.0;
  double lastMagnitude = 0.0;
};

void QlCore::rotation(double p, double q, double* ga, double* gb,
                      double* rho) {
  // Scaling by the larger entry keeps the squares from overflowing; p = 3 and q = 4 give rho = 5,
  // ga = 0.6 and gb = 0.8. The two must not both be zero, as t is a divisor.
  double t = std::max(std::fabs(p), std::fabs(q));
  double pt = p / t;
  double qt = q / t;
  *rho = t * std::sqrt(pt * pt + qt * qt);
  *ga = p / *rho;
  *gb = q / *rho;
}

// ---------------------------------------------------------------- set-up

bool QlCore::setUp(int* infoOut, double* diagOut) {
  // The first nmax places hold the multipliers. The R partition has nmax places more than its
  // triangle needs, which gives s room even when n constraints are active.
  iwz = nmax;
  iwr = iwz + nmax * nmax;
  iww = iwr + (nmax * (nmax + 3)) / 2;
  iwd = iww + nmax;
  iwx = iwd + nmax;
  iwa = iwx + nmax;
  kfinc = std::max(10, n);
  nact = 0;

  // Normalising factors of the general constraints. A zero normal is
  // harmless when the constraint always holds, inconsistent otherwise.
  for (int k = 1; k <= m; ++k) {
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) {
      sum += A(k, i) * A(k, i);
    }
    // For a zero normal the constraint reads 0 >= B(k). An equality then needs B(k) = 0 and an
    // inequality B(k) <= 0; otherwise the call ends with info = -k before G has been changed.
    if (sum > 0.0) {
      W(iwa + k) = 1.0 / std::sqrt(sum);
    } else if (B(k) == 0.0) {
      W(iwa + k) = 0.0;
    } else if (k <= meq || B(k) > 0.0) {
      *infoOut = -k;
      return false;
    } else {
      W(iwa + k) = 0.0;
    }
  }
  for (int k = 1; k <= n; ++k) {
    W(iwa + m + k) = 1.0;
  }

  // With lql zero, G already holds the upper triangular factor, which is just copied into packed
  // form.
  if (lql == 0) {
    int ir = iwr;
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= i; ++j) {
        ++ir;
        W(ir) = G(j, i);
      }
    }
  } else {
    factorise(diagOut);
  }
  invertFactor();
  iterc = 1;
  itref = 0;
  jfinc = -kfinc;
  return true;
}

// Factorises H = G + diag I into the R partition, enlarging the diagonal
// until every pivot reaches vsmall. The entry diagonal is kept in D.
void QlCore::factorise(double* diagOut) {
  double diag = 0.0;
  for (int i = 1; i <= n; ++i) {
    int id = iwd + i;
    W(id) = G(i, i);
    diag = std::max(diag, vsmall - W(id));
    for (int j = i + 1; j <= n; ++j) {
      // Estimates from each 2 by 2 block how much the diagonal lacks. For diagonal 1, 1 and
      // off-diagonal 2, ga = -1 + 4/2 = 1; doubled below this adds 2, and the pivots become 3 and
      // 3 - 4/3.
      double ga = -std::min(W(id), G(j, j));
      double gb = std::fabs(W(id) - G(j, j)) + std::fabs(G(i, j));
      if (gb > 0.0) {
        ga += G(i, j) * G(i, j) / gb;
      }
      diag = std::max(diag, ga);
    }
  }
  bool enlarge = diag > 0.0;
  for (;;) {
    if (enlarge) {
      diag = diagr * diag;
      for (int i = 1; i <= n; ++i) {
        G(i, i) = diag + W(iwd + i);
      }
    }
    // Column-by-column Cholesky factorisation.
    int ir = iwr;
    int failed = 0;
    double temp = 0.0;
    for (int j = 1; j <= n && failed == 0; ++j) {
      int ira = iwr;
      int irb = ir + 1;
      for (int i = 1; i <= j; ++i) {
        temp = G(i, j);
        if (i > 1) {
          for (int k = irb; k <= ir; ++k) {
            ++ira;
            temp -= W(k) * W(ira);
          }
        }
        ++ir;
        ++ira;
        if (i < j) {
          W(ir) = temp / W(ira);
        }
      }
      // After the inner loop temp is the pivot of column j. Below vsmall its root would be
      // unusable, so the column is reported and the diagonal enlarged.
      if (temp < vsmall) {
        failed = j;
      } else {
        W(ir) = std::sqrt(temp);
      }
    }
    if (failed == 0) {
      break;
    }
    // Further increase: the vector v with v(j) = 1 in the null direction
    // of the columns already formed tells how much the pivot lacks.
    int j = failed;
    // The multiplier partition is still free and holds v here. As v'Hv = temp and v'v = sumx, the
    // quotient temp / sumx shows how far H falls short along v; the next round doubles the
    // corrected diag as well.
    W(j) = 1.0;
    double sumx = 1.0;
    int k = j;
    while (k > 1) {
      double sum = 0.0;
      int ira = ir - 1;
      for (int i = k; i <= j; ++i) {
        sum -= W(ira) * W(i);
        ira += i;
      }
      ir -= k;
      --k;
      W(k) = sum / W(ir);
      sumx += W(k) * W(k);
    }
    diag = diag + vsmall - temp / sumx;
    enlarge = true;
  }
  *diagOut = diag;
}

// Z = R^-1, stored square with leading dimension n, zeros left of the
// diagonal.
void QlCore::invertFactor() {
  // Each pass fills row i of the inverse from its diagonal to the right. The factor with rows (2,
  // 1) and (0, 4) gives 0.5 and 0.25 on the diagonal and -(0.5 * 1) / 4 = -0.125 beside it.
  const int nm = n - 1;
  for (int i = 1; i <= n; ++i) {
    int iz = iwz + i;
    for (int j = 2; j <= i; ++j) {
      W(iz) = 0.0;
      iz += n;
    }
    int ir = iwr + (i + i * i) / 2;
    W(iz) = 1.0 / W(ir);
    if (i < n) {
      int iza = iz;
      for (int j = i; j <= nm; ++j) {
        ir += i;
        double sum = 0.0;
        for (int k = iza; k <= iz; k += n) {
          sum += W(k) * W(ir);
          ++ir;
        }
        iz += n;
        W(iz) = -sum / W(ir);
      }
    }
  }
}

// ------------------------------------------------------ shared operations

void QlCore::project() {
  for (int i = 1; i <= n; ++i) {
    double sum = 0.0;
    for (int j = 1; j <= n; ++j) {
      sum += Z(j, i) * V(j);
    }
    S(i) = sum;
  }
}

void QlCore::solveR() {
  // Back substitution that overwrites V, so a normal stored there is lost. With no active
  // constraint it does nothing.
  for (int i = nact; i >= 1; --i) {
    double sum = S(i);
    for (int j = i + 1; j <= nact; ++j) {
      sum -= R(i, j) * V(j);
    }
    V(i) = sum / R(i, i);
  }
}

void QlCore::reduce(int from) {
  // Works from the last entry down, so that each rotation folds S(i) into its neighbour until
  // S(nact + 1) carries the whole length. Turning the columns of Z alike keeps Z'HZ = I; zero
  // entries are skipped, which also spares rotation() a zero pair.
  for (int i = from; i > nact + 1; --i) {
    if (S(i) == 0.0) {
      continue;
    }
    double ga, gb, rho;
    rotation(S(i - 1), S(i), &ga, &gb, &rho);
    S(i - 1) = rho;
    for (int r = 1; r <= n; ++r) {
      double first = Z(r, i - 1);
      double second = Z(r, i);
      Z(r, i - 1) = ga * first + gb * second;
      Z(r, i) = ga * second - gb * first;
    }
  }
}

void QlCore::drop(int kd, int nuDrop) {
  // The flag has to be turned back first, because the loop overwrites IACT(kd).
  flip(IACT(kd));
  // Moves the dropped constraint to the last position by exchanging neighbouring columns of R.
  // Each exchange leaves one entry below the diagonal, which the rotation removes, and Z is turned
  // with it. nuDrop = nact + 1 takes along the column of a normal waiting to enter.
  while (kd < nact) {
    const int k = kd;
    double ga, gb, rho;
    rotation(R(k, k + 1), R(k + 1, k + 1), &ga, &gb, &rho);
    for (int i = 1; i <= k; ++i) {
      double t = R(i, k);
      R(i, k) = R(i, k + 1);
      R(i, k + 1) = t;
    }
    R(k + 1, k + 1) = 0.0;
    R(k, k) = rho;
    for (int j = k + 1; j <= nuDrop; ++j) {
      double first = R(k, j);
      double second = R(k + 1, j);
      R(k, j) = ga * first + gb * second;
      R(k + 1, j) = ga * second - gb * first;
    }
    for (int r = 1; r <= n; ++r) {
      double first = Z(r, k);
      double second = Z(r, k + 1);
      Z(r, k) = ga * first + gb * second;
      Z(r, k + 1) = ga * second - gb * first;
    }
    IACT(k) = IACT(k + 1);
    W(k) = W(k + 1);
    ++kd;
  }
  --nact;
}

double QlCore::magnitude() {
  double sum = 0.0;
  for (int i = 1; i <= n; ++i) {
    sum += std::fabs(X(i)) * vfact *
           (std::fabs(GRAD(i)) + std::fabs(G(i, i) * X(i)));
    // The sum, its record xmag and the factor shrink together, so the comparison of sum with xmag
    // in addition() is not affected by the scale.
    if (lql == 0 && sum >= 1e-30) {
      vfact *= 1e-10;
      sum *= 1e-10;
      xmag *= 1e-10;
    }
  }
  xmag = std::max(xmag, sum);
  return sum;
}

void QlCore::ratioTest() {
  kdrop = 0;
  for (int k = 1; k <= nact; ++k) {
    // Equalities stay active whatever their sign. For an inequality the product is negative when
    // the coming step lowers its multiplier, and the smallest quotient reaches zero first:
    // multipliers 4 and 3 with V = 2 and 1 and res = -1 give 2 and 3, so the first one goes.
    if (IACT(k) > meq && V(k) * res < 0.0) {
      double t = W(k) / V(k);
      if (kdrop == 0 || std::fabs(t) < std::fabs(ratio)) {
        kdrop = k;
        ratio = t;
      }
    }
  }
}

void QlCore::updateMultipliers() {
  for (int k = 1; k <= nact; ++k) {
    W(k) -= V(k) * parinc;
    if (IACT(k) > meq && !(W(k) > 0.0)) {
      W(k) = 0.0;
    }
  }
}

// ------------------------------------------------------------------ steps

QlCore::Step QlCore::restart() {
  // Begins again from x = 0 but keeps the active set and its factors. V is the gradient at zero
  // and S the right-hand sides, which shift() and minimum() turn into a point and new multipliers.
  iflag = 1;
  iws = iww - n;
  for (int i = 1; i <= n; ++i) {
    X(i) = 0.0;
    V(i) = GRAD(i);
  }
  for (int i = 1; i <= nact; ++i) {
    W(i) = 0.0;
    S(i) = rhs(IACT(i));
  }
  xmag = 0.0;
  vfact = 1.0;
  return (nact == 0) ? kProject : kShift;
}

QlCore::Step QlCore::residuals() {
  iflag = 2;
  iws = iww - n;
  for (int i = 1; i <= n; ++i) {
    double hx = 0.0;
    if (lql != 0) {
      for (int j = 1; j <= n; ++j) {
        hx += G(i, j) * X(j);
      }
    } else {
      double q = 0.0;
      for (int j = i; j <= n; ++j) {
        q += G(i, j) * X(j);
      }
      D(i) = q;
      for (int j = 1; j <= i; ++j) {
        hx += G(j, i) * D(j);
      }
    }
    // V becomes the gradient, from which the loop below takes the active normals times their
    // multipliers, and S the amount by which each active constraint misses its right-hand side.
    // Both are pure correction terms, so repeating the pass reduces rounding errors.
    V(i) = GRAD(i) + hx;
  }
  if (nact == 0) {
    return kProject;
  }
  for (int k = 1; k <= nact; ++k) {
    const int kk = IACT(k);
    if (kk <= m) {
      double sum = B(kk);
      for (int i = 1; i <= n; ++i) {
        sum -= X(i) * A(kk, i);
        V(i) -= W(k) * A(kk, i);
      }
      S(k) = sum;
    } else if (kk <= mn) {
      const int j = kk - m;
      V(j) -= W(k);
      S(k) = XL(j) - X(j);
    } else {
      const int j = kk - mn;
      V(j) += W(k);
      S(k) = X(j) - XU(j);
    }
  }
  return kShift;
}

QlCore::Step QlCore::shift() {
  // Forward substitution R'y = s in place.
  for (int i = 1; i <= nact; ++i) {
    double sum = S(i);
    for (int j = 1; j < i; ++j) {
      sum -= R(j, i) * S(j);
    }
    S(i) = sum / R(i, i);
  }
  // Moving x by Z times y puts the active constraints back on their right-hand sides. V must
  // follow by H times that move, or the projection after it would use the gradient of the old
  // point.
  if (lql != 0) {
    for (int i = 1; i <= n; ++i) {
      double d = 0.0;
      for (int j = 1; j <= nact; ++j) {
        d += Z(i, j) * S(j);
      }
      X(i) += d;
      for (int j = 1; j <= n; ++j) {
        V(j) += G(i, j) * d;
      }
    }
  } else {
    for (int i = 1; i <= n; ++i) {
      double d = 0.0;
      for (int j = 1; j <= nact; ++j) {
        d += Z(i, j) * S(j);
      }
      D(i) = d;
      X(i) += d;
    }
    // r += R'(R d), with R d formed in place in D.
    for (int i = 1; i <= n; ++i) {
      double q = 0.0;
      for (int j = i; j <= n; ++j) {
        q += G(i, j) * D(j);
      }
      D(i) = q;
      double sum = 0.0;
      for (int j = 1; j <= i; ++j) {
        sum += G(j, i) * D(j);
      }
      V(i) += sum;
    }
  }
  return kProject;
}

QlCore::Step QlCore::minimum() {
  // Because Z'HZ = I, subtracting the projected gradient along the free columns reaches the
  // minimum in one step. With nothing active after a restart this is the unconstrained minimum.
  if (nact < n) {
    for (int c = nact + 1; c <= n; ++c) {
      const double sc = S(c);
      for (int i = 1; i <= n; ++i) {
        X(i) -= sc * Z(i, c);
      }
    }
  }
  if (nact >= 1) {
    solveR();
    for (int k = 1; k <= nact; ++k) {
      W(k) += V(k);
    }
  }
  return kDualCheck;
}

QlCore::Step QlCore::dualCheck() {
  magnitude();
  // This holds when a restart (iflag 1) happens after the first finish (itref 1): the point built
  // from zero then gets one pass of residuals before it is used.
  if (iflag == itref) {
    return kResiduals;
  }
  // Takes out one negative multiplier at a time and recomputes, since each removal changes all the
  // others.
  for (int k = 1; k <= nact; ++k) {
    if (W(k) < 0.0 && IACT(k) > meq) {
      drop(k, nact);
      return kResiduals;
    }
  }
  return kChoose;
}

QlCore::Step QlCore::choose() {
  double cvmax = 0.0;
  for (int k = 1; k <= m; ++k) {
    if (!(W(iwa + k) > 0.0)) {
      continue;
    }
    double sum = -B(k);
    for (int i = 1; i <= n; ++i) {
      sum += X(i) * A(k, i);
    }
    // Dividing by the length of the normal makes general constraints comparable with bounds: 3x >=
    // 6 at x = 1 misses by 3, but counts as a distance of 1.
    double sumx = -sum * W(iwa + k);
    if (k <= meq) {
      sumx = std::fabs(sumx);
    }
    if (sumx > cvmax) {
      double temp = std::fabs(B(k));
      for (int i = 1; i <= n; ++i) {
        temp += std::fabs(X(i) * A(k, i));
      }
      // The violation must be visible beside the terms it was summed from; one that vanishes in
      // the rounding of temp is passed over.
      const double tempa = temp + std::fabs(sum);
      if (tempa > temp) {
        temp = temp + onha * std::fabs(sum);
        if (temp > tempa) {
          cvmax = sumx;
          res = sum;
          knext = k;
        }
      }
    }
  }
  for (int j = 1; j <= n; ++j) {
    if (!(W(iwa + m + j) > 0.0)) {
      continue;
    }
    bool lower = true;
    double sum = XL(j) - X(j);
    if (sum == 0.0) {
      continue;
    }
    if (sum < 0.0) {
      sum = X(j) - XU(j);
      lower = false;
    }
    if (sum > cvmax) {
      cvmax = sum;
      res = -sum;
      knext = lower ? m + j : mn + j;
    }
  }
  info = 0;
  if (cvmax <= vsmall) {
    return kFinish;
  }
  return kProgress;
}

QlCore::Step QlCore::progress() {
  ++jfinc;
  if (jfinc == 0) {
    for (int i = 1; i <= n; ++i) XS(i) = X(i);
    return kNewNormal;
  }
  if (jfinc != ifinc) {
    return kNewNormal;
  }
  // The objective should rise with each constraint added. fdiff is twice the rise since the saved
  // point, formed from the difference in x to avoid subtracting two large values, and fdiffa is
  // its size without cancellation. No visible rise gives info 2.
  double fdiff = 0.0;
  double fdiffa = 0.0;
  for (int i = 1; i <= n; ++i) {
    double sigma = 2.0 * GRAD(i);
    double sigmaa = std::fabs(sigma);
    if (lql != 0) {
      for (int j = 1; j <= n; ++j) {
        const double term = G(i, j) * (XS(j) + X(j));
        sigma += term;
        sigmaa += std::fabs(term);
      }
    } else {
      double q = 0.0;
      for (int l = i; l <= n; ++l) {
        q += G(i, l) * (XS(l) + X(l));
      }
      D(i) = q;
      for (int j = 1; j <= i; ++j) {
        const double term = G(j, i) * D(j);
        sigma += term;
        sigmaa += std::fabs(term);
      }
    }
    const double dx = X(i) - XS(i);
    fdiff += sigma * dx;
    fdiffa += sigmaa * std::fabs(dx);
  }
  info = 2;
  const double t1 = fdiffa + fdiff;
  if (!(t1 > fdiffa)) {
    return kFinish;
  }
  const double t2 = fdiffa + onha * fdiff;
  if (!(t2 > t1)) {
    return kFinish;
  }
  jfinc = 0;
  info = 0;
  for (int i = 1; i <= n; ++i) XS(i) = X(i);
  return kNewNormal;
}

QlCore::Step QlCore::newNormal() {
  ++iterc;
  // The limit leaves straight away, without the refinement that finish() would ask for.
  if (iterc > maxit) {
    info = 1;
    return kReturn;
  }
  // Puts s into column nact + 1 of R, so that accepting the constraint needs no copying.
  iws = iwr + (nact * (nact + 1)) / 2;
  if (knext <= m) {
    for (int i = 1; i <= n; ++i) {
      V(i) = A(knext, i);
    }
    project();
  } else {
    const bool lower = knext <= mn;
    const int j = lower ? knext - m : knext - mn;
    for (int i = 1; i <= n; ++i) {
      V(i) = 0.0;
    }
    V(j) = lower ? 1.0 : -1.0;
    for (int i = 1; i <= n; ++i) {
      S(i) = lower ? Z(j, i) : -Z(j, i);
    }
  }
  return kEntering;
}

QlCore::Step QlCore::entering() {
  parnew = 0.0;
  // With n active constraints no free direction is left: x cannot move, and an active constraint
  // has to make room first.
  if (nact == n) {
    solveR();
    ratioTest();
    return kDependent;
  }
  nu = n;
  reduce(nu);
  return kIndependence;
}

// True when adding 0.1 and 0.2 of |s| to base changes it visibly.
static bool clearlyAbove(double base, double s) {
  // The sums must really differ as stored numbers. In double precision a base of 1 passes with s =
  // 0.001 but not with s = 1e-17.
  const double b1 = base + 0.1 * std::fabs(s);
  const double b2 = base + 0.2 * std::fabs(s);
  return base < b1 && b1 < b2;
}

QlCore::Step QlCore::independence() {
  if (nact == 0) {
    return kAddition;
  }
  double suma = 0.0, sumb = 0.0, sumc = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double z = Z(i, nact + 1);
    const double t = V(i) * z;
    suma += t;
    sumb += std::fabs(t);
    sumc += z * z;
  }
  // suma is the part of the new normal along the free direction. If it drowns in its own rounding,
  // the normal is treated as a combination of the active ones.
  if (!(clearlyAbove(sumb, suma) && sumb > vsmall)) {
    solveR();
    ratioTest();
    return kDependent;
  }
  sumc = std::sqrt(sumc);
  if (knext <= m) {
    sumc /= W(iwa + knext);
  }
  if (clearlyAbove(sumc, suma)) {
    return kAddition;
  }
  solveR();
  const bool general = knext <= m;
  const bool lower = knext <= mn;
  const int jb = general ? 0 : (lower ? knext - m : knext - mn);
  // The borderline case: the active normals, weighted by the solution in V, are subtracted from
  // the new one, and a visible remainder in one component proves it independent. The normal is
  // rebuilt here because solveR() has overwritten V.
  for (int i = 1; i <= n; ++i) {
    double vi;
    if (general) {
      vi = A(knext, i);
    } else {
      vi = (i == jb) ? (lower ? 1.0 : -1.0) : 0.0;
    }
    double e = vi;
    double sb = std::fabs(vi);
    for (int k = 1; k <= nact; ++k) {
      const int kk = IACT(k);
      double t = 0.0;
      if (kk <= m) {
        t = V(k) * A(kk, i);
      } else if (kk == m + i) {
        t = V(k);
      } else if (kk == mn + i) {
        t = -V(k);
      }
      e -= t;
      sb += std::fabs(t);
    }
    if (clearlyAbove(sb, e) && (!general || e > vsmall)) {
      return kAddition;
    }
  }
  ratioTest();
  return kDependent;
}

QlCore::Step QlCore::dependent() {
  // Without an inequality to drop, the constraint contradicts the active ones and the negative
  // number names it. If one can be dropped the iteration goes on, and choose() clears the value
  // later.
  info = -knext;
  if (kdrop == 0) {
    return kFinish;
  }
  parinc = ratio;
  parnew = ratio;
  updateMultipliers();
  nu = nact + 1;
  drop(kdrop, nu);
  return kReseat;
}

QlCore::Step QlCore::addition() {
  const double sumy = S(nact + 1);
  step = -res / sumy;
  parinc = step / sumy;
  if (nact >= 1) {
    solveR();
    ratioTest();
    if (kdrop != 0) {
      // A multiplier that reaches zero first shortens the step. With res = -4 and sumy = 2 the
      // full step is 2 and parinc 1; a ratio of 0.25 gives temp 0.75, step 0.5 and a remaining res
      // of -3.
      const double temp = 1.0 - ratio / parinc;
      if (!(temp > 0.0)) {
        kdrop = 0;
      } else {
        step = ratio * sumy;
        parinc = ratio;
        res = temp * res;
      }
    }
  }
  for (int i = 1; i <= n; ++i) {
    X(i) += step * Z(i, nact + 1);
  }
  parnew += parinc;
  if (nact >= 1) {
    updateMultipliers();
    if (kdrop != 0) {
      nu = nact + 1;
      drop(kdrop, nu);
      return kReseat;
    }
  }
  // The full step was taken. S(1..nact + 1) already lies in the new column of R, so raising nact
  // completes the factor.
  ++nact;
  W(nact) = parnew;
  IACT(nact) = knext;
  flip(knext);
  const double sum = magnitude();
  // When the measure falls below a hundredth of its peak, much of the accuracy of x may have
  // cancelled, and x is built up again from zero.
  if (sum < xmagr * xmag) {
    return kRestart;
  }
  if (itref > 0) {
    return kResiduals;
  }
  return kChoose;
}

QlCore::Step QlCore::reseat() {
  // After a drop the waiting column moves down to its new place: from 3 to 2 active constraints
  // its offset in R goes from 6 to 3. The copy must run upwards, since source and target can
  // overlap.
  iws = iws - nact - 1;
  nu = std::min(n, nu);
  for (int i = 1; i <= nu; ++i) {
    W(iws + i) = W(iws + i + nact + 1);
  }
  reduce(nu);
  return kAddition;
}

QlCore::Step QlCore::finish() {
  // The first finish is provisional: the residuals are recomputed and the choice is made again,
  // which may replace info. The second one returns.
  ++itref;
  jfinc = -1;
  return (itref == 1) ? kResiduals : kReturn;
}

int QlCore::solve(int* nactOut, double* diagOut) {
  info = 0;
  if (!setUp(&info, diagOut)) {
    *nactOut = 0;
    return info;
  }
  Step next = kRestart;
  while (next != kReturn) {
    switch (next) {
      case kRestart: next = restart(); break;
      case kResiduals: next = residuals(); break;
      case kShift: next = shift(); break;
      case kProject:
        project();
        next = kMinimum;
        break;
      case kMinimum: next = minimum(); break;
      case kDualCheck: next = dualCheck(); break;
      case kChoose: next = choose(); break;
      case kProgress: next = progress(); break;
      case kNewNormal: next = newNormal(); break;
      case kEntering: next = entering(); break;
      case kIndependence: next = independence(); break;
      case kDependent: next = dependent(); break;
      case kAddition: next = addition(); break;
      case kReseat: next = reseat(); break;
      case kFinish: next = finish(); break;
      case kReturn: break;
    }
  }
  // The enlarged diagonal was needed up to here, as the residuals use the same H as the factors.
  // The caller gets its own diagonal back on each way out of the loop.
  if (lql != 0) {
    for (int i = 1; i <= n; ++i) {
      G(i, i) = D(i);
    }
  }
  *nactOut = nact;
  return info;
}

}  // namespace

int ql0002_(int* n, int* m, int* meq, int* mmax, int* mn, int* /*mnn*/,
            int* nmax, long* lql, double* a, double* b, double* grad,
            double* g, double* xl, double* xu, double* x, int* nact,
            int* iact, int* maxit, double* vsmall, int* info, double* diag,
            double* w, int* /*lw*/) {
  QlCore core(*n, *m, *meq, *mmax, *mn, *nmax, *lql, a, b, grad, g, xl, xu,
              x, iact, *maxit, *vsmall, w);
  *info = core.solve(nact, diag);
  return 0;
}

int ql0001_(int* m, int* me, int* mmax, int* n, int* nmax, int* mnn,
            double* c, double* d, double* a, double* b, double* xl,
            double* xu, double* x, double* u, int* /*iout*/, int* ifail,
            int* /*iprint*/, double* war, int* lwar, int* iwar, int* liwar,
            double* eps) {
  double qpeps = *eps;
  // A bordered subproblem leaves its last diagonal element at zero: give
  // it the tolerance, so that the matrix can be factorised.
  double& last = c[(*nmax) * (*nmax) - 1];
  // This changes the caller's matrix, and the change remains after the return.
  if (std::fabs(last) == 0.0) {
    last = *eps;
  }
  // Has to be read before the core runs, because iwar then receives the list of active
  // constraints.
  long lql = (iwar[0] == 1) ? 1 : 0;
  int maxit = 40 * (*m + *n);
  const int inw1 = 1;
  const int inw2 = *mmax + 1;
  for (int j = 0; j < *m; ++j) {
    // The caller states a * x + b >= 0, the core n_k'x >= c_k, hence the sign.
    war[j] = -b[j];
  }
  int lw = (3 * (*nmax) * (*nmax)) / 2 + 10 * (*nmax) + *m;
  if (*mmax + 1 + lw > *lwar || *liwar < *n || *mnn < *m + 2 * (*n)) {
    *ifail = 5;
    return 0;
  }
  int mn = *m + *n;
  int nact = 0;
  int info = 0;
  double diag = 0.0;
  ql0002_(n, m, me, mmax, &mn, mnn, nmax, &lql, a, war + inw1 - 1, d, c, xl,
          xu, x, &nact, iwar, &maxit, &qpeps, &info, &diag, war + inw2 - 1,
          &lw);
  *ifail = 0;
  if (info == 1) {
    *ifail = 1;
  } else if (info == 2) {
    *ifail = 2;
  } else if (info < 0) {
    *ifail = 10 - info;
  } else {
    // Multipliers are written on success alone; other results leave u as it was. Positions run
    // over the m constraints, the n lower and the n upper bounds: with m = 2 and n = 3, active
    // number 7 goes to u[6].
    for (int j = 0; j < *mnn; ++j) {
      u[j] = 0.0;
    }
    for (int i = 1; i <= nact; ++i) {
      u[iwar[i - 1] - 1] = war[*mmax + i - 1];
    }
  }
  return 0;
}
