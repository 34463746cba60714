// The flat form of a formula: its operations written once from the tree,
// then its value and gradient in one pass, each operation computing what
// its node computes. The linear utility computes the coefficients of
// parameters and draws and the factors of parameters and the row with it;
// the generalized utility the parts of its formulas that no table takes.

#include "qelFlatFormula.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <typeinfo>

#include "qelArithAttribute.h"
#include "qelArithBinaryMinus.h"
#include "qelArithBinaryPlus.h"
#include "qelArithChain.h"
#include "qelArithConstant.h"
#include "qelArithDivide.h"
#include "qelArithExp.h"
#include "qelArithLog.h"
#include "qelArithMult.h"
#include "qelArithPower.h"
#include "qelArithRandom.h"
#include "qelArithSqrt.h"
#include "qelArithUnaryMinus.h"
#include "qelArithVariable.h"
#include "qelDerivativeTerms.h"
#include "qelError.h"
#include "qelLinearFactor.h"
#include "qelQuotient.h"
#include "qelUtilTerm.h"

namespace {

// Compares the exact type, so a class derived from N does not match: it may compute something
// other than the operation written for N. The node must not be NULL, since typeid would then
// throw.
template <class N>
bool is(const qelArithNode* node) {
  return typeid(*node) == typeid(N);
}

}  // namespace

std::unique_ptr<qelFlatFormula> qelFlatFormula::build(
    const qelArithNode* root) {
  // Without a row, attributes and linear factors are refused. A row slot on a unary or binary node
  // is ignored, and the node is written out from its children.
  return make(root, false);
}

std::unique_ptr<qelFlatFormula> qelFlatFormula::buildOfRow(
    const qelArithNode* root) {
  // With a row, attributes, kept parts and linear factors are accepted too, and the evaluation
  // must then be given that row.
  return make(root, true);
}

// Writes the operations first, then turns ids into gradient entries and sizes the work arrays. The
// order matters: an entry is known only once all ids are collected, sorted and freed of
// duplicates. Ids 7, 3, 7 become 3, 7, so parameter 7 gets entry 1.
std::unique_ptr<qelFlatFormula> qelFlatFormula::make(const qelArithNode* root,
                                                     bool row) {
  std::unique_ptr<qelFlatFormula> f(new qelFlatFormula());
  f->readsRow = row;
  unsigned int top = 0;
  // A missing root or a node without a flat form gives nullptr, and the half-written formula is
  // freed with f.
  if (root == NULL || !f->add(root, 0, top)) return nullptr;
  // The node addresses serve only to recognize shared nodes while writing. From here on the
  // formula does not point into the tree.
  f->written.clear();
  // The gradient's entries: the parameter ids, increasing.
  std::vector<unsigned long>& ids = f->parameterIds;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  auto indexOf = [&ids](unsigned long id) {
    return static_cast<unsigned int>(
        std::lower_bound(ids.begin(), ids.end(), id) - ids.begin());
  };
  // The number of a spare gradient row after those of the operations. No pass writes to it, so it
  // stays 0 and stands in for the gradient of any operand that does not move, whose own row is not
  // filled.
  const unsigned int zeros = static_cast<unsigned int>(f->operations.size());
  for (Operation& op : f->operations) {
    if (op.kind == PARAMETER) op.index = indexOf(op.index);
    op.leftRow = f->operations[op.left].moves ? op.left : zeros;
    op.rightRow = f->operations[op.right].moves ? op.right : zeros;
  }
  for (RandomTerm& t : f->terms) t.index = indexOf(t.parameterId);
  f->everyOperationMoves =
      std::all_of(f->operations.begin(), f->operations.end(),
                  [](const Operation& op) { return op.moves; });
  std::vector<unsigned long>& draws = f->drawIds;
  std::sort(draws.begin(), draws.end());
  draws.erase(std::unique(draws.begin(), draws.end()), draws.end());
  f->values.assign(f->operations.size(), 0.0);
  // One row per operation plus the row of zeros: 5 operations and 2 parameters take 12 entries,
  // the last 2 being the zeros.
  f->gradients.assign((f->operations.size() + 1) * ids.size(), 0.0);
  return f;
}

unsigned int qelFlatFormula::push(const Operation& op) {
  operations.push_back(op);
  return static_cast<unsigned int>(operations.size() - 1);
}

// For operations with two operands, both of which must already be in the list, since their flags
// decide whether the result moves, that is, depends on a parameter.
unsigned int qelFlatFormula::push(Kind kind, unsigned int left,
                                  unsigned int right) {
  Operation op = {kind, left, right, 0, 0, 0, 0.0, qelBadId, false, 0, 0};
  op.moves = operations[left].moves || operations[right].moves;
  return push(op);
}

// Appends the operations of a subtree, operands first, and returns in index the position of its
// result. Because operands always come earlier, a pass can run once from front to back and find
// the root's value in the last operation. On false, operations already appended stay in the list,
// so the formula has to be dropped, as make does.
bool qelFlatFormula::add(const qelArithNode* node, unsigned long depth,
                         unsigned int& index) {
  if (node == NULL || depth > maxDepth) return false;
  // A node reached twice is written once, and both users refer to the same result.
  for (const auto& w : written) {
    if (w.first == node) {
      index = w.second;
      return true;
    }
  }
  Operation op = {CONSTANT, 0, 0, 0, 0, 0, 0.0, qelBadId, false, 0, 0};
  switch (node->getOperatorType()) {
    case qelArithNode::CONSTANT_OP: {
      if (!is<qelArithConstant>(node)) return false;
      qelError* err = NULL;
      // The constant is read once, at this point; a later change in the tree does not reach the
      // formula.
      op.constant = node->getValue(err);
      if (err != NULL) {
        // The error belongs to this call and is deleted, because false alone tells the caller that
        // there is no flat form.
        delete err;
        return false;
      }
      break;
    }
    case qelArithNode::ATTRIBUTE_OP:
      if (!readsRow || !addRowLeaf(node, index)) return false;
      written.push_back({node, index});
      return true;
    case qelArithNode::VARIABLE_OP: {
      const qelArithVariable* v = dynamic_cast<const qelArithVariable*>(node);
      // Only a plain parameter is taken: a linked one gets its value from another expression, and
      // one without an id has no entry in b.
      if (v == NULL || !is<qelArithVariable>(node) ||
          v->getLinkedExpression() != NULL || v->getId() == qelBadId) {
        return false;
      }
      op.kind = PARAMETER;
      op.moves = true;
      // The id until the ids are known, then the gradient's entry.
      op.index = static_cast<unsigned int>(v->getId());
      // An id too large for unsigned int would be cut short by the cast and point to another
      // parameter, so it is refused.
      if (op.index != v->getId()) return false;
      parameterIds.push_back(v->getId());
      break;
    }
    case qelArithNode::NORMAL_RANDOM_OP:
    case qelArithNode::UNIF_RANDOM_OP: {
      const qelArithRandom* r = dynamic_cast<const qelArithRandom*>(node);
      const std::list<qelUtilTerm>* linear =
          (r != NULL) ? const_cast<qelArithRandom*>(r)->getLinearExpression()
                      : NULL;
      if (linear == NULL || linear->empty()) return false;
      op.kind = RANDOM;
      op.moves = true;
      // The terms of all coefficients share one vector, and each coefficient marks its slice. If 2
      // terms are already stored and this one has 3, first is 2 and count is 3.
      op.first = static_cast<unsigned int>(terms.size());
      op.zeroDraw = r->getMassAtZeroDraw();
      // The draw of the mass at zero is listed along with the draws that multiply parameters.
      if (op.zeroDraw != qelBadId) drawIds.push_back(op.zeroDraw);
      for (std::list<qelUtilTerm>::const_iterator t = linear->begin();
           t != linear->end(); ++t) {
        const bool location = (t == linear->begin());
        // The location needs no draw, so only the later terms must have an xId.
        if (t->betaId == qelBadId || (!location && t->xId == qelBadId)) {
          return false;
        }
        // A drawId of qelBadId marks the location term, which the pass reads as factor 1.
        RandomTerm term = {0, t->betaId, location ? qelBadId : t->xId};
        if (!location) drawIds.push_back(t->xId);
        parameterIds.push_back(t->betaId);
        terms.push_back(term);
      }
      op.count = static_cast<unsigned int>(terms.size()) - op.first;
      break;
    }
    case qelArithNode::UNARY_OP: {
      // Asked before the node's type, so that a kept part becomes a single read, however large its
      // subtree.
      if (readsRow && node->getRowSlot() != qelBadId) {
        if (!addRowLeaf(node, index)) return false;
        written.push_back({node, index});
        return true;
      }
      if (is<qelArithUnaryMinus>(node)) {
        op.kind = NEGATE;
      } else if (is<qelArithExp>(node)) {
        op.kind = EXPONENTIAL;
      } else if (is<qelArithLog>(node)) {
        op.kind = LOGARITHM;
      } else if (is<qelArithSqrt>(node)) {
        op.kind = ROOT;
      } else {
        return false;
      }
      // The operand's position goes into the local op, not into an element of operations: the
      // recursive call appends to that vector and may move its storage.
      if (!add(node->getLeftChild(), depth + 1, op.left)) return false;
      op.moves = operations[op.left].moves;
      break;
    }
    case qelArithNode::BINARY_OP: {
      if (readsRow && node->getRowSlot() != qelBadId) {
        if (!addRowLeaf(node, index)) return false;
        written.push_back({node, index});
        return true;
      }
      if (is<qelArithChain>(node)) {
        // A chain appends several operations of its own, so it returns here instead of reaching
        // the common push below.
        if (!addChain(node, depth, index)) return false;
        written.push_back({node, index});
        return true;
      }
      if (is<qelLinearFactor>(node)) {
        if (!readsRow || !addFactor(node, depth, index)) return false;
        written.push_back({node, index});
        return true;
      }
      if (is<qelArithBinaryPlus>(node)) {
        op.kind = ADD;
      } else if (is<qelArithBinaryMinus>(node)) {
        op.kind = SUBTRACT;
      } else if (is<qelArithMult>(node)) {
        op.kind = MULTIPLY;
      } else if (is<qelArithDivide>(node)) {
        op.kind = DIVIDE;
      } else if (is<qelArithPower>(node)) {
        op.kind = POWER;
      } else {
        return false;
      }
      if (!add(node->getLeftChild(), depth + 1, op.left) ||
          !add(node->getRightChild(), depth + 1, op.right)) {
        return false;
      }
      op.moves = operations[op.left].moves || operations[op.right].moves;
      break;
    }
    default:
      // Any other operator has no flat form, which makes the build fail as a whole.
      return false;
  }
  index = push(op);
  written.push_back({node, index});
  return true;
}

// An attribute of the row, or a part of it whose value the rows keep
// (NaN where the reader could not compute it: the pass then stops, and
// the tree computes the part).
bool qelFlatFormula::addRowLeaf(const qelArithNode* node,
                                unsigned int& index) {
  Operation op = {ATTRIBUTE, 0, 0, 0, 0, 0, 0.0, qelBadId, false, 0, 0};
  unsigned long entry = node->getRowSlot();
  // A row slot takes precedence over the attribute id. Both are positions in the same row, but
  // KEPT adds the NaN test during the pass. Neither depends on a parameter, so the operation does
  // not move.
  if (entry != qelBadId) {
    op.kind = KEPT;
  } else {
    const qelArithAttribute* a = dynamic_cast<const qelArithAttribute*>(node);
    if (a == NULL || a->getLinkedExpression() != NULL) return false;
    entry = a->getId();
  }
  // Refuses a missing position and one that the cast to unsigned int would alter.
  if (entry == qelBadId || entry != static_cast<unsigned int>(entry)) {
    return false;
  }
  op.index = static_cast<unsigned int>(entry);
  largestAttributeId = (largestAttributeId == qelBadId)
                           ? entry
                           : std::max(largestAttributeId, entry);
  index = push(op);
  return true;
}

// ((a op b) op c) ..., as the chain computes it.
bool qelFlatFormula::addChain(const qelArithNode* node, unsigned long depth,
                              unsigned int& index) {
  // The caller has checked the exact type, which the cast relies on.
  const qelArithChain* chain = static_cast<const qelArithChain*>(node);
  const unsigned long n = chain->getNbrOperands();
  if (n == 0 || !add(chain->getOperand(0), depth + 1, index)) return false;
  // index carries the running result: 10 - 4 + 3 is written as a subtraction giving 6, then an
  // addition giving 9.
  for (unsigned long k = 1; k < n; ++k) {
    unsigned int operand = 0;
    if (!add(chain->getOperand(k), depth + 1, operand)) return false;
    const char op = chain->getOperatorOf(k);
    index = push((op == '*') ? MULTIPLY : (op == '-') ? SUBTRACT : ADD, index,
                 operand);
  }
  return true;
}

// The sum of the signed products, each numerator multiplied in and each
// denominator divided out in turn, as the factor computes it: a product
// without numerator is 1, and the first product's sign negates it.
bool qelFlatFormula::addFactor(const qelArithNode* node, unsigned long depth,
                               unsigned int& index) {
  // As an example, take -(2 * 3 / 4) + 5: the first product gives 6, then 1.5, and is negated to
  // -1.5; adding the second product gives 3.5.
  const qelLinearFactor* factor = static_cast<const qelLinearFactor*>(node);
  const std::vector<qelLinearFactor::Product>& products =
      factor->getProducts();
  if (products.empty()) return false;
  for (std::size_t i = 0; i < products.size(); ++i) {
    const qelLinearFactor::Product& p = products[i];
    unsigned int product = 0;
    if (p.numerators.empty()) {
      // Gives the divisions below something to start from, so that a product with only the
      // denominator 4 is 1 / 4.
      Operation one = {CONSTANT, 0, 0, 0, 0, 0, 1.0, qelBadId, false, 0, 0};
      product = push(one);
    } else if (!add(p.numerators.front(), depth + 1, product)) {
      return false;
    }
    for (std::size_t k = 1; k < p.numerators.size(); ++k) {
      unsigned int operand = 0;
      if (!add(p.numerators[k], depth + 1, operand)) return false;
      product = push(MULTIPLY, product, operand);
    }
    for (const qelArithNode* d : p.denominators) {
      unsigned int operand = 0;
      if (!add(d, depth + 1, operand)) return false;
      product = push(DIVIDE, product, operand);
    }
    if (i == 0) {
      index = product;
      if (p.sign < 0.0) {
        // There is no sum yet to subtract the first product from, so its sign needs an operation
        // of its own; later signs choose between SUBTRACT and ADD.
        Operation negate = {NEGATE, product, 0, 0,     0, 0,
                            0.0,    qelBadId, false, 0, 0};
        negate.moves = operations[product].moves;
        index = push(negate);
      }
    } else {
      index = push(p.sign < 0.0 ? SUBTRACT : ADD, index, product);
    }
  }
  return true;
}

// Increasing and without duplicates. Entry p of a gradient belongs to the id at position p here.
const std::vector<unsigned long>& qelFlatFormula::getParameterIds() const {
  return parameterIds;
}

const std::vector<unsigned long>& qelFlatFormula::getDrawIds() const {
  return drawIds;
}

// The highest row position read, kept parts included. If it is 4, the row must have at least 5
// entries, because the pass does not check.
unsigned long qelFlatFormula::getLargestAttributeId() const {
  return largestAttributeId;
}

// A formula that reads no row: mostly every operation moves, and its
// pass has no row to read.
bool qelFlatFormula::evaluate(const qelReal* b, const qelReal* draws,
                              const qelBoolean* atZero, qelReal& value,
                              qelReal* gradient) const {
  if (!everyOperationMoves) {
    // A NULL row is enough here, since a formula made by build contains no operation that reads
    // one.
    return evaluate(b, NULL, draws, atZero, value, gradient);
  }
  switch (parameterIds.size()) {
    // The template argument must equal the number of parameters, as it replaces that number in the
    // loops; 0 means that it is read at run time.
    case 1: return movingPass<1>(b, draws, atZero, value, gradient);
    case 2: return movingPass<2>(b, draws, atZero, value, gradient);
    case 3: return movingPass<3>(b, draws, atZero, value, gradient);
    case 4: return movingPass<4>(b, draws, atZero, value, gradient);
    default: return movingPass<0>(b, draws, atZero, value, gradient);
  }
}

// b is indexed by parameter id, draws and atZero by draw id, but gradient by position in
// getParameterIds. On false, value and gradient are left unchanged.
bool qelFlatFormula::evaluate(const qelReal* b,
                              const qelObservationData::qelAttributes* x,
                              const qelReal* draws, const qelBoolean* atZero,
                              qelReal& value, qelReal* gradient) const {
  // The gradient's loops unrolled for the usual numbers of parameters.
  switch (parameterIds.size()) {
    case 1: return pass<1, true, false>(b, x, draws, atZero, value, gradient);
    case 2: return pass<2, true, false>(b, x, draws, atZero, value, gradient);
    case 3: return pass<3, true, false>(b, x, draws, atZero, value, gradient);
    case 4: return pass<4, true, false>(b, x, draws, atZero, value, gradient);
    default: return pass<0, true, false>(b, x, draws, atZero, value, gradient);
  }
}

bool qelFlatFormula::evaluateValue(const qelReal* b,
                                   const qelObservationData::qelAttributes* x,
                                   const qelReal* draws,
                                   const qelBoolean* atZero,
                                   qelReal& value) const {
  // Without derivatives their tests fall away too, so this may succeed where evaluate fails: the
  // root of a parameter at 0 has the value 0 but no finite derivative.
  return pass<0, false, false>(b, x, draws, atZero, value, NULL);
}

// When every operation moves, the gradients of its operands are their own
// rows (leftRow and rightRow are left and right): the same steps, without
// the flags.
template <std::size_t N, bool Gradient, bool EveryMoves>
bool qelFlatFormula::pass(const qelReal* b,
                          const qelObservationData::qelAttributes* x,
                          const qelReal* draws, const qelBoolean* atZero,
                          qelReal& value, qelReal* gradient) const {
  const std::size_t P = (N != 0) ? N : parameterIds.size();
  const std::size_t n = operations.size();
  // The work arrays belong to the formula and are overwritten by each pass, so two passes on the
  // same object must not overlap.
  qelReal* v = values.data();
  qelReal* g = gradients.data();
  const qelReal logMax = qelLogMaxReal::the();
  // Each step reads only results of earlier steps, which is why the order of the list must be
  // kept.
  for (std::size_t i = 0; i < n; ++i) {
    const Operation& op = operations[i];
    // The gradient of an operation that moves, from those of its
    // operands (a row of zeros for one that does not move).
    const bool moves = Gradient && (EveryMoves || op.moves);
    qelReal* gi = g + i * P;
    // Leaves have 0 for left and right, so a and c then hold the first operation's value, which
    // their cases do not use.
    const qelReal a = v[op.left];
    const qelReal* ga = g + (EveryMoves ? op.left : op.leftRow) * P;
    const qelReal c = v[op.right];
    const qelReal* gc = g + (EveryMoves ? op.right : op.rightRow) * P;
    switch (op.kind) {
      case CONSTANT:
        v[i] = op.constant;
        break;
      case PARAMETER:
        // The value is found by id, while the gradient entry is the position worked out by make.
        v[i] = b[parameterIds[op.index]];
        if (moves) {
          for (std::size_t p = 0; p < P; ++p) gi[p] = 0.0;
          gi[op.index] = 1.0;
        }
        break;
      case RANDOM: {
        // 0 with its derivatives at the mass at zero; otherwise the sum
        // of the terms, each factor (1 or the draw) times its parameter,
        // each derivative the sum of the factors of its terms.
        if (moves) {
          // Cleared before the test for the mass at zero, so that leaving there gives zero
          // derivatives instead of those of the previous pass.
          for (std::size_t p = 0; p < P; ++p) gi[p] = 0.0;
        }
        if (op.zeroDraw != qelBadId && atZero != NULL && atZero[op.zeroDraw]) {
          v[i] = 0.0;
          break;
        }
        qelReal sum = 0.0;
        for (unsigned int k = op.first; k < op.first + op.count; ++k) {
          const RandomTerm& t = terms[k];
          const qelReal factor = (t.drawId == qelBadId) ? 1.0 : draws[t.drawId];
          sum += factor * b[t.parameterId];
          if (moves) gi[t.index] += factor;
        }
        v[i] = sum;
        break;
      }
      case ATTRIBUTE:
        v[i] = x[op.index].value;
        break;
      case KEPT:
        v[i] = x[op.index].value;
        // NaN marks a kept part without a value.
        if (std::isnan(v[i])) return false;
        break;
      case NEGATE:
        v[i] = -a;
        if (moves) {
          for (std::size_t p = 0; p < P; ++p) gi[p] = -ga[p];
        }
        break;
      case EXPONENTIAL:
        // exp(x) overflows at NaN, +inf and from the log of the largest
        // double on; exp(-inf) is 0.
        if (std::isnan(a) || (std::isinf(a) ? a > 0.0 : a >= logMax)) {
          return false;
        }
        v[i] = std::exp(a);
        if (moves) {
          // exp(x) * dx (qelExpDerivative), exp(x) computed once.
          for (std::size_t p = 0; p < P; ++p) {
            gi[p] = (ga[p] == 0.0) ? 0.0 : v[i] * ga[p];
            if (!std::isfinite(gi[p])) return false;
          }
        }
        break;
      case LOGARITHM:
        v[i] = std::log(a);
        if (!std::isfinite(v[i])) return false;
        if (moves) {
          for (std::size_t p = 0; p < P; ++p) {
            gi[p] = qelLogDerivative(a, ga[p]);
            if (ga[p] != 0.0 && (!(a > 0.0) || !std::isfinite(gi[p]))) {
              return false;
            }
          }
        }
        break;
      case ROOT:
        v[i] = std::pow(a, 0.5);
        if (!std::isfinite(v[i])) return false;
        if (moves) {
          // (x^(-1/2) * 0.5) * dx (qelSqrtDerivative), the power once.
          const qelReal half = std::pow(a, -0.5) * 0.5;
          for (std::size_t p = 0; p < P; ++p) {
            // At a = 0 the factor half is infinite. An entry that does not move must stay 0, and
            // infinity times 0 would be NaN; an entry that moves fails the test below.
            gi[p] = (ga[p] == 0.0) ? 0.0 : half * ga[p];
            if (!std::isfinite(gi[p])) return false;
          }
        }
        break;
      case ADD:
        v[i] = a + c;
        if (!std::isfinite(v[i])) return false;
        if (moves) {
          for (std::size_t p = 0; p < P; ++p) {
            gi[p] = ga[p] + gc[p];
            if (!std::isfinite(gi[p])) return false;
          }
        }
        break;
      case SUBTRACT:
        v[i] = a - c;
        if (!std::isfinite(v[i])) return false;
        if (moves) {
          for (std::size_t p = 0; p < P; ++p) {
            gi[p] = ga[p] - gc[p];
            if (!std::isfinite(gi[p])) return false;
          }
        }
        break;
      case MULTIPLY:
        v[i] = a * c;
        if (!std::isfinite(v[i])) return false;
        if (moves) {
          for (std::size_t p = 0; p < P; ++p) {
            gi[p] = qelProductDerivative(a, c, ga[p], gc[p]);
            if (!std::isfinite(gi[p])) return false;
          }
        }
        break;
      case DIVIDE:
        // A zero numerator gives 0 whatever the denominator.
        if (a == 0.0) {
          v[i] = 0.0;
        } else {
          if (c == 0.0) return false;
          v[i] = qelQuotient(a, c);
          if (!std::isfinite(v[i])) return false;
        }
        if (moves) {
          for (std::size_t p = 0; p < P; ++p) {
            // An entry in which neither operand moves is 0 even with a zero denominator, so this
            // comes before the test of c. If one of them moves, 0 / 0 still has the value 0 but
            // the pass fails.
            if (ga[p] == 0.0 && gc[p] == 0.0) {
              gi[p] = 0.0;
              continue;
            }
            if (c == 0.0) return false;
            gi[p] = qelQuotientDerivative(a, c, ga[p], gc[p]);
            if (!std::isfinite(gi[p])) return false;
          }
        }
        break;
      case POWER:
        // 0 to any power is 0.
        if (a == 0.0) {
          v[i] = 0.0;
        } else {
          v[i] = std::pow(a, c);
          if (!std::isfinite(v[i])) return false;
        }
        if (moves) {
          // db * c * b^(c-1) + log(b) * (b^c * dc) (qelPowBaseTerm,
          // qelPowExponentTerm), the powers and the logarithm once; b^c is
          // the value, computed by the same call.
          bool base = false;
          bool exponent = false;
          // The extra power and logarithm are needed only if some entry of the base or of the
          // exponent moves. Skipping them also keeps a negative base with a fixed exponent away
          // from the logarithm.
          for (std::size_t p = 0; p < P; ++p) {
            base = base || ga[p] != 0.0;
            exponent = exponent || gc[p] != 0.0;
          }
          const qelReal below = base ? std::pow(a, c - 1.0) : 0.0;
          const qelReal logBase = (exponent && a != 0.0) ? std::log(a) : 0.0;
          const qelReal power = v[i];
          for (std::size_t p = 0; p < P; ++p) {
            // For 2^3 with only the base moving at rate 1, this is 1 * 3 * 2^2 = 12. With base 0
            // and exponent 0.5, below is infinite and the pass fails.
            const qelReal baseTerm = (ga[p] == 0.0) ? 0.0 : ga[p] * c * below;
            // A zero base contributes nothing through its exponent, matching the value 0 given to
            // it for any power.
            const qelReal exponentTerm = (gc[p] == 0.0 || a == 0.0)
                                             ? 0.0
                                             : logBase * (power * gc[p]);
            gi[p] = baseTerm + exponentTerm;
            if (!std::isfinite(gi[p])) return false;
          }
        }
        break;
    }
  }
  // The root was written last, so its result is in the last operation. The outputs are set only
  // here, after all tests have passed.
  value = v[n - 1];
  if (!Gradient) return true;
  // The gradient row of a root that does not move was never filled, so the row of zeros is copied
  // instead.
  const qelReal* top = (EveryMoves || operations[n - 1].moves)
                           ? g + (n - 1) * P
                           : g + n * P;
  for (std::size_t p = 0; p < P; ++p) gradient[p] = top[p];
  return true;
}

template <std::size_t N>
bool qelFlatFormula::movingPass(const qelReal* b, const qelReal* draws,
                                const qelBoolean* atZero, qelReal& value,
                                qelReal* gradient) const {
  // To be used only if everyOperationMoves holds: this variant ignores the flags and would
  // otherwise read rows that were not filled.
  return pass<N, true, true>(b, NULL, draws, atZero, value, gradient);
}

// Bounds each derivative in absolute value at the given b, for all rows within the bounds that
// magnitude supplies per row position. It walks the same list as a pass but adds absolute values,
// so that terms cannot cancel. Only constants, parameters, row entries, sums, differences,
// negations and products are handled; false means that there is no bound.
bool qelFlatFormula::boundGradient(
    const qelReal* b,
    const std::function<bool(unsigned long, qelReal*)>& magnitude,
    qelReal* gradientBound) const {
  const std::size_t P = parameterIds.size();
  const std::size_t n = operations.size();
  if (n == 0) return false;
  // Per operation, a bound of its magnitude and of its gradient's.
  std::vector<qelReal> m(n, 0.0);
  // Starts at 0, so constants and row entries need no gradient step; unlike in pass, every operand
  // can be read from its own row.
  std::vector<qelReal> g(n * P, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const Operation& op = operations[i];
    qelReal* gi = g.data() + i * P;
    const qelReal* ga = g.data() + op.left * P;
    const qelReal* gc = g.data() + op.right * P;
    switch (op.kind) {
      case CONSTANT:
        m[i] = std::fabs(op.constant);
        break;
      case PARAMETER:
        m[i] = std::fabs(b[parameterIds[op.index]]);
        gi[op.index] = 1.0;
        break;
      case ATTRIBUTE:
      case KEPT:
        // The callback may decline a position, and then the formula as a whole has no bound.
        if (!magnitude(op.index, &m[i])) return false;
        break;
      case NEGATE:
        m[i] = m[op.left];
        for (std::size_t p = 0; p < P; ++p) gi[p] = ga[p];
        break;
      case ADD:
      case SUBTRACT:
        // The same for both signs: a difference can be as large as the sum of the two magnitudes,
        // as in 3 - (-2) = 5.
        m[i] = m[op.left] + m[op.right];
        for (std::size_t p = 0; p < P; ++p) gi[p] = ga[p] + gc[p];
        break;
      case MULTIPLY:
        m[i] = m[op.left] * m[op.right];
        for (std::size_t p = 0; p < P; ++p) {
          // The product rule with magnitudes: for a parameter of size 2 times an attribute of at
          // most 5, the bound is 2 * 0 + 5 * 1 = 5.
          gi[p] = m[op.left] * gc[p] + m[op.right] * ga[p];
        }
        break;
      default:
        return false;
    }
    if (!std::isfinite(m[i])) return false;
  }
  for (std::size_t p = 0; p < P; ++p) {
    gradientBound[p] = g[(n - 1) * P + p];
    // Testing the gradient only at the end is enough: sums and products cannot turn an infinity or
    // NaN back into a finite number.
    if (!std::isfinite(gradientBound[p])) return false;
  }
  return true;
}
