// The multinomial logit's writer of the generated estimator: the logit
// probability of one draw of a utility that is not linear in the
// coefficients, with its gradient, and the choice of qelLinearLogitCode for
// the linear ones, and the sizes of the terms of an observation's gradient
// that the scores' factor keeps (in the factor's pass only): from the
// plain terms where the library's linear pass takes them, and otherwise
// draw by draw as its general path tells them (writeDrawTermSizes here,
// qelLinearLogitCode for the linear utilities). qelProbaModel's writer of
// an observation and the panel models' writers of an individual call it.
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
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "qelAdditiveUtility.h"
#include "qelArithNode.h"
#include "qelCppLiteral.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelLinearLogitCode.h"
#include "qelLinearTerms.h"
#include "qelLinearUtility.h"
#include "qelLogitCodeTerms.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelRowConstantSubtrees.h"
#include "qelUtility.h"

namespace {

// The exact-Hessian condition, asked in this order: a logit of linear
// utilities without draws.
qelBoolean cppExactHessian(qelModelSpec* spec) {
  return spec->isSimpleMnlModel() &&
         qelParameters::the()->getBTRExactHessian() != 0 && spec->isMuFixed();
}

// A term of the sizes' tables: the plain terms of one coefficient in one
// alternative merged, as the library's pass merges them
// (qelProbaMnlModel::mergePlainTerms), its value the sum of its sources'
// attributes, each times its count; the coefficient's place in the
// estimation vector (qelBadId for a fixed one) and its fixed value.
struct SizeTerm {
  unsigned long betaId;
  unsigned long index;
  qelReal value;
  std::vector<std::pair<unsigned long, qelReal> > sources;
};

// The merged terms of each of the J alternatives from the plain terms;
// false with err set for a coefficient that the specification does not
// know or whose fixed value cannot be written.
bool mergedSizeTerms(const std::vector<qelUtility::qelPlainTerm>& terms,
                     const std::vector<std::size_t>& first, std::size_t J,
                     std::vector<std::vector<SizeTerm> >* merged,
                     qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  std::vector<qelUtility::qelPlainTerm> byCoefficient;
  std::vector<std::size_t> byCoefficientFirst;
  std::vector<qelProbaMnlModel::LinearSource> sources;
  std::vector<std::size_t> sourcesFirst;
  qelProbaMnlModel::mergeByCoefficient(terms, first, &byCoefficient,
                                       &byCoefficientFirst, &sources,
                                       &sourcesFirst);
  merged->assign(J, {});
  for (std::size_t j = 0; j < J && j + 1 < byCoefficientFirst.size(); ++j) {
    for (std::size_t t = byCoefficientFirst[j]; t < byCoefficientFirst[j + 1];
         ++t) {
      const unsigned long betaId = byCoefficient[t].betaId;
      qelBoolean found = qelFALSE;
      const qelBetaLikeParameter p = spec->getParameterFromId(betaId, &found);
      if (!found || (p.isFixed && !std::isfinite(p.defaultValue)) ||
          (!p.isFixed && p.index == qelBadId)) {
        err = new qelErrMiscError(
            "A coefficient of the utilities cannot be written in the sizes "
            "of the terms");
        WARNING(err->describe());
        return false;
      }
      SizeTerm term{betaId,
                    p.isFixed ? qelBadId : p.index,
                    p.isFixed ? p.defaultValue : 0.0,
                    {}};
      for (std::size_t s = sourcesFirst[t]; s < sourcesFirst[t + 1]; ++s) {
        term.sources.push_back({sources[s].attrId, sources[s].times});
      }
      (*merged)[j].push_back(std::move(term));
    }
  }
  return true;
}

// Up to these sizes the sizes' sums are written out term by term, as the
// linear writer writes its own (qelLinearLogitCode); loops over static
// tables beyond, so that the source grows as the terms.
const std::size_t straightSizeAlternatives = 32;
const std::size_t straightSizeTerms = 512;

// The value of a merged term: its sources' attributes, each times its
// count.
std::string sizeTermValue(const SizeTerm& t) {
  std::string text;
  for (const auto& source : t.sources) {
    if (!text.empty()) text += " + ";
    if (source.second != 1.0) text += qelCppLiteral(source.second) + " * ";
    text += "sizeAttribute(" + std::to_string(source.first) + ")";
  }
  return text.empty() ? std::string("0.0") : text;
}

// A static table of the generated block.
void writeSizeTable(std::ostream& out, const char* type, const char* name,
                    const std::vector<std::string>& values) {
  qelCppStaticTable(out, "      ", type, name, values);
}

// The sums of the sizes alternative by alternative, term by term: a free
// coefficient's magnitude of its attribute, and the magnitude of each
// term b x (a coefficient fixed at 0 adds none).
void writeStraightTermSizes(std::ostream& out,
                            const std::vector<std::vector<SizeTerm> >& merged,
                            const std::string& E, bool utilitySizes) {
  for (std::size_t j = 0; j < merged.size(); ++j) {
    if (merged[j].empty()) continue;
    out << "      if (sizeAvailable[" << j << "]) {" << std::endl;
    out << "        const qelReal share = qelReal(sizeChosen == " << j
        << ") + " << E << "[" << j << "] / sizeTotal ;" << std::endl;
    for (const SizeTerm& t : merged[j]) {
      const bool isFree = t.index != qelBadId;
      if (!isFree && (!utilitySizes || t.value == 0.0)) continue;
      const std::string value = sizeTermValue(t);
      const std::string b = isFree ? "(*x)[" + std::to_string(t.index) + "]"
                                 : qelCppLiteral(t.value);
      out << "        {" << std::endl;
      out << "          const qelReal value = " << value << " ;" << std::endl;
      if (isFree) {
        out << "          termSizesOneObs[" << t.index
            << "] += share * std::fabs(value) ;" << std::endl;
      }
      if (utilitySizes) {
        out << "          utilitySizes += share * std::fabs(" << b
            << " * value) ;" << std::endl;
      }
      out << "        }" << std::endl;
    }
    out << "      }" << std::endl;
  }
}

// The static tables of the loops: by alternative its merged terms, by
// term its coefficient's place (qelBadId for a fixed one), its fixed value
// and its sources.
void writeTermSizeTables(std::ostream& out,
                         const std::vector<std::vector<SizeTerm> >& merged,
                         bool utilitySizes) {
  std::vector<std::string> termFirst(1, "0"), index, value,
      sourceFirst(1, "0"), attribute, times;
  for (const std::vector<SizeTerm>& alternative : merged) {
    for (const SizeTerm& t : alternative) {
      index.push_back(t.index == qelBadId ? std::string("qelBadId")
                                          : std::to_string(t.index) + "UL");
      value.push_back(qelCppLiteral(t.value));
      for (const auto& source : t.sources) {
        attribute.push_back(std::to_string(source.first));
        times.push_back(qelCppLiteral(source.second));
      }
      sourceFirst.push_back(std::to_string(attribute.size()));
    }
    termFirst.push_back(std::to_string(index.size()));
  }
  writeSizeTable(out, "unsigned long", "sizeTermFirst", termFirst);
  writeSizeTable(out, "unsigned long", "sizeTermIndex", index);
  if (utilitySizes) writeSizeTable(out, "qelReal", "sizeTermValue", value);
  writeSizeTable(out, "unsigned long", "sizeSourceFirst", sourceFirst);
  writeSizeTable(out, "unsigned long", "sizeSourceAttribute", attribute);
  writeSizeTable(out, "qelReal", "sizeSourceTimes", times);
}

// The same sums as loops over those tables.
void writeTermSizeLoops(std::ostream& out, std::size_t J, const std::string& E,
                        bool utilitySizes) {
  out << "      for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
      << std::endl;
  out << "        if (!sizeAvailable[j]) {" << std::endl;
  out << "          continue ;" << std::endl;
  out << "        }" << std::endl;
  out << "        const qelReal share = qelReal(j == sizeChosen) + " << E
      << "[j] / sizeTotal ;" << std::endl;
  out << "        for (unsigned long t = sizeTermFirst[j] ; t < "
         "sizeTermFirst[j + 1] ; ++t) {"
      << std::endl;
  out << "          qelReal value = 0.0 ;" << std::endl;
  out << "          for (unsigned long s = sizeSourceFirst[t] ; s < "
         "sizeSourceFirst[t + 1] ; ++s) {"
      << std::endl;
  out << "            value += sizeSourceTimes[s] * "
         "sizeAttribute(sizeSourceAttribute[s]) ;"
      << std::endl;
  out << "          }" << std::endl;
  out << "          const unsigned long k = sizeTermIndex[t] ;" << std::endl;
  if (utilitySizes) {
    out << "          const qelReal b = (k == qelBadId) ? sizeTermValue[t] : "
           "(*x)[k] ;"
        << std::endl;
    out << "          utilitySizes += share * std::fabs(b * value) ;"
        << std::endl;
  }
  out << "          if (k != qelBadId) {" << std::endl;
  out << "            termSizesOneObs[k] += share * std::fabs(value) ;"
      << std::endl;
  out << "          }" << std::endl;
  out << "        }" << std::endl;
  out << "      }" << std::endl;
}

// The derivative of a node in the estimated parameter k, or empty where it
// is 0.
std::string nodeDerivativeText(const qelArithNode* node, unsigned long k,
                               qelError*& err) {
  qelArithNode* n = const_cast<qelArithNode*>(node);
  if (n->isDerivativeStructurallyZero(k, err) || err != NULL) return "";
  return "(" + n->writeCppDerivativeCode(k, err) + ")";
}

// The derivative in the estimated parameter k of a term of the split that
// kestrum's generalized utility keeps, sign * coefficient * factor; empty
// where it is 0.
std::string keptTermDerivativeText(const qelLinearTerms::Term& t,
                                   unsigned long k, qelError*& err) {
  std::string coefficient;
  std::string coefficientDerivative;
  if (t.coefficient == NULL) {
    qelBoolean found = qelFALSE;
    const qelBetaLikeParameter p =
        qelModelSpec::the()->getParameterFromId(t.betaId, &found);
    if (!found) return "";
    coefficient = p.isFixed ? qelCppLiteral(p.defaultValue)
                            : "(*x)[" + std::to_string(p.index) + "]";
    if (!p.isFixed && p.index == k) coefficientDerivative = "1.0";
  } else {
    qelArithNode* c = const_cast<qelArithNode*>(t.coefficient);
    coefficient = "(" + c->writeCppCode(err) + ")";
    if (err != NULL) return "";
    coefficientDerivative = nodeDerivativeText(c, k, err);
    if (err != NULL) return "";
  }
  std::string factor = "1.0";
  std::string factorDerivative;
  if (t.factor != NULL) {
    qelArithNode* f = const_cast<qelArithNode*>(t.factor);
    factor = "(" + f->writeCppCode(err) + ")";
    if (err != NULL) return "";
    factorDerivative = nodeDerivativeText(f, k, err);
    if (err != NULL) return "";
  }
  std::string text;
  if (!coefficientDerivative.empty()) {
    text = coefficientDerivative + " * " + factor;
  }
  if (!factorDerivative.empty()) {
    text += (text.empty() ? "" : " + ") + coefficient + " * " +
            factorDerivative;
  }
  if (text.empty()) return "";
  return qelCppLiteral(t.sign) + " * (" + text + ")";
}

// The derivative in the estimated parameter k of what kestrum's
// generalized utility evaluates of alternative i once the sum of utilities
// has handed the terms whose factors the rows hold to the linear utility
// (qelGeneralizedUtility::handTermsTo): its other terms and its rest, the
// whole formula where the analysis did not split it; empty where it is 0.
std::string keptDerivativeText(unsigned long i, unsigned long k,
                               qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  const unsigned long id = spec->getAltId(i, err);
  if (err != NULL) return "";
  const qelArithNode* expr = spec->getNonLinearUtilExpr(id, err);
  if (err != NULL || expr == NULL) return "";
  const qelLinearTerms* split =
      spec->getRowConstantSubtrees().getLinearTerms(expr);
  if (split == NULL) return nodeDerivativeText(expr, k, err);
  std::vector<std::string> parts;
  for (const qelLinearTerms::Term& t : split->terms) {
    if (t.column != qelBadId) continue;
    const std::string d = keptTermDerivativeText(t, k, err);
    if (err != NULL) return "";
    if (!d.empty()) parts.push_back(d);
  }
  for (const qelLinearTerms::Rest& r : split->rest) {
    if (r.node == NULL) continue;
    const std::string d = nodeDerivativeText(r.node, k, err);
    if (err != NULL) return "";
    if (!d.empty()) parts.push_back(qelCppLiteral(r.sign) + " * " + d);
  }
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : " + ") + p;
  return text;
}

// In the factor's pass, after a draw's derivatives, the sizes of their
// terms into `target.termSizes`, as kestrum's general path tells them
// (qelProbaMnlModel::addDrawTermSizes): along a parameter the sum over
// the available alternatives of |outer s mu| (1{j = c} + P_j) times the
// sizes of the terms of dV_j, each of kestrum's utilities one term (the
// generalized one's from what it keeps, the linear one's from the rest);
// along mu and an estimated scale |outer s| and |outer mu| times those
// weights' sum of |V_j|, V_j before its scale.
void writeDrawTermSizes(std::ostream& out, qelUtility& utility,
                        const qelProbaModel::qelCppDrawTarget& target,
                        unsigned long J, bool scaled, bool muEstimated,
                        unsigned long muIndex, const std::string& muText,
                        qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  const unsigned long K = spec->getNbrNonFixedParameters();
  const std::string& S = target.termSizes;
  const bool scalesEstimated = scaled && spec->estimateGroupScales();
  const bool utilities = muEstimated || scalesEstimated;
  // Two of kestrum's utilities, where the generalized one keeps terms.
  const bool apart = utility.linearUtilityOfEveryTerm() == NULL &&
                     dynamic_cast<qelAdditiveUtility*>(&utility) != NULL;
  std::vector<std::vector<std::string> > statements(J);
  for (unsigned long i = 0; i < J; ++i) {
    for (unsigned long k = 0; k < K; ++k) {
      const std::string whole =
          qelCppTrimmed(qelCppCaptured([&](std::ostream& o) {
            utility.generateCppDerivativeCode(o, i, k, err);
          }));
      if (err != NULL) return;
      if (whole.empty() || whole == "0.0") continue;
      const std::string d = "(" + whole + ")";
      const std::string kept = apart ? keptDerivativeText(i, k, err) : "";
      if (err != NULL) return;
      statements[i].push_back(
          S + "[" + std::to_string(k) + "] += sizeWeight * " +
          (kept.empty() ? "std::fabs(" + d + ")"
                        : "(std::fabs(" + d + " - (" + kept +
                              ")) + std::fabs(" + kept + "))") +
          " ;");
    }
  }
  bool any = false;
  for (const auto& st : statements) any = any || !st.empty();
  if (!any && !utilities) return;
  const std::string P = target.logOfProba ? "" : "probaPerDraw * ";
  out << "    // The sizes of the terms of the draw's derivatives" << std::endl;
  out << "    {" << std::endl;
  if (any) {
    out << "      const qelReal sizeFactor = std::fabs(derivativeFactor) ;"
        << std::endl;
  }
  if (utilities) out << "      qelReal sizeUtilities = 0.0 ;" << std::endl;
  for (unsigned long i = 0; i < J; ++i) {
    if (statements[i].empty() && !utilities) continue;
    out << "      if (observation->availability[" << i << "]) {" << std::endl;
    out << "        const qelReal sizeShare = qelReal(chosen == " << i
        << ") + expV[" << i << "] * inverseSumExp ;" << std::endl;
    if (!statements[i].empty()) {
      out << "        const qelReal sizeWeight = sizeFactor * sizeShare ;"
          << std::endl;
    }
    for (const std::string& st : statements[i]) {
      out << "        " << st << std::endl;
    }
    if (utilities) {
      out << "        sizeUtilities += sizeShare * std::fabs(sizeUtility[" << i
          << "]) ;" << std::endl;
    }
    out << "      }" << std::endl;
  }
  if (muEstimated) {
    out << "      " << S << "[" << muIndex << "] += std::fabs(" << P
        << (scaled ? "groupScale" : "1.0") << ") * sizeUtilities ;"
        << std::endl;
  }
  if (scalesEstimated) {
    out << "      if (scaleIndex != qelBadId) {" << std::endl;
    out << "        " << S << "[scaleIndex] += std::fabs(" << P
        << (muText.empty() ? std::string("1.0") : muText)
        << ") * sizeUtilities ;" << std::endl;
    out << "      }" << std::endl;
  }
  out << "    }" << std::endl;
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
  // kestrum's linear utility prepares a panel individual where it holds
  // every term (qelProbaMnlModel::prepareObservations).
  if (err == NULL && utility != NULL) {
    code->setPreparedSizes(utility->linearUtilityOfEveryTerm() != NULL);
  }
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
  // The factor's pass keeps the utilities before their scale, for the
  // sizes of the terms along mu and the scales.
  const qelString unscaled = "sizeUtility";
  if (withDerivatives && !target.termSizes.empty() &&
      cppKeepsUnscaledUtilities()) {
    block.unscaled = &unscaled;
  }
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
  if (!target.termSizes.empty()) {
    writeDrawTermSizes(out, *utility, target, J, !scalesAllOne, muEstimated,
                       m,
                       muEstimated ? muText.str()
                                   : (muIsOne ? std::string() : muLiteral),
                       err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }

  out << "    // End of code generated in qelProbaMnlModel" << std::endl;
  out << "    //////////////////////////////////" << std::endl;
}

qelBoolean qelProbaMnlModel::cppTellsTermSizes() {
  return utility != NULL ? qelTRUE : qelFALSE;
}

qelBoolean qelProbaMnlModel::cppTellsPlainTermSizes() {
  // The library's pass takes the observations from their plain terms
  // where it takes them at all and nothing varies by draw or person.
  qelModelSpec* spec = qelModelSpec::the();
  if (spec->isPanelData() || spec->isAggregateObserved() || drawCount() != 1) {
    return qelFALSE;
  }
  std::vector<qelUtility::qelPlainTerm> terms;
  std::vector<std::size_t> first;
  unsigned long maxAttrId = 0;
  return takesPlainTerms(&terms, &first, &maxAttrId) ? qelTRUE : qelFALSE;
}

// Along a coefficient, |w s mu| times the sum over the available
// alternatives j of (1{j chosen} + P_j) |x_j|, x_j its attribute in j
// (the sum of its terms there); along mu and an estimated scale, |w s|
// and |w mu| times the same sum of |V_j|, the sum of the sizes of
// alternative j's terms b x. P_j is the exponential of alternative j over
// their sum, each relative to the largest. The factor's pass alone runs
// these statements.
void qelProbaMnlModel::generateCppCodeTermSizes(std::ostream& out,
                                                const qelString& exponentials,
                                                qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  const unsigned long n = spec->getNbrNonFixedParameters();
  const std::size_t J = nbrAlternatives;
  std::vector<qelUtility::qelPlainTerm> terms;
  std::vector<std::size_t> first;
  unsigned long maxBetaId = 0;
  unsigned long maxAttrId = 0;
  std::vector<std::vector<SizeTerm> > merged;
  if (utility == NULL ||
      !utility->listPlainTerms(terms, first, maxBetaId, maxAttrId) ||
      first.size() != J + 1) {
    err = new qelErrMiscError("The plain terms of the utilities are unknown");
    WARNING(err->describe());
    return;
  }
  if (!mergedSizeTerms(terms, first, J, &merged, err)) return;
  const qelBetaLikeParameter mu = spec->getMu(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  const qelBoolean scaled = spec->groupScalesAreAllOne() ? qelFALSE : qelTRUE;
  const bool scalesEstimated = scaled && spec->estimateGroupScales();
  const bool utilitySizes = !mu.isFixed || scalesEstimated;
  const std::string E = exponentials;
  const std::string size = std::to_string(n);
  std::size_t count = 0;
  for (const std::vector<SizeTerm>& alternative : merged) {
    count += alternative.size();
  }

  out << "    // The sizes of the terms of the gradient's entries, which the "
         "scores' factor"
      << std::endl;
  out << "    // keeps beside its row" << std::endl;
  out << "    {" << std::endl;
  out << "      fill(termSizesOneObs,termSizesOneObs + " << size << ",0.0) ;"
      << std::endl;
  if (count == 0) {
    out << "    }" << std::endl;
    return;
  }
  const bool tables =
      J > straightSizeAlternatives || count > straightSizeTerms;
  if (tables) writeTermSizeTables(out, merged, utilitySizes);
  out << "      const qelObservationData::qelAttributes* sizeAttributes = "
         "observation->attributes.data() ;"
      << std::endl;
  qelCppSizeAttribute(out, "      ");
  out << "      const qelBoolean* sizeAvailable = "
         "observation->availability.data() ;"
      << std::endl;
  out << "      const unsigned long sizeChosen = altIndex[observation->choice] "
         ";"
      << std::endl;
  out << "      qelReal sizeTotal = 0.0 ;" << std::endl;
  out << "      for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
      << std::endl;
  out << "        if (sizeAvailable[j]) {" << std::endl;
  out << "          sizeTotal += " << E << "[j] ;" << std::endl;
  out << "        }" << std::endl;
  out << "      }" << std::endl;
  if (utilitySizes) out << "      qelReal utilitySizes = 0.0 ;" << std::endl;
  if (tables) {
    writeTermSizeLoops(out, J, E, utilitySizes);
  } else {
    writeStraightTermSizes(out, merged, E, utilitySizes);
  }
  // The factors w, s and mu of the derivatives.
  out << "      const qelReal sizeWeight = observation->weight ;" << std::endl;
  if (scaled) {
    out << "      const unsigned long sizeScaleIndex = "
           "groupIndex[observation->group] ;"
        << std::endl;
    out << "      const qelReal sizeScale = (sizeScaleIndex == qelBadId) ? "
           "scalesPerGroup[observation->group] : (*x)[sizeScaleIndex] ;"
        << std::endl;
  } else {
    out << "      const qelReal sizeScale = 1.0 ;" << std::endl;
  }
  out << "      const qelReal sizeMu = "
      << (mu.isFixed ? qelCppLiteral(mu.defaultValue)
                     : "(*x)[" + std::to_string(mu.index) + "]")
      << " ;" << std::endl;
  out << "      const qelReal common = std::fabs(sizeWeight * sizeScale * "
         "sizeMu) ;"
      << std::endl;
  out << "      for (unsigned long k = 0 ; k < " << size << " ; ++k) {"
      << std::endl;
  out << "        termSizesOneObs[k] *= common ;" << std::endl;
  out << "      }" << std::endl;
  if (!mu.isFixed) {
    out << "      termSizesOneObs[" << mu.index
        << "] = std::fabs(sizeWeight * sizeScale) * utilitySizes ;"
        << std::endl;
  }
  if (scalesEstimated) {
    out << "      if (sizeScaleIndex != qelBadId) {" << std::endl;
    out << "        termSizesOneObs[sizeScaleIndex] = std::fabs(sizeWeight * "
           "sizeMu) * utilitySizes ;"
        << std::endl;
    out << "      }" << std::endl;
  }
  out << "    }" << std::endl;
}
