// The split of a utility formula into its terms linear in the coefficients
// and the rest; made once per formula by the analysis of the formulas, and
// read by the generalized utility, which evaluates the terms from flat
// tables and leaves only the rest to the expression tree.

#include "qelLinearTerms.h"

#include <algorithm>

#include "qelArithAttribute.h"
#include "qelArithBinaryMinus.h"
#include "qelArithBinaryPlus.h"
#include "qelArithChain.h"
#include "qelArithMult.h"
#include "qelArithNode.h"
#include "qelArithUnaryMinus.h"
#include "qelArithVariable.h"

void qelLinearTerms::split(const qelArithNode* root) {
  terms.clear();
  rest.clear();
  restIds.clear();
  restAnyParameter = false;
  if (root != NULL) summand(root, 1.0);
  std::sort(restIds.begin(), restIds.end());
  restIds.erase(std::unique(restIds.begin(), restIds.end()), restIds.end());
  if (restAnyParameter) restIds.clear();
}

void qelLinearTerms::summand(const qelArithNode* node, qelReal sign) {
  // Sums and differences, one operand after the other.
  if (const qelArithChain* chain = dynamic_cast<const qelArithChain*>(node)) {
    const unsigned long n = chain->getNbrOperands();
    if (n > 0 && chain->getOperatorOf(0) != '*') {
      for (unsigned long k = 0; k < n; ++k) {
        const qelArithNode* operand = chain->getOperand(k);
        if (operand == NULL) {
          addRest(node, sign);
          return;
        }
      }
      for (unsigned long k = 0; k < n; ++k) {
        const qelReal s = (chain->getOperatorOf(k) == '-') ? -sign : sign;
        summand(chain->getOperand(k), s);
      }
      return;
    }
  }
  const bool plus = dynamic_cast<const qelArithBinaryPlus*>(node) != NULL;
  const bool minus = dynamic_cast<const qelArithBinaryMinus*>(node) != NULL;
  if ((plus || minus) && node->getLeftChild() != NULL &&
      node->getRightChild() != NULL) {
    summand(node->getLeftChild(), sign);
    summand(node->getRightChild(), minus ? -sign : sign);
    return;
  }
  if (dynamic_cast<const qelArithUnaryMinus*>(node) != NULL &&
      node->getLeftChild() != NULL) {
    summand(node->getLeftChild(), -sign);
    return;
  }
  // A coefficient alone, or a coefficient times a factor of the row.
  const unsigned long alone = coefficientOf(node);
  if (alone != qelBadId) {
    addTerm(alone, NULL, sign);
    return;
  }
  if (dynamic_cast<const qelArithMult*>(node) != NULL) {
    // The reader binds a negation tighter than a product: - B * X is
    // (-B) * X.
    qelReal leftSign = sign;
    qelReal rightSign = sign;
    const qelArithNode* left = withoutNegations(node->getLeftChild(), leftSign);
    const qelArithNode* right =
        withoutNegations(node->getRightChild(), rightSign);
    if (left != NULL && right != NULL) {
      const unsigned long l = coefficientOf(left);
      const unsigned long r = coefficientOf(right);
      if (l != qelBadId && node->getRightChild()->isRowConstant()) {
        addTerm(l, node->getRightChild(), leftSign);
        return;
      }
      if (r != qelBadId && node->getLeftChild()->isRowConstant()) {
        addTerm(r, node->getLeftChild(), rightSign);
        return;
      }
    }
  }
  addRest(node, sign);
}

const qelArithNode* qelLinearTerms::withoutNegations(const qelArithNode* node,
                                                    qelReal& sign) {
  while (node != NULL &&
         dynamic_cast<const qelArithUnaryMinus*>(node) != NULL) {
    node = node->getLeftChild();
    sign = -sign;
  }
  return node;
}

unsigned long qelLinearTerms::coefficientOf(const qelArithNode* node) {
  if (node == NULL || node->getOperatorType() != qelArithNode::VARIABLE_OP) {
    return qelBadId;
  }
  const qelArithVariable* v = dynamic_cast<const qelArithVariable*>(node);
  if (v == NULL || v->getLinkedExpression() != NULL) return qelBadId;
  return v->getId();
}

void qelLinearTerms::addTerm(unsigned long betaId, const qelArithNode* factor,
                             qelReal sign) {
  Term t{betaId, factor, sign, qelBadId};
  if (factor != NULL && sign > 0.0) {
    if (factor->getRowSlot() != qelBadId) {
      t.column = factor->getRowSlot();
    } else if (factor->getOperatorType() == qelArithNode::ATTRIBUTE_OP) {
      const qelArithAttribute* a =
          dynamic_cast<const qelArithAttribute*>(factor);
      if (a != NULL && a->getLinkedExpression() == NULL) t.column = a->getId();
    }
  }
  terms.push_back(t);
}

void qelLinearTerms::addRest(const qelArithNode* node, qelReal sign) {
  Rest r{node, sign, {}, false};
  qelArithNode::forEachReachable(node, [&r](const qelArithNode* n) {
    switch (n->getOperatorType()) {
      case qelArithNode::VARIABLE_OP: {
        const qelArithVariable* v = dynamic_cast<const qelArithVariable*>(n);
        if (v == NULL) {
          r.anyParameter = true;
        } else if (v->getId() != qelBadId) {
          r.ids.push_back(v->getId());
        }
        break;
      }
      case qelArithNode::NORMAL_RANDOM_OP:
      case qelArithNode::UNIF_RANDOM_OP:
        r.anyParameter = true;
        break;
      default:
        if (n->getOperatorName() == "$DERIV") r.anyParameter = true;
        break;
    }
    return !r.anyParameter;
  });
  std::sort(r.ids.begin(), r.ids.end());
  r.ids.erase(std::unique(r.ids.begin(), r.ids.end()), r.ids.end());
  if (r.anyParameter) r.ids.clear();
  restAnyParameter = restAnyParameter || r.anyParameter;
  restIds.insert(restIds.end(), r.ids.begin(), r.ids.end());
  rest.push_back(r);
}
