// The later sections of the plain-text report ".rep": ratios, variances and
// covariances of the random coefficients, utility functions, SNP terms,
// correlations of the estimates, constraints and the singular directions.
// A ratio derived from a parameter whose figures are withheld
// (qelModelSpec::isFigureWithheld) is withheld as well; a variance or
// covariance prints what its one answer says
// (qelModelSpec::figureOfRandomVariance).

#include <cmath>
#include <ostream>
#include <set>
#include <sstream>

#include "qelArithNode.h"
#include "qelArithRandom.h"
#include "qelCorrelation.h"
#include "qelCorrelationPairs.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelError.h"
#include "qelEstimationResult.h"
#include "qelModelSpec.h"
#include "qelNonLinearConstraint.h"
#include "qelOutputTable.h"
#include "qelParameters.h"
#include "qelRatioFigure.h"
#include "qelStdErrorsOfResult.h"
#include "qelStringUtils.h"

namespace {

// A name right-aligned in width characters (written whole when longer).
qelString rightAligned(const qelString& name, unsigned long width) {
  return fillWithBlanks(name, width, 0);
}

// The number of stars is given by the caller and not taken from the title, so a changed title
// needs its count changed too: "Utility functions" has 17 characters and is passed with 17.
void sectionHead(std::ostream& rep, const qelString& title, size_t stars) {
  rep << std::endl << title << std::endl
      << qelString(stars, '*') << std::endl;
}

}  // namespace

// Runs its stages in the order of the printed sections and stops at the first one that returns
// false, with err then set for writeReport. The ratios and the SNP terms take no err and so cannot
// stop the report. estimationResults must not be null here; writeReport returns early when it is.
void qelModelSpec::writeReportRandomAndUtilities(std::ostream& rep,
                                                 unsigned long width,
                                                 qelError*& err) {
  writeReportRatios(rep, width);
  // The covariance stage runs only with a classical variance-covariance matrix. writeReport clears
  // this flag when the matrix pointer is null, so that step has to come before this one. Without
  // the matrix the stage is skipped and the utilities still follow.
  if (estimationResults->isVarCovarAvailable &&
      !writeReportRandomCovariances(rep, width, err)) {
    return;
  }
  if (!writeReportUtilities(rep, err)) return;
  writeReportSnp(rep);
}

void qelModelSpec::writeReportRatios(std::ostream& rep, unsigned long width) {
  // Ratios of parameters.
  if (!ratios.empty()) {
    rep << "Ratio of parameters" << std::endl
        << qelString(19, '*') << std::endl;
    // width comes from reportNameWidth, which is at least 15 and at least one more than the
    // longest parameter name.
    rep << rightAligned("Name", width + 1) << "\tValue" << std::endl;
    for (std::map<qelString, std::pair<qelString, qelString> >::const_iterator
             r = ratios.begin();
         r != ratios.end(); ++r) {
      rep << r->first << "\t";
      // One flag serves both lookups, so it has to be tested after each call, before the next one
      // overwrites it.
      qelBoolean found = qelFALSE;
      const qelBetaLikeParameter num = getBeta(r->second.first, &found);
      if (!found) {
        rep << "Unknown parameter: " << r->second.first << std::endl;
      }
      const qelBetaLikeParameter den = getBeta(r->second.second, &found);
      if (!found) {
        rep << "Unknown parameter: " << r->second.second << std::endl;
      }
      // The ratio itself decides whether it can be shown; isWithheld is asked before value, so a
      // withheld ratio prints the text in place of a number.
      const qelRatioFigure ratio(*this, num, den);
      if (ratio.isWithheld()) {
        rep << qelWithheldFigure << std::endl;
      } else {
        rep << numberFormat.formatParameters(ratio.value()) << std::endl;
      }
    }
  }
}

// Prints the variances through a table and the covariances straight to the stream. Returns false
// exactly when err is set, after a warning, and the caller then leaves out the utilities and the
// SNP terms.
bool qelModelSpec::writeReportRandomCovariances(std::ostream& rep,
                                                unsigned long width,
                                                qelError*& err) {
  // The maps of variances, covariances and their flags are read only once this call has succeeded.
  computeVarCovarOfRandomParameters(err);
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  // Variances of the random coefficients.
  if (!randomVariances.empty()) {
    // The rows are collected before anything is written: an error on any coefficient leaves the
    // section out as a whole, title included.
    qelOutputTable table(4, 1);
    std::vector<qelString> header = {"Name", "Value", "Std err", "t-test"};
    std::vector<qelString> dashes;
    for (size_t c = 0; c < header.size(); ++c) {
      dashes.push_back(qelString(header[c].size(), '-'));
    }
    table.appendRow(header, err);
    if (err == NULL) table.appendRow(dashes, err);
    for (std::map<qelString, std::pair<qelReal, qelReal> >::const_iterator
             v = randomVariances.begin();
         err == NULL && v != randomVariances.end(); ++v) {
      // The variance map holds only numbers, so the distribution is looked up by name in
      // randomParameters. A name that is absent there, or has a null node, ends the loop with an
      // error; the test for end() must come first because the second test follows the iterator.
      std::map<qelString,
               std::pair<qelRandomParameter, qelArithRandom*> >::iterator
          coefficient = randomParameters.find(v->first);
      if (coefficient == randomParameters.end() ||
          coefficient->second.second == NULL) {
        err = new qelErrMiscError("Parameter " + v->first + " not found");
        break;
      }
      const bool uniform =
          coefficient->second.second->getDistribution() == UNIF_DIST;
      const qelReal variance = v->second.first;
      const qelReal se = v->second.second;
      // For a uniform coefficient the value and its standard error are both divided by 3, while
      // the t-test uses the undivided figures, as the divisor cancels. A variance of 0.75 with an
      // error of 0.15 is reported as 0.25 and 0.05, with a t-test of 5.
      const qelReal divisor = uniform ? 3.0 : 1.0;
      // The four cells start empty, so a fixed, withheld or zero-error row simply has no t-test.
      std::vector<qelString> row(4);
      row[0] = v->first;
      row[1] = numberFormat.formatParameters(variance / divisor);
      std::map<qelString, qelBoolean>::const_iterator flag =
          randomVarianceEstimated.find(v->first);
      // A name without an entry in the flag map is treated like one flagged as not estimated, and
      // is shown as fixed.
      if (flag != randomVarianceEstimated.end() && flag->second) {
        // There is no default case: a new kind of figure would leave the error and the test blank
        // until it gets a case here.
        switch (figureOfRandomVariance(v->first)) {
          case qelEstimationResult::Figure::Withheld:
            row[2] = qelWithheldFigure;
            break;
          case qelEstimationResult::Figure::Zero:
            // Only the 0 is printed and the test is left out, which keeps the division by se to
            // the tested case.
            row[2] = numberFormat.formatParameters(0.0);
            break;
          case qelEstimationResult::Figure::Tested:
            row[2] = numberFormat.formatParameters(se / divisor);
            row[3] = numberFormat.formatTTests(variance / se);
            break;
        }
      } else {
        row[2] = "--fixed--";
      }
      table.appendRow(row, err);
    }
    if (err != NULL) {
      WARNING(err->describe());
      return false;
    }
    // Title and table are written here, after the last row has been accepted; the column widths
    // are computed at this point so that they cover every row.
    sectionHead(rep, "Variance of normal random coefficients", 38);
    table.computeColWidth();
    rep << table << std::endl;
  }
  // Covariances of the random coefficients.
  if (!randomCovariances.empty()) {
    rep << "Covariance of random coefficients" << std::endl
        << qelString(31, '*') << std::endl;
    rep << rightAligned("Name1", width + 1) << "\t"
        << rightAligned("Name2", width + 1)
        << "\tValue\t\tStd err\t\tt-test\tRobust Std err\t\tRobust t-test"
        << std::endl;
    for (std::map<std::pair<qelString, qelString>,
                  std::pair<qelReal, qelReal> >::const_iterator c =
             randomCovariances.begin();
         c != randomCovariances.end(); ++c) {
      rep << rightAligned(c->first.first, width + 1) << " "
          << rightAligned(c->first.second, width + 1) << " "
          << numberFormat.formatParameters(c->second.first) << "\t";
      std::map<std::pair<qelString, qelString>, qelBoolean>::const_iterator
          flag = randomCovarianceEstimated.find(c->first);
      // As with the variances, a pair that is missing from the flag map counts as fixed.
      if (flag != randomCovarianceEstimated.end() && flag->second) {
        switch (figureOfRandomCovariance(c->first)) {
          case qelEstimationResult::Figure::Withheld:
            rep << qelWithheldFigure;
            break;
          case qelEstimationResult::Figure::Zero:
            rep << numberFormat.formatParameters(0.0) << "\t";
            break;
          case qelEstimationResult::Figure::Tested:
            rep << numberFormat.formatParameters(c->second.second) << "\t"
                << numberFormat.formatTTests(c->second.first /
                                             c->second.second);
            break;
        }
      } else {
        rep << "fixed";
      }
      rep << std::endl;
    }
  }
  return true;
}

// Writes one line per alternative: id, name, availability, then the formula. A false return means
// err is set and already reported; lines written before the failure stay in the stream.
bool qelModelSpec::writeReportUtilities(std::ostream& rep, qelError*& err) {
  // Utility functions as declared.
  sectionHead(rep, "Utility functions", 17);
  const unsigned long nAlt = getNbrAlternatives();
  for (unsigned long i = 0; i < nAlt; ++i) {
    // i is only a position from 0 to nAlt - 1. The name, the availability and the formula are all
    // looked up by the id obtained here.
    const unsigned long id = getAltId(i, err);
    if (err != NULL) {
      WARNING(err->describe());
      return false;
    }
    rep << id << "\t" << getAltName(id, err) << "\t" << getAvailName(id, err)
        << "\t";
    std::list<qelUtilTerm>* terms = getUtilFormula(id, err);
    if (err != NULL) {
      WARNING(err->describe());
      return false;
    }
    if (terms == NULL || terms->empty()) {
      // The marker stands for the linear part alone. An alternative with just a nonlinear
      // expression therefore reads "$NONE + " followed by that expression.
      rep << "$NONE";
    } else {
      for (std::list<qelUtilTerm>::const_iterator t = terms->begin();
           t != terms->end(); ++t) {
        if (t != terms->begin()) rep << " + ";
        // A random term shows the operator name of its coefficient node; if that pointer is null,
        // the term falls back to the beta name like an ordinary one.
        if (t->isRandom && t->randomCoefficient != NULL) {
          rep << t->randomCoefficient->getOperatorName();
        } else {
          rep << t->beta;
        }
        rep << " * " << t->x;
      }
    }
    // find is used so that looking up an alternative without a nonlinear part does not add an
    // empty entry to the map.
    std::map<unsigned long, qelArithNode*>::const_iterator general =
        nonLinearUtilities.find(id);
    if (general != nonLinearUtilities.end() && general->second != NULL) {
      rep << " + " << *general->second;
    }
    rep << std::endl;
  }
  rep << std::endl;
  return true;
}

void qelModelSpec::writeReportSnp(std::ostream& rep) {
  // Seminonparametric terms.
  if (applySnpTransform()) {
    rep << "Seminonparametric transform:" << std::endl
        << qelString(27, '*') << std::endl;
    rep << "Base parameter: " << snpBaseParameter << std::endl;
    rep << "List of terms:" << std::endl
        << "Term of order\tCoefficient" << std::endl
        << "-------------\t-----------" << std::endl;
    for (std::list<std::pair<unsigned short, qelString> >::const_iterator t =
             snpTerms.begin();
         t != snpTerms.end(); ++t) {
      // The second member is the coefficient's name, not its estimate, so the list shows the
      // structure of the transform only.
      rep << t->first << "\t\t" << t->second << std::endl;
    }
  }
}

// Goes through the pairs twice, first to settle the column widths and then to print, holding the
// text of a single row at a time. It leaves err as it was.
void qelModelSpec::writeReportCorrelations(std::ostream& rep,
                                           qelError*& /*err*/) {
  const qelEstimationResult& r = *estimationResults;
  // Each pair once, with the smaller name first: the t-test is that of
  // the first estimate minus the second.
  const qelCorrelationPairs* pairs =
      r.isVarCovarAvailable ? &getCorrelationPairs() : nullptr;
  // Without a classical matrix the count is 0, so neither loop runs and pairRow never follows the
  // null pointer. The section then consists of its title and the two header rows.
  const std::size_t count = (pairs != nullptr) ? pairs->size() : 0;

  qelParameters* settings = qelParameters::the();
  const double threshold =
      static_cast<double>(settings->getgevTtestThreshold());
  const qelString sign = settings->getgevWarningSign();
  const qelBoolean robust = r.isRobustVarCovarAvailable;
  // Without robust results the robust titles are empty but their columns remain: pairRow fills
  // cells by fixed position, 0 to 9, whatever is available.
  std::vector<qelString> header = {"Coeff1",
                                   "Coeff2",
                                   "Covariance",
                                   "Correlation",
                                   "t-test",
                                   "",
                                   robust ? "Rob. covar." : "",
                                   robust ? "Rob. correl." : "",
                                   robust ? "Rob. t-test" : "",
                                   ""};
  std::vector<qelString> dashes;
  for (size_t c = 0; c < header.size(); ++c) {
    dashes.push_back(qelString(header[c].size(), '-'));
  }
  // Fills the caller's row for pair k. Both passes use it, and it must give the same texts each
  // time, or the widths measured in the first pass would not fit the second.
  auto pairRow = [&](std::size_t k, std::vector<qelString>& row) {
    const qelCorrelation c = pairs->statistics(k);
    row[0] = *pairs->first(k).name;
    row[1] = *pairs->second(k).name;
    row[2] = numberFormat.formatParameters(c.covar);
    row[3] = numberFormat.formatParameters(c.correl);
    // Two coefficients that nothing free moves have no t-test of their
    // difference: its cell and the mark stay empty.
    const bool tested = c.tested;
    row[4] = tested ? numberFormat.formatTTests(c.ttest) : qelString();
    // The mark goes to differences that are not significant. With a threshold of 1.96, a t-test of
    // 1.2 is marked and one of -2.5 is not. NaN fails the comparison, so the isfinite test is what
    // marks it.
    row[5] = (tested && (threshold > std::fabs(c.ttest) ||
                         !std::isfinite(c.ttest)))
                 ? sign
                 : qelString();
    // A pair with a coefficient whose robust figure is withheld has no
    // robust figures: its robust columns stay empty.
    const bool robustPair = robust && pairs->hasRobustFigures(k);
    // The same row is reused for each pair, so the robust cells are emptied first; otherwise a
    // pair without robust figures would show those of the pair before it.
    for (std::size_t cell = 6; cell < row.size(); ++cell) row[cell].clear();
    if (robustPair) {
      row[6] = numberFormat.formatParameters(c.robustCovar);
      row[7] = numberFormat.formatParameters(c.robustCorrel);
      const bool robustTested = c.robustTested;
      row[8] = robustTested ? numberFormat.formatTTests(c.robustTtest)
                            : qelString();
      row[9] = (robustTested && (threshold > std::fabs(c.robustTtest) ||
                                 !std::isfinite(c.robustTtest)))
                   ? sign
                   : qelString();
    }
  };
  sectionHead(rep, "Correlation of coefficients", 27);
  // The pairs are too many to hold as rows of text: the table widens its
  // columns with each row, then prints each row formatted again.
  qelOutputTable table(static_cast<unsigned short>(header.size()), 1);
  std::vector<qelString> row(header.size());
  // The titles and dashes are measured too, since a title can be wider than all the figures below
  // it.
  table.widen(header);
  table.widen(dashes);
  for (std::size_t k = 0; k < count; ++k) {
    pairRow(k, row);
    table.widen(row);
  }
  // Printing starts only now that every row has been measured; a row printed earlier could be
  // narrower than later ones.
  table.printRow(rep, header);
  table.printRow(rep, dashes);
  for (std::size_t k = 0; k < count; ++k) {
    pairRow(k, row);
    table.printRow(rep, row);
  }
  rep << std::endl;
}

// Last stage of the report body: correlations, constraints, then what is known of the Hessian's
// near-singular directions. The flag for the classical matrix must be settled before, as the
// correlations depend on it.
void qelModelSpec::writeReportConstraintsAndSingular(std::ostream& rep,
                                                     qelError*& err) {
  writeReportCorrelations(rep, err);
  if (err != NULL) return;

  // Linear constraints, with their values at the estimates.
  std::list<std::pair<qelVariables, qelReal> > equalities =
      getLinearEqualityConstraints(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  std::list<std::pair<qelVariables, qelReal> > inequalities =
      getLinearInequalityConstraints(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // Both lists are fetched before the shared title is written, so an error in either leaves no
  // partial section, and one non-empty list is enough to print it.
  if (!equalities.empty() || !inequalities.empty()) {
    rep << std::endl
        << "User defined linear constraints" << std::endl
        << qelString(24, '*') << std::endl;
    for (std::list<std::pair<qelVariables, qelReal> >::const_iterator c =
             equalities.begin();
         c != equalities.end(); ++c) {
      rep << printEqConstraint(*c) << std::endl;
    }
    for (std::list<std::pair<qelVariables, qelReal> >::const_iterator c =
             inequalities.begin();
         c != inequalities.end(); ++c) {
      rep << printIneqConstraint(*c) << std::endl;
    }
  }

  // Nonlinear constraints.
  std::list<qelNonLinearConstraint>* nlEq = getNonLinearEqualityConstraints(err);
  // A null list means no section at all.
  if (nlEq != NULL) {
    rep << "Nonlinear equality constraints" << std::endl
        << qelString(30, '~') << std::endl;
    for (std::list<qelNonLinearConstraint>::const_iterator c = nlEq->begin();
         c != nlEq->end(); ++c) {
      rep << *c << "=0" << std::endl;
    }
  }
  std::list<qelNonLinearConstraint>* nlIneq =
      getNonLinearInequalityConstraints(err);
  if (nlIneq != NULL) {
    rep << "Nonlinear inequality constraints" << std::endl
        << qelString(32, '~') << std::endl;
    for (std::list<qelNonLinearConstraint>::const_iterator c = nlIneq->begin();
         c != nlIneq->end(); ++c) {
      rep << *c << "=0" << std::endl;
    }
  }

  const qelEstimationResult& r = *estimationResults;
  rep << "Smallest singular value of the hessian: ";
  if (r.isSmallestSingularValueAvailable) {
    rep << r.smallestSingularValue;
  } else {
    rep << "not computed";
  }
  rep << std::endl << std::endl;
  // A combination above the threshold read because the rounding of the
  // Hessian could move its figures, or a coefficient left out of the
  // listing: the screen's sentences here.
  const qelString listing = r.listingText();
  // The listing is printed at most once: here when there are no directions to show, otherwise
  // below their tables.
  if (r.eigenVectors.empty() && !listing.empty()) {
    rep << listing << std::endl << std::endl;
  }

  // Directions along which the log-likelihood is almost flat.
  if (!r.eigenVectors.empty()) {
    rep << std::endl
        << "Unidentifiable model" << std::endl
        << qelString(20, '*') << std::endl
        << "The log-likelihood is (almost) flat along the following "
           "combination of parameters"
        << std::endl;
    const double threshold = static_cast<double>(
        qelParameters::the()->getgevSingularValueThreshold());
    // One iterator serves all the directions; first() rewinds it for each of them.
    qelIterator<qelBetaLikeParameter>* all = createAllParametersIterator();
    for (qelSingularVectors::const_iterator e = r.eigenVectors.begin();
         e != r.eigenVectors.end(); ++e) {
      const qelVariables& v = e->second;
      rep << "Sing. value = " << e->first << std::endl;
      qelOutputTable table(3, 1);
      // Remembers which entries were printed under a parameter name, so that the second loop adds
      // only the large ones left over.
      std::vector<bool> written(v.size(), false);
      for (all->first(); err == NULL && !all->isDone(); all->next()) {
        const qelBetaLikeParameter p = all->currentItem();
        if (p.isFixed || p.hasDiscreteDistribution) continue;
        const unsigned long k = p.index;
        // The size test comes first so that v[k] is never read past the end. Writing the
        // comparison as a negated >= also drops a NaN entry, which a plain < would let through.
        if (k >= v.size() || !(std::fabs(v[k]) >= threshold)) continue;
        table.appendRow({numberFormat.formatParameters(v[k]), "*", p.name},
                        err);
        written[k] = true;
      }
      // Large entries that no free parameter claimed are still listed, by position. With a
      // threshold of 0.1 and entries 0.7, 0.01 and -0.71, where only the first two have a
      // parameter, the table shows the first by name, skips the second and shows the third as
      // Param[2].
      for (unsigned long k = 0; err == NULL && k < v.size(); ++k) {
        if (written[k] || !(std::fabs(v[k]) >= threshold)) continue;
        std::ostringstream name;
        name << "Param[" << k << "]";
        table.appendRow({numberFormat.formatParameters(v[k]), "*", name.str()},
                        err);
      }
      if (err != NULL) {
        WARNING(err->describe());
        return;
      }
      table.computeColWidth();
      rep << table << std::endl;
    }
    // What the step said of the combinations: why their figures are
    // printed or withheld.
    if (!listing.empty()) {
      rep << listing << std::endl;
    }
    DEBUG_MESSAGE("About to delete the iterator");
  }
}
