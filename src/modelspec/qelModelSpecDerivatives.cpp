// The derivatives that the user writes in [Derivatives], checked against
// the generalized utilities they belong to: an entry for a coefficient
// that its utility does not contain would replace the utility's own
// derivative there, 0, and leave the log-likelihood's gradient wrong
// without a word.

#include <algorithm>
#include <sstream>

#include "qelArithNode.h"
#include "qelDiscreteParameter.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelLinearTerms.h"
#include "qelModelSpec.h"
#include "qelStringUtils.h"

namespace {

// Whether a derivative as written is 0: every leaf a number, and the value
// 0.
bool isWrittenZero(const qelArithNode* derivative) {
  bool numbers = true;
  qelArithNode::forEachReachable(derivative, [&](const qelArithNode* n) {
    const qelArithNode::qelOperatorType type = n->getOperatorType();
    numbers = type == qelArithNode::CONSTANT_OP ||
              type == qelArithNode::UNARY_OP ||
              type == qelArithNode::BINARY_OP;
    return numbers;
  });
  if (!numbers) return false;
  qelError* err = NULL;
  const qelReal value = derivative->getValue(err);
  const bool failed = err != NULL;
  delete err;
  return !failed && value == 0.0;
}

}  // namespace

void qelModelSpec::checkDerivativesOfAbsentCoefficients(qelError*& err) const {
  // The entry of the first line refused, and its text.
  unsigned long firstLine = 0;
  qelString text;
  for (const auto& alt : utilDerivatives) {
    const std::map<unsigned long, qelArithNode*>::const_iterator u =
        nonLinearUtilities.find(alt.first);
    if (u == nonLinearUtilities.end() || u->second == NULL) continue;
    // The coefficients that the utility's own derivatives move with, as
    // the generalized utility finds them.
    qelLinearTerms split;
    split.split(u->second);
    if (split.restAnyParameter) continue;
    const std::vector<unsigned long> moving = split.movingIds();
    const auto contains = [&moving](const qelBetaLikeParameter* p) {
      return p != NULL &&
             std::binary_search(moving.begin(), moving.end(), p->id);
    };
    for (const auto& d : alt.second) {
      if (d.second == NULL || !isDerivativeRead(alt.first, d.first)) continue;
      const std::map<qelString, qelBetaLikeParameter>::const_iterator b =
          betas.find(d.first);
      if (b == betas.end() || contains(&b->second) ||
          isWrittenZero(d.second)) {
        continue;
      }
      const auto at =
          derivativeEntryLines.find(std::make_pair(alt.first, d.first));
      const unsigned long line =
          (at == derivativeEntryLines.end()) ? 0 : at->second;
      if (!text.empty() && (line == 0 || line >= firstLine)) continue;
      std::ostringstream written;
      written << *d.second;
      // The infix text pads its tokens with blanks: the entry as a user
      // writes it.
      const qelString entry = withSingleBlanks(written.str());
      std::ostringstream str;
      str << "The derivative of the utility of alternative " << alt.first
          << " with respect to " << d.first << entryLocation(line)
          << " is refused: the generalized utility of alternative "
          << alt.first << " does not contain " << d.first
          << ", so that its derivative with respect to " << d.first
          << " is 0, not " << entry << " as written. Remove the entry";
      // A mass point enters through its discrete parameter, whose own
      // derivative the mixture carries to the mass point of each class.
      for (const qelDiscreteParameter& p : discreteParameters) {
        if (!contains(p.parameter)) continue;
        for (const qelDiscreteTerm& t : p.terms) {
          if (t.massPoint == NULL || t.massPoint->name != d.first) continue;
          str << " (" << d.first << " is a mass point of " << p.name
              << ", which the utility contains: write the derivative with "
                 "respect to "
              << p.name << ")";
        }
      }
      text = str.str();
      firstLine = line;
    }
  }
  if (text.empty()) return;
  err = new qelErrMiscError(text);
  WARNING(err->describe());
}
