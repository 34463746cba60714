// The multinomial logit's writer of the generated estimator: the logit
// probability of one draw of a utility that is not linear in the
// coefficients, with its gradient, and the choice of qelLinearLogitCode for
// the linear ones. qelProbaModel's writer of an observation and the panel
// models' writers of an individual call it.
//
// qelLinearLogitCode writes the linear utilities, and the exact Hessian,
// which needs a linear utility. The utility's block fills V; the work
// arrays are the thread's, declared once by
// generateCppCodeWorkArraysPerDraw; the block of qelProbaModel (or the
// panel model) declares the result names and `weight`. The gradient is
// added through one weight per alternative: the scale, mu (and, in the
// probability form, the draw's probability) times the indicator of the
// choice minus the alternative's probability. Numbers of the model are
// written with qelCppLiteral; loops are bounded by literals.

#include "qelProbaMnlModel.h"

#include <cmath>
#include <sstream>

#include "qelAdditiveUtility.h"
#include "qelCppLiteral.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelLinearLogitCode.h"
#include "qelLinearUtility.h"
#include "qelLogitCodeTerms.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelUtility.h"

namespace {

// The exact-Hessian condition, asked in this order: a logit of linear
// utilities without draws.
qelBoolean cppExactHessian(qelModelSpec* spec) {
  return spec->isSimpleMnlModel() &&
         qelParameters::the()->getBTRExactHessian() != 0 && spec->isMuFixed();
}

}  // namespace

// The utilities of [Utilities] alone, or their sum with those of
// [GeneralizedUtilities] when every generalized utility is of the forms
// that the linear writer takes (qelLogitCodeTerms); null otherwise, and
// for a layout that the linear writer does not write.
std::unique_ptr<qelLinearLogitCode> qelProbaMnlModel::cppLinearCode(
    qelBoolean panel, qelBoolean derivatives, qelBoolean secondDerivatives,
    qelError*& err) {
  qelLinearUtility* linear = dynamic_cast<qelLinearUtility*>(utility);
  std::unique_ptr<qelLinearUtility> own;
  if (linear == NULL) {
    if (dynamic_cast<qelAdditiveUtility*>(utility) == NULL) return nullptr;
    // The terms of [Utilities], as the sum's linear part holds them.
    own.reset(new qelLinearUtility(qelModelSpec::the()->isMixedLogit()));
    linear = own.get();
  }
  qelLogitCodeTerms terms;
  if (!terms.read(*linear, err)) return nullptr;
  const qelBoolean hessian = !panel && derivatives && secondDerivatives &&
                             cppExactHessian(qelModelSpec::the());
  std::unique_ptr<qelLinearLogitCode> code(
      new qelLinearLogitCode(terms, panel, hessian, err));
  if (err == NULL && !code->usable()) return nullptr;
  return code;
}

// The logit of a utility that is not linear sums its weighted derivatives
// as the utility writes them, so that its arrays are the same with
// derivatives or without.
void qelProbaMnlModel::generateCppCodeWorkArraysPerDraw(
    std::ostream& out, qelBoolean /*derivatives*/, const qelString& fixedRows,
    qelError*& err) {
  if (utility == NULL) {
    err = new qelErrNullPointer("qelUtility");
    WARNING(err->describe());
    return;
  }
  utility->genericCppWorkArrays(out, qelFALSE, fixedRows);
}

void qelProbaMnlModel::generateCppCodePerDraw(std::ostream& out,
                                              const qelCppDrawTarget& target,
                                              qelBoolean withDerivatives,
                                              qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  const qelBoolean logOfProba = target.logOfProba;
  const qelString& G = target.gradient;
  const unsigned long J = nbrAlternatives;
  const qelBoolean scalesAllOne = spec->groupScalesAreAllOne();

  out << "    //////////////////////////////////" << std::endl;
  out << "    // Code generated in qelProbaMnlModel" << std::endl;
  out << "  const unsigned long chosen = altIndex[observation->choice] ;"
      << std::endl;
  if (!scalesAllOne) {
    out << "  unsigned long scaleIndex = groupIndex[observation->group] ;"
        << std::endl;
    out << "  qelReal defaultScale = scalesPerGroup[observation->group] ;"
        << std::endl;
    out << "  qelReal groupScale = (scaleIndex == qelBadId) ? defaultScale : "
           "(*x)[scaleIndex] ;"
        << std::endl;
  }
  if (utility == NULL) {
    err = new qelErrNullPointer("qelUtility");
    WARNING(err->describe());
    return;
  }
  const qelBetaLikeParameter muRecord = spec->getMu(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (muRecord.isFixed && !std::isfinite(muRecord.defaultValue)) {
    err = new qelErrMiscError("The fixed value of mu is not finite");
    WARNING(err->describe());
    return;
  }
  const qelBoolean muEstimated = !muRecord.isFixed;
  const qelBoolean muIsOne = muRecord.isFixed && muRecord.defaultValue == 1.0;
  const unsigned long m = muRecord.index;
  const qelString muLiteral = qelCppLiteral(muRecord.defaultValue);
  std::ostringstream muText;
  muText << "(*x)[" << m << "]";

  // The utilities are scaled (group scale, then mu) as they are computed,
  // and the largest scaled one is kept: the log-sum-exp is taken relative
  // to it, its exponential being 1, so that only the other alternatives
  // take an exponential, and none of them overflows.
  qelUtility::qelCppUtilityBlock block;
  block.fixedRow = target.fixedRowOrNull();
  block.shiftByLargest = qelFALSE;
  block.panelDrawsFetched = target.panelDrawsFetched;
  if (!scalesAllOne) block.factors.push_back("groupScale");
  if (muEstimated) {
    block.factors.push_back(muText.str());
  } else if (!muIsOne) {
    block.factors.push_back(muLiteral);
  }
  utility->genericCppCode(out, block, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // One block per alternative: no index is computed at run time.
  out << "  qelReal sumExp = 0.0 ;" << std::endl;
  for (unsigned long j = 0; j < J; ++j) {
    out << "  if (observation->availability[" << j << "]) {" << std::endl;
    out << "    V[" << j << "] -= maxUtility ;" << std::endl;
    out << "    expV[" << j << "] = (largest == " << j << ") ? 1.0 : exp(V["
        << j << "]) ;" << std::endl;
    out << "    sumExp += expV[" << j << "] ;" << std::endl;
    out << "  }" << std::endl;
  }
  if (logOfProba && target.deferredLog) {
    // V[chosen] - log(sumExp) is finite exactly when V[chosen] is finite
    // and sumExp is not a NaN: each sum lies between 1 and the number of
    // alternatives, the exponentials being taken relative to the largest
    // utility. That is tested without the logarithm; the product is taken
    // into the logarithms before it could overflow.
    out << "  if (!(std::isfinite(V[chosen]) && sumExp <= "
        << qelCppLiteral(qelMaxReal) << ")) {" << std::endl;
    out << "    (*success) = qelFALSE ;" << std::endl;
    out << "    return NULL;" << std::endl;
    out << "  }" << std::endl;
    out << "  chosenUtilities += V[chosen] ;" << std::endl;
    out << "  productOfSums *= sumExp ;" << std::endl;
    out << "  if (productOfSums > 1e250) {" << std::endl;
    out << "    logOfProducts += log(productOfSums) ;" << std::endl;
    out << "    productOfSums = 1.0 ;" << std::endl;
    out << "  }" << std::endl;
  } else {
    out << "  qelReal result = V[chosen] - log(sumExp) ;" << std::endl;
    // A draw whose log-probability is not finite (or, in the probability
    // form, is not a number) fails the thread's evaluation.
    out << (logOfProba ? "  if (!std::isfinite(result)) {"
                       : "  if (std::isnan(result)) {")
        << std::endl;
    out << "    (*success) = qelFALSE ;" << std::endl;
    out << "    return NULL;" << std::endl;
    out << "  }" << std::endl;
    if (logOfProba) {
      out << "    logProbaForOnlyDraw = result ;" << std::endl;
    } else {
      out << "    probaPerDraw = exp(result) ;" << std::endl;
    }
  }
  if (!withDerivatives) {
    out << "    // End of code generated in qelProbaMnlModel" << std::endl;
    out << "    //////////////////////////////////" << std::endl;
    return;
  }

  // d log P_c / d theta = sum over the available j of s * mu * (1{j = c} -
  // P_j) * dV_j / d theta; the probability form multiplies it by P_c.
  std::vector<qelString> factors;
  if (!logOfProba) factors.push_back("probaPerDraw");
  if (!scalesAllOne) factors.push_back("groupScale");
  if (muEstimated) {
    factors.push_back(muText.str());
  } else if (!muIsOne) {
    factors.push_back(muLiteral);
  }
  const qelBoolean meanNeeded = muEstimated || spec->estimateGroupScales();
  out << "    // The weight of each alternative's utility derivatives in the "
         "gradient"
      << std::endl;
  // One real per alternative, without a branch on the choice.
  out << "    qelReal derivativeFactor = ";
  if (factors.empty()) out << "1.0";
  for (std::size_t f = 0; f < factors.size(); ++f) {
    out << (f == 0 ? "" : " * ") << factors[f];
  }
  out << " ;" << std::endl;
  out << "    const qelReal inverseSumExp = 1.0 / sumExp ;" << std::endl;
  for (unsigned long j = 0; j < J; ++j) {
    out << "    const qelReal " << qelUtility::cppDerivativeWeightText(j)
        << " = observation->availability[" << j << "] ?" << std::endl;
    out << "      derivativeFactor * (qelReal(chosen == " << j << ") - expV["
        << j << "] * inverseSumExp) : 0.0 ;" << std::endl;
  }
  if (meanNeeded) {
    out << "    qelReal meanUtility = 0.0 ;" << std::endl;
    out << "    for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
        << std::endl;
    out << "      if (observation->availability[j]) {" << std::endl;
    out << "        meanUtility += (expV[j] * inverseSumExp) * V[j] ;"
        << std::endl;
    out << "      }" << std::endl;
    out << "    }" << std::endl;
  }
  utility->genericCppWeightedDerivatives(out, G, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // V is the scaled utility: its derivative in mu (or in the scale) is V
  // divided by mu (or by the scale).
  const qelString P = logOfProba ? "" : "probaPerDraw * ";
  if (muEstimated) {
    out << "    // Derivatives with respect to the mu parameter" << std::endl;
    out << "    " << G << "[" << m << "] += " << P
        << "(V[chosen] - meanUtility) / " << muText.str() << " ;" << std::endl;
  }
  if (spec->estimateGroupScales()) {
    out << "    // Derivative with respect to the scale parameter" << std::endl;
    out << "  if (scaleIndex != qelBadId) {" << std::endl;
    out << "    " << G << "[scaleIndex] += " << P
        << "(V[chosen] - meanUtility) / (*x)[scaleIndex] ;" << std::endl;
    out << "  }" << std::endl;
  }

  out << "    // End of code generated in qelProbaMnlModel" << std::endl;
  out << "    //////////////////////////////////" << std::endl;
}
