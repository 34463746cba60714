// The nested logit part of the generated estimator: C++ text that computes
// in the generated program what qelNL::compute computes here, from expV
// (the y values of the observation's available alternatives) and the
// observation's availability. The text that the GEV probability model
// writes after it reads firstDeriv_xi and, with derivatives,
// secondDeriv_xi_xj, secondDeriv_xi_param and muDerivative by these names.
//
// Fixed coefficients are written as real literals with 17 significant
// digits, so that the exponent "mu/mu_m" is a real quotient even when both
// are fixed at whole values.

#include <cmath>
#include <sstream>

#include "qelCppLiteral.h"
#include "qelDisplay.h"
#include "qelError.h"
#include "qelErrMiscError.h"
#include "qelModelSpec.h"
#include "qelNL.h"

// Gives the text that represents a coefficient in the generated expressions: a literal when it is
// fixed, otherwise a read of the parameter vector, so that index 3 yields (*x)[3]. On failure err
// is set and the text is empty, so a caller must test err first.
qelString qelNL::coefficientText(const qelString& name, qelBoolean isFixed,
                                 qelReal value, unsigned long index,
                                 qelError*& err) {
  if (isFixed) {
    if (!std::isfinite(value)) {
      err = new qelErrMiscError("The fixed value of " + name +
                                " is not finite and cannot be written into "
                                "generated code");
      WARNING(err->describe());
      return qelString();
    }
    return qelCppLiteral(value);
  }
  std::ostringstream str;
  str << "(*x)[" << index << "]";
  return str.str();
}

namespace {

// Table 1 of the derivative text: G_ij for alternative i and each j of its
// nest m.
void writeSecondDerivativesInAlternatives(
    std::ostream& out, unsigned long i, unsigned long m,
    const std::vector<unsigned long>& altsOfNest, const qelString& muText,
    const qelString& nestText, bool muFixedToOne) {
  // The nest lists are known now, but availability changes with the observation, so its test goes
  // into the text. These lines land inside the availability block of i, so an entry needs both i
  // and j available.
  for (unsigned long j : altsOfNest) {
    out << "\tif (observation->availability[" << j << "]) {" << std::endl;
    // The factor mu is left out here and applied last. With mu = 1, mu_m = 2 and two available
    // alternatives at expV 1, Am is 2 and Bm is sqrt(2), about 1.414, so an off-diagonal entry is
    // (1 - 2) * 1.414 / 4 = -0.354.
    out << "\t  secondDeriv_xi_xj[" << i << "][" << j << "] = " << std::endl;
    out << "\t    (" << muText << " - " << nestText << ") * " << std::endl;
    out << "\t    Bm[" << m << "] * " << std::endl;
    out << "\t    xToMum[" << i << "] * " << std::endl;
    out << "\t    xToMum[" << j << "] / " << std::endl;
    out << "\t    (Am[" << m << "] * Am[" << m << "]  * expV[" << i
        << "] * expV[" << j << "]) ;" << std::endl;
    // The diagonal has a second term, added with += and therefore placed after the assignment
    // above. In the same example it is (2 - 1) * 1.414 / 2 = 0.707, which brings the entry to
    // 0.354.
    if (j == i) {
      out << "\t  secondDeriv_xi_xj[" << i << "][" << i << "] +=" << std::endl;
      out << "\t    (" << nestText << " - 1.0) * " << std::endl;
      out << "\t    Bm[" << m << "] *" << std::endl;
      out << "\t    xToMum[" << i << "] / (Am[" << m << "] * expV[" << i
          << "] * expV[" << i << "]) ;" << std::endl;
    }
    // mu multiplies both terms of the diagonal, so this must follow the += text. When mu is fixed
    // at 1 the product would change nothing and is left out of the generated code.
    if (!muFixedToOne) {
      out << "\t  secondDeriv_xi_xj[" << i << "][" << j << "] *= " << muText
          << " ;" << std::endl;
    }
    out << "\t} // if (observation->availability[" << j << "])" << std::endl;
  }
}

// Table 2 of the derivative text: dG_i/dmu and dG_i/dmu_m for alternative i.
void writeParameterDerivatives(std::ostream& out, unsigned long i,
                               unsigned long m,
                               const std::vector<unsigned long>& altsOfNest,
                               const qelString& muText,
                               const qelString& nestText, bool muIsFree,
                               bool nestIsFree) {
  out << "    if (observation->availability[" << i << "]) {" << std::endl;
  // This is G_i * (1/mu + ln(Am)/mu_m) with the mu of G_i multiplied in, which leaves 1 + mu *
  // ln(Am)/mu_m and no division by mu.
  if (muIsFree) {
    out << "\tmuDerivative[" << i << "] = (1.0 + " << std::endl;
    out << "\t\t\t     " << muText << " * log(Am[" << m << "]) " << std::endl;
    out << "\t\t\t     / " << nestText << ") " << std::endl;
    out << "\t  * Bm[" << m << "] * xToMum[" << i << "] / (Am[" << m
        << "] * expV[" << i << "]) ;" << std::endl;
  }
  if (nestIsFree) {
    // derivAm is one variable shared by the whole generated block, so it is reset before each
    // alternative sums xToMum * log(expV) over the available members of its nest.
    out << "\tderivAm = 0.0 ;" << std::endl;
    for (unsigned long j : altsOfNest) {
      out << "\t  if (observation->availability[" << j << "]) {" << std::endl;
      out << "\t    derivAm += xToMum[" << j << "] * log(expV[" << j
          << "]) ;" << std::endl;
      out << "\t  } // if (observation->availability[" << j << "]) {"
          << std::endl;
    }
    // tt is the derivative of ln(G_i) in mu_m, so the entry below is G_i * tt. With mu = 1, mu_m =
    // 2 and two available alternatives at expV 1, derivAm is 0 and tt is -ln(2)/4, about -0.173.
    out << "\tqelReal tt = (((" << muText << "/" << nestText
        << ") - 1.0) * derivAm / Am[" << m << "]) - " << std::endl;
    out << "\t  (" << muText << "/(" << nestText << "*" << nestText
        << ")) * log(Am[" << m << "]) + " << std::endl;
    out << "\t  log(expV[" << i << "]) ;" << std::endl;
    // The column is the nest number m, which also serves as the id of the nest coefficient among
    // the model parameters; that is why the array has a column per model parameter and not per
    // nest.
    out << "\tsecondDeriv_xi_param[" << i << "][" << m << "] = " << std::endl;
    out << "\t  " << muText << " * " << std::endl;
    out << "\t  Bm[" << m << "] * " << std::endl;
    out << "\t  xToMum[" << i << "] * " << std::endl;
    out << "\t  tt / " << std::endl;
    out << "\t  (Am[" << m << "] * expV[" << i << "]) ;" << std::endl;
  }
  out << "    } // if (observation->availability[" << i << "])" << std::endl;
}

}  // namespace

// The arrays are the thread's, reused by every observation and draw: the
// text below writes each entry it reads for the available alternatives of
// the observation (an entry of secondDeriv_xi_xj for two alternatives of
// different nests is never written and stays 0.0).
void qelNL::generateCppCodeWorkArrays(std::ostream& out,
                                      qelBoolean secondDerivatives,
                                      qelError*&) {
  qelModelSpec* spec = qelModelSpec::the();
  const unsigned long nbrAlternatives = spec->getNbrAlternatives();
  const unsigned long nbrOfNests = spec->getNbrNests();
  const unsigned long nbrModelParameters = spec->getNbrModelParameters();
  out << "  vector<qelReal> xToMum(" << nbrAlternatives << ",0.0) ;"
      << std::endl;
  out << "  vector<qelReal> Am(" << nbrOfNests << ",0.0) ;" << std::endl;
  out << "  vector<qelReal> Bm(" << nbrOfNests << ",0.0) ;" << std::endl;
  out << "  vector<qelReal> firstDeriv_xi(" << nbrAlternatives << ",0.0) ;"
      << std::endl;
  // generateCppCode must be called with the same flag, because the derivative text it writes names
  // these arrays.
  if (secondDerivatives) {
    out << "  vector< vector<qelReal> > secondDeriv_xi_xj(" << nbrAlternatives
        << ",vector<qelReal>(" << nbrAlternatives << ",0.0)) ;" << std::endl;
    out << "  vector< vector<qelReal> > secondDeriv_xi_param("
        << nbrAlternatives << ",vector<qelReal>(" << nbrModelParameters
        << ",0.0)) ;" << std::endl;
    out << "  vector<qelReal> muDerivative(" << nbrAlternatives << ",0.0) ;"
        << std::endl;
  }
}

// Nest sums come first because the derivative text reads Am, Bm and xToMum. On an error the method
// returns at once and leaves the text written so far in out, so err decides whether that text can
// be used.
void qelNL::generateCppCode(std::ostream& out, qelBoolean secondDerivatives,
                            qelError*& err) {
  out << "  ///////////////////////////////////////" << std::endl;
  out << "  // Code generated in qelNL" << std::endl;

  qelModelSpec* spec = qelModelSpec::the();
  const unsigned long nbrAlternatives = spec->getNbrAlternatives();
  const unsigned long nbrModelParameters = spec->getNbrModelParameters();

  if (secondDerivatives) {
    out << "qelReal derivAm ;" << std::endl;
  }

  // An id that the iterator does not deliver stays marked as not free and gets no derivative text.
  std::vector<qelBoolean> paramIsFree(nbrModelParameters, qelFALSE);
  qelIterator<qelBetaLikeParameter>* iter = spec->createAllModelIterator();
  for (iter->first(); !iter->isDone(); iter->next()) {
    const qelBetaLikeParameter p = iter->currentItem();
    DEBUG_MESSAGE(p);
    if (p.id < paramIsFree.size()) {
      paramIsFree[p.id] = p.isFixed ? qelFALSE : qelTRUE;
    }
  }

  const qelBetaLikeParameter muParam = spec->getMu(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  const bool muIsFree = !muParam.isFixed;
  // The comparison is exact and requires a fixed mu: a free mu that merely starts at 1.0 must keep
  // its factor in the text.
  const bool muFixedToOne = muParam.isFixed && muParam.defaultValue == 1.0;
  const qelString muText =
      coefficientText(muParam.name, muParam.isFixed, muParam.defaultValue,
                      muParam.index, err);
  if (err != NULL) return;

  // Nest sums, nest by nest as the names are listed.
  std::vector<qelString> nestText(nestNames.size());
  // nestText is filled by coefficient id, not by the order of the names, so that m addresses the
  // same nest in nestText, altPerNest and nestOfAlt.
  for (const qelString& name : nestNames) {
    qelBoolean found = qelFALSE;
    const qelBetaLikeParameter coef = spec->getNlNest(name, &found);
    if (!found || coef.id >= nestNames.size()) {
      err = new qelErrMiscError("Nest " + name + " is unknown");
      WARNING(err->describe());
      return;
    }
    const unsigned long m = coef.id;
    // id gives the place in the nest tables, index the place in the parameter vector x; the two
    // must not be swapped.
    nestText[m] = coefficientText(coef.name, coef.isFixed, coef.defaultValue,
                                  coef.index, err);
    if (err != NULL) return;
    // Am must restart at 0 because the work arrays keep the sums of the previous observation or
    // draw.
    out << "    Am[" << m << "] = 0.0 ;" << std::endl;
    for (unsigned long a : altPerNest[m]) {
      out << "      if (observation->availability[" << a << "]) {"
          << std::endl;
      out << "\txToMum[" << a << "] = qelGevPower(expV[" << a << "],"
          << nestText[m] << ") ;" << std::endl;
      out << "\tAm[" << m << "] += xToMum[" << a << "] ;" << std::endl;
      out << "      }" << std::endl;
    }
    // Bm is Am^(mu/mu_m): for Am = 4, mu = 1 and mu_m = 2 it is 2. It follows the loop because it
    // needs the complete sum.
    out << "    Bm[" << m << "] = qelGevPower(Am[" << m << "]," << muText
        << "/" << nestText[m] << ") ;" << std::endl;
  }

  // Every alternative must stand in a nest of the tables (a function whose
  // construction failed has none).
  for (unsigned long i = 0; i < nbrAlternatives; ++i) {
    // The size test comes first so that nestOfAlt is not read past its end. The loops below rely
    // on this check when they index nestOfAlt and nestText.
    if (i >= nestOfAlt.size() || nestOfAlt[i] >= nestText.size()) {
      std::ostringstream str;
      str << "Alternative with internal index " << i
          << " is in no nest of the nested logit function";
      err = new qelErrMiscError(str.str());
      WARNING(err->describe());
      return;
    }
  }

  // First derivatives, each followed by its second derivatives.
  for (unsigned long i = 0; i < nbrAlternatives; ++i) {
    const unsigned long m = nestOfAlt[i];
    out << "    if (observation->availability[" << i << "]) {" << std::endl;
    out << "    qelReal num = " << muText << " * Bm[" << m << "] * xToMum["
        << i << "] ;" << std::endl;
    out << "    qelReal denom = (Am[" << m << "] * expV[" << i << "]) ;"
        << std::endl;
    // A power that underflowed to 0 makes num 0 and may leave Am at 0 too; the generated test then
    // stores 0 instead of dividing 0 by 0.
    out << "    if (num == 0) {" << std::endl;
    out << "      firstDeriv_xi[" << i << "] = 0 ;" << std::endl;
    out << "    }" << std::endl;
    out << "    else {" << std::endl;
    out << "      firstDeriv_xi[" << i << "] = num / denom ;" << std::endl;
    out << "    }" << std::endl;
    if (secondDerivatives) {
      writeSecondDerivativesInAlternatives(out, i, m, altPerNest[m], muText,
                                           nestText[m], muFixedToOne);
    }
    out << "    } // if (observation->availability[" << i << "]) "
        << std::endl;
  }

  if (secondDerivatives) {
    for (unsigned long i = 0; i < nbrAlternatives; ++i) {
      const unsigned long m = nestOfAlt[i];
      const bool nestIsFree = m < paramIsFree.size() && paramIsFree[m];
      writeParameterDerivatives(out, i, m, altPerNest[m], muText, nestText[m],
                                muIsFree, nestIsFree);
    }
  }

  out << "  // End of code generated in qelNL" << std::endl;
  out << "  ///////////////////////////////////////" << std::endl;
}
