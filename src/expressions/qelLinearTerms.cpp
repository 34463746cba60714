// The split of a utility formula into its terms linear in the coefficients,
// one per coefficient, and the rest; made once per formula by the analysis
// of the formulas, and read by the generalized utility, which evaluates the
// terms from flat tables and leaves only the rest to the expression tree.

#include "qelLinearTerms.h"

#include <algorithm>
#include <cstdio>
#include <list>
#include <map>
#include <string>
#include <typeinfo>
#include <utility>

#include "qelArithAttribute.h"
#include "qelArithBinaryMinus.h"
#include "qelArithBinaryPlus.h"
#include "qelArithChain.h"
#include "qelArithDivide.h"
#include "qelArithMult.h"
#include "qelArithNode.h"
#include "qelArithRandom.h"
#include "qelArithUnaryMinus.h"
#include "qelArithVariable.h"
#include "qelError.h"
#include "qelUtilTerm.h"

// Walks a formula down its sums and differences, turns each summand that is one coefficient times
// a factor into a form, and sends the others to the rest. The forms are then grouped by
// coefficient into terms, so a coefficient written in several summands ends as one term. The marks
// read through isRowConstant() and getRowSlot() must be on the tree beforehand, since they decide
// which operands may be factors and which columns are reused. A NULL root leaves both the terms
// and the rest empty.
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
  // A single part that may move with any parameter makes the list meaningless, so the flag alone
  // then speaks for the whole rest.
  if (restAnyParameter) restIds.clear();
}

// The sorted union of the ids behind the terms and the rest. When restAnyParameter is set, restIds
// is empty and adds nothing here, so a caller has to look at that flag as well.
std::vector<unsigned long> qelLinearTerms::movingIds() const {
  std::vector<unsigned long> ids;
  for (const Term& t : terms) {
    // A term without a coefficient node is a plain parameter, known by betaId; otherwise
    // coefficientIds holds the parameters of the coefficient.
    if (t.coefficient == NULL) ids.push_back(t.betaId);
    ids.insert(ids.end(), t.coefficientIds.begin(), t.coefficientIds.end());
    ids.insert(ids.end(), t.factorIds.begin(), t.factorIds.end());
  }
  ids.insert(ids.end(), restIds.begin(), restIds.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Carries the sign down instead of building new nodes: in A - (B - C), the inner difference is
// visited with -1, so B gets -1 and C gets +1.
void qelLinearTerms::summand(const qelArithNode* node, qelReal sign,
                             std::vector<Form>& forms) {
  // Sums and differences, one operand after the other.
  if (const qelArithChain* chain = dynamic_cast<const qelArithChain*>(node)) {
    const unsigned long n = chain->getNbrOperands();
    // A chain that starts with '*' is a product and is left to linearForm as one summand.
    if (n > 0 && chain->getOperatorOf(0) != '*') {
      // The operands are checked before the first one is visited: once some had been added,
      // sending the whole chain to the rest would count them twice.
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
  // A factor that moves with parameters stands beside a random
  // coefficient only: beside a parameter the summand is not linear.
  if (linearForm(node, f) &&
      (!f.moves || (f.coefficient != NULL &&
                    isRandomNode(f.coefficient)))) {
    forms.push_back(std::move(f));
    return;
  }
  addRest(node, sign);
}

// Peels the product from the outside in until a coefficient is reached, collecting the other
// operands as numerators and denominators. False means that no single coefficient can be singled
// out.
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
  std::vector<unsigned long> ids;
  std::string key;
  // Tried before the tree is taken apart, so that a sub-tree of numbers, parameters and draws,
  // even a sum, is one coefficient as a whole. The ids and the key found here are dropped;
  // addTerms makes them again.
  if (drawCoefficient(node, ids, key)) {
    g.coefficient = node;
    f = std::move(g);
    return true;
  }
  const qelArithChain* chain = dynamic_cast<const qelArithChain*>(node);
  if (chain != NULL) {
    // A product of operands: the one that holds the coefficient, the
    // others row-constant, or, when several are not, the one that is not
    // draw-free, the others draw-free.
    const unsigned long n = chain->getNbrOperands();
    // A sum inside a product is not multiplied out: X * (B1 + B2) fails here and goes to the rest.
    if (n == 0 || chain->getOperatorOf(0) != '*') return false;
    unsigned long holder = n;
    unsigned long moving = 0;
    for (unsigned long k = 0; k < n; ++k) {
      const qelArithNode* operand = chain->getOperand(k);
      if (operand == NULL) return false;
      // In X * B * Y only B is counted, so it becomes the holder and the numerators are X and Y.
      if (operand->isRowConstant()) continue;
      ++moving;
      if (holder == n) holder = k;
    }
    // Several operands vary, so the first one met need not be the holder. In exp(B) * R * X with R
    // random, exp(B) is draw-free and X row-constant, which leaves R. In B1 * B2 both are
    // draw-free, no holder is found, and the product is refused.
    if (moving > 1) {
      holder = n;
      for (unsigned long k = 0; k < n; ++k) {
        const qelArithNode* operand = chain->getOperand(k);
        if (operand->isRowConstant() || drawFree(operand, NULL)) continue;
        if (holder != n) return false;
        holder = k;
      }
    }
    if (holder == n || !linearForm(chain->getOperand(holder), g)) {
      return false;
    }
    // Operands are added in their written order, after those that the holder itself brought.
    for (unsigned long k = 0; k < n; ++k) {
      if (k == holder) continue;
      if (!operandOfForm(chain->getOperand(k), g)) return false;
      g.numerators.push_back(chain->getOperand(k));
    }
    f = std::move(g);
    return true;
  }
  const qelArithNode* left = node->getLeftChild();
  const qelArithNode* right = node->getRightChild();
  if (left == NULL || right == NULL) return false;
  // A row-constant operand first, then a draw-free one.
  if (dynamic_cast<const qelArithMult*>(node) != NULL) {
    // The same `g` can go from one attempt to the next because a failed linearForm leaves it as it
    // was. A left operand is inserted in front and a right one appended, so X * (B * Y) gives X, Y
    // as written; factor keys list the operands in this order.
    if (right->isRowConstant() && linearForm(left, g)) {
      g.numerators.push_back(right);
    } else if (left->isRowConstant() && linearForm(right, g)) {
      g.numerators.insert(g.numerators.begin(), left);
    } else if (drawFree(right, NULL) && linearForm(left, g)) {
      g.numerators.push_back(right);
      g.moves = true;
    } else if (drawFree(left, NULL) && linearForm(right, g)) {
      g.numerators.insert(g.numerators.begin(), left);
      g.moves = true;
    } else {
      return false;
    }
    f = std::move(g);
    return true;
  }
  // Only the dividend may hold the coefficient: B / X gives the denominator X, while X / B fails
  // because X holds none.
  if (dynamic_cast<const qelArithDivide*>(node) != NULL &&
      operandOfForm(right, g) && linearForm(left, g)) {
    g.denominators.push_back(right);
    f = std::move(g);
    return true;
  }
  return false;
}

// Accepts an operand beside the coefficient, and records in `f` when that operand changes with
// parameters and not with the row alone.
bool qelLinearTerms::operandOfForm(const qelArithNode* node, Form& f) {
  if (node->isRowConstant()) return true;
  if (!drawFree(node, NULL)) return false;
  f.moves = true;
  return true;
}

// True for a sub-tree that reads at least one parameter and no draws. The ids are appended
// unsorted and may repeat, so the caller sorts them; on failure `ids` is untouched.
bool qelLinearTerms::drawFree(const qelArithNode* node,
                              std::vector<unsigned long>* ids) {
  std::vector<unsigned long> found;
  bool random = false;
  if (!readsOnly(node, true, false, found, random) || found.empty()) {
    return false;
  }
  if (ids != NULL) ids->insert(ids->end(), found.begin(), found.end());
  return true;
}

// Checks the whole sub-tree against what the two flags allow. `ids` and `random` may be partly
// filled when the answer is false, so callers use them only after true.
bool qelLinearTerms::readsOnly(const qelArithNode* node, bool rowValues,
                               bool randomCoefficients,
                               std::vector<unsigned long>& ids,
                               bool& random) {
  if (node == NULL || node->isRowConstant()) return false;
  bool eligible = true;
  // `eligible` is set anew at a node, not accumulated, so the walk has to end at the first refusal
  // for that refusal to stand.
  qelArithNode::forEachReachable(node, [&](const qelArithNode* n) {
    switch (n->getOperatorType()) {
      case qelArithNode::CONSTANT_OP:
        break;
      case qelArithNode::ATTRIBUTE_OP: {
        const qelArithAttribute* a = dynamic_cast<const qelArithAttribute*>(n);
        eligible = rowValues && a != NULL && a->getLinkedExpression() == NULL;
        break;
      }
      case qelArithNode::VARIABLE_OP: {
        const qelArithVariable* v = dynamic_cast<const qelArithVariable*>(n);
        eligible = v != NULL && v->getLinkedExpression() == NULL &&
                   v->getId() != qelBadId;
        if (eligible) ids.push_back(v->getId());
        break;
      }
      case qelArithNode::NORMAL_RANDOM_OP:
      case qelArithNode::UNIF_RANDOM_OP: {
        const qelArithRandom* r = dynamic_cast<const qelArithRandom*>(n);
        const std::list<qelUtilTerm>* terms =
            (r != NULL) ? const_cast<qelArithRandom*>(r)->getLinearExpression()
                        : NULL;
        eligible = randomCoefficients && terms != NULL && !terms->empty();
        random = true;
        if (!eligible) break;
        // The first term of the linear expression may come without an xId; the later ones need
        // both ids.
        for (std::list<qelUtilTerm>::const_iterator t = terms->begin();
             eligible && t != terms->end(); ++t) {
          eligible = t->betaId != qelBadId &&
                     (t == terms->begin() || t->xId != qelBadId);
          ids.push_back(t->betaId);
        }
        break;
      }
      case qelArithNode::UNARY_OP:
      case qelArithNode::BINARY_OP:
        // A derivative, or a node that is no operator of the formulas.
        eligible = n->getOperatorName() != "$DERIV" &&
                   dynamic_cast<const qelLinearFactor*>(n) == NULL;
        break;
      default:
        // Another reader of the row or of draws.
        eligible = false;
        break;
    }
    return eligible;
  });
  return eligible;
}

// Each negation passed flips `sign`, so - - B comes back as B with its sign unchanged. The result
// is NULL when a negation has no operand.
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
  // A name that is not bound has qelBadId as its id, which callers read as "not a parameter", like
  // the refusals above.
  return v->getId();
}

namespace {

// Appends to `key` a text that two sub-trees of parameters, numbers,
// operators and random coefficients share exactly when they compute the
// same value at every draw: the class of each node, the exact value of
// each number, the id of each parameter, the terms and the draws of each
// random coefficient, the operators of each chain.
void appendKey(const qelArithNode* node, std::string& key) {
  if (node == NULL) {
    key += '~';
    return;
  }
  key += typeid(*node).name();
  char text[64];
  switch (node->getOperatorType()) {
    case qelArithNode::CONSTANT_OP: {
      qelError* err = NULL;
      // The hexadecimal form is exact, so two numbers that differ in the last bit only do not
      // share a key.
      std::snprintf(text, sizeof(text), "=%a", node->getValue(err));
      delete err;
      key += text;
      return;
    }
    case qelArithNode::VARIABLE_OP: {
      const qelArithVariable* v = static_cast<const qelArithVariable*>(node);
      std::snprintf(text, sizeof(text), "#%lu", v->getId());
      key += text;
      return;
    }
    case qelArithNode::NORMAL_RANDOM_OP:
    case qelArithNode::UNIF_RANDOM_OP: {
      // The cast and the list are used unchecked: drawCoefficient calls this only after readsOnly
      // has found a non-empty linear expression in each random node.
      const qelArithRandom* r = static_cast<const qelArithRandom*>(node);
      const std::list<qelUtilTerm>* terms =
          const_cast<qelArithRandom*>(r)->getLinearExpression();
      key += '[';
      for (const qelUtilTerm& t : *terms) {
        std::snprintf(text, sizeof(text), "%lu:%lu,", t.betaId, t.xId);
        key += text;
      }
      // The draw is part of the key, since equal terms with different draws are different
      // coefficients. One term with betaId 3 and xId 7 at draw 2 gives "[3:7,]z2".
      std::snprintf(text, sizeof(text), "]z%lu", r->getMassAtZeroDraw());
      key += text;
      return;
    }
    default:
      break;
  }
  const qelArithChain* chain = dynamic_cast<const qelArithChain*>(node);
  key += '(';
  const unsigned long n = node->getNbrOperands();
  for (unsigned long k = 0; k < n; ++k) {
    if (k > 0) key += ',';
    if (chain != NULL) key += chain->getOperatorOf(k);
    appendKey(node->getOperand(k), key);
  }
  key += ')';
}

}  // namespace

// Accepts a sub-tree that holds a random coefficient and reads no attribute; exp(B) alone fails
// for want of a draw. `ids` and `key` are written on success only.
bool qelLinearTerms::drawCoefficient(const qelArithNode* node,
                                     std::vector<unsigned long>& ids,
                                     std::string& key) {
  std::vector<unsigned long> found;
  bool random = false;
  if (!readsOnly(node, false, true, found, random) || !random) return false;
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  ids.swap(found);
  key.clear();
  appendKey(node, key);
  return true;
}

bool qelLinearTerms::isRandomNode(const qelArithNode* node) {
  return node != NULL &&
         (node->getOperatorType() == qelArithNode::NORMAL_RANDOM_OP ||
          node->getOperatorType() == qelArithNode::UNIF_RANDOM_OP);
}

bool qelLinearTerms::Term::isRandomCoefficient() const {
  return isRandomNode(coefficient);
}

// Makes one term per group: B * X + C + B * Y gives a term for B with two products, then one for
// C. The groups point into `forms`, which must stay unchanged meanwhile.
void qelLinearTerms::addTerms(const std::vector<Form>& forms) {
  // The forms of each coefficient, in the order of its first form: a
  // parameter by its id, any other coefficient by its key.
  std::vector<std::vector<const Form*> > byCoefficient;
  std::vector<std::vector<unsigned long> > idsOf;
  std::vector<std::string> keyOf;
  std::map<std::string, std::size_t> groupOf;
  for (const Form& f : forms) {
    std::vector<unsigned long> ids;
    std::string key;
    if (f.coefficient != NULL) {
      drawCoefficient(f.coefficient, ids, key);
    } else {
      key = "#" + std::to_string(f.betaId);
    }
    // The size before the insertion is the index of the new group; for a key already met, emplace
    // inserts nothing and returns the existing index.
    const auto found = groupOf.emplace(key, byCoefficient.size());
    if (found.second) {
      byCoefficient.emplace_back();
      idsOf.push_back(std::move(ids));
      keyOf.push_back(f.coefficient != NULL ? key : std::string());
    }
    byCoefficient[found.first->second].push_back(&f);
  }
  for (std::size_t c = 0; c < byCoefficient.size(); ++c) {
    const std::vector<const Form*>& group = byCoefficient[c];
    const Form& f = *group.front();
    Term t;
    t.betaId = f.betaId;
    t.factor = NULL;
    t.sign = f.sign;
    t.column = qelBadId;
    t.coefficient = f.coefficient;
    t.coefficientIds = idsOf[c];
    t.coefficientKey = keyOf[c];
    // The parameters of the factor are gathered over the whole group, as one moving product is
    // enough to make the combined factor move.
    for (const Form* g : group) {
      if (!g->moves) continue;
      for (const std::vector<const qelArithNode*>* operands :
           {&g->numerators, &g->denominators}) {
        for (const qelArithNode* n : *operands) {
          if (!n->isRowConstant()) drawFree(n, &t.factorIds);
        }
      }
    }
    std::sort(t.factorIds.begin(), t.factorIds.end());
    t.factorIds.erase(std::unique(t.factorIds.begin(), t.factorIds.end()),
                      t.factorIds.end());
    // B and B * X qualify; B / X, B * X * Y and B * X + B * Y need a built factor.
    const bool oneSubtree = group.size() == 1 && f.denominators.empty() &&
                            f.numerators.size() <= 1;
    if (oneSubtree) {
      // A coefficient alone, or times one sub-tree, which may be an
      // attribute or a kept part that the rows already hold.
      t.factor = f.numerators.empty() ? NULL : f.numerators.front();
      // The rows hold the value without a sign, so - B * X cannot read the column of X. Where no
      // column is set here, qelBadId stays and marks the factor as still to be placed.
      if (t.factor != NULL && t.sign > 0.0 && t.factorIds.empty()) {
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
      // Each product keeps its own sign, so the sign of the term becomes 1: B * X - B * Y / 60
      // turns into B times the factor X - Y / 60.
      std::vector<qelLinearFactor::Product> products;
      products.reserve(group.size());
      for (const Form* g : group) {
        products.push_back({g->sign, g->numerators, g->denominators});
      }
      t.composite = std::make_shared<const qelLinearFactor>(std::move(products));
      // The plain pointer stays valid as long as `composite` is held, and copies of the term share
      // that object.
      t.factor = t.composite.get();
      t.sign = 1.0;
    }
    terms.push_back(std::move(t));
  }
}

// Records a summand that stays with the expression tree, together with the parameters that can
// change it.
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
      case qelArithNode::UNIF_RANDOM_OP: {
        // A random coefficient moves with the parameters of its linear
        // expression only.
        const qelArithRandom* random = dynamic_cast<const qelArithRandom*>(n);
        const std::list<qelUtilTerm>* linear =
            (random != NULL)
                ? const_cast<qelArithRandom*>(random)->getLinearExpression()
                : NULL;
        if (linear == NULL) {
          r.anyParameter = true;
          break;
        }
        for (const qelUtilTerm& t : *linear) {
          // A term without a parameter id makes the whole part depend on any parameter; the bad id
          // pushed next disappears when the list is cleared below.
          if (t.betaId == qelBadId) r.anyParameter = true;
          r.ids.push_back(t.betaId);
        }
        break;
      }
      default:
        if (n->getOperatorName() == "$DERIV") r.anyParameter = true;
        break;
    }
    // Once any parameter may matter the walk can stop early, since the ids found so far are thrown
    // away.
    return !r.anyParameter;
  });
  std::sort(r.ids.begin(), r.ids.end());
  r.ids.erase(std::unique(r.ids.begin(), r.ids.end()), r.ids.end());
  if (r.anyParameter) r.ids.clear();
  restAnyParameter = restAnyParameter || r.anyParameter;
  // Ids shared by several parts repeat here until split() sorts the list and removes duplicates.
  restIds.insert(restIds.end(), r.ids.begin(), r.ids.end());
  rest.push_back(r);
}
