// The generated estimator's statements of a coefficient of parameters and
// random coefficients, or of a factor of the row and of parameters: the
// operations of its flat form (qelFlatFormula), written as one statement
// per value and per derivative that can move, the checks of each
// operation gathered into one flag that the failure text tests at the
// end. Written by the linear logit's writer (qelLinearLogitCode) for the
// coefficients of parameters and draws of the generalized utilities and
// for the factors that move with parameters.

#include "qelFlatFormulaCode.h"

#include <cmath>
#include <typeinfo>
#include <utility>

#include "qelBetaLikeParameter.h"
#include "qelCppLiteral.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelFlatFormula.h"
#include "qelModelSpec.h"
#include "qelObservationData.h"

namespace {

// Names depend only on the operation's position, so the statement that declares a value and those
// that read it agree without a table of names.
std::string value(std::size_t i) { return "v" + std::to_string(i); }

// Operation 3 and parameter 1 give g3_1. The underscore keeps g1_12 apart from g11_2. Here p is
// the position in the flat form's parameter list, not the estimation index.
std::string derivative(std::size_t i, std::size_t p) {
  return "g" + std::to_string(i) + "_" + std::to_string(p);
}

std::string attributeText(unsigned long entry) {
  return "observation->attributes[" + std::to_string(entry) + "].value";
}

}  // namespace

// A null result has two meanings: with err left as it was, the formula has no flat form that can
// be written; with err set, a fixed value could not be written. A caller has to look at both.
std::unique_ptr<qelFlatFormulaCode> qelFlatFormulaCode::build(
    const qelArithNode* root, qelError*& err) {
  return make(qelFlatFormula::build(root), err);
}

std::unique_ptr<qelFlatFormulaCode> qelFlatFormulaCode::buildOfRow(
    const qelArithNode* root, qelError*& err) {
  return make(qelFlatFormula::buildOfRow(root), err);
}

std::unique_ptr<qelFlatFormulaCode> qelFlatFormulaCode::make(
    std::unique_ptr<qelFlatFormula> flat, qelError*& err) {
  if (flat == nullptr) return nullptr;
  std::unique_ptr<qelFlatFormulaCode> code(new qelFlatFormulaCode());
  code->flat = std::move(flat);
  qelModelSpec* spec = qelModelSpec::the();
  // Fills three vectors in step, all read at the same position p, plus the list of free indices.
  // For parameters free at index 4, fixed at 2.5 and free at index 0, estimationIndex is {4,
  // qelBadId, 0}, entryOf is {0, noEntry, 1} and indices is {4, 0}.
  for (unsigned long id : code->flat->getParameterIds()) {
    qelBoolean found = qelFALSE;
    const qelBetaLikeParameter p = spec->getParameterFromId(id, &found);
    // A free parameter needs an index, as its text reads the vector x there; a fixed one is
    // written as a number and needs none. The refusal leaves err alone.
    if (!found || (!p.isFixed && p.index == qelBadId)) return nullptr;
    // Only a fixed value becomes a literal in the generated code, so the default of a free
    // parameter is not tested.
    if (p.isFixed && !std::isfinite(p.defaultValue)) {
      err = new qelErrMiscError("The fixed value of parameter " + p.name +
                                " is not finite and cannot be written in C++");
      WARNING(err->describe());
      return nullptr;
    }
    code->estimationIndex.push_back(p.isFixed ? qelBadId : p.index);
    code->fixedValue.push_back(p.defaultValue);
    // The entry is the size of indices before the push that follows; swapping the two statements
    // would shift every gradient entry by one.
    code->entryOf.push_back(p.isFixed ? noEntry : code->indices.size());
    if (!p.isFixed) code->indices.push_back(p.index);
  }
  return code;
}

qelFlatFormulaCode::~qelFlatFormulaCode() {}

const std::vector<unsigned long>& qelFlatFormulaCode::getDrawIds() const {
  return flat->getDrawIds();
}

// The qelBadId left by make is what marks a fixed parameter here: 2.5 is written as a literal, a
// free parameter at index 4 as (*x)[4].
std::string qelFlatFormulaCode::parameterText(unsigned long p) const {
  return (estimationIndex[p] == qelBadId)
             ? qelCppLiteral(fixedValue[p])
             : "(*x)[" + std::to_string(estimationIndex[p]) + "]";
}

// One forward pass over the operations: a row is derived from its operands' rows, so operands have
// to stand before the operation that uses them. With v0 a free parameter, v1 an attribute and v2 =
// v0 * v1, the entries for that parameter are true, false, true.
std::vector<std::vector<bool> > qelFlatFormulaCode::movingEntries() const {
  const std::size_t P = entryOf.size();
  const std::vector<qelFlatFormula::Operation>& ops = flat->operations;
  std::vector<std::vector<bool> > moving(ops.size(),
                                         std::vector<bool>(P, false));
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const qelFlatFormula::Operation& op = ops[i];
    for (std::size_t p = 0; p < P; ++p) {
      bool m = false;
      switch (op.kind) {
        case qelFlatFormula::CONSTANT:
        case qelFlatFormula::ATTRIBUTE:
        case qelFlatFormula::KEPT:
          break;
        case qelFlatFormula::PARAMETER:
          m = (op.index == p);
          break;
        case qelFlatFormula::RANDOM:
          // The operation owns the slice of terms from first to first + count, and moves with the
          // coefficient of each term in it.
          for (unsigned int k = op.first; k < op.first + op.count; ++k) {
            m = m || flat->terms[k].index == p;
          }
          break;
        case qelFlatFormula::NEGATE:
        case qelFlatFormula::EXPONENTIAL:
        case qelFlatFormula::LOGARITHM:
        case qelFlatFormula::ROOT:
          m = moving[op.left][p];
          break;
        // Reads both operands, so it suits two-operand kinds only; a new kind with one operand or
        // none needs a case of its own above.
        default:
          m = moving[op.left][p] || moving[op.right][p];
          break;
      }
      // A fixed parameter's derivative is not asked for.
      moving[i][p] = m && entryOf[p] != noEntry;
    }
  }
  return moving;
}

// The statements of the operations of write, each operation's value and
// derivatives that can move; `in` is the indent of the statements, P the
// number of derivatives asked for (0 for a pass of values alone).
struct qelFlatFormulaCode::Statements {
  // The members up to moving are references to what write holds, so the object must not outlive
  // that call.
  const qelFlatFormulaCode& code;
  std::ostream& out;
  const std::string& in;
  const std::vector<std::vector<bool> >& moving;
  const std::size_t P;

  // The text of derivative p of operation i: 0.0 where it cannot move.
  std::string d(std::size_t i, std::size_t p) const {
    return moving[i][p] ? derivative(i, p) : std::string("0.0");
  }
  // Each operation defines its value and each derivative that can move;
  // `line` declares one of them.
  void line(const std::string& name, const std::string& text) const {
    out << in << "const qelReal " << name << " = " << text << " ;"
        << std::endl;
  }
  // Adds to the flag the failure of a value or a derivative that is not
  // finite.
  void check(const std::string& name) const {
    out << in << "failed = failed || !std::isfinite(" << name << ") ;"
        << std::endl;
  }

  void writeRandom(std::size_t i, const qelFlatFormula::Operation& op) const;
  void writeExponential(std::size_t i,
                        const qelFlatFormula::Operation& op) const;
  void writeLogarithm(std::size_t i, const qelFlatFormula::Operation& op) const;
  void writeRoot(std::size_t i, const qelFlatFormula::Operation& op) const;
  void writeSum(std::size_t i, const qelFlatFormula::Operation& op) const;
  void writeMultiply(std::size_t i, const qelFlatFormula::Operation& op) const;
  void writeDivide(std::size_t i, const qelFlatFormula::Operation& op) const;
  void writePower(std::size_t i, const qelFlatFormula::Operation& op) const;
};

// Writes one braced block, whose scope lets several formulas use the same v and g names in one
// function. The texts result and gradient must be assignable; a gradient that is not empty needs
// one text per entry of indices, in that order. The assignments follow the failure text, so they
// are reached after a failure unless that text leaves the block.
void qelFlatFormulaCode::write(std::ostream& out, const std::string& indent,
                               const std::string& result,
                               const std::vector<std::string>& gradient,
                               const std::string& failure) const {
  // The derivatives only with a gradient to fill: a pass of values alone
  // neither computes nor checks them, as the library's does not.
  const std::size_t P = gradient.empty() ? 0 : entryOf.size();
  std::vector<std::vector<bool> > moving = movingEntries();
  if (P == 0) {
    // Empty rows rather than rows of false: the size test in the PARAMETER case relies on them.
    for (std::vector<bool>& m : moving) m.assign(0, false);
  }
  const std::string in = indent + "  ";
  out << indent << "{" << std::endl;
  out << in << "bool failed = false ;" << std::endl;
  const Statements statements{*this, out, in, moving, P};
  const std::vector<qelFlatFormula::Operation>& operations = flat->operations;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const qelFlatFormula::Operation& op = operations[i];
    const std::string v = value(i);
    const std::string x = value(op.left);
    switch (op.kind) {
      case qelFlatFormula::CONSTANT:
        statements.line(v, qelCppLiteral(op.constant));
        break;
      case qelFlatFormula::PARAMETER:
        statements.line(v, parameterText(op.index));
        // The size is tested first because the rows are empty in a pass of values alone, where
        // reading the entry would be out of bounds.
        if (moving[i].size() > op.index && moving[i][op.index]) {
          statements.line(derivative(i, op.index), "1.0");
        }
        break;
      case qelFlatFormula::RANDOM:
        statements.writeRandom(i, op);
        break;
      case qelFlatFormula::ATTRIBUTE:
        statements.line(v, attributeText(op.index));
        break;
      case qelFlatFormula::KEPT:
        // A part that the reader could not compute is NaN in the row.
        statements.line(v, attributeText(op.index));
        out << in << "failed = failed || std::isnan(" << v << ") ;"
            << std::endl;
        break;
      case qelFlatFormula::NEGATE:
        // Negation cannot turn a finite number into one that is not, so neither the value nor its
        // derivatives add a check.
        statements.line(v, "-" + x);
        for (std::size_t p = 0; p < P; ++p) {
          if (moving[i][p]) {
            statements.line(derivative(i, p), "-" + statements.d(op.left, p));
          }
        }
        break;
      case qelFlatFormula::EXPONENTIAL:
        statements.writeExponential(i, op);
        break;
      case qelFlatFormula::LOGARITHM:
        statements.writeLogarithm(i, op);
        break;
      case qelFlatFormula::ROOT:
        statements.writeRoot(i, op);
        break;
      case qelFlatFormula::ADD:
      case qelFlatFormula::SUBTRACT:
        statements.writeSum(i, op);
        break;
      case qelFlatFormula::MULTIPLY:
        statements.writeMultiply(i, op);
        break;
      case qelFlatFormula::DIVIDE:
        statements.writeDivide(i, op);
        break;
      case qelFlatFormula::POWER:
        statements.writePower(i, op);
        break;
    }
  }
  out << in << "if (failed) {" << std::endl;
  out << in << "  " << failure << std::endl;
  out << in << "}" << std::endl;
  // The last operation is the value of the whole formula. The list must hold at least one
  // operation, as size() - 1 wraps around on an empty one.
  const std::size_t last = operations.size() - 1;
  out << in << result << " = " << value(last) << " ;" << std::endl;
  for (std::size_t p = 0; p < P; ++p) {
    // A fixed parameter has no gradient text. A free one that the result does not depend on still
    // gets 0.0, so its entry is not left unset.
    if (entryOf[p] == noEntry) continue;
    out << in << gradient[entryOf[p]] << " = " << statements.d(last, p)
        << " ;" << std::endl;
  }
  out << indent << "}" << std::endl;
}

void qelFlatFormulaCode::Statements::writeRandom(
    std::size_t i, const qelFlatFormula::Operation& op) const {
  const std::string v = value(i);
  // The sum of the terms, each factor (1 or the draw) times its
  // coefficient, 0 with its derivatives at a draw on the mass at
  // zero.
  const std::string zero =
      (op.zeroDraw == qelBadId)
          ? std::string()
          : qelObservationData::cppDrawAtZeroText(op.zeroDraw);
  // The outer parentheses keep the conditional whole wherever the text is placed.
  auto guarded = [&zero](const std::string& text) {
    return zero.empty() ? text : "(" + zero + " ? 0.0 : " + text + ")";
  };
  std::string sum = "0.0";
  std::vector<std::string> factors(code.entryOf.size());
  for (unsigned int k = op.first; k < op.first + op.count; ++k) {
    const qelFlatFormula::RandomTerm& t = code.flat->terms[k];
    const std::string factor =
        (t.drawId == qelBadId) ? std::string("1.0")
                               : qelObservationData::cppDrawText(t.drawId);
    // Nesting fixes the order of the additions. A constant term on index 4 and a term with draw
    // text D on index 0 give ((0.0 + 1.0 * (*x)[4]) + D * (*x)[0]).
    sum = "(" + sum + " + " + factor + " * " + code.parameterText(t.index) +
          ")";
    // A parameter may stand in several terms, and its derivative is the sum of their factors: a
    // constant term and one with draw text D give (1.0 + D).
    std::string& f = factors[t.index];
    f = f.empty() ? factor : "(" + f + " + " + factor + ")";
  }
  line(v, guarded(sum));
  for (std::size_t p = 0; p < P; ++p) {
    // An entry moves only if some term carries that parameter, so the factor text is not empty
    // here.
    if (moving[i][p]) line(derivative(i, p), guarded(factors[p]));
  }
}

void qelFlatFormulaCode::Statements::writeExponential(
    std::size_t i, const qelFlatFormula::Operation& op) const {
  const std::string v = value(i);
  const std::string x = value(op.left);
  // exp(x) overflows at NaN, +inf and from the log of the largest
  // double on; exp(-inf) is 0. Its derivative is exp(x) * dx
  // (qelExpDerivative), exp(x) computed once.
  out << in << "failed = failed || std::isnan(" << x << ") || (std::isinf("
      << x << ") ? " << x << " > 0.0 : " << x
      << " >= " << qelCppLiteral(qelLogMaxReal::the()) << ") ;"
      << std::endl;
  // The value has no check of its own, since the test of the argument before it covers the
  // failures: 800 fails, while -inf passes and gives 0.
  line(v, "exp(" + x + ")");
  for (std::size_t p = 0; p < P; ++p) {
    if (!moving[i][p]) continue;
    const std::string dx = d(op.left, p);
    // The test on the operand's derivative matters when the exponential is infinite, as infinity
    // times 0 would be NaN.
    line(derivative(i, p), "(" + dx + " == 0.0) ? 0.0 : " + v + " * " +
                               dx);
    check(derivative(i, p));
  }
}

void qelFlatFormulaCode::Statements::writeLogarithm(
    std::size_t i, const qelFlatFormula::Operation& op) const {
  const std::string v = value(i);
  const std::string x = value(op.left);
  line(v, "log(" + x + ")");
  // Catches the logarithm of 0 (-inf), of a negative number (NaN) and of +inf.
  check(v);
  for (std::size_t p = 0; p < P; ++p) {
    if (!moving[i][p]) continue;
    const std::string dx = d(op.left, p);
    line(derivative(i, p), "qelLogDerivative(" + x + "," + dx + ")");
    out << in << "failed = failed || (" << dx << " != 0.0 && (!(" << x
        << " > 0.0) || !std::isfinite(" << derivative(i, p) << "))) ;"
        << std::endl;
  }
}

void qelFlatFormulaCode::Statements::writeRoot(
    std::size_t i, const qelFlatFormula::Operation& op) const {
  const std::string v = value(i);
  const std::string x = value(op.left);
  line(v, "std::pow(" + x + ",0.5)");
  check(v);
  // (x^(-1/2) * 0.5) * dx (qelSqrtDerivative), the power once.
  const std::string half = "h" + std::to_string(i);
  // Not checked itself: at an operand of 0 it is infinite, which is a failure only if some
  // derivative of the operand is not 0. At 4 it is 0.25, so an operand derivative of 2 gives 0.5.
  if (P > 0) line(half, "std::pow(" + x + ",-0.5) * 0.5");
  for (std::size_t p = 0; p < P; ++p) {
    if (!moving[i][p]) continue;
    const std::string dx = d(op.left, p);
    line(derivative(i, p),
         "(" + dx + " == 0.0) ? 0.0 : " + half + " * " + dx);
    check(derivative(i, p));
  }
}

void qelFlatFormulaCode::Statements::writeSum(
    std::size_t i, const qelFlatFormula::Operation& op) const {
  const std::string v = value(i);
  const std::string x = value(op.left);
  const std::string y = value(op.right);
  const char* sign = (op.kind == qelFlatFormula::ADD) ? " + " : " - ";
  line(v, x + sign + y);
  check(v);
  for (std::size_t p = 0; p < P; ++p) {
    if (!moving[i][p]) continue;
    // An operand that cannot move enters as 0.0, which keeps the sign of a subtraction: 0.0 -
    // g2_0.
    line(derivative(i, p), d(op.left, p) + sign + d(op.right, p));
    check(derivative(i, p));
  }
}

void qelFlatFormulaCode::Statements::writeMultiply(
    std::size_t i, const qelFlatFormula::Operation& op) const {
  const std::string v = value(i);
  const std::string x = value(op.left);
  const std::string y = value(op.right);
  line(v, x + " * " + y);
  check(v);
  for (std::size_t p = 0; p < P; ++p) {
    if (!moving[i][p]) continue;
    // The helper takes both values first, then both derivatives in the same order.
    line(derivative(i, p), "qelProductDerivative(" + x + "," + y + "," +
                               d(op.left, p) + "," + d(op.right, p) +
                               ")");
    check(derivative(i, p));
  }
}

void qelFlatFormulaCode::Statements::writeDivide(
    std::size_t i, const qelFlatFormula::Operation& op) const {
  const std::string v = value(i);
  const std::string x = value(op.left);
  const std::string y = value(op.right);
  // A zero numerator gives 0 whatever the denominator.
  out << in << "failed = failed || (" << x << " != 0.0 && " << y
      << " == 0.0) ;" << std::endl;
  line(v, "(" + x + " == 0.0) ? 0.0 : qelQuotient(" + x + "," + y + ")");
  check(v);
  for (std::size_t p = 0; p < P; ++p) {
    if (!moving[i][p]) continue;
    const std::string dx = d(op.left, p);
    const std::string dy = d(op.right, p);
    // Stricter than the test for the value: 0 / 0 has the value 0, but fails here once either
    // operand has a derivative other than 0.
    out << in << "failed = failed || (!(" << dx << " == 0.0 && " << dy
        << " == 0.0) && " << y << " == 0.0) ;" << std::endl;
    line(derivative(i, p), "(" + dx + " == 0.0 && " + dy +
                               " == 0.0) ? 0.0 : qelQuotientDerivative(" +
                               x + "," + y + "," + dx + "," + dy + ")");
    check(derivative(i, p));
  }
}

void qelFlatFormulaCode::Statements::writePower(
    std::size_t i, const qelFlatFormula::Operation& op) const {
  const std::string v = value(i);
  const std::string x = value(op.left);
  const std::string y = value(op.right);
  // 0 to any power is 0; db * c * b^(c-1) + log(b) * (b^c * dc)
  // (qelPowBaseTerm, qelPowExponentTerm), the powers and the
  // logarithm once.
  line(v, "(" + x + " == 0.0) ? 0.0 : std::pow(" + x + "," + y + ")");
  out << in << "failed = failed || (" << x << " != 0.0 && !std::isfinite("
      << v << ")) ;" << std::endl;
  bool base = false;
  bool exponent = false;
  // Finds which shared factors any derivative needs. In a pass of values alone P is 0, both stay
  // false and no helper variable is written.
  for (std::size_t p = 0; p < P; ++p) {
    base = base || moving[op.left][p];
    exponent = exponent || moving[op.right][p];
  }
  const std::string below = "b" + std::to_string(i);
  const std::string logBase = "l" + std::to_string(i);
  const std::string power = "q" + std::to_string(i);
  // Infinite at a base of 0 with an exponent below 1; the derivative then fails unless the base's
  // own derivative is 0.
  if (base) line(below, "std::pow(" + x + "," + y + " - 1.0)");
  if (exponent) {
    // At a base of 0 both helpers are set to 0, which avoids a logarithm of -inf. A negative base
    // gives NaN, which reaches the derivative only where the exponent's derivative is not 0.
    line(logBase, "(" + x + " != 0.0) ? log(" + x + ") : 0.0");
    line(power, "(" + x + " != 0.0) ? std::pow(" + x + "," + y +
                    ") : 0.0");
  }
  for (std::size_t p = 0; p < P; ++p) {
    if (!moving[i][p]) continue;
    std::string sum;
    if (moving[op.left][p]) {
      const std::string dx = d(op.left, p);
      // The parentheses are needed because ?: binds more loosely than +; without them the
      // exponent's term would fall into the else branch. For base 3, exponent 2 and a base
      // derivative of 1 this term is 1 * 2 * 3 = 6.
      sum = "((" + dx + " == 0.0) ? 0.0 : " + dx + " * " + y + " * " +
            below + ")";
    } else {
      sum = "0.0";
    }
    if (moving[op.right][p]) {
      const std::string dy = d(op.right, p);
      sum += " + ((" + dy + " == 0.0 || " + x + " == 0.0) ? 0.0 : " +
             logBase + " * (" + power + " * " + dy + "))";
    } else {
      sum += " + 0.0";
    }
    line(derivative(i, p), sum);
    check(derivative(i, p));
  }
}
