// The analysis of the generalized utilities' formulas: which sub-trees
// depend on the row only, which operands of a chain move with each
// parameter, and which sub-trees the rows keep; the split of each formula
// into its terms linear in the coefficients and the rest, the entries of
// the terms' factors, and those of the derivatives written in
// [Derivatives] that depend on the row only. The specification runs it
// when it binds the formulas; the sample reader computes the kept values.

#include "qelRowConstantSubtrees.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <typeinfo>

#include "qelArithAttribute.h"
#include "qelArithChain.h"
#include "qelArithDivide.h"
#include "qelArithMult.h"
#include "qelArithNode.h"
#include "qelArithVariable.h"
#include "qelError.h"

namespace {

// What the analysis learns of a sub-tree.
struct Facts {
  // Its value depends on the current row only.
  bool rowConstant = false;
  // Its derivative may move with any parameter (a random coefficient, a
  // node the analysis does not know).
  bool anyParameter = false;
  // Otherwise the parameter positions its derivative may move with,
  // increasing.
  std::vector<unsigned long> ids;
  unsigned long nodes = 1;
};

// A row-constant sub-tree below a node that is not.
struct Candidate {
  qelArithNode* node;
  unsigned long nodes;
  unsigned long alternative;
};

Facts unknown() {
  Facts f;
  f.anyParameter = true;
  return f;
}

void addIds(std::vector<unsigned long>& into,
            const std::vector<unsigned long>& ids) {
  if (ids.empty()) return;
  std::vector<unsigned long> merged;
  merged.reserve(into.size() + ids.size());
  std::set_union(into.begin(), into.end(), ids.begin(), ids.end(),
                 std::back_inserter(merged));
  into.swap(merged);
}

class Analysis {
 public:
  explicit Analysis(std::vector<Candidate>& candidates)
      : candidates(candidates) {}

  // Marks the formula of `alternative` and lists its candidates.
  void formula(qelArithNode* root, unsigned long alternative) {
    currentAlternative = alternative;
    const Facts f = visit(root);
    if (root != NULL && f.rowConstant) {
      keep(root, f.nodes);
    }
  }

 private:
  Facts visit(qelArithNode* node) {
    if (node == NULL) return unknown();
    node->setRowSlot(qelBadId);
    const Facts f = facts(node);
    node->setRowConstant(f.rowConstant ? qelTRUE : qelFALSE);
    return f;
  }

  Facts facts(qelArithNode* node) {
    Facts f;
    switch (node->getOperatorType()) {
      case qelArithNode::CONSTANT_OP:
        f.rowConstant = true;
        return f;
      case qelArithNode::ATTRIBUTE_OP: {
        // A leaf linked to a named expression reads that expression,
        // which the analysis does not follow.
        const qelArithAttribute* a =
            dynamic_cast<const qelArithAttribute*>(node);
        if (a == NULL || a->getLinkedExpression() != NULL) return unknown();
        f.rowConstant = true;
        return f;
      }
      case qelArithNode::VARIABLE_OP: {
        const qelArithVariable* v = dynamic_cast<const qelArithVariable*>(node);
        if (v == NULL || v->getLinkedExpression() != NULL) return unknown();
        // A name that is no bound parameter has the derivative 0, and a
        // value read by name.
        if (v->getId() != qelBadId) f.ids.push_back(v->getId());
        return f;
      }
      case qelArithNode::UNARY_OP:
      case qelArithNode::BINARY_OP:
        return operatorFacts(node);
      default:
        // Random coefficients and whatever else reads draws.
        return unknown();
    }
  }

  Facts operatorFacts(qelArithNode* node) {
    const bool unary = (node->getOperatorType() == qelArithNode::UNARY_OP);
    const unsigned long n = node->getNbrOperands();
    std::vector<Facts> operands(n);
    Facts f;
    f.rowConstant = true;
    for (unsigned long k = 0; k < n; ++k) {
      qelArithNode* child = node->getOperand(k);
      if (child == NULL && unary && k > 0) {
        operands[k].rowConstant = true;
        operands[k].nodes = 0;
        continue;
      }
      operands[k] = visit(child);
      const Facts& o = operands[k];
      f.rowConstant = f.rowConstant && o.rowConstant;
      f.anyParameter = f.anyParameter || o.anyParameter;
      if (!f.anyParameter) addIds(f.ids, o.ids);
      f.nodes += o.nodes;
    }
    // The value of $DERIV is a derivative, which the analysis leaves
    // alone.
    if (node->getOperatorName() == "$DERIV") {
      f.rowConstant = false;
      f.anyParameter = true;
    }
    if (f.anyParameter) f.ids.clear();
    if (!f.rowConstant) {
      for (unsigned long k = 0; k < n; ++k) {
        qelArithNode* child = node->getOperand(k);
        if (child != NULL && operands[k].rowConstant) {
          keep(child, operands[k].nodes);
        }
      }
    }
    qelArithChain* chain = dynamic_cast<qelArithChain*>(node);
    if (chain != NULL) {
      setMovingLists(chain, operands);
    }
    return f;
  }

  // For each parameter position, the operands that may move with it, and
  // those that may move with any (setMovingOperands). The lists reach the
  // largest position met only.
  void setMovingLists(qelArithChain* chain,
                      const std::vector<Facts>& operands) const {
    std::vector<std::vector<unsigned long> > byParameter;
    std::vector<unsigned long> always;
    for (unsigned long k = 0; k < operands.size(); ++k) {
      const Facts& o = operands[k];
      if (o.anyParameter) {
        always.push_back(k);
        continue;
      }
      for (unsigned long id : o.ids) {
        if (id >= byParameter.size()) byParameter.resize(id + 1);
        byParameter[id].push_back(k);
      }
    }
    chain->setMovingOperands(std::move(byParameter), std::move(always));
  }

  void keep(qelArithNode* node, unsigned long nodes) {
    if (nodes < qelRowConstantSubtrees::minNodes) return;
    candidates.push_back(Candidate{node, nodes, currentAlternative});
  }

  std::vector<Candidate>& candidates;
  unsigned long currentAlternative = qelBadId;
};

// A text that two sub-trees share exactly when they compute the same
// value from the same row: the class of each node, the exact value of
// each number, the id of each attribute and parameter and the operators
// of each chain.
void signature(const qelArithNode* node, std::string& out) {
  if (node == NULL) {
    out += '~';
    return;
  }
  out += typeid(*node).name();
  switch (node->getOperatorType()) {
    case qelArithNode::CONSTANT_OP: {
      qelError* err = NULL;
      char text[64];
      std::snprintf(text, sizeof(text), "%a", node->getValue(err));
      delete err;
      out += text;
      return;
    }
    case qelArithNode::ATTRIBUTE_OP: {
      const qelArithAttribute* a = static_cast<const qelArithAttribute*>(node);
      out += a->getOperatorName();
      out += '#';
      out += std::to_string(a->getId());
      return;
    }
    case qelArithNode::VARIABLE_OP: {
      // A parameter, in a factor that moves with parameters.
      const qelArithVariable* v = dynamic_cast<const qelArithVariable*>(node);
      out += '$';
      out += (v != NULL) ? std::to_string(v->getId()) : std::string("?");
      return;
    }
    default:
      break;
  }
  const qelArithChain* chain = dynamic_cast<const qelArithChain*>(node);
  out += '(';
  const unsigned long n = node->getNbrOperands();
  for (unsigned long k = 0; k < n; ++k) {
    if (k > 0) out += ',';
    if (chain != NULL) out += chain->getOperatorOf(k);
    signature(node->getOperand(k), out);
  }
  out += ')';
}

// The key of a factor that is one sub-tree, `sign` times `factor` (1 for
// none): a number by its signed value, any other by its sign and its
// signature.
std::string plainKey(const qelArithNode* factor, qelReal sign) {
  if (factor == NULL || factor->getOperatorType() == qelArithNode::CONSTANT_OP) {
    qelError* err = NULL;
    const qelReal value = sign * ((factor != NULL) ? factor->getValue(err) : 1.0);
    delete err;
    char text[64];
    std::snprintf(text, sizeof(text), "=%a", value);
    return text;
  }
  std::string key = (sign < 0.0) ? "-" : "+";
  signature(factor, key);
  return key;
}

// Whether `node` depends on the row only: numbers, attributes that are no
// named expression's leaves and operators, no parameter, no random
// coefficient, no "$DERIV".
bool rowOnly(const qelArithNode* node) {
  bool only = node != NULL;
  qelArithNode::forEachReachable(node, [&only](const qelArithNode* n) {
    switch (n->getOperatorType()) {
      case qelArithNode::CONSTANT_OP:
        break;
      case qelArithNode::ATTRIBUTE_OP: {
        const qelArithAttribute* a = dynamic_cast<const qelArithAttribute*>(n);
        only = a != NULL && a->getLinkedExpression() == NULL;
        break;
      }
      case qelArithNode::UNARY_OP:
      case qelArithNode::BINARY_OP:
        only = n->getOperatorName() != "$DERIV";
        break;
      default:
        only = false;
        break;
    }
    return only;
  });
  return only;
}

// The key of a factor built of several operands (qelLinearFactor) that
// computes the value of `node` in every row, when `node` is one signed
// product of them over their quotients in the order that the factor
// computes them: the operands of the left spine of its products first,
// each in turn, then each quotient in turn (`X * Y / 60`, `- X / 60`);
// false for any other form, or for one operand alone.
bool productKey(const qelArithNode* node, std::string& key) {
  qelReal sign = 1.0;
  std::vector<const qelArithNode*> denominators;
  node = qelLinearTerms::withoutNegations(node, sign);
  while (dynamic_cast<const qelArithDivide*>(node) != NULL &&
         node->getRightChild() != NULL) {
    denominators.insert(denominators.begin(), node->getRightChild());
    node = qelLinearTerms::withoutNegations(node->getLeftChild(), sign);
  }
  std::vector<const qelArithNode*> numerators;
  while (node != NULL) {
    const qelArithChain* chain = dynamic_cast<const qelArithChain*>(node);
    const unsigned long n = (chain != NULL) ? chain->getNbrOperands() : 0;
    if (n > 0 && chain->getOperatorOf(0) == '*') {
      for (unsigned long k = n - 1; k > 0; --k) {
        numerators.insert(numerators.begin(), chain->getOperand(k));
      }
      node = qelLinearTerms::withoutNegations(chain->getOperand(0), sign);
    } else if (dynamic_cast<const qelArithMult*>(node) != NULL &&
               node->getRightChild() != NULL) {
      numerators.insert(numerators.begin(), node->getRightChild());
      node = qelLinearTerms::withoutNegations(node->getLeftChild(), sign);
    } else {
      numerators.insert(numerators.begin(), node);
      break;
    }
  }
  if (node == NULL || numerators.size() + denominators.size() < 2) {
    return false;
  }
  key = "*";
  key += (sign < 0.0) ? "-[" : "+[";
  for (const qelArithNode* n : numerators) {
    signature(n, key);
    key += ',';
  }
  key += "]/[";
  for (const qelArithNode* n : denominators) {
    signature(n, key);
    key += ',';
  }
  key += ']';
  return true;
}

void addAlternative(std::vector<unsigned long>& alternatives,
                    unsigned long alternative) {
  if (std::find(alternatives.begin(), alternatives.end(), alternative) ==
      alternatives.end()) {
    alternatives.push_back(alternative);
  }
}

}  // namespace

void qelRowConstantSubtrees::analyse(
    const std::vector<qelFormula>& formulas, unsigned long first,
    const std::vector<qelFormula>& derivatives) {
  clear();
  firstSlot = first;
  std::vector<Candidate> candidates;
  Analysis analysis(candidates);
  for (const qelFormula& f : formulas) {
    analysis.formula(f.first, f.second);
  }

  // The candidates that compute the same value form one group; the groups
  // that save the most nodes are kept, in the order they are first met.
  struct Group {
    unsigned long first;
    unsigned long saved;
    std::vector<const Candidate*> members;
  };
  std::map<std::string, unsigned long> groupOf;
  std::vector<Group> groups;
  std::vector<std::string> keys;
  for (const Candidate& c : candidates) {
    std::string key;
    signature(c.node, key);
    std::map<std::string, unsigned long>::const_iterator found =
        groupOf.find(key);
    if (found == groupOf.end()) {
      groupOf.insert(std::make_pair(key, groups.size()));
      groups.push_back(Group{groups.size(), 0, {}});
      keys.push_back(key);
      found = groupOf.find(key);
    }
    Group& g = groups[found->second];
    g.saved += c.nodes;
    g.members.push_back(&c);
  }
  std::vector<Group*> ranked;
  for (Group& g : groups) ranked.push_back(&g);
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Group* a, const Group* b) {
                     return a->saved > b->saved;
                   });
  if (ranked.size() > maxSubtrees) ranked.resize(maxSubtrees);
  std::sort(ranked.begin(), ranked.end(), [](const Group* a, const Group* b) {
    return a->first < b->first;
  });
  std::map<std::string, unsigned long> partOf;
  for (const Group* g : ranked) {
    partOf.insert(std::make_pair(keys[g->first], parts.size()));
    Part part;
    part.node = g->members.front()->node;
    for (const Candidate* c : g->members) {
      c->node->setRowSlot(firstSlot + parts.size());
      part.alternatives.push_back(c->alternative);
    }
    std::sort(part.alternatives.begin(), part.alternatives.end());
    part.alternatives.erase(
        std::unique(part.alternatives.begin(), part.alternatives.end()),
        part.alternatives.end());
    parts.push_back(part);
  }
  splitFormulas(formulas, derivatives, partOf);
}

void qelRowConstantSubtrees::splitFormulas(
    const std::vector<qelFormula>& formulas,
    const std::vector<qelFormula>& derivatives,
    const std::map<std::string, unsigned long>& partOf) {
  std::map<std::string, unsigned long> factorOf;
  std::map<std::string, unsigned long> movingOf;
  // The terms whose factors move, with their blocks: their entries follow
  // those of every factor.
  std::vector<std::pair<qelLinearTerms::Term*, unsigned long> > moving;
  for (const qelFormula& f : formulas) {
    if (f.first == NULL) continue;
    qelLinearTerms& terms = splits[f.first];
    terms.split(f.first);
    for (qelLinearTerms::Term& t : terms.terms) {
      if (t.column != qelBadId) continue;
      if (t.movesWithParameters()) {
        const unsigned long block = movingBlockOf(t, movingOf);
        if (block != qelBadId) moving.push_back({&t, block});
        continue;
      }
      // A number (1 for a coefficient alone) is known by its signed
      // value, any other factor by its sign and its signature.
      std::string key;
      if (t.composite != nullptr) {
        factorKey(t, key);
      } else {
        key = plainKey(t.factor, t.sign);
      }
      std::map<std::string, unsigned long>::const_iterator found =
          factorOf.find(key);
      if (found == factorOf.end()) {
        if (factors.size() >= maxFactors) continue;
        found = factorOf.insert(std::make_pair(key, factors.size())).first;
        Part factor;
        factor.node = t.factor;
        factor.owned = t.composite;
        factor.sign = t.sign;
        factors.push_back(factor);
      }
      t.column = firstSlot + parts.size() + found->second;
      addAlternative(factors[found->second].alternatives, f.second);
    }
  }
  placeDerivatives(derivatives, partOf, factorOf);
  for (Part& factor : factors) {
    std::sort(factor.alternatives.begin(), factor.alternatives.end());
  }
  const unsigned long first = firstSlot + parts.size() + factors.size();
  for (const auto& m : moving) {
    m.first->column = first + movingOffsets[m.second];
  }
}

// A derivative that reads the row only takes the entry that holds its
// value already (an attribute, a kept part, a term's factor read as a
// single sub-tree or as a product of operands), else one of its own,
// which the reader computes as the expression does.
void qelRowConstantSubtrees::placeDerivatives(
    const std::vector<qelFormula>& derivatives,
    const std::map<std::string, unsigned long>& partOf,
    std::map<std::string, unsigned long>& factorOf) {
  for (const qelFormula& d : derivatives) {
    if (!rowOnly(d.first)) continue;
    qelReal sign = 1.0;
    const qelArithNode* node = qelLinearTerms::withoutNegations(d.first, sign);
    unsigned long column = qelBadId;
    const qelArithAttribute* leaf =
        dynamic_cast<const qelArithAttribute*>(node);
    std::string kept;
    signature(node, kept);
    const auto part = partOf.find(kept);
    if (sign > 0.0 && leaf != NULL) {
      column = leaf->getId();
    } else if (sign > 0.0 && part != partOf.end()) {
      column = firstSlot + part->second;
      Part& p = parts[part->second];
      addAlternative(p.alternatives, d.second);
      std::sort(p.alternatives.begin(), p.alternatives.end());
    } else {
      const std::string key = plainKey(node, sign);
      std::string product;
      auto found = factorOf.find(key);
      if (found == factorOf.end() && productKey(d.first, product)) {
        found = factorOf.find(product);
      }
      if (found == factorOf.end() && factors.size() < maxFactors) {
        found = factorOf.insert(std::make_pair(key, factors.size())).first;
        Part factor;
        factor.node = d.first;
        factors.push_back(factor);
      }
      if (found != factorOf.end()) {
        column = firstSlot + parts.size() + found->second;
        addAlternative(factors[found->second].alternatives, d.second);
      }
    }
    derivativeColumns[d.first] = column;
  }
}

// A factor that moves is known, as any other, by its sign and its
// signature, which names its parameters.
unsigned long qelRowConstantSubtrees::movingBlockOf(
    const qelLinearTerms::Term& t, std::map<std::string, unsigned long>& of) {
  std::string key = (t.sign < 0.0) ? "-" : "+";
  factorKey(t, key);
  const auto found = of.find(key);
  if (found != of.end()) return found->second;
  if (movingSizes.size() >= maxMovingFactors) return qelBadId;
  const unsigned long size = 1 + 2 * t.factorIds.size();
  movingOffsets.push_back(movingSizes.empty()
                              ? 0
                              : movingOffsets.back() + movingSizes.back());
  movingSizes.push_back(size);
  of.insert(std::make_pair(key, movingSizes.size() - 1));
  return movingSizes.size() - 1;
}

void qelRowConstantSubtrees::factorKey(const qelLinearTerms::Term& t,
                                       std::string& key) {
  if (t.composite == nullptr) {
    signature(t.factor, key);
    return;
  }
  // A built factor is known by its products' signs and operands.
  key += "*";
  for (const qelLinearFactor::Product& p : t.composite->getProducts()) {
    key += (p.sign < 0.0) ? "-[" : "+[";
    for (const qelArithNode* n : p.numerators) {
      signature(n, key);
      key += ',';
    }
    key += "]/[";
    for (const qelArithNode* n : p.denominators) {
      signature(n, key);
      key += ',';
    }
    key += ']';
  }
}

void qelRowConstantSubtrees::unmark(qelArithNode* root) {
  std::vector<qelArithNode*> nodes(1, root);
  while (!nodes.empty()) {
    qelArithNode* node = nodes.back();
    nodes.pop_back();
    if (node == NULL) continue;
    node->setRowConstant(qelFALSE);
    node->setRowSlot(qelBadId);
    qelArithChain* chain = dynamic_cast<qelArithChain*>(node);
    if (chain != NULL) chain->clearMovingOperands();
    // The leaves of random coefficients and variables have no operands.
    if (node->getOperatorType() != qelArithNode::UNARY_OP &&
        node->getOperatorType() != qelArithNode::BINARY_OP) {
      continue;
    }
    const unsigned long n = node->getNbrOperands();
    for (unsigned long k = 0; k < n; ++k) nodes.push_back(node->getOperand(k));
  }
}

void qelRowConstantSubtrees::clear() {
  parts.clear();
  factors.clear();
  movingOffsets.clear();
  movingSizes.clear();
  splits.clear();
  derivativeColumns.clear();
  firstSlot = 0;
}

unsigned long qelRowConstantSubtrees::getNbrSubtrees() const {
  return parts.size();
}

unsigned long qelRowConstantSubtrees::getFirstSlot() const { return firstSlot; }

const qelArithNode* qelRowConstantSubtrees::getSubtree(unsigned long k) const {
  return (k < parts.size()) ? parts[k].node : NULL;
}

const std::vector<unsigned long>& qelRowConstantSubtrees::getAlternatives(
    unsigned long k) const {
  static const std::vector<unsigned long> none;
  return (k < parts.size()) ? parts[k].alternatives : none;
}

unsigned long qelRowConstantSubtrees::getNbrFactors() const {
  return factors.size();
}

const qelArithNode* qelRowConstantSubtrees::getFactor(unsigned long k) const {
  return (k < factors.size()) ? factors[k].node : NULL;
}

qelReal qelRowConstantSubtrees::getFactorSign(unsigned long k) const {
  return (k < factors.size()) ? factors[k].sign : 1.0;
}

const std::vector<unsigned long>& qelRowConstantSubtrees::getFactorAlternatives(
    unsigned long k) const {
  static const std::vector<unsigned long> none;
  return (k < factors.size()) ? factors[k].alternatives : none;
}

unsigned long qelRowConstantSubtrees::getNbrMovingFactors() const {
  return movingSizes.size();
}

unsigned long qelRowConstantSubtrees::getMovingFactorEntry(
    unsigned long k) const {
  return firstSlot + parts.size() + factors.size() + movingOffsets.at(k);
}

unsigned long qelRowConstantSubtrees::getMovingFactorSize(
    unsigned long k) const {
  return movingSizes.at(k);
}

unsigned long qelRowConstantSubtrees::getNbrSlots() const {
  const unsigned long blocks =
      movingSizes.empty() ? 0 : movingOffsets.back() + movingSizes.back();
  return parts.size() + factors.size() + blocks;
}

const qelLinearTerms* qelRowConstantSubtrees::getLinearTerms(
    const qelArithNode* root) const {
  std::map<const qelArithNode*, qelLinearTerms>::const_iterator found =
      splits.find(root);
  return (found != splits.end()) ? &found->second : NULL;
}

unsigned long qelRowConstantSubtrees::getDerivativeColumn(
    const qelArithNode* derivative) const {
  const auto found = derivativeColumns.find(derivative);
  return (found != derivativeColumns.end()) ? found->second : qelBadId;
}
