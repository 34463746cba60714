// The terms of a logit's utilities for the generated estimator's linear
// writer: those of [Utilities] as the linear utility lists them, those of
// [GeneralizedUtilities] from the analysis of the formulas (the split
// terms with the entries that hold their factors) and the summands of its
// rest that are a coefficient part times operands without draws. Read by
// the multinomial logit's writer (qelProbaMnlModel::cppLinearCode) before
// it lays the terms out (qelLinearLogitCode).

#include "qelLogitCodeTerms.h"

#include <algorithm>
#include <list>
#include <sstream>

#include "qelArithChain.h"
#include "qelArithDivide.h"
#include "qelArithMult.h"
#include "qelArithNode.h"
#include "qelArithRandom.h"
#include "qelArithUnaryMinus.h"
#include "qelBetaLikeParameter.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelFlatFormulaCode.h"
#include "qelLinearFactor.h"
#include "qelLinearTerms.h"
#include "qelLinearUtility.h"
#include "qelModelSpec.h"
#include "qelRowConstantSubtrees.h"
#include "qelUtilTerm.h"

namespace {

qelError* reported(const qelString& text) {
  qelError* err = new qelErrMiscError(text);
  WARNING(err->describe());
  return err;
}

bool isRandomCoefficient(const qelArithNode* node) {
  return node != NULL &&
         (node->getOperatorType() == qelArithNode::NORMAL_RANDOM_OP ||
          node->getOperatorType() == qelArithNode::UNIF_RANDOM_OP) &&
         dynamic_cast<const qelArithRandom*>(node) != NULL;
}

// True when a random coefficient can be reached from `node`, through
// named expressions too: its value then changes with the draw.
bool holdsDraws(const qelArithNode* node) {
  bool found = false;
  qelArithNode::forEachReachable(node, [&found](const qelArithNode* n) {
    found = found || n->getOperatorType() == qelArithNode::NORMAL_RANDOM_OP ||
            n->getOperatorType() == qelArithNode::UNIF_RANDOM_OP;
    return !found;
  });
  return found;
}

// The operands of the products and quotients of `node` (negations turning
// `sign`), numerators and denominators in the order written.
void collectOperands(const qelArithNode* node, bool denominator,
                     qelReal& sign,
                     std::vector<const qelArithNode*>& numerators,
                     std::vector<const qelArithNode*>& denominators) {
  const qelArithNode* left = node->getLeftChild();
  const qelArithNode* right = node->getRightChild();
  if (dynamic_cast<const qelArithUnaryMinus*>(node) != NULL && left != NULL) {
    sign = -sign;
    collectOperands(left, denominator, sign, numerators, denominators);
    return;
  }
  const qelArithChain* chain = dynamic_cast<const qelArithChain*>(node);
  if (chain != NULL && chain->getNbrOperands() > 0 &&
      chain->getOperatorOf(0) == '*') {
    bool whole = true;
    for (unsigned long k = 0; k < chain->getNbrOperands(); ++k) {
      whole = whole && chain->getOperand(k) != NULL;
    }
    if (whole) {
      for (unsigned long k = 0; k < chain->getNbrOperands(); ++k) {
        collectOperands(chain->getOperand(k), denominator, sign, numerators,
                        denominators);
      }
      return;
    }
  }
  if (left != NULL && right != NULL &&
      dynamic_cast<const qelArithMult*>(node) != NULL) {
    collectOperands(left, denominator, sign, numerators, denominators);
    collectOperands(right, denominator, sign, numerators, denominators);
    return;
  }
  if (left != NULL && right != NULL &&
      dynamic_cast<const qelArithDivide*>(node) != NULL) {
    collectOperands(left, denominator, sign, numerators, denominators);
    collectOperands(right, !denominator, sign, numerators, denominators);
    return;
  }
  (denominator ? denominators : numerators).push_back(node);
}

}  // namespace

bool qelLogitCodeTerms::read(qelLinearUtility& own, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  const unsigned long J = spec->getNbrAlternatives();
  terms.assign(J, std::vector<Term>());
  derived.clear();
  factors.clear();
  generalized = false;
  sources = 0;
  std::vector<qelLinearUtility::qelCodeTerm> listed;
  for (std::size_t j = 0; j < J; ++j) {
    if (!own.listCodeTerms(j, listed, err)) return false;
    for (const qelLinearUtility::qelCodeTerm& c : listed) {
      Term t;
      t.isFree = c.isFree;
      t.index = c.index;
      t.value = c.value;
      t.drawId = c.drawId;
      t.zeroDrawId = c.zeroDrawId;
      t.attribute = c.attrId;
      t.source = sources++;
      terms[j].push_back(t);
    }
  }
  bool anyExpression = false;
  for (std::size_t j = 0; j < J; ++j) {
    const unsigned long id = spec->getAltId(j, err);
    if (err != NULL) return false;
    const qelArithNode* expr = spec->getNonLinearUtilExpr(id, err);
    if (err != NULL) return false;
    if (expr == NULL) continue;
    anyExpression = true;
    if (spec->utilDerivativesAvailableFromUser()) return false;
    if (!readGeneralized(j, expr, err)) return false;
  }
  generalized = anyExpression;
  return true;
}

bool qelLogitCodeTerms::readGeneralized(std::size_t j,
                                        const qelArithNode* expr,
                                        qelError*& err) {
  const qelLinearTerms* split =
      qelModelSpec::the()->getRowConstantSubtrees().getLinearTerms(expr);
  if (split == NULL) return false;
  for (const qelLinearTerms::Term& s : split->terms) {
    if (s.movesWithParameters()) {
      if (!readMovingTerm(j, s, err)) return false;
      continue;
    }
    Term base;
    base.source = sources++;
    // kestrum's sum of utilities hands its linear utility the terms whose
    // factors the rows hold.
    base.kept = s.column == qelBadId;
    Factor f;
    f.sign = s.sign;
    const qelArithNode* factor = s.composite ? s.composite.get() : s.factor;
    if (factor != NULL) f.numerators.push_back(factor);
    if (!movingIndices(f, err)) return false;
    if (s.column != qelBadId && f.indices.empty()) {
      base.attribute = s.column;
    } else {
      // A factor that no entry holds (or that moves with a parameter, which
      // no entry can hold): computed per row.
      base.factor = factors.size();
      factors.push_back(f);
    }
    if (!addCoefficientTerms(j, s.coefficient, s.betaId, s.coefficientKey,
                             base, err)) {
      return false;
    }
  }
  for (const qelLinearTerms::Rest& r : split->rest) {
    if (r.anyParameter || r.node == NULL) return false;
    if (!readSummand(j, r.node, r.sign, err)) return false;
  }
  return true;
}

bool qelLogitCodeTerms::readSummand(std::size_t j, const qelArithNode* node,
                                    qelReal sign, qelError*& err) {
  Factor f;
  f.sign = sign;
  collectOperands(node, false, f.sign, f.numerators, f.denominators);
  for (const qelArithNode* d : f.denominators) {
    if (holdsDraws(d)) return false;
  }
  // At most one numerator changes with the draw: the coefficient part.
  const qelArithNode* coefficient = NULL;
  std::vector<const qelArithNode*> rest;
  for (const qelArithNode* n : f.numerators) {
    if (!holdsDraws(n)) {
      rest.push_back(n);
    } else if (coefficient == NULL) {
      coefficient = n;
    } else {
      return false;
    }
  }
  f.numerators.swap(rest);
  if (!movingIndices(f, err)) return false;
  Term base;
  base.factor = factors.size();
  base.source = sources++;
  base.kept = true;
  factors.push_back(f);
  // A summand of its own: its coefficient is not merged with another's.
  std::ostringstream key;
  key << "summand@" << static_cast<const void*>(coefficient);
  return addCoefficientTerms(j, coefficient, qelBadId, key.str(), base, err);
}

// The block that kestrum's reader gives such a factor (Term::column) is
// filled by kestrum's linear utility only: the estimator computes the
// factor itself, once per row and evaluation.
bool qelLogitCodeTerms::readMovingTerm(std::size_t j,
                                       const qelLinearTerms::Term& s,
                                       qelError*& err) {
  std::shared_ptr<const qelFlatFormulaCode> code(
      qelFlatFormulaCode::buildOfRow(s.factor, err));
  if (err != NULL) return false;
  std::vector<Factor> read;
  if (code != nullptr && code->getDrawIds().empty()) {
    Factor f;
    f.sign = s.sign;
    f.code = code;
    f.indices = code->getIndices();
    std::sort(f.indices.begin(), f.indices.end());
    read.push_back(f);
  } else if (s.composite) {
    for (const qelLinearFactor::Product& p : s.composite->getProducts()) {
      Factor f;
      f.sign = s.sign * p.sign;
      f.numerators = p.numerators;
      f.denominators = p.denominators;
      read.push_back(f);
    }
  } else {
    Factor f;
    f.sign = s.sign;
    f.numerators.push_back(s.factor);
    read.push_back(f);
  }
  // The products of one factor are one term of kestrum's linear utility,
  // whose block holds their sum.
  const std::size_t source = sources++;
  for (Factor& f : read) {
    if (f.code == nullptr && !movingIndices(f, err)) return false;
    Term base;
    base.source = source;
    base.kept = s.column == qelBadId;
    base.factor = factors.size();
    factors.push_back(f);
    if (!addCoefficientTerms(j, s.coefficient, s.betaId, s.coefficientKey,
                             base, err)) {
      return false;
    }
  }
  return true;
}

bool qelLogitCodeTerms::movingIndices(Factor& f, qelError*& err) const {
  f.indices.clear();
  const unsigned long K = qelModelSpec::the()->getNbrNonFixedParameters();
  for (unsigned long k = 0; k < K; ++k) {
    bool moves = false;
    for (const auto* list : {&f.numerators, &f.denominators}) {
      for (const qelArithNode* n : *list) {
        moves = moves || !const_cast<qelArithNode*>(n)
                              ->isDerivativeStructurallyZero(k, err);
        if (err != NULL) return false;
      }
    }
    if (moves) f.indices.push_back(k);
  }
  return true;
}

bool qelLogitCodeTerms::addCoefficientTerms(std::size_t j,
                                            const qelArithNode* coefficient,
                                            unsigned long betaId,
                                            const std::string& key,
                                            const Term& base,
                                            qelError*& err) {
  if (coefficient == NULL) {
    if (betaId != qelBadId) return addParameterTerm(j, betaId, base, err);
    Term t = base;
    t.kind = ONE;
    terms[j].push_back(t);
    return true;
  }
  if (isRandomCoefficient(coefficient)) {
    // The terms of its linear expression, as [Utilities] writes them: the
    // location without draw, each other parameter times its draw, all
    // dropped by the coefficient's own flag.
    const qelArithRandom* r = static_cast<const qelArithRandom*>(coefficient);
    const std::list<qelUtilTerm>* linear =
        const_cast<qelArithRandom*>(r)->getLinearExpression();
    if (linear == NULL || linear->empty()) return false;
    for (std::list<qelUtilTerm>::const_iterator m = linear->begin();
         m != linear->end(); ++m) {
      Term t = base;
      t.drawId = (m == linear->begin()) ? qelBadId : m->xId;
      t.zeroDrawId = r->getMassAtZeroDraw();
      if (!addParameterTerm(j, m->betaId, t, err)) return false;
    }
    return true;
  }
  // A coefficient of parameters and draws, written once per key.
  std::size_t m = 0;
  while (m < derived.size() && derived[m].key != key) ++m;
  if (m == derived.size()) {
    if (qelFlatFormulaCode::build(coefficient, err) == nullptr) return false;
    derived.push_back({coefficient, key});
  }
  Term t = base;
  t.kind = DERIVED;
  t.derived = m;
  terms[j].push_back(t);
  return true;
}

bool qelLogitCodeTerms::addParameterTerm(std::size_t j, unsigned long betaId,
                                         Term t, qelError*& err) {
  qelBoolean found = qelFALSE;
  const qelBetaLikeParameter p =
      qelModelSpec::the()->getParameterFromId(betaId, &found);
  if (!found) {
    std::ostringstream text;
    text << "Unknown parameter of id " << betaId
         << " in a generalized utility";
    err = reported(text.str());
    return false;
  }
  if (p.isFixed) {
    if (!std::isfinite(p.defaultValue)) {
      err = reported("The fixed value of parameter " + p.name +
                     " is not finite and cannot be written in C++");
      return false;
    }
    // A coefficient fixed at zero adds nothing, nor do its derivatives.
    if (p.defaultValue == 0.0) return true;
  } else if (p.index == qelBadId) {
    err = reported("Parameter " + p.name +
                   " has no position in the estimation vector");
    return false;
  }
  t.kind = PARAMETER;
  t.isFree = p.isFixed ? qelFALSE : qelTRUE;
  t.index = p.index;
  t.value = p.defaultValue;
  terms[j].push_back(t);
  return true;
}
