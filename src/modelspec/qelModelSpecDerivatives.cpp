// The derivatives that the user writes in [Derivatives], checked against
// the generalized utilities they belong to: an entry for a coefficient
// that its utility does not contain would replace the utility's own
// derivative there, 0, and leave the log-likelihood's gradient wrong
// without a word; an entry that is itself identically 0 by its form
// (`0`, `0 * X`) says nothing else and is accepted.

#include <algorithm>
#include <functional>
#include <sstream>

#include "qelArithBinaryMinus.h"
#include "qelArithBinaryPlus.h"
#include "qelArithChain.h"
#include "qelArithDivide.h"
#include "qelArithMult.h"
#include "qelArithNode.h"
#include "qelArithUnaryMinus.h"
#include "qelDiscreteParameter.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelLinearTerms.h"
#include "qelModelSpec.h"
#include "qelStringUtils.h"

namespace {

// Whether a derivative as written is numbers alone whose value is 0.
bool isNumbersOfValueZero(const qelArithNode* derivative) {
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

// A leaf that reads a name: a parameter, a column or a named expression.
bool isNameLeaf(const qelArithNode* n) {
  return n->getOperatorType() == qelArithNode::VARIABLE_OP ||
         n->getOperatorType() == qelArithNode::ATTRIBUTE_OP;
}

// The named expression that a name of an expression stands for, or null.
using NamedExpression = std::function<const qelArithNode*(const qelString&)>;

// Whether a derivative as written is 0 by its form, for every row and
// every value of the coefficients: a literal 0, numbers alone whose value
// is 0, a product with a factor that is 0, a quotient whose numerator is
// 0, a sum or a difference of such, their negation, or a named expression
// that is one. Decided on the tree, never by evaluating it at the rows,
// where a 0 of the data is no 0 of the form.
bool isIdenticallyZero(const qelArithNode* node, const NamedExpression& named,
                       int depth = 0) {
  // Named expressions nest only so deep.
  if (node == NULL || depth > 64) return false;
  if (isNumbersOfValueZero(node)) return true;
  const auto zero = [&named, depth](const qelArithNode* n) {
    return isIdenticallyZero(n, named, depth + 1);
  };
  if (isNameLeaf(node)) {
    // A leaf not linked yet stands for the named expression of its name;
    // a column's leaf stands for itself.
    const qelArithNode* linked = qelArithNode::linkedExpressionOf(node);
    if (linked == NULL) linked = named(node->getOperatorName());
    const bool itself = linked != NULL && isNameLeaf(linked) &&
                        linked->getOperatorName() == node->getOperatorName();
    return !itself && zero(linked);
  }
  if (const qelArithChain* chain = dynamic_cast<const qelArithChain*>(node)) {
    // A chain joins operands of one level: a product, or a sum.
    const unsigned long n = chain->getNbrOperands();
    const bool product = n > 0 && chain->getOperatorOf(0) == '*';
    bool all = n > 0;
    for (unsigned long k = 0; k < n; ++k) {
      const bool z = zero(chain->getOperand(k));
      if (product && z) return true;
      all = all && z;
    }
    return !product && all;
  }
  if (dynamic_cast<const qelArithMult*>(node) != NULL) {
    return zero(node->getLeftChild()) || zero(node->getRightChild());
  }
  if (dynamic_cast<const qelArithDivide*>(node) != NULL ||
      dynamic_cast<const qelArithUnaryMinus*>(node) != NULL) {
    return zero(node->getLeftChild());
  }
  if (dynamic_cast<const qelArithBinaryPlus*>(node) != NULL ||
      dynamic_cast<const qelArithBinaryMinus*>(node) != NULL) {
    return zero(node->getLeftChild()) && zero(node->getRightChild());
  }
  return false;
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
    const NamedExpression named = [this](const qelString& name) {
      const auto e = namedExpressions.find(name);
      return e == namedExpressions.end()
                 ? static_cast<const qelArithNode*>(NULL)
                 : static_cast<const qelArithNode*>(e->second);
    };
    for (const auto& d : alt.second) {
      if (d.second == NULL || !isDerivativeRead(alt.first, d.first)) continue;
      const std::map<qelString, qelBetaLikeParameter>::const_iterator b =
          betas.find(d.first);
      if (b == betas.end() || contains(&b->second) ||
          isIdenticallyZero(d.second, named)) {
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
