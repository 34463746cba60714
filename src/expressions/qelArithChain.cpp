#include "qelArithChain.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "qelDerivativeTerms.h"
#include "qelDisplay.h"
#include "qelErrNullPointer.h"
#include "qelError.h"

qelArithChain::qelArithChain(qelArithNode* par, qelArithNode* first, char op,
                             qelArithNode* second)
    : qelArithNode(par, NULL, NULL) {
  assert(op == '+' || op == '-' || op == '*');
  operands.push_back(first);
  operators.push_back(op == '*' ? '*' : '+');
  if (first != NULL) {
    first->setParent(this);
  }
  append(op, second);
}

qelArithChain::~qelArithChain() {
  for (qelArithNode* operand : operands) {
    deleteChild(operand);
  }
}

void qelArithChain::append(char op, qelArithNode* operand) {
  // One chain is a sum or a product, never both.
  assert(isProduct() ? op == '*' : (op == '+' || op == '-'));
  operands.push_back(operand);
  operators.push_back(op);
  if (operand != NULL) {
    operand->setParent(this);
  }
}

qelBoolean qelArithChain::isProduct() const {
  return (operators.front() == '*') ? qelTRUE : qelFALSE;
}

char qelArithChain::getOperatorOf(unsigned long k) const {
  return (k < operators.size()) ? operators[k] : '\0';
}

unsigned long qelArithChain::getNbrOperands() const { return operands.size(); }

qelArithNode* qelArithChain::getOperand(unsigned long k) const {
  return (k < operands.size()) ? operands[k] : NULL;
}

void qelArithChain::setOperand(unsigned long k, qelArithNode* node) {
  if (k < operands.size()) {
    operands[k] = node;
  }
}

qelArithNode::qelOperatorType qelArithChain::getOperatorType() const {
  return BINARY_OP;
}

qelString qelArithChain::getOperatorName() const {
  return qelString(1, operators.back());
}

qelBoolean qelArithChain::operandValue(unsigned long k, qelReal& value,
                                       qelError*& err) const {
  if (operands[k] == NULL) {
    err = new qelErrNullPointer("qelArithNode");
    WARNING(err->describe());
    return qelFALSE;
  }
  value = operands[k]->computeValue(err);
  return operandSucceeded(err);
}

qelBoolean qelArithChain::operandDerivative(unsigned long k,
                                            unsigned long index,
                                            qelReal& value,
                                            qelError*& err) const {
  if (operands[k] == NULL) {
    err = new qelErrNullPointer("qelArithNode");
    WARNING(err->describe());
    return qelFALSE;
  }
  value = operands[k]->computeDerivative(index, err);
  return operandSucceeded(err);
}

qelReal qelArithChain::getValue(qelError*& err) const {
  // Left to right, as the binary operators grouped from the left compute
  // it: each partial result is tested as the node of that operator tests
  // its own.
  qelReal result;
  if (!operandValue(0, result, err)) {
    return 0.0;
  }
  for (unsigned long k = 1; k < operands.size(); ++k) {
    qelReal operand;
    if (!operandValue(k, operand, err)) {
      return 0.0;
    }
    const char op = operators[k];
    const qelReal next = (op == '*')   ? result * operand
                         : (op == '-') ? result - operand
                                       : result + operand;
    if (!std::isfinite(next)) {
      return numericalFailure(
          numberText(result) + " " + op + " " + numberText(operand), err);
    }
    result = next;
  }
  return result;
}

qelReal qelArithChain::getDerivative(unsigned long index,
                                     qelError*& err) const {
  return isProduct() ? productDerivative(index, err)
                     : sumDerivative(index, err);
}

void qelArithChain::setMovingOperands(
    std::vector<std::vector<unsigned long> > byParameter,
    std::vector<unsigned long> always) {
  movingByParameter = std::move(byParameter);
  movingAlways = std::move(always);
  movingKnown = qelTRUE;
}

void qelArithChain::clearMovingOperands() {
  movingByParameter.clear();
  movingAlways.clear();
  movingKnown = qelFALSE;
}

qelArithChain::MovingOperands::MovingOperands(const qelArithChain& chain,
                                              unsigned long index)
    : all(!chain.movingKnown),
      count(chain.operands.size()),
      position(0),
      a(NULL),
      aEnd(NULL),
      b(chain.movingAlways.data()),
      bEnd(chain.movingAlways.data() + chain.movingAlways.size()) {
  if (index < chain.movingByParameter.size()) {
    const std::vector<unsigned long>& list = chain.movingByParameter[index];
    a = list.data();
    aEnd = list.data() + list.size();
  }
  if (all) {
    b = bEnd = NULL;
  }
}

unsigned long qelArithChain::MovingOperands::peek() const {
  const unsigned long fromA = (a != aEnd) ? *a : npos;
  const unsigned long fromB = (b != bEnd) ? *b : npos;
  return std::min(fromA, fromB);
}

bool qelArithChain::MovingOperands::none() const {
  return !all && peek() == npos;
}

unsigned long qelArithChain::MovingOperands::next() {
  if (all) {
    return (position < count) ? position++ : npos;
  }
  const unsigned long k = peek();
  if (k == npos) return npos;
  if (a != aEnd && *a == k) {
    ++a;
  } else {
    ++b;
  }
  return k;
}

bool qelArithChain::MovingOperands::moves(unsigned long k) {
  if (all) return true;
  if (peek() != k) return false;
  next();
  return true;
}

qelReal qelArithChain::sumDerivative(unsigned long index,
                                     qelError*& err) const {
  // The operands that do not move add 0: only those that may move are
  // differentiated, in their order.
  MovingOperands moving(*this, index);
  qelReal result = 0.0;
  for (unsigned long k = moving.next(); k != MovingOperands::npos;
       k = moving.next()) {
    qelReal d;
    if (!operandDerivative(k, index, d, err)) {
      return 0.0;
    }
    result = (operators[k] == '-') ? result - d : result + d;
    if (!std::isfinite(result)) {
      return numericalFailure("the derivative of " + getInfo(), err);
    }
  }
  return result;
}

qelReal qelArithChain::productDerivative(unsigned long index,
                                         qelError*& err) const {
  // The value and the derivative of the partial product travel together,
  // so that each operand is evaluated once; a factor that does not move
  // has the derivative 0 without being differentiated, and a product
  // none of whose factors moves has the derivative 0.
  MovingOperands moving(*this, index);
  if (moving.none()) {
    return 0.0;
  }
  qelReal value;
  qelReal derivative = 0.0;
  if (!operandValue(0, value, err) ||
      (moving.moves(0) && !operandDerivative(0, index, derivative, err))) {
    return 0.0;
  }
  for (unsigned long k = 1; k < operands.size(); ++k) {
    qelReal factor;
    qelReal dFactor = 0.0;
    if (!operandValue(k, factor, err) ||
        (moving.moves(k) && !operandDerivative(k, index, dFactor, err))) {
      return 0.0;
    }
    const qelReal next =
        qelProductDerivative(value, factor, derivative, dFactor);
    const qelReal product = value * factor;
    if (!std::isfinite(product)) {
      return numericalFailure(numberText(value) + " * " + numberText(factor),
                              err);
    }
    if (!std::isfinite(next)) {
      return numericalFailure("the derivative of " + getInfo(), err);
    }
    value = product;
    derivative = next;
  }
  return derivative;
}

qelString qelArithChain::chainText(qelBoolean gnuplot, qelError*& err) const {
  // The text of the binary tree grouped from the left: each operand that
  // is a binary operator in parentheses, and each partial chain too, as
  // long as the chain is short enough for its text to be read back.
  const unsigned long n = operands.size();
  const bool nested = (n <= maxNestedTextOperands);
  qelString result;
  if (nested) {
    for (unsigned long k = 2; k < n; ++k) {
      result += "( ";
    }
  }
  for (unsigned long k = 0; k < n; ++k) {
    const qelArithNode* operand = operands[k];
    if (operand == NULL) {
      err = new qelErrNullPointer("qelArithNode");
      WARNING(err->describe());
      return qelString();
    }
    const qelString text =
        gnuplot ? operand->getGnuplot(err) : operand->getExpression(err);
    if (err != NULL) {
      WARNING(err->describe());
      return qelString();
    }
    if (k > 0) {
      if (nested && k >= 2) {
        result += " )";
      }
      result += " ";
      result += operators[k];
      result += " ";
    }
    result += operandText(operand, text);
  }
  return result;
}

qelString qelArithChain::getExpression(qelError*& err) const {
  return chainText(qelFALSE, err);
}

qelString qelArithChain::getGnuplot(qelError*& err) const {
  return chainText(qelTRUE, err);
}

qelArithNode* qelArithChain::getDeepCopy(qelError*& err) {
  std::vector<qelArithNode*> copies(operands.size(), NULL);
  for (unsigned long k = 0; k < operands.size(); ++k) {
    if (operands[k] == NULL) {
      continue;
    }
    copies[k] = operands[k]->getDeepCopy(err);
    if (err == NULL && copies[k] == NULL) {
      err = new qelErrNullPointer("qelArithNode");
    }
    if (err != NULL) {
      WARNING(err->describe());
      // The copies made so far are referenced by nothing else.
      for (qelArithNode* copy : copies) {
        deleteChild(copy);
      }
      return NULL;
    }
  }
  qelArithChain* chain =
      new qelArithChain(NULL, copies[0], operators[1], copies[1]);
  for (unsigned long k = 2; k < copies.size(); ++k) {
    chain->append(operators[k], copies[k]);
  }
  return chain;
}

namespace {

// Statements of a long chain's C++ text per out-of-line piece.
const unsigned long statementsPerPiece = 64;

// A C++ expression that computes a long chain by statements: the
// declarations of its accumulators, then the statements, in pieces of at
// most statementsPerPiece statements, each in a lambda of its own that the
// compiler keeps out of line, and at last the value of `result`. The
// compiler's work then grows with the length of the chain, where one
// expression of thousands of terms, or one function of thousands of
// statements, takes it a time that grows faster. The accumulators
// follow the chain from the left, as the library computes it.
qelString statementsCode(const qelString& declarations,
                         const std::vector<qelString>& statements,
                         const qelString& result) {
  qelString text = "[&]() -> qelReal {\n" + declarations;
  for (std::size_t first = 0; first < statements.size();
       first += statementsPerPiece) {
    text += "[&]() __attribute__((noinline)) {\n";
    const std::size_t last =
        std::min(statements.size(), first + statementsPerPiece);
    for (std::size_t k = first; k < last; ++k) {
      text += statements[k];
      text += "\n";
    }
    text += "}();\n";
  }
  text += "return " + result + ";\n}()";
  return text;
}

const char* const valueName = "qelChainValue";
const char* const derivativeName = "qelChainDerivative";
const char* const factorName = "qelChainFactor";

// The statement that joins an operand's text to the accumulator `name`.
qelString joinStatement(const char* name, char op, const qelString& code) {
  return qelString(name) + " " + op + "= (" + code + ");";
}

}  // namespace

qelBoolean qelArithChain::operandCodes(std::vector<qelString>& codes,
                                       qelError*& err) {
  codes.assign(operands.size(), qelString());
  for (unsigned long k = 0; k < operands.size(); ++k) {
    if (operands[k] == NULL) {
      err = new qelErrNullPointer("qelArithNode");
      WARNING(err->describe());
      return qelFALSE;
    }
    codes[k] = operands[k]->writeCppCode(err);
    if (!operandSucceeded(err)) {
      return qelFALSE;
    }
  }
  return qelTRUE;
}

qelString qelArithChain::getCppCode(qelError*& err) {
  // One level of parentheses around each operand and none around partial
  // chains: C++ groups + - and * from the left as the chain does, and a
  // long chain written as nested parentheses would be refused by the
  // compiler. A chain longer than maxFlatCppOperands is written as
  // statements (statementsCode).
  std::vector<qelString> codes;
  if (!operandCodes(codes, err)) {
    return qelString();
  }
  // A factor written as 0.0 makes the whole product 0.0.
  if (isProduct() &&
      std::find(codes.begin(), codes.end(), "0.0") != codes.end()) {
    return "0.0";
  }
  const unsigned long n = operands.size();
  if (n > maxFlatCppOperands) {
    std::vector<qelString> statements;
    statements.reserve(n - 1);
    for (unsigned long k = 1; k < n; ++k) {
      statements.push_back(joinStatement(valueName, operators[k], codes[k]));
    }
    return statementsCode(
        "qelReal " + qelString(valueName) + " = (" + codes[0] + ");\n",
        statements, valueName);
  }
  qelString result;
  for (unsigned long k = 0; k < n; ++k) {
    if (k > 0) {
      result += " ";
      result += operators[k];
      result += " ";
    }
    result += "(" + codes[k] + ")";
  }
  return result;
}

qelString qelArithChain::getCppDerivativeCode(unsigned long index,
                                              qelError*& err) {
  // err is not tested by the caller between the operands' texts; each
  // text here is asked only while err is clear.
  for (qelArithNode* operand : operands) {
    if (operand == NULL) {
      err = new qelErrNullPointer("qelArithNode");
      WARNING(err->describe());
      return qelString();
    }
  }
  return isProduct() ? productDerivativeCode(index, err)
                     : sumDerivativeCode(index, err);
}

qelBoolean qelArithChain::movingDerivativeCode(unsigned long k,
                                               unsigned long index,
                                               qelString& code,
                                               qelError*& err) {
  const qelBoolean zero = operands[k]->isDerivativeStructurallyZero(index, err);
  if (err != NULL || zero) {
    return qelFALSE;
  }
  code = operands[k]->writeCppDerivativeCode(index, err);
  return (err == NULL) ? qelTRUE : qelFALSE;
}

qelString qelArithChain::sumDerivativeCode(unsigned long index,
                                           qelError*& err) {
  // The terms that are not zero by structure, each with its sign: a single
  // added term stands alone, as in the sum of two operands. More than
  // maxFlatCppOperands terms are written as statements.
  std::vector<qelString> codes;
  std::vector<char> signs;
  for (unsigned long k = 0; k < operands.size(); ++k) {
    qelString code;
    if (!movingDerivativeCode(k, index, code, err)) {
      if (err != NULL) {
        return qelString();
      }
      continue;
    }
    codes.push_back(code);
    signs.push_back(operators[k] == '-' ? '-' : '+');
  }
  if (codes.empty()) {
    return "0.0";
  }
  if (codes.size() == 1 && signs[0] == '+') {
    return codes[0];
  }
  if (codes.size() > maxFlatCppOperands) {
    std::vector<qelString> statements;
    statements.reserve(codes.size());
    for (std::size_t t = 0; t < codes.size(); ++t) {
      statements.push_back(joinStatement(derivativeName, signs[t], codes[t]));
    }
    return statementsCode(
        "qelReal " + qelString(derivativeName) + " = 0.0;\n", statements,
        derivativeName);
  }
  qelString result;
  for (std::size_t t = 0; t < codes.size(); ++t) {
    if (t == 0) {
      result = (signs[t] == '-') ? "- ( " + codes[t] + ")"
                                 : "( " + codes[t] + ")";
    } else {
      result += qelString(" ") + signs[t] + " ( " + codes[t] + ")";
    }
  }
  return result;
}

qelString qelArithChain::productDerivativeCode(unsigned long index,
                                               qelError*& err) {
  // The product rule: for each factor whose derivative is not zero, the
  // product of the other factors with that derivative in its place, the
  // last factor's term first (as for the product of two operands). A
  // product of more than maxFlatCppOperands factors, whose rule would
  // repeat every factor in each term, is written as the statements that
  // carry the value and the derivative of the partial product from the
  // left, as the library computes them.
  const unsigned long n = operands.size();
  std::vector<qelString> codes;
  if (!operandCodes(codes, err)) {
    return qelString();
  }
  const unsigned long zeroFactors = static_cast<unsigned long>(
      std::count(codes.begin(), codes.end(), "0.0"));
  if (n > maxFlatCppOperands) {
    if (zeroFactors > 0) {
      return "0.0";
    }
    return longProductDerivativeCode(index, codes, err);
  }
  qelString result;
  for (unsigned long i = n; i-- > 0;) {
    qelString derivative;
    if (!movingDerivativeCode(i, index, derivative, err)) {
      if (err != NULL) {
        return qelString();
      }
      continue;
    }
    // A factor other than this one written as 0.0 makes the term 0.
    const unsigned long otherZeros =
        zeroFactors - ((codes[i] == "0.0") ? 1 : 0);
    if (derivative == "0.0" || otherZeros > 0) {
      continue;
    }
    qelString term;
    for (unsigned long j = 0; j < n; ++j) {
      if (j > 0) {
        term += " * ";
      }
      term += "(" + (j == i ? derivative : codes[j]) + ")";
    }
    result += result.empty() ? term : " + " + term;
  }
  return result.empty() ? qelString("0.0") : result;
}

qelString qelArithChain::longProductDerivativeCode(
    unsigned long index, const std::vector<qelString>& codes,
    qelError*& err) {
  const qelString value(valueName);
  const qelString derivative(derivativeName);
  const qelString factor(factorName);
  std::vector<qelString> statements;
  bool anyMoving = false;
  qelString firstDerivative = "0.0";
  for (unsigned long k = 0; k < codes.size(); ++k) {
    qelString d;
    if (!movingDerivativeCode(k, index, d, err)) {
      if (err != NULL) {
        return qelString();
      }
      d = "0.0";
    }
    anyMoving = anyMoving || d != "0.0";
    if (k == 0) {
      firstDerivative = d;
      continue;
    }
    statements.push_back(factor + " = (" + codes[k] + "); " + derivative +
                         " = qelProductDerivative(" + value + ", " + factor +
                         ", " + derivative + ", (" + d + ")); " + value +
                         " *= " + factor + ";");
  }
  if (!anyMoving) {
    return "0.0";
  }
  return statementsCode("qelReal " + value + " = (" + codes[0] + ");\n" +
                            "qelReal " + derivative + " = (" +
                            firstDerivative + ");\n" + "qelReal " + factor +
                            " = 0.0;\n",
                        statements, derivative);
}
