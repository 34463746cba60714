// The singular directions of the variance-covariance step whose figures
// the rounding of the Hessian that measured them could move, each read
// along itself from the log-likelihood's values (qelCurvatureAlongDirection):
// those whose curvature the data determine take it into the inverse, with
// the couplings that differences of the gradient give where the Hessian
// came from finite differences; those along which the log-likelihood does
// not change within its rounding, or whose curvature no matrix in double
// precision holds beside the others, take the figures of the variables
// whose variance they carry a material part of. Called by
// the inversion of the Hessian (qelHessianInversion).

#include "qelFlatDirectionReader.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "qelDisplay.h"
#include "qelDotProduct.h"
#include "qelLagrangian.h"
#include "qelMyMatrix.h"
#include "qelProbeAlongVariable.h"
#include "qelSingularDirections.h"
#include "qelSvd.h"
#include "qelValleyProfile.h"
#include "trFunction.h"

namespace {

using Reading = qelCurvatureAlongDirection::Reading;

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

// What a direction v of the decomposed matrix P is once its action
// r = P_true v, read along it, replaces the decomposition's. Over the basis
// (v, the other directions O, on which P's inverse is K, zero on every
// direction read), O' r couples v to the others, and the inverse of P_true
// on that basis is K + w w' / s (its Schur complement), with w = v - K r
// and s = v' P_true v - r' K r, the curvature of v that the other
// directions leave; v need not be orthogonal to O. A Hessian of finite
// differences mixes into its flat direction components of the size of its
// rounding over the gaps between its singular values, whose curvature the
// reading along v reads as well: r' K r is that part.
struct Refined {
  std::vector<qelReal> w;
  /// r' K r.
  qelReal others = 0.0;
};

Refined refinedAlong(const std::vector<qelReal>& v,
                     const std::vector<qelReal>& r, const qelMyMatrix& K) {
  Refined out;
  out.w = v;
  for (unsigned long i = 0; i < v.size(); ++i) {
    qelReal Kr = 0.0;
    for (unsigned long j = 0; j < v.size(); ++j) Kr += K.rowPtr[i][j] * r[j];
    out.w[i] -= Kr;
    out.others += r[i] * Kr;
  }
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

// What the readings add is weighed against each variable's own curvature
// (own, in the equilibrated units): for one measured in its reach (own
// below 1/2), any part of an undetermined direction on it is beyond what
// it curves.
void weighAgainstOwn(const std::vector<qelReal>& own,
                     std::vector<qelReal>* added) {
  for (unsigned long a = 0; a < added->size() && a < own.size(); ++a) {
    if (!(own[a] < 0.5)) continue;
    qelReal& part = (*added)[a];
    if (part > 0.0) {
      part = (part < own[a] * qelMaxReal) ? part / own[a] : qelMaxReal;
    }
  }
}

}  // namespace

qelFlatDirectionReader::qelFlatDirectionReader(qelLagrangian& lagrangian)
    : lagrangian(lagrangian) {}

// A direction read: v, of length 1 over the free directions, and its
// refinement; the curvature that the other directions leave and its error.
struct qelFlatDirectionReader::Read {
  std::vector<qelReal> v;
  Refined refined;
  qelReal curvature = 0.0;
  qelReal error = 0.0;
  /// The largest rise that the values showed over the passes, each along
  /// the direction of its own pass (0: none).
  qelReal shownRise = 0.0;
  /// Read along the valley that it follows (qelValleyProfile), from the
  /// profile's value at the point: the values of its reach are read so
  /// too.
  std::unique_ptr<qelValleyProfile> valley;
  qelReal valleyFx = 0.0;
};

// K + w w' / c, and the variances' errors that a curvature read to e
// makes, w_a^2 e / c^2 (over the free variables, zt as for variancesOf),
// into uncertain.
void qelFlatDirectionReader::addDirection(const Read& along,
                                          const qelMyMatrix* zt, qelMyMatrix* K,
                                          std::vector<qelReal>* uncertain) {
  const std::vector<qelReal>& w = along.refined.w;
  const qelReal c = along.curvature;
  for (unsigned long p = 0; p < K->nRows; ++p) {
    for (unsigned long q = 0; q < K->nCols; ++q) {
      K->rowPtr[p][q] += w[p] * w[q] / c;
    }
  }
  const std::vector<qelReal> u = overTheFree(w, zt);
  for (unsigned long a = 0; a < uncertain->size(); ++a) {
    (*uncertain)[a] += u[a] * u[a] * along.error / (c * c);
  }
}

// What one direction's reading needs: the Lagrangian's values
// and gradients, the point, the free directions and their scales.
struct qelFlatDirectionReader::ReadingContext {
  qelCurvatureAlongDirection::Value value;
  qelCurvatureAlongDirection::Gradient gradient;
  const qelActiveSet* active = nullptr;
  const std::vector<unsigned long>* free = nullptr;
  const qelMyMatrix* zt = nullptr;
  const qelVariables* scales = nullptr;
  unsigned long n = 0;
  qelReal fx = 0.0;
  qelReal rounding = 0.0;
  /// The gradient at the point, taken by the first reading on one side.
  trVector g0;
  /// For the direction being read from an analytic Hessian, how far that
  /// Hessian's rounding tilts it (its rounding over the gap to the nearest
  /// other singular value) and that gap; a negative tilt where the
  /// couplings are always read (a Hessian of finite differences).
  qelReal tilt = -1.0;
  qelReal gap = 0.0;
  /// The inverse on the other directions as a sum of terms u u' / c, each
  /// with the square of its curvature's relative error over |c|: the
  /// decomposition's directions left unread, known to the Hessian's
  /// rounding along them, and the directions read before, known to their
  /// readings. A direction refined against that inverse from an action r
  /// misses the one that the others leave by the error of the inverse
  /// times r; along itself it then keeps a spurious curvature of the
  /// second order in those errors, sum (error / c)^2 (u' r)^2 / |c|.
  struct Term {
    std::vector<qelReal> u;
    qelReal weight = 0.0;
  };
  std::vector<Term> terms;

  /// The term of a direction whose curvature c is known to `error`.
  void addTerm(const std::vector<qelReal>& u, qelReal c, qelReal error) {
    const qelReal size = std::fabs(c);
    if (!(size > 0.0) || !std::isfinite(error)) return;
    const qelReal relative = error / size;
    terms.push_back(Term{u, relative * relative / size});
  }
  /// The terms of the decomposition's directions that are not `read`.
  void addUnreadTerms(const qelSvd& svd, const std::vector<unsigned long>& read,
                      const std::vector<qelReal>& rounding) {
    const qelVariables& w = *svd.getSingularValues();
    for (unsigned long m = 0; m < w.size(); ++m) {
      if (std::binary_search(read.begin(), read.end(), m)) continue;
      addTerm(columnOf(*svd.getV(), m), w[m], rounding[m]);
    }
  }
  /// The spurious curvature that the inverse's errors leave along the
  /// direction refined from the action r.
  qelReal spuriousAlong(const std::vector<qelReal>& r) const {
    qelReal sum = 0.0;
    for (const Term& term : terms) {
      const qelReal ur = qelDot(term.u, r);
      sum += term.weight * ur * ur;
    }
    return sum;
  }

  /// The direction over the variables, in their units.
  trVector over(const std::vector<qelReal>& dir) const {
    const std::vector<qelReal> u = overTheFree(dir, zt);
    trVector d(n, 0.0);
    for (unsigned long a = 0; a < free->size(); ++a) {
      d[(*free)[a]] = (*scales)[a] * u[a];
    }
    return d;
  }
  /// The inverse on the directions other than the one being read.
  const qelMyMatrix* others = nullptr;
  /// K Z' D g over the free directions, with its part along v taken out:
  /// minus the Newton step on the free directions other than v from the
  /// gradient g over the variables; and Z' D g into gc.
  std::vector<qelReal> othersInverseTimes(const std::vector<qelReal>& v,
                                          const trVector& g,
                                          std::vector<qelReal>* gc) const {
    *gc = projected(g);
    std::vector<qelReal> kg(gc->size(), 0.0);
    for (unsigned long p = 0; p < kg.size(); ++p) {
      for (unsigned long q = 0; q < gc->size(); ++q) {
        kg[p] += others->rowPtr[p][q] * (*gc)[q];
      }
    }
    const qelReal along = qelDot(kg, v);
    for (unsigned long p = 0; p < kg.size(); ++p) kg[p] -= along * v[p];
    return kg;
  }
  /// The Newton step on the free directions other than v, from the
  /// gradient g over the variables, over the variables.
  trVector newtonStep(const std::vector<qelReal>& v, const trVector& g) const {
    std::vector<qelReal> gc;
    std::vector<qelReal> step = othersInverseTimes(v, g, &gc);
    for (qelReal& e : step) e = -e;
    return over(step);
  }
  /// What that step would gain, g' K g / 2 with the part along v taken out.
  qelReal newtonGain(const std::vector<qelReal>& v, const trVector& g) const {
    std::vector<qelReal> gc;
    const std::vector<qelReal> kg = othersInverseTimes(v, g, &gc);
    return 0.5 * qelDot(kg, gc);
  }
  /// The steps along d (over the variables) at which each variable that
  /// the direction carries in its reach (flat.inReach: the Hessian gives
  /// it no curvature, as where its class is saturated) takes the values
  /// across its box (qelProbeAlongVariable::valuesAcross: 0, and between
  /// it and 0), where a reading that steps in the coefficients' sizes
  /// from the point would not see the class's choices change.
  std::vector<qelReal> acrossReach(const qelFlatReading& flat,
                                   const trVector& d) const {
    std::vector<qelReal> at;
    const trVector& x = active->point;
    for (const unsigned long i : flat.inReach) {
      if (!(std::fabs(d[i]) > 0.0)) continue;
      for (const qelReal v : qelProbeAlongVariable::valuesAcross(
               x[i], active->lower[i], active->upper[i])) {
        const qelReal t = (v - x[i]) / d[i];
        if (std::isfinite(t)) at.push_back(t);
      }
    }
    return at;
  }
  /// The function that a reading of `along` reads, and its value at the
  /// point: the Lagrangian's, or its profile along the valley.
  qelCurvatureAlongDirection::Value valueFor(const Read& along) const {
    if (along.valley == nullptr) return value;
    return along.valley->asValue();
  }
  qelReal fxFor(const Read& along) const {
    return along.valley == nullptr ? fx : along.valleyFx;
  }
  /// An action over the variables, in the equilibrated units along the
  /// free directions.
  std::vector<qelReal> projected(const trVector& action) const {
    std::vector<qelReal> a(free->size(), 0.0);
    for (unsigned long i = 0; i < free->size(); ++i) {
      a[i] = (*scales)[i] * action[(*free)[i]];
    }
    return alongTheFree(a, zt);
  }
};

bool qelFlatDirectionReader::readAlongItself(ReadingContext& reader,
                                             const qelMyMatrix& others,
                                             bool withActions, Read* along,
                                             qelFlatReading* flat,
                                             qelError*& err) {
  qelReal guess = std::fabs(flat->singularValue);
  // The reading of the pass before, whose rounding a pass at a like step
  // takes; whether its action showed the function quadratic over its
  // step, and the spurious curvature that the errors of the inverse on
  // the others leave along the direction that it gave. Where that
  // curvature moves no figure, the direction is the one that the others
  // leave, and the pass along it needs no action of its own.
  qelCurvatureAlongDirection::Reading before;
  bool settled = false;
  qelReal spurious = 0.0;
  for (int pass = 1; pass <= maximumPasses; ++pass) {
    flat->passes = pass;
    const trVector d = reader.over(along->v);
    flat->reading = qelCurvatureAlongDirection::measure(
        reader.value, reader.active->point, reader.fx, reader.rounding, d,
        reader.active->lower, reader.active->upper, guess, err,
        pass > 1 ? &before : nullptr);
    if (err != NULL) return false;
    flat->values += flat->reading.values;
    if (!flat->reading.measured) return true;
    // A rise that the values tell is one the data give, whichever pass
    // read it.
    if (flat->reading.riseTold()) {
      along->shownRise = std::max(along->shownRise, flat->reading.rise);
    }
    along->curvature = flat->reading.curvature;
    along->error = flat->reading.error;
    along->refined.w = along->v;
    along->refined.others = 0.0;
    // Whether the line's drops may be those of a line that leaves a curved
    // valley: a pass that takes differences of the gradient checks it
    // with theirs, one that takes none with two gradients of its own.
    const bool candidate = pass == 1 && valleyCandidate(reader, *flat);
    bool alongValley = false;
    const auto followValley = [&](const trVector* ends) {
      bool curves = false;
      if (!valleyCurves(reader, *along, flat, ends, &curves, err)) return false;
      return !curves ||
             readAlongValley(reader, others, along, flat, &alongValley, err);
    };
    // An analytic Hessian's direction is tilted by its rounding over the
    // gap to the next singular value, tilt^2 gap of spurious curvature and
    // tilt^2 / c of spurious variance beside the others: where both are
    // far within what the figures need, the direction it gives is the one
    // that the others leave.
    bool tilted = true;
    if (pass == 1 && reader.tilt >= 0.0) {
      const qelReal c = std::fabs(flat->reading.curvature);
      const qelReal t2 = reader.tilt * reader.tilt;
      tilted = t2 * reader.gap > readPrecision * c || t2 > figurePrecision * c;
    }
    if (!withActions || !tilted) {
      return !candidate || followValley(nullptr);
    }
    if (pass > 1 && leftByOthers(flat->reading, settled, spurious)) {
      DEBUG_MESSAGE("The singular value "
                    << flat->singularValue
                    << " read along the direction that the others leave "
                       "(pass "
                    << pass << "): " << flat->reading.curvature << " (error "
                    << flat->reading.error << "; the inverse on the "
                    << "others leaves " << spurious << ") at a step of "
                    << flat->reading.step << ", drops "
                    << flat->reading.dropAtStep << " and "
                    << flat->reading.dropAtHalf << ", rounding "
                    << flat->reading.rounding);
      return true;
    }
    before = flat->reading;
    if (flat->reading.oneSided && reader.g0.empty()) {
      trVector at = reader.active->point;
      if (!lagrangian.gradient(at, &reader.g0, err)) {
        reader.g0.clear();
        return err == NULL;
      }
      ++flat->gradients;
    }
    trVector action;
    qelReal change = 0.0;
    trVector ends[2];
    const bool acted = qelCurvatureAlongDirection::action(
        reader.gradient, reader.active->point, reader.g0, d, flat->reading,
        &action, err, &change, ends);
    if (err != NULL) return false;
    flat->gradients += 4;
    if (candidate) {
      if (!followValley(acted ? ends : nullptr)) return false;
      if (alongValley) return true;
    }
    if (!acted) return true;
    settled = change <= passAgreement;
    // Along v itself, the values; across, the action.
    const std::vector<qelReal> r = reader.projected(action);
    along->refined = refinedAlong(along->v, r, others);
    spurious = reader.spuriousAlong(r);
    along->curvature = flat->reading.curvature - along->refined.others;
    // The other directions' part is known to the precision of K, whose
    // directions are left unread.
    along->error =
        flat->reading.error + readPrecision * std::fabs(along->refined.others);
    DEBUG_MESSAGE("The singular value "
                  << flat->singularValue << " read along its direction (pass "
                  << pass << "): " << flat->reading.curvature << " (error "
                  << flat->reading.error << ") at a step of "
                  << flat->reading.step
                  << (flat->reading.oneSided ? " (on one side)" : "")
                  << (flat->reading.boxed ? " (as far as the box allows)" : "")
                  << ", drops " << flat->reading.dropAtStep << " and "
                  << flat->reading.dropAtHalf << ", rounding "
                  << flat->reading.rounding << ", slope " << flat->reading.slope
                  << ", of which the other directions "
                  << "take " << along->refined.others
                  << ", their inverse's errors leaving " << spurious
                  << " along the direction refined");
    // Once what the other directions take is small beside what is left,
    // the direction is the one that they leave.
    if (flat->reading.flat() ||
        !(std::fabs(along->refined.others) >
          passAgreement * std::fabs(flat->reading.curvature)) ||
        pass == maximumPasses) {
      return true;
    }
    std::vector<qelReal> next = along->refined.w;
    const qelReal length = std::sqrt(qelDot(next, next));
    if (!(length > 0.0) || !std::isfinite(length)) return true;
    for (qelReal& e : next) e /= length;
    along->v = next;
    spurious /= length * length;
    if (along->curvature > 0.0) guess = along->curvature / (length * length);
  }
  return true;
}

bool qelFlatDirectionReader::valleyCandidate(const ReadingContext& reader,
                                             const qelFlatReading& flat) {
  const Reading& r = flat.reading;
  if (!r.measured || r.flat() || !(r.step > 0.0)) return false;
  if (reader.active->gradient == nullptr) return false;
  // A drop that the curvature at the point explains, even in part, is
  // that of a straight line along a direction that the data determine (a
  // quartic term beside it), or of a straight valley; a line that leaves
  // a curved valley drops as the fourth power of its step, the curvature
  // at the point explaining next to nothing of it.
  const qelReal quadratic = 0.5 * r.curvature * r.step * r.step;
  return std::fabs(r.dropAtStep - quadratic) > 0.9 * std::fabs(r.dropAtStep);
}

bool qelFlatDirectionReader::valleyCurves(ReadingContext& reader,
                                          const Read& along,
                                          qelFlatReading* flat,
                                          const trVector* ends, bool* curves,
                                          qelError*& err) {
  *curves = false;
  const Reading& r = flat->reading;
  // At the point, from the gradient that the step has there: the
  // constraints' terms of the Lagrangian's lie along the gradients of the
  // active constraints, which the free directions leave out.
  const qelReal atPoint = reader.newtonGain(along.v, *reader.active->gradient);
  // A rise along the line beyond what a step of the others would gain at
  // the point is one along the direction itself, whatever the valley.
  if (r.risen() && r.rise > atPoint + r.beyond()) return true;
  const qelReal sides[2] = {r.oneSided ? 0.5 * r.step * r.side : r.step,
                            r.oneSided ? r.step * r.side : -r.step};
  qelReal gains[2] = {0.0, 0.0};
  if (!newtonGainsAt(reader, along.v, sides, ends, &flat->gradients, gains,
                     err)) {
    return err == NULL;
  }
  // The Newton steps' gains in the combination that the drop takes of the
  // values: what the profile along the valley would not drop.
  const qelReal taken =
      r.oneSided ? 2.0 * (gains[1] - 2.0 * gains[0] + atPoint)
                 : 0.5 * (gains[0] + gains[1]) - atPoint;
  // The Newton steps' gain is a prediction of the quadratic model of the
  // others at the point: where it exceeds the drop itself by far, that
  // model does not hold so far out (a latent class emptied at the end of
  // the reading has lost the curvature of its coefficients), and the
  // prediction says nothing of a valley.
  const qelReal drop = std::fabs(r.dropAtStep);
  *curves = drop > r.beyond() && std::fabs(taken) > 0.5 * drop &&
            std::fabs(taken) < 2.0 * drop;
  DEBUG_MESSAGE("The singular value "
                << flat->singularValue << ": of its drop " << r.dropAtStep
                << " at a step of " << r.step << ", a Newton step on the "
                << "other directions would take " << taken
                << (*curves ? ": read along the valley that it follows"
                            : ": read along its line"));
  return true;
}

bool qelFlatDirectionReader::newtonGainsAt(const ReadingContext& reader,
                                           const std::vector<qelReal>& v,
                                           const qelReal steps[2],
                                           const trVector* ends,
                                           unsigned long* gradients,
                                           qelReal gains[2], qelError*& err) {
  const trVector d = reader.over(v);
  for (int k = 0; k < 2; ++k) {
    trVector g;
    if (ends != nullptr) {
      g = ends[k];
    } else {
      trVector p = reader.active->point;
      for (unsigned long i = 0; i < p.size(); ++i) p[i] += steps[k] * d[i];
      ++*gradients;
      if (!lagrangian.gradient(p, &g, err)) return false;
    }
    gains[k] = reader.newtonGain(v, g);
    if (!std::isfinite(gains[k])) return false;
  }
  return true;
}

bool qelFlatDirectionReader::readAlongValley(ReadingContext& reader,
                                             const qelMyMatrix& others,
                                             Read* along, qelFlatReading* flat,
                                             bool* taken, qelError*& err) {
  *taken = false;
  const qelActiveSet& active = *reader.active;
  const std::vector<qelReal> v = along->v;
  const ReadingContext* context = &reader;
  std::unique_ptr<qelValleyProfile> profile(new qelValleyProfile(
      reader.value,
      [this](trVector& p, qelReal* f, trVector* g, qelError*& e) {
        return lagrangian.valueAndGradient(p, f, g, e);
      },
      [context, v](const trVector& g) { return context->newtonStep(v, g); },
      active.lower, active.upper));
  trVector at = active.point;
  qelReal fx = 0.0;
  if (!profile->valueAt(at, &fx, err)) return err == NULL;
  const Reading straight = flat->reading;
  const trVector d = reader.over(v);
  const qelReal guess =
      straight.step > 0.0 ? 1.0 / (straight.step * straight.step) : 0.0;
  Reading reading = qelCurvatureAlongDirection::measure(
      profile->asValue(), active.point, fx, reader.rounding, d, active.lower,
      active.upper, guess, err);
  if (err != NULL) return false;
  flat->values += profile->values();
  flat->gradients += profile->gradients();
  // Along a valley the values drop less than along its line: the reading
  // steps farther. Where they do not, the valley was the prediction's
  // alone, and the line's passes go on.
  if (!reading.measured || !(reading.step > straight.step)) {
    DEBUG_MESSAGE("The singular value "
                  << flat->singularValue << ": along the valley, the values "
                  << "drop no less than along its line (a step of "
                  << reading.step << " against " << straight.step
                  << "): read along its line");
    return true;
  }
  *taken = true;
  // The direction that the others leave, from differences of the gradient
  // over one standard error of the others at most: over the longer steps
  // of a flat valley, the line's terms of the third order would tilt it.
  Reading over = reading;
  over.step = std::min(reading.step, 1.0);
  if (over.oneSided && reader.g0.empty()) {
    trVector at = active.point;
    ++flat->gradients;
    if (!lagrangian.gradient(at, &reader.g0, err)) {
      reader.g0.clear();
      return err == NULL;
    }
  }
  trVector action;
  const bool acted = qelCurvatureAlongDirection::action(
      reader.gradient, active.point, reader.g0, d, over, &action, err);
  if (err != NULL) return false;
  flat->reading = reading;
  flat->gradients += 4;
  along->valley = std::move(profile);
  along->valleyFx = fx;
  along->shownRise = reading.riseTold() ? reading.rise : 0.0;
  along->curvature = reading.curvature;
  along->refined.w = v;
  along->refined.others = 0.0;
  if (acted) {
    along->refined = refinedAlong(v, reader.projected(action), others);
  }
  along->error =
      reading.error + readPrecision * std::fabs(along->refined.others);
  DEBUG_MESSAGE("The singular value "
                << flat->singularValue << " read along the valley that it "
                << "follows: " << reading.curvature << " (error "
                << reading.error << ") at a step of " << reading.step
                << (reading.oneSided ? " (on one side)" : "")
                << (reading.boxed ? " (as far as the box allows)" : "")
                << ", drops " << reading.dropAtStep << " and "
                << reading.dropAtHalf << ", rounding " << reading.rounding
                << ", slope " << reading.slope << ", the others taking "
                << along->refined.others);
  return true;
}

bool qelFlatDirectionReader::leftByOthers(const Reading& reading, bool settled,
                                          qelReal spurious) {
  // What the couplings of this pass would take is about the spurious
  // curvature: within the precision that the directions left unread are
  // known to, or within the reading's own error, it moves no figure.
  const qelReal c = std::fabs(reading.curvature);
  if (!(spurious <= std::max(readPrecision * c, reading.error))) return false;
  // The direction is then the one that the others leave where the action
  // it came from was quadratic over its step; and values that tell no
  // curvature need no couplings to tell one (they would only take from
  // it).
  return settled || c <= reading.error;
}

void qelFlatDirectionReader::judgeReading(const ReadingContext& reader,
                                          const Read& along, qelReal largest,
                                          qelFlatReading* flat,
                                          qelReal* riseMeasure) {
  const Reading& reading = flat->reading;
  // The direction read last, over the variables in their units.
  const trVector d = reader.over(along.v);
  const qelReal length = std::sqrt(qelDot(d, d));
  flat->direction.assign(reader.n, 0.0);
  for (unsigned long i = 0; i < reader.n && length > 0.0; ++i) {
    flat->direction[i] = d[i] / length;
  }
  flat->directionLength = length;
  flat->curvature = along.curvature;
  flat->error = along.error;
  flat->verdict = qelCurvatureAlongDirection::verdictOf(
      reading, along.curvature, along.error, largest);
  // The point is not a maximum along it where the log-likelihood is higher
  // along it beyond rounding; per standard error where the values tell a
  // curvature (whether or not a matrix holds it), the slope read. A
  // direction whose curvature the values do not tell has no standard
  // error to measure the rise or its slope in.
  if (reading.measured && reading.risen()) {
    flat->rise = reading.rise;
    const bool curved = qelCurvatureAlongDirection::tellsCurvature(
        reading, along.curvature, along.error);
    if (curved && along.curvature > 0.0) {
      flat->riseAt = std::fabs(reading.riseAt) * std::sqrt(along.curvature);
      *riseMeasure = std::max(
          *riseMeasure, std::fabs(reading.slope) / std::sqrt(along.curvature));
    }
  }
  DEBUG_MESSAGE("The singular value "
                << flat->singularValue << ": " << flat->verdictName()
                << ", curvature " << flat->curvature << " (error "
                << flat->error << "), " << flat->values << " values and "
                << flat->gradients << " gradients");
}

qelFlatDirectionReader::ReadingContext qelFlatDirectionReader::contextAt(
    const std::vector<unsigned long>& free, const qelMyMatrix* zt,
    const qelVariables& scales, const qelActiveSet& active) {
  ReadingContext reader;
  reader.value = [this](trVector& at, qelReal* f, qelError*& e) {
    return lagrangian.value(at, f, e);
  };
  reader.gradient = [this](trVector& at, trVector* g, qelError*& e) {
    return lagrangian.gradient(at, g, e);
  };
  reader.active = &active;
  reader.free = &free;
  reader.zt = zt;
  reader.scales = &scales;
  reader.n = active.point.size();
  return reader;
}

bool qelFlatDirectionReader::curvedValleys(
    const qelSvd& svd, const std::vector<unsigned long>& candidates,
    const std::vector<unsigned long>& read,
    const std::vector<unsigned long>& free, const qelMyMatrix* zt,
    const qelVariables& scales, const qelActiveSet& active,
    std::vector<unsigned long>* curved, qelError*& err) {
  if (candidates.empty() || active.gradient == nullptr) return true;
  const qelVariables& w = *svd.getSingularValues();
  ReadingContext reader = contextAt(free, zt, scales, active);
  for (const unsigned long m : candidates) {
    std::vector<unsigned long> without = read;
    without.push_back(m);
    std::sort(without.begin(), without.end());
    const qelMyMatrix others = qelPseudoInverse(svd, without);
    reader.others = &others;
    const std::vector<qelReal> v = columnOf(*svd.getV(), m);
    const trVector d = reader.over(v);
    const qelReal size = std::fabs(w[m]);
    if (!(size > 0.0)) continue;
    qelReal T = 1.0 / std::sqrt(size);
    for (const qelReal sign : {1.0, -1.0}) {
      T = qelCurvatureAlongDirection::roomAlong(active.point, d, active.lower,
                                                active.upper, sign, T);
    }
    if (!(T > 0.0)) continue;
    const qelReal sides[2] = {T, -T};
    qelReal gains[2] = {0.0, 0.0};
    unsigned long gradients = 0;
    if (!newtonGainsAt(reader, v, sides, nullptr, &gradients, gains, err)) {
      if (err != NULL) return false;
      continue;
    }
    const qelReal taken =
        0.5 * (gains[0] + gains[1]) - reader.newtonGain(v, *active.gradient);
    const qelReal drop = 0.5 * size * T * T;
    const bool curves = std::fabs(taken) > 0.5 * drop;
    DEBUG_MESSAGE("The singular value "
                  << w[m] << ": at " << T << " on each side, where its "
                  << "curvature drops " << drop << ", a Newton step on the "
                  << "other directions would take " << taken
                  << (curves ? ": read along the valley that it follows"
                             : ": a straight line"));
    if (curves) curved->push_back(m);
  }
  return true;
}

bool qelFlatDirectionReader::readDirections(
    const qelSvd& svd, const std::vector<unsigned long>& read,
    const std::vector<qelReal>& rounding,
    const std::vector<unsigned long>& free, const qelMyMatrix* zt,
    const qelVariables& scales, const qelActiveSet& active,
    qelMyMatrix* inverse, qelInverse* found, qelError*& err) {
  const qelMyMatrix& v = *svd.getV();
  const qelVariables& w = *svd.getSingularValues();
  ReadingContext reader = contextAt(free, zt, scales, active);
  // The Lagrangian's value and rounding at the point (the objective's
  // value there is known).
  trVector point = active.point;
  reader.fx = active.value;
  if (!lagrangian.constraintTerms(point, &reader.fx, err)) return err == NULL;
  // The rounding of the values is measured where each reading reads them:
  // at the point, no value is known closer than its own last place.
  reader.rounding = qelEPSILON * std::fabs(reader.fx);
  // A Hessian that finite differences made carries components of its
  // other directions in each of its flat ones: differences of the
  // gradient find the direction that the others leave. So does an
  // analytic one in a direction within its rounding, whose components of
  // that rounding a reading that steps to the box would see, and whose
  // couplings with another such direction are all rounding. Above its
  // rounding an analytic Hessian knows its directions.
  const bool fromDifferences = active.asymmetry != nullptr;
  // The inverse on the other directions, which each direction that the
  // data determine joins in turn, the best determined first: a direction
  // read later is read against every one before it (the bordering of the
  // inverse, one direction at a time).
  qelMyMatrix& others = *inverse;
  reader.others = &others;
  std::vector<unsigned long> order(read.size());
  for (unsigned long r = 0; r < read.size(); ++r) order[r] = r;
  std::stable_sort(order.begin(), order.end(),
                   [&](unsigned long a, unsigned long b) {
                     return std::fabs(w[read[a]]) > std::fabs(w[read[b]]);
                   });
  reader.addUnreadTerms(svd, read, rounding);
  std::vector<qelReal> added(free.size(), 0.0);
  std::vector<qelReal> addedRisen(free.size(), 0.0);
  std::vector<qelReal> uncertain(free.size(), 0.0);
  std::vector<unsigned long> unread;
  // Each variable's own curvature in these units: 1, but for a variable
  // that the equilibration measures in its reach, the Hessian having no
  // diagonal for it.
  std::vector<qelReal> own(free.size(), 1.0);
  for (unsigned long a = 0; a < free.size(); ++a) {
    own[a] = std::fabs(active.hessian->rowPtr[free[a]][free[a]]) *
             scales[a] * scales[a];
  }
  const auto inReach = [&own](unsigned long a) { return own[a] < 0.5; };
  for (const unsigned long r : order) {
    const unsigned long m = read[r];
    qelFlatReading flat;
    flat.singularValue = w[m];
    flat.floor = determinedTo * rounding[m];
    flat.withinRounding = !(std::fabs(w[m]) > flat.floor);
    Read along;
    along.v = columnOf(v, m);
    reader.tilt = -1.0;
    reader.gap = 0.0;
    if (!fromDifferences) {
      qelReal gap = qelMaxReal;
      for (unsigned long j = 0; j < w.size(); ++j) {
        if (j == m) continue;
        gap = std::min(gap, std::fabs(std::fabs(w[j]) - std::fabs(w[m])));
      }
      reader.gap = gap;
      reader.tilt =
          (gap > 0.0) ? (flat.floor / determinedTo) / gap : qelMaxReal;
    }
    if (!readAlongItself(reader, others, fromDifferences || flat.withinRounding,
                         &along, &flat, err)) {
      return false;
    }
    keepEarlierRise(along, &flat);
    // The variables that the direction carries in their reach.
    const trVector d = reader.over(along.v);
    const qelReal length = std::sqrt(qelDot(d, d));
    for (unsigned long a = 0; a < free.size(); ++a) {
      const unsigned long i = free[a];
      if (inReach(a) && i < d.size() && length > 0.0 &&
          std::fabs(d[i]) >= 0.1 * length) {
        flat.inReach.push_back(i);
      }
    }
    if (!readReach(reader, along, found->largest, &flat, err)) return false;
    judgeReading(reader, along, found->largest, &flat, &found->riseMeasure);
    if (!readBeyondStep(reader, along, &flat, err)) return false;
    switch (flat.verdict) {
      case qelFlatReading::Verdict::Determined:
      case qelFlatReading::Verdict::Upward:
        addDirection(along, zt, &others, &uncertain);
        reader.addTerm(along.refined.w, along.curvature, along.error);
        break;
      case qelFlatReading::Verdict::Unread:
        // Within the floor its variables get no figure; beyond it, its
        // curvature is the decomposition's, to the Hessian's rounding.
        if (flat.withinRounding) {
          unread.push_back(m);
        } else {
          along.v = columnOf(v, m);
          along.refined.w = along.v;
          along.curvature = w[m];
          along.error = rounding[m];
          addDirection(along, zt, &others, &uncertain);
          reader.addTerm(along.v, along.curvature, along.error);
        }
        break;
      default: {
        // Flat, risen or beyond double precision: the variance that it
        // would add at the largest curvature that the readings leave open,
        // in units of that curvature over the square of each component.
        const std::vector<qelReal> u = overTheFree(along.refined.w, zt);
        const qelReal open = std::max(flat.reading.openTo(),
                                      std::fabs(along.curvature) + along.error);
        std::vector<qelReal>& into =
            (flat.verdict == qelFlatReading::Verdict::Risen) ? addedRisen
                                                             : added;
        for (unsigned long a = 0; a < free.size(); ++a) {
          into[a] += u[a] * u[a] / open;
        }
        break;
      }
    }
    found->readings.push_back(flat);
  }
  if (!readSlopes(active, found, err)) return false;
  weighAgainstOwn(own, &added);
  weighAgainstOwn(own, &addedRisen);
  withholdFigures(svd, unread, free, zt, *inverse, added, addedRisen, uncertain,
                  found);
  return true;
}

// The slopes along the directions whose curvature the values tell, or
// along which they rose, from the items' scores: one pass for them all.
bool qelFlatDirectionReader::readSlopes(const qelActiveSet& active,
                                        qelInverse* found, qelError*& err) {
  std::vector<trVector> directions;
  std::vector<qelFlatReading*> of;
  for (qelFlatReading& f : found->readings) {
    const bool stepped = f.verdict == qelFlatReading::Verdict::Determined ||
                         f.verdict == qelFlatReading::Verdict::BeyondPrecision ||
                         f.verdict == qelFlatReading::Verdict::Risen;
    if (!stepped || !f.reading.measured || f.direction.size() != active.point.size()) {
      continue;
    }
    directions.push_back(trVector(f.direction.begin(), f.direction.end()));
    of.push_back(&f);
  }
  // Without items the summed gradient is all there is.
  if (directions.empty() || !lagrangian.hasItems()) return true;
  trVector point = active.point;
  std::vector<qelReal> slopes;
  if (!lagrangian.objectiveSlopesAlong(point, directions, &slopes, err)) {
    // A failed pass leaves the slopes unknown.
    return err == NULL;
  }
  for (unsigned long k = 0; k < of.size(); ++k) {
    of[k]->scoresSlope = slopes[k];
    of[k]->scoresSlopeKnown = std::isfinite(slopes[k]);
  }
  return true;
}

void qelFlatDirectionReader::keepEarlierRise(const Read& along,
                                             qelFlatReading* flat) {
  // A rise that an earlier pass read, along the direction before the
  // others' share was taken out of it: the point is no maximum, whatever
  // the last pass reads.
  qelCurvatureAlongDirection::Reading& reading = flat->reading;
  if (!reading.measured || !(along.shownRise > reading.rise) ||
      !(along.shownRise > reading.beyond())) {
    return;
  }
  reading.rise = along.shownRise;
  reading.riseAt = 0.0;
  reading.riseAtReach = false;
  reading.riseShown = true;
}

bool qelFlatDirectionReader::readReach(const ReadingContext& reader,
                                       const Read& along, qelReal largest,
                                       qelFlatReading* flat, qelError*& err) {
  // A direction whose values tell no curvature over the step read, or one
  // beyond what a matrix holds, is read both ways as far as the box
  // allows: a rise toward a bound there is one the held search follows,
  // and only values that stay within rounding over the whole reach leave
  // it flat.
  const qelCurvatureAlongDirection::Reading& reading = flat->reading;
  if (!reading.measured) return true;
  const bool curved = qelCurvatureAlongDirection::tellsCurvature(
      reading, along.curvature, along.error);
  if (curved && !(along.curvature < qelEPSILON * largest)) return true;
  const trVector d = reader.over(along.v);
  const unsigned long before = flat->reading.values;
  if (!qelCurvatureAlongDirection::readReach(
          reader.valueFor(along), reader.active->point, reader.fxFor(along), d,
          reader.active->lower, reader.active->upper,
          reader.acrossReach(*flat, d), &flat->reading,
          err)) {
    return false;
  }
  flat->values += flat->reading.values - before;
  return true;
}

bool qelFlatDirectionReader::readBeyondStep(const ReadingContext& reader,
                                            const Read& along,
                                            qelFlatReading* flat,
                                            qelError*& err) {
  // A curvature upward that its quartic term turns back within what the
  // values can tell (two latent classes merged) is no rise that the data
  // show: such a direction is flat to the second order.
  if (flat->verdict != qelFlatReading::Verdict::Upward ||
      !(flat->reading.curvature < 0.0)) {
    return true;
  }
  const trVector d = reader.over(along.v);
  const unsigned long before = flat->reading.values;
  const bool shown = qelCurvatureAlongDirection::showsUpwardRise(
      reader.valueFor(along), reader.active->point, reader.fxFor(along), d,
      reader.active->lower, reader.active->upper, &flat->reading, err);
  if (err != NULL) return false;
  flat->values += flat->reading.values - before;
  if (flat->reading.risen()) flat->rise = flat->reading.rise;
  if (!shown) {
    DEBUG_MESSAGE("The singular value "
                  << flat->singularValue
                  << ": its curvature upward shows no rise beyond "
                     "rounding: flat");
    flat->verdict = qelFlatReading::Verdict::Flat;
  }
  return true;
}

void qelFlatDirectionReader::withholdFigures(
    const qelSvd& svd, const std::vector<unsigned long>& unread,
    const std::vector<unsigned long>& free, const qelMyMatrix* zt,
    const qelMyMatrix& inverse, const std::vector<qelReal>& added,
    const std::vector<qelReal>& addedRisen,
    const std::vector<qelReal>& uncertain, qelInverse* found) {
  found->undetermined = qelVariablesAlong(*svd.getV(), unread, zt, free);
  const std::vector<qelReal> variances = variancesOf(inverse, zt, free.size());
  // A component of a direction whose own curvature, its square in these
  // units (where each variable's curvature is 1), lies within what the
  // reading leaves open (added at most 1) is not told from 0 by it.
  const auto material = [&](const std::vector<qelReal>& into, unsigned long a) {
    return into[a] > 1.0 && into[a] > materialPart * std::fabs(variances[a]);
  };
  for (unsigned long a = 0; a < free.size(); ++a) {
    if (material(added, a)) {
      DEBUG_MESSAGE("Variable " << free[a]
                                << ": the undetermined directions add at "
                                   "least "
                                << added[a] << " to its variance of "
                                << variances[a] << " (equilibrated units)");
      found->undetermined.push_back(free[a]);
    } else if (material(addedRisen, a)) {
      DEBUG_MESSAGE("Variable " << free[a]
                                << ": the directions along which the "
                                   "log-likelihood rose add at least "
                                << addedRisen[a] << " to its variance of "
                                << variances[a] << " (equilibrated units)");
      found->risen.push_back(free[a]);
    } else if (added[a] + addedRisen[a] > 0.0) {
      DEBUG_MESSAGE("Variable " << free[a]
                                << ": the components of the undetermined "
                                   "directions on it are within their "
                                   "readings, adding "
                                << added[a] + addedRisen[a]
                                << " at most to its variance of "
                                << variances[a] << " (equilibrated units)");
    }
  }
  std::vector<unsigned long>& undetermined = found->undetermined;
  std::sort(undetermined.begin(), undetermined.end());
  undetermined.erase(std::unique(undetermined.begin(), undetermined.end()),
                     undetermined.end());
  std::sort(found->risen.begin(), found->risen.end());
  // A figure whose error the readings' errors make more than
  // figurePrecision of it is not printed; the largest such error is said.
  found->relativeErrors.assign(free.size(), 0.0);
  for (unsigned long a = 0; a < free.size(); ++a) {
    const bool out =
        std::binary_search(undetermined.begin(), undetermined.end(), free[a]) ||
        std::binary_search(found->risen.begin(), found->risen.end(), free[a]);
    if (out || !(variances[a] > 0.0)) continue;
    const qelReal relative = 0.5 * uncertain[a] / variances[a];
    found->relativeErrors[a] = relative;
    if (!(relative <= figurePrecision)) {
      DEBUG_MESSAGE("Variable " << free[a] << ": its standard error is read to "
                                << relative << " of itself");
      found->imprecise.push_back(free[a]);
      found->impreciseError = std::max(found->impreciseError, relative);
    }
  }
}
