// The run driver's check of the derivatives written in [Derivatives] at the
// point where the optimiser ended (qelWrittenDerivativeCheck), before the
// variance-covariance step: where they disagree with the log-likelihood,
// the run says so on the screen, in the .log and in the reports'
// diagnostic, and the model's derivatives become those of its utilities'
// expressions, so that the standard errors, the verdict on the point and
// the reports read the log-likelihood itself, and every advice after the
// optimiser's failure or stop names them first. Called by the analysis of
// the results (qelKestrumResults.cpp), at the reported point before any
// word on the optimiser's end, or, where a solver's failure stops the
// chain before that analysis, by the release of that failure
// (qelKestrumMaximumCheck.cpp).

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <utility>
#include <vector>

#include "qelDiscreteParameter.h"
#include "qelDiscreteTerm.h"
#include "qelDisplay.h"
#include "qelFileNames.h"
#include "qelKestrum.h"
#include "qelMaxLikeProblem.h"
#include "qelMinimizedFunction.h"
#include "qelModelSpec.h"
#include "qelScoresFactor.h"
#include "qelStringUtils.h"
#include "qelUtility.h"
#include "qelWrittenDerivativeCheck.h"
#include "trFinDiffHessian.h"
#include "trHessian.h"

namespace {

// A figure as the words give it, and the bound of its error.
qelString figure(qelReal v) {
  std::ostringstream str;
  str << v;
  return str.str();
}

qelString bound(qelReal v) {
  std::ostringstream str;
  str << std::setprecision(2) << v;
  return str.str();
}

// A figure by the derivatives written and by the differences of `whose`.
qelString byBoth(const qelWrittenDerivativeCheck::Figure& f,
                 const char* whose) {
  return figure(f.written) + " by the derivatives written and " +
         figure(f.differences) + " by " + whose +
         " finite differences (to within " + bound(f.error) + ")";
}

// What the check found, one clause per variable or pair: along a variable
// its gradient and the size of the items' scores, where they disagree;
// the correlation of a pair's scores. `items`: what the scores are of.
std::vector<qelString> clausesOf(const qelWrittenDerivativeCheck& check,
                                 const qelString& items) {
  qelModelSpec* spec = qelModelSpec::the();
  std::vector<qelString> clauses;
  bool sizeSaid = false;
  for (const qelWrittenDerivativeCheck::Along& a : check.alongEach()) {
    if (!a.measured) continue;
    const bool gradient = a.gradient.disagrees();
    const bool size = a.size.disagrees();
    if (!gradient && !size) continue;
    qelString clause = "along " + spec->getEstimatedParameterName(a.variable);
    if (gradient) {
      clause += " the gradient of the log-likelihood is " +
                byBoth(a.gradient, "its");
    }
    if (size) {
      clause += qelString(gradient ? ", and" : "") + " the " + items +
                "' scores have a size" +
                (sizeSaid ? qelString()
                          : qelString(" (the square root of the sum of their "
                                      "weighted squares)")) +
                " of " + byBoth(a.size, "the log-likelihood's");
      sizeSaid = true;
    }
    clauses.push_back(clause);
  }
  for (const qelWrittenDerivativeCheck::Pair& p : check.disagreeingPairs()) {
    clauses.push_back("the " + items + "' scores along " +
                      spec->getEstimatedParameterName(p.first) + " and " +
                      spec->getEstimatedParameterName(p.second) +
                      " have a correlation of " +
                      byBoth(p.correlation, "the log-likelihood's"));
  }
  return clauses;
}

// The entries of [Derivatives] that an evaluation reads, by the name
// they give (a coefficient, or a discrete parameter, whose entries write
// the derivatives of its estimated mass points): the estimated variables
// whose derivatives they write, and their alternatives' ids, increasing.
struct WrittenEntry {
  qelString name;
  std::vector<unsigned long> variables;
  std::vector<qelString> alternatives;
};

std::vector<WrittenEntry> writtenEntries(qelModelSpec* spec, unsigned long n,
                                         qelError*& err) {
  std::vector<WrittenEntry> entries;
  for (unsigned long i = 0; i < n; ++i) {
    entries.push_back({spec->getEstimatedParameterName(i), {i}, {}});
  }
  for (const qelDiscreteParameter& d : spec->getDiscreteParameters()) {
    WrittenEntry e;
    e.name = d.name;
    for (const qelDiscreteTerm& t : d.terms) {
      if (t.massPoint != NULL && !t.massPoint->isFixed &&
          t.massPoint->index < n) {
        e.variables.push_back(t.massPoint->index);
      }
    }
    entries.push_back(e);
  }
  std::vector<unsigned long> ids;
  for (unsigned long j = 0; j < spec->getNbrAlternatives() && err == NULL;
       ++j) {
    ids.push_back(spec->getAltId(j, err));
  }
  std::sort(ids.begin(), ids.end());
  for (const unsigned long userId : ids) {
    for (WrittenEntry& e : entries) {
      if (err == NULL && spec->getDerivative(userId, e.name, err) != NULL &&
          spec->isDerivativeRead(userId, e.name)) {
        e.alternatives.push_back(std::to_string(userId));
      }
    }
  }
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [](const WrittenEntry& e) {
                                 return e.alternatives.empty() ||
                                        e.variables.empty();
                               }),
                entries.end());
  return entries;
}

// The BHHH matrix of the derivatives written at the point of the last
// value-and-gradient pass, row by row; false where it cannot be had.
bool bhhhOf(qelMinimizedFunction& own, const trVector& x,
            std::vector<trVector>* rows, qelError*& err) {
  const unsigned long n = x.size();
  trHessian bhhh(n);
  qelBoolean success = qelTRUE;
  trVector at = x;
  if (own.getCheapHessian(&at, bhhh, &success, err) == NULL || !success) {
    return false;
  }
  for (unsigned long i = 0; i < n && err == NULL; ++i) {
    trVector row;
    for (unsigned long k = 0; k < n && err == NULL; ++k) {
      row.push_back(bhhh.getElement(i, k, err));
    }
    rows->push_back(row);
  }
  return err == NULL;
}

// The words of a disagreement: on the screen and in the .log, with what to
// do, and in the reports' diagnostic; both empty where no entry is named
// (a disagreement only along variables that no entry writes, whose
// derivatives are the utilities' own: nothing written to set aside).
struct Words {
  qelString screen;
  qelString diagnostic;
  /// What every advice after the optimiser's failure or stop says first.
  qelString correction;
};

Words disagreementWords(const qelWrittenDerivativeCheck& check,
                        const std::vector<WrittenEntry>& entries,
                        const qelString& where, const qelString& items) {
  const std::vector<unsigned long> named = check.named();
  std::vector<qelString> corrected;
  for (const WrittenEntry& e : entries) {
    const bool isNamed = std::any_of(
        e.variables.begin(), e.variables.end(), [&named](unsigned long i) {
          return std::binary_search(named.begin(), named.end(), i);
        });
    if (!isNamed) continue;
    corrected.push_back(e.name +
                        (e.alternatives.size() == 1 ? " (alternative "
                                                    : " (alternatives ") +
                        joinNames(e.alternatives) + ")");
  }
  const std::vector<qelString> clauses = clausesOf(check, items);
  std::ostringstream found;
  found << "The derivatives written in [Derivatives] disagree with the "
           "log-likelihood at "
        << where << ": ";
  for (std::size_t c = 0; c < clauses.size(); ++c) {
    found << (c == 0 ? "" : "; ") << clauses[c];
  }
  Words w;
  if (corrected.empty()) {
    DEBUG_MESSAGE(found.str());
    return w;
  }
  std::ostringstream screen;
  screen << found.str()
         << ". From here on the run reads the log-likelihood itself: the "
            "derivatives of the generalized utilities are those of their "
            "expressions, for the standard errors, the verdict on the point "
            "and every report; the point is measured as it stands, where "
            "the derivatives written steered the optimiser. Correct the "
            "entries of [Derivatives] in "
         << qelFileNames::the()->getModFile() << " for "
         << joinNames(corrected)
         << ", or remove them: the utilities' own derivatives need none";
  w.screen = screen.str();
  w.correction = "The derivatives written disagree with the log-likelihood, "
                 "and the optimiser took its steps with them: correct the "
                 "entries of [Derivatives] in " +
                 qelFileNames::the()->getModFile() + " for " +
                 joinNames(corrected) + ", or remove them, before anything "
                 "else.";
  w.diagnostic = found.str() +
                 ". The standard errors and the verdict read the derivatives "
                 "of the utilities' expressions";
  return w;
}

}  // namespace

bool qelKestrum::checkWrittenDerivatives(const trVector& x, qelReal value,
                                         const trVector& g, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  estimationResult.writtenDerivativesText.clear();
  estimationResult.writtenDerivativesCorrection.clear();
  writtenDerivativesChecked = true;
  qelMinimizedFunction* own =
      dynamic_cast<qelMinimizedFunction*>(minimizedFunction);
  if (own == NULL || utility == NULL || problem == NULL ||
      !spec->utilDerivativesAvailableFromUser()) {
    return false;
  }
  const unsigned long n = x.size();
  const std::vector<WrittenEntry> entries = writtenEntries(spec, n, err);
  if (err != NULL || entries.empty()) return false;

  qelWrittenDerivativeCheck::Point point;
  point.x = x;
  point.value = value;
  point.gradient = g;
  point.written.assign(n, false);
  for (const WrittenEntry& e : entries) {
    for (unsigned long i : e.variables) point.written[i] = true;
  }
  if (!bhhhOf(*own, x, &point.bhhh, err)) {
    DEBUG_MESSAGE("The derivatives written are not checked: the BHHH matrix "
                  "at the point cannot be computed");
    return false;
  }
  point.lower = problem->getLowerBounds(err);
  if (err == NULL) point.upper = problem->getUpperBounds(err);
  if (err != NULL) return false;
  const trVector& scales = problem->getVariableScales();
  for (unsigned long i = 0; i < n; ++i) {
    point.fallbackSteps.push_back(
        trFinDiffHessian::step(x[i], i < scales.size() ? scales[i] : 1.0));
  }
  const qelWrittenDerivativeCheck::ItemTerms terms =
      [own](const trVector& y, std::vector<qelReal>* t,
            std::vector<qelReal>* w, qelReal* f, qelError*& e) {
        return own->getItemTerms(y, qelBadId, 0, t, w, e, 0, f);
      };
  // The sizes of the terms that the written scores sum, in a pass of the
  // derivatives written told them, taken only where the first reading
  // disagrees.
  const qelWrittenDerivativeCheck::TermLengths lengths =
      [own, &x](std::vector<qelReal>* l, qelError*& e) {
        qelScoresFactor factor(x.size());
        factor.allowTermBounds(false);
        trVector at = x;
        qelBoolean success = qelTRUE;
        if (!own->getScoresFactor(&at, &factor, &success, e) || !success) {
          return false;
        }
        *l = factor.termLengths();
        return true;
      };
  qelWrittenDerivativeCheck check;
  const bool read = check.run(point, terms, err, lengths);
  // The passes wrote their points into the specification.
  qelError* restoreErr = NULL;
  trVector back = x;
  spec->setEstimatedCoefficients(&back, restoreErr);
  if (err == NULL) {
    err = restoreErr;
  } else {
    delete restoreErr;
  }
  if (!read || err != NULL) return false;
  const qelWrittenDerivativeCheck::Margins& m = check.largestDistances();
  DEBUG_MESSAGE("The derivatives written against the log-likelihood's "
                "finite differences, the largest distance per error bound: "
                << m.gradient << " (gradient), " << m.size << " (size), "
                << m.correlation << " (correlation)");
  if (!check.disagrees()) return false;
  const qelString where =
      reportsStart ? "the starting point, which the run reports"
                   : (reportsProjection
                          ? "the nearest point that meets the constraints, "
                            "which the run reports"
                          : "the point where the optimiser ended");
  const Words words = disagreementWords(
      check, entries, where,
      probaPanelModel != NULL ? "individuals" : "observations");
  if (words.screen.empty()) return false;
  WARNING(words.screen);
  estimationResult.writtenDerivativesText = words.diagnostic;
  estimationResult.writtenDerivativesCorrection = words.correction;
  utility->setAsideWrittenDerivatives();
  own->forgetEvaluations();
  return true;
}

void qelKestrum::checkWrittenDerivativesAtReportedPoint() {
  if (writtenDerivativesChecked || minimizedFunction == NULL ||
      !qelModelSpec::the()->utilDerivativesAvailableFromUser()) {
    return;
  }
  qelError* err = NULL;
  trVector x = reportedPoint;
  qelModelSpec::the()->setEstimatedCoefficients(&x, err);
  trVector g(x.size(), 0.0);
  qelBoolean success = qelTRUE;
  const qelReal value =
      (err == NULL)
          ? minimizedFunction->getFunctionAndGradient(&x, &g, &success, err)
          : 0.0;
  if (err == NULL && success) checkWrittenDerivatives(x, value, g, err);
  if (err != NULL) {
    DEBUG_MESSAGE("The derivatives written are not checked at the point: "
                  << err->describe());
    delete err;
  }
}
