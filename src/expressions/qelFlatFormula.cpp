// The flat form of a coefficient of parameters and random coefficients:
// its operations written once from the tree, then its value and gradient
// in one pass per draw, each operation computing what its node computes.

#include "qelFlatFormula.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <typeinfo>

#include "qelArithBinaryMinus.h"
#include "qelArithBinaryPlus.h"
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
#include "qelQuotient.h"
#include "qelUtilTerm.h"

namespace {

template <class N>
bool is(const qelArithNode* node) {
  return typeid(*node) == typeid(N);
}

}  // namespace

std::unique_ptr<qelFlatFormula> qelFlatFormula::build(
    const qelArithNode* root) {
  std::unique_ptr<qelFlatFormula> f(new qelFlatFormula());
  unsigned int top = 0;
  if (root == NULL || !f->add(root, 0, top)) return nullptr;
  f->written.clear();
  // The gradient's entries: the parameter ids, increasing.
  std::vector<unsigned long>& ids = f->parameterIds;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  auto indexOf = [&ids](unsigned long id) {
    return static_cast<unsigned int>(
        std::lower_bound(ids.begin(), ids.end(), id) - ids.begin());
  };
  for (Operation& op : f->operations) {
    if (op.kind == PARAMETER) op.index = indexOf(op.index);
  }
  for (RandomTerm& t : f->terms) t.index = indexOf(t.parameterId);
  std::vector<unsigned long>& draws = f->drawIds;
  std::sort(draws.begin(), draws.end());
  draws.erase(std::unique(draws.begin(), draws.end()), draws.end());
  f->values.assign(f->operations.size(), 0.0);
  f->gradients.assign(f->operations.size() * ids.size(), 0.0);
  return f;
}

bool qelFlatFormula::add(const qelArithNode* node, unsigned long depth,
                         unsigned int& index) {
  if (node == NULL || depth > maxDepth) return false;
  for (const auto& w : written) {
    if (w.first == node) {
      index = w.second;
      return true;
    }
  }
  Operation op = {CONSTANT, 0, 0, 0, 0, 0, 0.0, qelBadId};
  switch (node->getOperatorType()) {
    case qelArithNode::CONSTANT_OP: {
      if (!is<qelArithConstant>(node)) return false;
      qelError* err = NULL;
      op.constant = node->getValue(err);
      if (err != NULL) {
        delete err;
        return false;
      }
      break;
    }
    case qelArithNode::VARIABLE_OP: {
      const qelArithVariable* v = dynamic_cast<const qelArithVariable*>(node);
      if (v == NULL || !is<qelArithVariable>(node) ||
          v->getLinkedExpression() != NULL || v->getId() == qelBadId) {
        return false;
      }
      op.kind = PARAMETER;
      // The id until the ids are known, then the gradient's entry.
      op.index = static_cast<unsigned int>(v->getId());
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
      op.first = static_cast<unsigned int>(terms.size());
      op.zeroDraw = r->getMassAtZeroDraw();
      if (op.zeroDraw != qelBadId) drawIds.push_back(op.zeroDraw);
      for (std::list<qelUtilTerm>::const_iterator t = linear->begin();
           t != linear->end(); ++t) {
        const bool location = (t == linear->begin());
        if (t->betaId == qelBadId || (!location && t->xId == qelBadId)) {
          return false;
        }
        RandomTerm term = {0, t->betaId, location ? qelBadId : t->xId};
        if (!location) drawIds.push_back(t->xId);
        parameterIds.push_back(t->betaId);
        terms.push_back(term);
      }
      op.count = static_cast<unsigned int>(terms.size()) - op.first;
      break;
    }
    case qelArithNode::UNARY_OP: {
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
      if (!add(node->getLeftChild(), depth + 1, op.left)) return false;
      break;
    }
    case qelArithNode::BINARY_OP: {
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
      break;
    }
    default:
      return false;
  }
  index = static_cast<unsigned int>(operations.size());
  operations.push_back(op);
  written.push_back({node, index});
  return true;
}

const std::vector<unsigned long>& qelFlatFormula::getParameterIds() const {
  return parameterIds;
}

const std::vector<unsigned long>& qelFlatFormula::getDrawIds() const {
  return drawIds;
}

bool qelFlatFormula::evaluate(const qelReal* b, const qelReal* draws,
                              const qelBoolean* atZero, qelReal& value,
                              qelReal* gradient) const {
  // The gradient's loops unrolled for the usual numbers of parameters.
  switch (parameterIds.size()) {
    case 1: return pass<1>(b, draws, atZero, value, gradient);
    case 2: return pass<2>(b, draws, atZero, value, gradient);
    case 3: return pass<3>(b, draws, atZero, value, gradient);
    case 4: return pass<4>(b, draws, atZero, value, gradient);
    default: return pass<0>(b, draws, atZero, value, gradient);
  }
}

template <std::size_t N>
bool qelFlatFormula::pass(const qelReal* b, const qelReal* draws,
                          const qelBoolean* atZero, qelReal& value,
                          qelReal* gradient) const {
  const std::size_t P = (N != 0) ? N : parameterIds.size();
  const std::size_t n = operations.size();
  qelReal* v = values.data();
  qelReal* g = gradients.data();
  const qelReal logMax = qelLogMaxReal::the();
  for (std::size_t i = 0; i < n; ++i) {
    const Operation& op = operations[i];
    qelReal* gi = g + i * P;
    const qelReal x = v[op.left];
    const qelReal* gx = g + op.left * P;
    const qelReal y = v[op.right];
    const qelReal* gy = g + op.right * P;
    switch (op.kind) {
      case CONSTANT:
        v[i] = op.constant;
        for (std::size_t p = 0; p < P; ++p) gi[p] = 0.0;
        break;
      case PARAMETER:
        v[i] = b[parameterIds[op.index]];
        for (std::size_t p = 0; p < P; ++p) gi[p] = 0.0;
        gi[op.index] = 1.0;
        break;
      case RANDOM: {
        for (std::size_t p = 0; p < P; ++p) gi[p] = 0.0;
        if (op.zeroDraw != qelBadId && atZero != NULL && atZero[op.zeroDraw]) {
          v[i] = 0.0;
          break;
        }
        // The sum of the terms, each factor (1 or the draw) times its
        // parameter; each derivative the sum of the factors of its terms.
        qelReal sum = 0.0;
        for (unsigned int k = op.first; k < op.first + op.count; ++k) {
          const RandomTerm& t = terms[k];
          const qelReal factor = (t.drawId == qelBadId) ? 1.0 : draws[t.drawId];
          sum += factor * b[t.parameterId];
          gi[t.index] += factor;
        }
        v[i] = sum;
        break;
      }
      case NEGATE:
        v[i] = -x;
        for (std::size_t p = 0; p < P; ++p) gi[p] = -gx[p];
        break;
      case EXPONENTIAL:
        // exp(x) overflows at NaN, +inf and from the log of the largest
        // double on; exp(-inf) is 0.
        if (std::isnan(x) || (std::isinf(x) ? x > 0.0 : x >= logMax)) {
          return false;
        }
        // exp(x) * dx (qelExpDerivative), exp(x) computed once.
        v[i] = std::exp(x);
        for (std::size_t p = 0; p < P; ++p) {
          gi[p] = (gx[p] == 0.0) ? 0.0 : v[i] * gx[p];
          if (!std::isfinite(gi[p])) return false;
        }
        break;
      case LOGARITHM:
        v[i] = std::log(x);
        if (!std::isfinite(v[i])) return false;
        for (std::size_t p = 0; p < P; ++p) {
          gi[p] = qelLogDerivative(x, gx[p]);
          if (gx[p] != 0.0 && (!(x > 0.0) || !std::isfinite(gi[p]))) {
            return false;
          }
        }
        break;
      case ROOT: {
        v[i] = std::pow(x, 0.5);
        if (!std::isfinite(v[i])) return false;
        // (x^(-1/2) * 0.5) * dx (qelSqrtDerivative), the power once.
        const qelReal half = std::pow(x, -0.5) * 0.5;
        for (std::size_t p = 0; p < P; ++p) {
          gi[p] = (gx[p] == 0.0) ? 0.0 : half * gx[p];
          if (!std::isfinite(gi[p])) return false;
        }
        break;
      }
      case ADD:
        v[i] = x + y;
        if (!std::isfinite(v[i])) return false;
        for (std::size_t p = 0; p < P; ++p) {
          gi[p] = gx[p] + gy[p];
          if (!std::isfinite(gi[p])) return false;
        }
        break;
      case SUBTRACT:
        v[i] = x - y;
        if (!std::isfinite(v[i])) return false;
        for (std::size_t p = 0; p < P; ++p) {
          gi[p] = gx[p] - gy[p];
          if (!std::isfinite(gi[p])) return false;
        }
        break;
      case MULTIPLY:
        v[i] = x * y;
        if (!std::isfinite(v[i])) return false;
        for (std::size_t p = 0; p < P; ++p) {
          gi[p] = qelProductDerivative(x, y, gx[p], gy[p]);
          if (!std::isfinite(gi[p])) return false;
        }
        break;
      case DIVIDE:
        // A zero numerator gives 0 whatever the denominator.
        if (x == 0.0) {
          v[i] = 0.0;
        } else {
          if (y == 0.0) return false;
          v[i] = qelQuotient(x, y);
          if (!std::isfinite(v[i])) return false;
        }
        for (std::size_t p = 0; p < P; ++p) {
          if (gx[p] == 0.0 && gy[p] == 0.0) {
            gi[p] = 0.0;
            continue;
          }
          if (y == 0.0) return false;
          gi[p] = qelQuotientDerivative(x, y, gx[p], gy[p]);
          if (!std::isfinite(gi[p])) return false;
        }
        break;
      case POWER:
        // 0 to any power is 0.
        if (x == 0.0) {
          v[i] = 0.0;
        } else {
          v[i] = std::pow(x, y);
          if (!std::isfinite(v[i])) return false;
        }
        {
          // db * c * b^(c-1) + log(b) * (b^c * dc) (qelPowBaseTerm,
          // qelPowExponentTerm), the powers and the logarithm once.
          bool base = false;
          bool exponent = false;
          for (std::size_t p = 0; p < P; ++p) {
            base = base || gx[p] != 0.0;
            exponent = exponent || gy[p] != 0.0;
          }
          const qelReal below = base ? std::pow(x, y - 1.0) : 0.0;
          const qelReal logBase = (exponent && x != 0.0) ? std::log(x) : 0.0;
          const qelReal power = (exponent && x != 0.0) ? std::pow(x, y) : 0.0;
          for (std::size_t p = 0; p < P; ++p) {
            const qelReal baseTerm =
                (gx[p] == 0.0) ? 0.0 : gx[p] * y * below;
            const qelReal exponentTerm = (gy[p] == 0.0 || x == 0.0)
                                             ? 0.0
                                             : logBase * (power * gy[p]);
            gi[p] = baseTerm + exponentTerm;
            if (!std::isfinite(gi[p])) return false;
          }
        }
        break;
    }
  }
  value = v[n - 1];
  const qelReal* top = g + (n - 1) * P;
  for (std::size_t p = 0; p < P; ++p) gradient[p] = top[p];
  return true;
}
