// The minimised objective's probes and the passes over the items that the
// variance step reads (qelMinimizedFunction.h): a value or gradient at a
// point that leaves the cache alone, the items' terms of a value pass (of
// the mixture or of one latent class), and the items' scores along
// directions, their slopes and their factor, with the passes that a
// reading foresaw.

#include <cmath>
#include <sstream>
#include <vector>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelLikelihood.h"
#include "qelLogitHessianTerms.h"
#include "qelMinimizedFunction.h"
#include "qelMinimizedFunctionParts.h"
#include "qelModelSpec.h"
#include "qelSample.h"
#include "qelScoresFactor.h"

using qelMinimizedFunctionParts::nullPointer;
using qelMinimizedFunctionParts::sizeMismatch;

// Evaluates the minimised objective, its items' terms and the items' scores at a point the caller
// gives, each time by a pass of the likelihood over the sample. The point goes into the model
// specification first; a derivative pass then works in the probe record. Requests for extra
// results are lodged with the likelihood before the pass and withdrawn after it, because they are
// pointers into the callers' vectors. The readings of scores share one store, so a later request
// at the same point can be answered without a pass. Directions foreseen must be given before the
// factor's pass, which uses them up.
qelReal qelMinimizedFunction::getProbe(trVector* x, trVector* gradient,
                                       qelBoolean* success, qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  if (x == NULL || success == NULL) {
    err = nullPointer(x == NULL ? "trVector" : "qelBoolean");
    return 0.0;
  }
  if (likelihood == NULL) {
    err = nullPointer("qelLikelihood");
    *success = qelFALSE;
    return 0.0;
  }
  if (gradient != NULL && gradient->size() != x->size()) {
    err = sizeMismatch(x, gradient);
    return 0.0;
  }
  // The specification holds the probe's point; a request at the cached
  // point writes that point back into it before it is answered.
  qelModelSpec::the()->setEstimatedCoefficients(x, err);
  if (err != NULL) {
    WARNING(err->describe());
    *success = qelFALSE;
    return 0.0;
  }
  qelReal L = 0.0;
  if (gradient != NULL) {
    probe.gradient.assign(x->size(), 0.0);
    probe.point = *x;
    L = derivativePass(probe, Sums(), success, err);
    // The caller's gradient is written only when the pass raised no error. It is copied as the
    // pass left it: only the value changes sign, at the return.
    if (err == NULL) *gradient = probe.gradient;
  } else {
    L = valuePass(success, err);
  }
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  // The pass gives the log-likelihood, and this function is minimised: L = -1234.5 returns 1234.5.
  // A numerical failure returns the largest real, which a minimiser takes as the worst value. The
  // error paths return 0.0, so err must be read before the value.
  return (*success) ? -L : qelMaxReal;
}

// Gathers the terms by lodging the caller's vectors with the likelihood and running a value probe,
// which fills them as it goes. With qelBadId as the parameter, the terms are those of the whole
// mixture. A false return with err still NULL means a refused class or a numerical failure.
bool qelMinimizedFunction::getItemTerms(const trVector& x,
                                        unsigned long parameter,
                                        unsigned long term,
                                        std::vector<qelReal>* terms,
                                        std::vector<qelReal>* weights,
                                        qelError*& err, unsigned long limit,
                                        qelReal* value) {
  if (likelihood == NULL) {
    err = nullPointer("qelLikelihood");
    return false;
  }
  terms->clear();
  if (weights != nullptr) weights->clear();
  // As many items as the last pass read: the vectors take no more.
  const unsigned long items = likelihood->getItemCount();
  if (items > 0) {
    // A limit of 0 reserves for every item. With 200 items, a limit of 50 reserves 50 and a limit
    // of 500 reserves 200.
    const unsigned long n = limit > 0 ? std::min(limit, items) : items;
    terms->reserve(n);
    if (weights != nullptr) weights->reserve(n);
  }
  // A refusal leaves before the vectors are lodged, so there is no request to withdraw.
  if (!likelihood->keepOneClass(parameter, term)) return false;
  likelihood->itemTerms(terms, weights, limit);
  DEBUG_MESSAGE("Pass over the sample: items' terms"
                << (parameter != qelBadId ? " of one latent class" : ""));
  // The probe takes a non-const point, so it works on a copy and the caller's x stays const.
  trVector at = x;
  qelBoolean success = qelTRUE;
  const qelReal minus = getProbe(&at, nullptr, &success, err);
  // Both settings are undone before err is looked at, so that a failed probe does not leave the
  // next pass writing into these vectors or restricted to one class.
  likelihood->itemTerms(NULL, NULL);
  likelihood->keepOneClass(qelBadId, qelBadId);
  if (err != NULL) return false;
  // This has the sign of the minimised function. After a numerical failure it is qelMaxReal, and
  // the return is false.
  if (value != nullptr) *value = minus;
  return success != qelFALSE;
}

// The slopes are not returned, but the pass computes and keeps them all the same, so
// getSlopesAlong can use them at this point.
bool qelMinimizedFunction::getRobustBhhhAlong(
    trVector* x, const std::vector<trVector>& directions,
    std::vector<trVector>* products,
    std::vector<std::vector<qelReal> >* alongBoth, qelBoolean* success,
    qelError*& err) {
  return scoresPass(x, directions, products, alongBoth, NULL, success, err);
}

// The common route of the readings along directions: the store is tried first, then a pass is made
// and its results kept. False with err set is an error; false with err NULL and *success false is
// a numerical failure.
bool qelMinimizedFunction::scoresPass(
    trVector* x, const std::vector<trVector>& directions,
    std::vector<trVector>* products,
    std::vector<std::vector<qelReal> >* alongBoth,
    std::vector<qelReal>* slopes, qelBoolean* success, qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  if (x == NULL || success == NULL) {
    err = nullPointer(x == NULL ? "trVector" : "qelBoolean");
    return false;
  }
  if (products == NULL || alongBoth == NULL) {
    err = nullPointer("std::vector");
    *success = qelFALSE;
    return false;
  }
  if (likelihood == NULL) {
    err = nullPointer("qelLikelihood");
    *success = qelFALSE;
    return false;
  }
  for (const trVector& d : directions) {
    if (d.size() != x->size()) {
      std::ostringstream str;
      str << "Incompatible sizes between x (" << x->size()
          << ") and a direction (" << d.size() << ")";
      err = new qelErrMiscError(str.str());
      WARNING(err->describe());
      *success = qelFALSE;
      return false;
    }
  }
  products->clear();
  alongBoth->clear();
  *success = qelTRUE;
  // No direction is a valid request: it succeeds with empty outputs and no pass over the sample.
  if (directions.empty()) return true;
  if (scoresAlongKept.serve(*x, directions, products, alongBoth, slopes)) {
    DEBUG_MESSAGE("The scores along " << directions.size()
                                      << " directions, kept from the pass "
                                         "at that point");
    return true;
  }
  // The slopes are gathered even if the caller asked for none, so that what is kept can answer
  // either kind of request.
  std::vector<qelReal> summed;
  bool finite = false;
  if (!passAlong(x, directions, NULL, products, alongBoth, &summed, &finite,
                 success, err)) {
    return false;
  }
  if (slopes != NULL) *slopes = summed;
  // Scores whose products overflow are a numerical failure, as the BHHH
  // sums' are.
  if (!finite) *success = qelFALSE;
  // Only finite results of a successful pass are kept; a failure is never served again as a
  // reading.
  if (*success != qelFALSE) {
    scoresAlongKept.keep(*x, directions, *products, *alongBoth, summed);
  }
  return *success != qelFALSE;
}

// Runs one pass that can serve two requests at once: empty directions ask for the factor alone, a
// NULL factor for the scores alone. *finite concerns the scores along the directions, not the
// factor, and is set only when the pass succeeds.
bool qelMinimizedFunction::passAlong(
    trVector* x, const std::vector<trVector>& directions,
    qelScoresFactor* factor, std::vector<trVector>* products,
    std::vector<std::vector<qelReal> >* alongBoth,
    std::vector<qelReal>* summed, bool* finite, qelBoolean* success,
    qelError*& err) {
  summed->assign(directions.size(), 0.0);
  if (!directions.empty()) {
    // Dropped before the pass, so that a failure leaves nothing kept from an earlier point.
    scoresAlongKept.forget();
    likelihood->scoresAlong(&directions, products, alongBoth, summed);
  }
  if (factor != NULL) likelihood->scoresFactor(factor);
  const bool passed = probePass(x, success, err);
  // A pass that ended before the gathering began leaves the requests:
  // they are not for the next one.
  if (factor != NULL) likelihood->scoresFactor(NULL);
  if (!directions.empty()) likelihood->scoresAlong(NULL, NULL, NULL);
  if (!passed) return false;
  *finite = finiteScoresAlong(*products, *alongBoth, *summed);
  return true;
}

// A single NaN or infinity in the three results gives false. Empty results count as finite, as
// when a pass takes the factor alone.
bool qelMinimizedFunction::finiteScoresAlong(
    const std::vector<trVector>& products,
    const std::vector<std::vector<qelReal> >& alongBoth,
    const std::vector<qelReal>& slopes) {
  for (const trVector& p : products) {
    for (qelReal v : p) {
      if (!std::isfinite(v)) return false;
    }
  }
  for (const std::vector<qelReal>& row : alongBoth) {
    for (qelReal v : row) {
      if (!std::isfinite(v)) return false;
    }
  }
  for (qelReal v : slopes) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

bool qelMinimizedFunction::getSlopesAlong(
    trVector* x, const std::vector<trVector>& directions,
    std::vector<qelReal>* slopes, qelBoolean* success, qelError*& err) {
  if (slopes == NULL) {
    err = nullPointer("std::vector");
    return false;
  }
  // scoresPass needs somewhere to put these; they are discarded here, while its store keeps a copy
  // for getRobustBhhhAlong.
  std::vector<trVector> products;
  std::vector<std::vector<qelReal> > alongBoth;
  slopes->assign(directions.size(), 0.0);
  return scoresPass(x, directions, &products, &alongBoth, slopes, success,
                    err);
}

bool qelMinimizedFunction::getScoresFactor(trVector* x,
                                           qelScoresFactor* factor,
                                           qelBoolean* success,
                                           qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  if (x == NULL || success == NULL || factor == NULL) {
    err = nullPointer(x == NULL         ? "trVector"
                      : success == NULL ? "qelBoolean"
                                        : "qelScoresFactor");
    return false;
  }
  if (likelihood == NULL) {
    err = nullPointer("qelLikelihood");
    *success = qelFALSE;
    return false;
  }
  // The scores along the directions foreseen, in the same pass: kept for
  // the requests along them at this point.
  std::vector<trVector> along;
  // The swap empties the foreseen list, so a forecast serves one factor's pass, even one that
  // fails.
  along.swap(foreseen);
  for (const trVector& d : along) {
    if (d.size() != x->size()) along.clear();
  }
  if (!along.empty()) {
    DEBUG_MESSAGE("The factor's pass takes the scores along "
                  << along.size()
                  << (along.size() == 1 ? " direction" : " directions")
                  << " too, for the readings at its point");
  }
  std::vector<trVector> products;
  std::vector<std::vector<qelReal> > alongBoth;
  std::vector<qelReal> summed;
  bool finite = false;
  if (!passAlong(x, along, factor, &products, &alongBoth, &summed, &finite,
                 success, err)) {
    return false;
  }
  if (!factor->isFinite()) *success = qelFALSE;
  // Scores along that are not finite are just not kept. They do not fail the call, whose answer is
  // the factor.
  if (*success != qelFALSE && !along.empty() && finite) {
    scoresAlongKept.keep(*x, along, products, alongBoth, summed);
  }
  return *success != qelFALSE;
}

unsigned long qelMinimizedFunction::scoresRowsAtMost() const {
  qelSample* sample = likelihood != NULL ? likelihood->getSample() : NULL;
  return sample != NULL ? sample->getNbrOfDataRowsInFile() : 0;
}

bool qelMinimizedFunction::getHessianTermSizes(std::vector<qelReal>* sizes,
                                               qelReal* weightsRoot) const {
  qelSample* sample = likelihood != NULL ? likelihood->getSample() : NULL;
  if (!secondDerivatives || sample == NULL) return false;
  // This query has no error argument: an error is caught here, deleted and reported as sizes not
  // known.
  qelError* err = NULL;
  const bool known = qelLogitHessianTerms::sizes(
      *sample, qelModelSpec::the()->getNbrNonFixedParameters(), sizes,
      weightsRoot, err);
  const bool failed = err != NULL;
  delete err;
  return known && !failed;
}

// The store holds one record per item: a person in a panel, an aggregate
// observation, or an observation.
unsigned long qelMinimizedFunction::scoresItems() const {
  qelSample* sample = likelihood != NULL ? likelihood->getSample() : NULL;
  return sample != NULL ? sample->getSampleSize() : 0;
}

void qelMinimizedFunction::foreseeScoresAlong(
    const std::vector<trVector>& directions) {
  foreseen = directions;
}

// Keeps the pointer, not a copy as for the directions: the factor stays the caller's and must live
// as long as it may be used.
void qelMinimizedFunction::foreseeScoresFactor(qelScoresFactor* factor) {
  foreseenFactor = factor;
}

// The value of the pass is dropped: its callers want what the likelihood gathers for the requests
// lodged beforehand.
bool qelMinimizedFunction::probePass(trVector* x, qelBoolean* success,
                                     qelError*& err) {
  // The specification holds the pass's point, as after a probe.
  qelModelSpec::the()->setEstimatedCoefficients(x, err);
  if (err != NULL) {
    WARNING(err->describe());
    *success = qelFALSE;
    return false;
  }
  probe.gradient.assign(x->size(), 0.0);
  probe.point = *x;
  derivativePass(probe, Sums(), success, err);
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  return *success != qelFALSE;
}
