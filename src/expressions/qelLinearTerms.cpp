// The split of a utility formula into its terms linear in the coefficients,
// one per coefficient, and the rest; made once per formula by the analysis
// of the formulas, and read by the generalized utility, which evaluates the
// terms from flat tables and leaves only the rest to the expression tree.

#include "qelLinearTerms.h"

#include <algorithm>
#include <map>
#include <utility>

#include "qelArithAttribute.h"
#include "qelArithBinaryMinus.h"
#include "qelArithBinaryPlus.h"
#include "qelArithChain.h"
#include "qelArithDivide.h"
#include "qelArithMult.h"
#include "qelArithNode.h"
#include "qelArithUnaryMinus.h"
#include "qelArithVariable.h"

void qelLinearTerms::split(const qelArithNode* root) {
  terms.clear();
  rest.clear();
  restIds.clear();
  restAnyParameter = false;
  std::vector<Form> forms;
  if (root != NULL) summand(root, 1.0, forms);
  addTerms(forms);
  std::sort(restIds.begin(), restIds.end());
  restIds.erase(std::unique(restIds.begin(), restIds.end()), restIds.end());
  if (restAnyParameter) restIds.clear();
}

void qelLinearTerms::summand(const qelArithNode* node, qelReal sign,
                             std::vector<Form>& forms) {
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
        summand(chain->getOperand(k), s, forms);
      }
      return;
    }
  }
  const bool plus = dynamic_cast<const qelArithBinaryPlus*>(node) != NULL;
  const bool minus = dynamic_cast<const qelArithBinaryMinus*>(node) != NULL;
  if ((plus || minus) && node->getLeftChild() != NULL &&
      node->getRightChild() != NULL) {
    summand(node->getLeftChild(), sign, forms);
    summand(node->getRightChild(), minus ? -sign : sign, forms);
    return;
  }
  if (dynamic_cast<const qelArithUnaryMinus*>(node) != NULL &&
      node->getLeftChild() != NULL) {
    summand(node->getLeftChild(), -sign, forms);
    return;
  }
  Form f;
  f.sign = sign;
  if (linearForm(node, f)) {
    forms.push_back(std::move(f));
    return;
  }
  addRest(node, sign);
}

bool qelLinearTerms::linearForm(const qelArithNode* node, Form& f) {
  // The reader binds a negation tighter than a product: - B * X is
  // (-B) * X. Each level works on a copy, so that a failure leaves `f`.
  Form g = f;
  node = withoutNegations(node, g.sign);
  if (node == NULL) return false;
  const unsigned long alone = coefficientOf(node);
  if (alone != qelBadId) {
    g.betaId = alone;
    f = std::move(g);
    return true;
  }
  const qelArithChain* chain = dynamic_cast<const qelArithChain*>(node);
  if (chain != NULL) {
    // A product of operands: the one that holds the coefficient, the
    // others row-constant.
    const unsigned long n = chain->getNbrOperands();
    if (n == 0 || chain->getOperatorOf(0) != '*') return false;
    unsigned long holder = n;
    for (unsigned long k = 0; k < n; ++k) {
      const qelArithNode* operand = chain->getOperand(k);
      if (operand == NULL) return false;
      if (operand->isRowConstant()) continue;
      if (holder != n) return false;
      holder = k;
    }
    if (holder == n || !linearForm(chain->getOperand(holder), g)) {
      return false;
    }
    for (unsigned long k = 0; k < n; ++k) {
      if (k != holder) g.numerators.push_back(chain->getOperand(k));
    }
    f = std::move(g);
    return true;
  }
  const qelArithNode* left = node->getLeftChild();
  const qelArithNode* right = node->getRightChild();
  if (left == NULL || right == NULL) return false;
  if (dynamic_cast<const qelArithMult*>(node) != NULL) {
    if (right->isRowConstant() && linearForm(left, g)) {
      g.numerators.push_back(right);
    } else if (left->isRowConstant() && linearForm(right, g)) {
      g.numerators.insert(g.numerators.begin(), left);
    } else {
      return false;
    }
    f = std::move(g);
    return true;
  }
  if (dynamic_cast<const qelArithDivide*>(node) != NULL &&
      right->isRowConstant() && linearForm(left, g)) {
    g.denominators.push_back(right);
    f = std::move(g);
    return true;
  }
  return false;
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

void qelLinearTerms::addTerms(const std::vector<Form>& forms) {
  // The forms of each coefficient, in the order of its first form.
  std::vector<std::vector<const Form*> > byCoefficient;
  std::map<unsigned long, std::size_t> groupOf;
  for (const Form& f : forms) {
    const auto found = groupOf.emplace(f.betaId, byCoefficient.size());
    if (found.second) byCoefficient.emplace_back();
    byCoefficient[found.first->second].push_back(&f);
  }
  for (const std::vector<const Form*>& group : byCoefficient) {
    const Form& f = *group.front();
    Term t{f.betaId, NULL, f.sign, qelBadId, nullptr};
    const bool oneSubtree = group.size() == 1 && f.denominators.empty() &&
                            f.numerators.size() <= 1;
    if (oneSubtree) {
      // A coefficient alone, or times one sub-tree, which may be an
      // attribute or a kept part that the rows already hold.
      t.factor = f.numerators.empty() ? NULL : f.numerators.front();
      if (t.factor != NULL && t.sign > 0.0) {
        if (t.factor->getRowSlot() != qelBadId) {
          t.column = t.factor->getRowSlot();
        } else if (t.factor->getOperatorType() ==
                   qelArithNode::ATTRIBUTE_OP) {
          const qelArithAttribute* a =
              dynamic_cast<const qelArithAttribute*>(t.factor);
          if (a != NULL && a->getLinkedExpression() == NULL) {
            t.column = a->getId();
          }
        }
      }
    } else {
      std::vector<qelLinearFactor::Product> products;
      products.reserve(group.size());
      for (const Form* g : group) {
        products.push_back({g->sign, g->numerators, g->denominators});
      }
      t.composite = std::make_shared<const qelLinearFactor>(std::move(products));
      t.factor = t.composite.get();
      t.sign = 1.0;
    }
    terms.push_back(std::move(t));
  }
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
