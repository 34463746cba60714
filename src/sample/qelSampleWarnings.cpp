// The warnings given once the data are read: rows left out for their
// chosen alternative, cells of the missing-value code that a generalized
// utility reads, aggregate weights that do not sum to 1, and alternatives
// that the rows offer and never choose.

#include "qelSampleReadingState.h"

#include <algorithm>
#include <sstream>

#include "qelCodeAsNumber.h"
#include "qelDisplay.h"
#include "qelError.h"
#include "qelFileNames.h"
#include "qelMissingCode.h"
#include "qelModelSpec.h"
#include "qelStringUtils.h"

void qelSample::warnAggregateShares(const ReadingState& s) {
  const ReadingState::AggregateShares& a = s.shares;
  if (a.count == 0) return;
  qelError* e = NULL;
  const bool noExpression = (s.spec->getAggWeightExpr(e) == NULL);
  delete e;
  std::ostringstream str;
  const qelString place = rowRangeText(a.firstRow, a.lastRow);
  str << "The aggregate weights of " << a.count << " aggregate observation";
  if (a.count == 1) {
    str << " do not sum to 1 (" << place << "): they sum to " << a.firstSum;
  } else {
    str << "s do not sum to 1: those of the first (" << place << ") sum to "
        << a.firstSum;
  }
  str << ". The probability of an aggregate observation is the sum of its "
         "members' probabilities, each times its aggregate weight: give the "
         "members of each aggregate observation aggregate weights that sum "
         "to 1 in [AggregateWeight] (a member of weight 0 is left out of its "
         "aggregate observation)";
  if (noExpression) {
    str << "; without [AggregateWeight] each member has the aggregate "
           "weight 1";
  }
  WARNING(str.str());
}

void qelSample::warnDroppedChoices(const ReadingState& s) {
  const struct {
    const ReadingState::DroppedRows* rows;
    const char* why;
  } kinds[] = {
      {&s.unknownChoice, "chosen alternative is no alternative of the model "
                         "file"},
      {&s.unavailableChoice, "chosen alternative is not available"},
  };
  for (const auto& k : kinds) {
    const unsigned long n = k.rows->count;
    if (n == 0) continue;
    WARNING(n << (n == 1 ? " row is" : " rows are")
              << " left out of the sample: " << (n == 1 ? "its " : "their ")
              << k.why << " ("
              << rowPlacesText(k.rows->first, n)
              << "). The statistics file " << s.statisticsName
              << " lists " << (n == 1 ? "it" : "them"));
  }
}

void qelSample::warnUtilityMissingCells(const ReadingState& s) {
  const qelString code = qelMissingCode::text();
  for (const qelUtilityMissingCells::Watched& w :
       s.missingCells.getWatched()) {
    if (w.rows == 0) continue;
    // The alternatives are internal indices of the reading's.
    std::vector<qelString> alternatives;
    for (unsigned long i : w.alternatives) {
      alternatives.push_back(std::to_string(s.altUserIds[i]));
    }
    const bool one = (alternatives.size() == 1);
    const qelString without = filesWithoutColumn(w.name);
    std::ostringstream str;
    str << "Column " << w.name << " holds the missing-value code "
        << code << " in " << w.rows << (w.rows == 1 ? " row" : " rows")
        << " where the generalized utilit"
        << (one ? "y of alternative " : "ies of alternatives ")
        << joinNames(alternatives) << (one ? " reads" : " read") << " it";
    if (!w.expressions.empty()) {
      str << (w.direct ? ", directly and" : "") << " through the expression"
          << (w.expressions.size() == 1 ? " " : "s ")
          << joinNames(w.expressions);
    }
    str << " (" << rowPlacesText(w.firstRows, w.rows) << ")"
        << without << ". The utilit"
        << (one ? "y takes" : "ies take") << " the code as the number "
        << code;
    if (w.test.empty() && without.empty() &&
        qelCodeAsNumber::codeIsValueOf(w.values, s.missing)) {
      // Leaving such rows out would drop every row of that value.
      str << ": "
          << qelCodeAsNumber::remedyForValues(
                 {w.name},
                 {qelCodeAsNumber::valueText(w.name, w.values, s.missing)},
                 code, s.missing);
    } else if (w.test.empty()) {
      str << ": leave such rows out (" << w.name << " == " << code
          << " in [Exclude]) or test for the code in the utility (" << w.name
          << " != " << code << ")";
    } else {
      // Every utility that reads the column tests for the code already.
      str << " and " << (one ? "tests" : "test") << " for it (" << w.test
          << ")";
    }
    WARNING(str.str());
  }
}

qelString qelSample::filesWithoutColumn(const qelString& column) const {
  if (externalData != NULL) return qelString();
  qelFileNames* names = qelFileNames::the();
  qelModelSpec* spec = qelModelSpec::the();
  std::vector<qelString> lacking;
  for (unsigned short k = 0; k < names->getNbrSampleFiles(); ++k) {
    const std::vector<qelString>* headers = spec->getHeaders(k);
    if (headers == NULL ||
        std::find(headers->begin(), headers->end(), column) !=
            headers->end()) {
      continue;
    }
    qelError* e = NULL;
    lacking.push_back(names->getSamFile(k, e));
    delete e;
  }
  if (lacking.empty()) return qelString();
  return "; the data file" + qelString(lacking.size() == 1 ? " " : "s ") +
         joinNames(lacking) + (lacking.size() == 1 ? " has" : " have") +
         " no column " + column + ", so that each of " +
         (lacking.size() == 1 ? "its" : "their") + " rows reads the code";
}

// An alternative that rows of the likelihood offer and never choose
// appears in the denominators of their probabilities only: the likelihood
// rises as its utility falls, so that an alternative-specific constant of
// it has no finite estimate, and an optimiser stops at an arbitrary point
// or at a bound. Rows of weight 0 add nothing and do not count; for an
// ordinal logit the choice is an interval, so nothing is said.
void qelSample::warnNeverChosen(const ReadingState& s) {
  if (s.ordinal) return;
  std::vector<unsigned long> never;
  for (unsigned long i = 0; i < s.altAvailableCounted.size(); ++i) {
    if (s.altAvailableCounted[i] && !s.altChosenCounted[i]) {
      never.push_back(s.altUserIds[i]);
    }
  }
  if (never.empty()) return;
  std::sort(never.begin(), never.end());
  const std::size_t shown = 5;
  qelString first;
  for (std::size_t k = 0; k < never.size() && k < shown; ++k) {
    qelError* e = NULL;
    const qelString name = s.spec->getAltName(never[k], e);
    delete e;
    first += (k == 0 ? "" : ", ") + name + " (id " +
             std::to_string(never[k]) + ")";
  }
  const bool one = (never.size() == 1);
  std::ostringstream str;
  str << never.size() << (one ? " alternative is" : " alternatives are")
      << " never chosen, though available in rows of the sample of "
         "non-zero weight: "
      << first;
  if (never.size() > shown) str << " and " << never.size() - shown << " more";
  str << ". "
      << (one ? "Its constant, if it has one, is" : "Their constants, if "
                                                    "they have any, are")
      << " not determined: the likelihood rises as "
      << (one ? "it falls" : "they fall")
      << ", and the estimate is where the optimiser stops. Fix "
      << (one ? "it" : "them") << ", or leave "
      << (one ? "the alternative" : "these alternatives")
      << " out of the model. The statistics file " << s.statisticsName
      << " lists how often each alternative is available and chosen";
  WARNING(str.str());
}
