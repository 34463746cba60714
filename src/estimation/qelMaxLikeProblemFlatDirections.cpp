// The singular directions of the variance-covariance step that lie within
// the rounding of the Hessian that measured them, each read along itself
// (qelCurvatureAlongDirection): those whose curvature the data determine
// keep it in the inverse; the others take the figures of the variables
// whose variance they carry a material part of. Called by
// qelMaxLikeProblem::invertOver (qelMaxLikeProblemInversion.cpp).

#include <algorithm>
#include <cmath>
#include <vector>

#include "qelDisplay.h"
#include "qelMaxLikeProblem.h"
#include "qelMyMatrix.h"
#include "qelSingularDirections.h"
#include "qelSvd.h"
#include "trFunction.h"

namespace {

// Column m of v.
std::vector<qelReal> columnOf(const qelMyMatrix& v, unsigned long m) {
  std::vector<qelReal> c(v.nRows, 0.0);
  for (unsigned long r = 0; r < v.nRows; ++r) c[r] = v.rowPtr[r][m];
  return c;
}

// Z c over the free variables (zt holding the rows of Z'), or c itself.
std::vector<qelReal> overTheFree(const std::vector<qelReal>& c,
                                 const qelMyMatrix* zt) {
  if (zt == NULL) return c;
  std::vector<qelReal> u(zt->nCols, 0.0);
  for (unsigned long r = 0; r < zt->nRows; ++r) {
    for (unsigned long a = 0; a < zt->nCols; ++a) {
      u[a] += c[r] * zt->rowPtr[r][a];
    }
  }
  return u;
}

// Z' u over the free directions, or u itself.
std::vector<qelReal> alongTheFree(const std::vector<qelReal>& u,
                                  const qelMyMatrix* zt) {
  if (zt == NULL) return u;
  std::vector<qelReal> c(zt->nRows, 0.0);
  for (unsigned long r = 0; r < zt->nRows; ++r) {
    for (unsigned long a = 0; a < zt->nCols; ++a) {
      c[r] += zt->rowPtr[r][a] * u[a];
    }
  }
  return c;
}

// What a direction v of the decomposed matrix P is once its action r
// = P_true v, read along it, replaces the decomposition's: over the basis
// (v, the other directions, on which P's inverse is K), the part of r
// across them, b = r - (v . r) v, couples v to the others, and the
// inverse of P_true on that basis is K + w w' / s (its Schur complement),
// with w = v - K b and s = v . r - b' K b, the curvature of v that the
// other directions leave. A Hessian of finite differences mixes into its
// flat direction components of the size of its rounding over the gaps
// between its singular values: v . r then reads their curvature as well,
// which s takes away. `lost`: every direction left out of K (their
// columns), whose couplings with v are not counted in b.
struct Refined {
  std::vector<qelReal> w;
  qelReal curvature = 0.0;
  /// b, across every direction left out of K.
  std::vector<qelReal> across;
};

Refined refinedAlong(const std::vector<qelReal>& v,
                     const std::vector<qelReal>& r,
                     const std::vector<std::vector<qelReal> >& lost,
                     const qelMyMatrix& K) {
  Refined out;
  out.across = r;
  for (const std::vector<qelReal>& l : lost) {
    qelReal along = 0.0;
    for (unsigned long i = 0; i < r.size(); ++i) along += l[i] * r[i];
    for (unsigned long i = 0; i < r.size(); ++i) out.across[i] -= along * l[i];
  }
  out.w = v;
  qelReal vr = 0.0;
  qelReal bKb = 0.0;
  for (unsigned long i = 0; i < v.size(); ++i) {
    vr += v[i] * r[i];
    qelReal Kb = 0.0;
    for (unsigned long j = 0; j < v.size(); ++j) {
      Kb += K.rowPtr[i][j] * out.across[j];
    }
    out.w[i] -= Kb;
    bKb += out.across[i] * Kb;
  }
  out.curvature = vr - bKb;
  return out;
}

// The variance of each free variable in the equilibrated units that the
// inverse K over the free directions gives: the diagonal of Z K Z'.
std::vector<qelReal> variancesOf(const qelMyMatrix& K, const qelMyMatrix* zt,
                                 unsigned long nFree) {
  std::vector<qelReal> variances(nFree, 0.0);
  for (unsigned long a = 0; a < nFree; ++a) {
    if (zt == NULL) {
      variances[a] = K.rowPtr[a][a];
      continue;
    }
    for (unsigned long r = 0; r < zt->nRows; ++r) {
      for (unsigned long s = 0; s < zt->nRows; ++s) {
        variances[a] += zt->rowPtr[r][a] * K.rowPtr[r][s] * zt->rowPtr[s][a];
      }
    }
  }
  return variances;
}

// A direction that the data determine: the direction v read last, its
// actions r at the three steps (see atStep below), and their refinements.
struct Determined {
  std::vector<qelReal> v;
  std::vector<qelReal> r[3];
  Refined at[3];
};

// The inverse of the small symmetric matrix s into inv; false when its
// decomposition does not converge or an entry is not finite.
bool invertSmall(const std::vector<std::vector<qelReal> >& s,
                 std::vector<std::vector<qelReal> >* inv, qelError*& err) {
  const unsigned long d = s.size();
  qelMyMatrix m(d, d);
  for (unsigned long i = 0; i < d; ++i) {
    for (unsigned long j = 0; j < d; ++j) m.rowPtr[i][j] = s[i][j];
  }
  qelSvd decomposition(&m);
  decomposition.computeSvd(err);
  if (err != NULL) return false;
  const qelMyMatrix* result = decomposition.computeInverse();
  if (result == NULL) return false;
  inv->assign(d, std::vector<qelReal>(d, 0.0));
  for (unsigned long i = 0; i < d; ++i) {
    for (unsigned long j = 0; j < d; ++j) {
      (*inv)[i][j] = result->rowPtr[i][j];
      if (!std::isfinite((*inv)[i][j])) return false;
    }
  }
  return true;
}

// The directions that the data determine join the inverse K together,
// from their readings at one step (`step`, an index into their actions):
// over their columns, the matrix of their measured curvatures and
// couplings, S_ij = (v_i . r_j + v_j . r_i) / 2 - b_i' K b_j (the
// curvature that the other directions leave, of each and between them),
// and the inverse on the directions that they and K span is
// K + W S^-1 W', W the columns w_i = v_i - K b_i.
bool addDetermined(const std::vector<Determined>& along, int step,
                   const qelMyMatrix& others, qelMyMatrix* inverse,
                   qelError*& err) {
  const unsigned long d = along.size();
  if (d == 0) return true;
  const unsigned long k = others.nRows;
  std::vector<std::vector<qelReal> > s(d, std::vector<qelReal>(d, 0.0));
  for (unsigned long i = 0; i < d; ++i) {
    const Refined& ai = along[i].at[step];
    for (unsigned long j = 0; j < d; ++j) {
      const Refined& aj = along[j].at[step];
      qelReal vr = 0.0;
      qelReal bKb = 0.0;
      for (unsigned long p = 0; p < k; ++p) {
        vr += 0.5 * (along[i].v[p] * along[j].r[step][p] +
                     along[j].v[p] * along[i].r[step][p]);
        for (unsigned long q = 0; q < k; ++q) {
          bKb += ai.across[p] * others.rowPtr[p][q] * aj.across[q];
        }
      }
      s[i][j] = vr - bKb;
    }
  }
  std::vector<std::vector<qelReal> > sInverse;
  if (!invertSmall(s, &sInverse, err)) {
    if (err != NULL) return false;
    // Their joint curvature is not to be inverted: each alone.
    sInverse.assign(d, std::vector<qelReal>(d, 0.0));
    for (unsigned long i = 0; i < d; ++i) {
      sInverse[i][i] = 1.0 / along[i].at[step].curvature;
    }
  }
  for (unsigned long p = 0; p < k; ++p) {
    for (unsigned long q = 0; q < k; ++q) {
      qelReal sum = 0.0;
      for (unsigned long i = 0; i < d; ++i) {
        for (unsigned long j = 0; j < d; ++j) {
          sum += along[i].at[step].w[p] * sInverse[i][j] *
                 along[j].at[step].w[q];
        }
      }
      inverse->rowPtr[p][q] += sum;
    }
  }
  return true;
}

// The readings of a direction at its three steps: the main one, from
// which the figures come, twice it and an eighth of it.
const int atStep = 0;
const int atTwice = 1;
const int atShort = 2;

}  // namespace

bool qelMaxLikeProblem::lagrangianGradient(trVector& x, trVector* g,
                                           qelError*& err) {
  const unsigned long n = x.size();
  qelBoolean success = qelTRUE;
  g->assign(n, 0.0);
  objective->getGradient(&x, g, &success, err);
  if (err != NULL || !success || g->size() < n) return false;
  for (int kind = 0; kind < 2; ++kind) {
    const bool equality = (kind == 0);
    const trVector& lambda = equality ? lagrangeNonLinEq : lagrangeNonLinIneq;
    for (unsigned long i = 0; i < lambda.size(); ++i) {
      if (lambda[i] == 0.0) continue;
      trFunction* c =
          equality ? getNonLinEquality(i, err) : getNonLinInequality(i, err);
      if (err != NULL || c == NULL) return false;
      trVector gc(n, 0.0);
      c->getGradient(&x, &gc, &success, err);
      if (err != NULL || !success || gc.size() < n) return false;
      for (unsigned long j = 0; j < n; ++j) (*g)[j] += lambda[i] * gc[j];
    }
  }
  return true;
}

bool qelMaxLikeProblem::measureLostDirections(
    const std::vector<unsigned long>& lost,
    const std::vector<unsigned long>& free, const qelMyMatrix* zt,
    const qelVariables& scales, const ActiveSet& active, qelMyMatrix* inverse,
    qelError*& err) {
  const unsigned long n = nVariables();
  const qelMyMatrix& v = *svd->getV();
  const qelVariables& w = *svd->getSingularValues();
  // The inverse on the other directions.
  const qelMyMatrix others = *inverse;
  const qelCurvatureAlongDirection::Gradient gradient =
      [this](trVector& at, trVector* g, qelError*& e) {
        return lagrangianGradient(at, g, e);
      };
  // An action over the variables, in the equilibrated units along the
  // free directions.
  const auto projected = [&](const trVector& action) {
    std::vector<qelReal> a(free.size(), 0.0);
    for (unsigned long i = 0; i < free.size(); ++i) {
      a[i] = scales[i] * action[free[i]];
    }
    return alongTheFree(a, zt);
  };
  std::vector<std::vector<qelReal> > columns;
  for (unsigned long m : lost) columns.push_back(columnOf(v, m));
  std::vector<Determined> determined;
  bool upward = false;
  std::vector<qelReal> added(free.size(), 0.0);
  std::vector<unsigned long> unread;
  // Reads along v (over the free directions) into `along` and `reading`,
  // judged on the curvatures that the other directions leave; `raw`: the
  // curvature as read. False with err set on an error.
  const auto readAlong = [&](unsigned long m, const std::vector<qelReal>& dir,
                             Determined* along,
                             qelCurvatureAlongDirection::Reading* reading,
                             qelReal* raw) {
    along->v = dir;
    const std::vector<qelReal> u = overTheFree(dir, zt);
    trVector d(n, 0.0);
    for (unsigned long a = 0; a < free.size(); ++a) {
      d[free[a]] = scales[a] * u[a];
    }
    *reading = qelCurvatureAlongDirection::measure(
        gradient, active.point, d, active.lower, active.upper, err);
    if (err != NULL) return false;
    if (!reading->measured) return true;
    const trVector* actions[3] = {&reading->action, &reading->actionAtTwice,
                                  &reading->actionAtShort};
    for (int s = 0; s < 3; ++s) {
      along->r[s] = projected(*actions[s]);
      along->at[s] = refinedAlong(dir, along->r[s], columns, others);
    }
    DEBUG_MESSAGE("The singular value "
                  << w[m] << " read along its direction: "
                  << reading->curvature << " at a step of " << reading->step
                  << ", " << reading->atTwice << " at twice that step, "
                  << reading->atShort << " at an eighth of it"
                  << (reading->oneSided ? " (on one side)" : "")
                  << "; once the other directions are accounted for, "
                  << along->at[atStep].curvature << ", "
                  << along->at[atTwice].curvature << " and "
                  << along->at[atShort].curvature);
    *raw = reading->curvature;
    // What is judged and said is the curvature of the direction itself.
    reading->setCurvatures(along->at[atStep].curvature,
                           along->at[atTwice].curvature,
                           along->at[atShort].curvature);
    return true;
  };
  const auto telling = [](const qelCurvatureAlongDirection::Reading& r) {
    return r.determined() || r.curvesUpward();
  };
  for (unsigned long k = 0; k < lost.size(); ++k) {
    // The direction is read along its column first. A Hessian of finite
    // differences mixes into its flat direction components of the other
    // directions of the size of its rounding over the gaps between its
    // singular values; where the reading tells its curvature, its action
    // gives the direction that the other directions leave, w = v - K b,
    // which is read in turn: its curvature is then read whole, with no
    // large term taken away, and its couplings to the others are what its
    // own action gives. A reading that tells nothing is not followed.
    Determined along;
    qelCurvatureAlongDirection::Reading reading;
    qelReal raw = 0.0;
    if (!readAlong(lost[k], columns[k], &along, &reading, &raw)) return false;
    for (int pass = 1; pass < maximumPasses && telling(reading); ++pass) {
      // What the other directions took away: once it is small beside what
      // is left, the direction is the one that they leave.
      const qelReal left = along.at[atStep].curvature;
      if (!(std::fabs(raw - left) > passAgreement * std::fabs(left))) break;
      // Of length 1, so that its steps stay of one standard error.
      std::vector<qelReal> next = along.at[atStep].w;
      qelReal length = 0.0;
      for (qelReal e : next) length += e * e;
      length = std::sqrt(length);
      if (!(length > 0.0) || !std::isfinite(length)) break;
      for (qelReal& e : next) e /= length;
      Determined again;
      qelCurvatureAlongDirection::Reading readAgain;
      if (!readAlong(lost[k], next, &again, &readAgain, &raw)) return false;
      if (!readAgain.measured || !telling(readAgain)) break;
      along = again;
      reading = readAgain;
    }
    if (!reading.measured) {
      flatReadings.push_back({w[lost[k]], reading});
      unread.push_back(lost[k]);
      continue;
    }
    flatReadings.push_back({w[lost[k]], reading});
    if (telling(reading)) {
      upward = upward || reading.curvesUpward();
      determined.push_back(along);
      continue;
    }
    // The direction is known to the rounding of the Hessian that found
    // it: its components of that size are no part of any variance, and
    // the curvature open to it is at least what that rounding makes.
    const std::vector<qelReal> flat = overTheFree(along.at[atStep].w, zt);
    const qelReal open = std::max(
        reading.openTo(),
        qelCurvatureAlongDirection::determinedTo * sumsRounding / reading.step);
    for (unsigned long a = 0; a < free.size(); ++a) {
      added[a] += flat[a] * flat[a] / open;
    }
  }
  // The inverse takes the readings at the main step. A figure that the
  // readings at twice it do not give alike, to the digits printed, is not
  // read to them.
  if (!addDetermined(determined, atStep, others, inverse, err)) return false;
  if (!upward && !determined.empty()) {
    qelMyMatrix atTwo = others;
    if (!addDetermined(determined, atTwice, others, &atTwo, err)) return false;
    const std::vector<qelReal> one = variancesOf(*inverse, zt, free.size());
    const std::vector<qelReal> two = variancesOf(atTwo, zt, free.size());
    for (unsigned long a = 0; a < free.size(); ++a) {
      const qelReal first = std::sqrt(std::fabs(one[a]));
      const qelReal second = std::sqrt(std::fabs(two[a]));
      if (!(std::fabs(first - second) <= figureAgreement * first)) {
        DEBUG_MESSAGE("Variable " << free[a] << ": its standard error "
                                     "(equilibrated units) is "
                                  << first << " from the readings at the "
                                              "step and "
                                  << second << " from those at twice it");
        unsteady.push_back(free[a]);
      }
    }
  }
  undetermined = qelVariablesAlong(v, unread, zt, free);
  const std::vector<qelReal> variances = variancesOf(*inverse, zt, free.size());
  for (unsigned long a = 0; a < free.size(); ++a) {
    if (added[a] > materialPart * std::fabs(variances[a])) {
      DEBUG_MESSAGE("Variable " << free[a]
                                << ": the undetermined directions add at "
                                   "least "
                                << added[a] << " to its variance of "
                                << variances[a] << " (equilibrated units)");
      undetermined.push_back(free[a]);
    }
  }
  std::sort(undetermined.begin(), undetermined.end());
  undetermined.erase(std::unique(undetermined.begin(), undetermined.end()),
                     undetermined.end());
  // A variable without a figure for either reason is said once, as not
  // determined.
  std::vector<unsigned long> unsteadyOnly;
  for (unsigned long i : unsteady) {
    if (!std::binary_search(undetermined.begin(), undetermined.end(), i)) {
      unsteadyOnly.push_back(i);
    }
  }
  unsteady = unsteadyOnly;
  return true;
}
