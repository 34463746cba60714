// The writer of the model specification in the syntax of the model file,
// with every parameter's current value: the debug copy written right after
// the model file is read, the result file after an estimation and the
// backup during the iterations.
//
// Every entry that needs an expression text or an alternative lookup uses
// an error holder of its own: when that entry fails, it reads "??????????",
// the error is reported as a warning and released, and the next entries
// are written as usual. The caller's holder receives only the failure to
// open or to write the file, which each caller weighs (a warning for the
// debug copy and the backup, an error for the result file).
//
// Every number of the model (values, bounds, constants of the expressions,
// constraint coefficients and right-hand sides) is written with the
// shortest digits that the model file's reader turns back into the same
// single-precision value (qelSingleText), so that a run from the file is
// the model that was read and starts at the values written.

#include <fstream>
#include <locale>

#include "qelArithNode.h"
#include "qelArithRandom.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelGeneratedFileHeader.h"
#include "qelLinearConstraint.h"
#include "qelModelSpec.h"
#include "qelNonLinearConstraint.h"
#include "qelOneZhengFosgerau.h"
#include "qelSinglePrecision.h"

namespace {

const char* const failedEntry = "??????????";

// Reports and releases the error of one entry; true when there was one.
bool entryFailed(qelError*& e) {
  if (e == NULL) return false;
  WARNING(e->describe());
  delete e;
  e = NULL;
  return true;
}

const char* status(const qelBetaLikeParameter& p) {
  return p.isFixed ? "1" : "0";
}

// value, bounds and status of a parameter, tab-separated.
void writeValues(std::ostream& out, const qelBetaLikeParameter& p) {
  out << qelSingleText(p.estimated) << '\t' << qelSingleText(p.lowerBound)
      << '\t' << qelSingleText(p.upperBound) << '\t' << status(p);
}

// The text of an expression, or "??????????" when it cannot be built.
qelString expressionText(qelArithNode* expr) {
  qelError* e = NULL;
  qelString text = expr->getExpression(e);
  return entryFailed(e) ? qelString(failedEntry) : text;
}

// One expression entry: the text, `none` when the expression is absent,
// "??????????" when it cannot be had.
void writeExpressionEntry(std::ostream& out, qelModelSpec* spec,
                          qelArithNode* (qelModelSpec::*getter)(qelError*&),
                          const char* none) {
  qelError* e = NULL;
  qelArithNode* expr = (spec->*getter)(e);
  if (entryFailed(e)) {
    out << failedEntry << std::endl;
  } else if (expr == NULL) {
    out << none << std::endl;
  } else {
    out << expressionText(expr) << std::endl;
  }
}

}  // namespace

void qelModelSpec::writeSpecFile(const qelString& fileName, qelError*& err) {
  DEBUG_MESSAGE("Write " << fileName);
  std::ofstream out(fileName.c_str(), std::ios::out | std::ios::trunc);
  if (!out.is_open()) {
    qelError* e = new qelErrMiscError("Cannot open file " + fileName +
                                      " to write the model specification");
    WARNING(e->describe());
    if (err == NULL) {
      err = e;
    } else {
      delete e;
    }
    return;
  }
  out.imbue(std::locale::classic());
  const qelArithNode::ModelFileDigits constantDigits;
  qelWriteGeneratedFileHeader(out);

  writeSpecFileFirstSections(out);
  writeSpecFileUtilitySections(out);
  writeSpecFileModelSections(out);
  writeSpecFileNestSections(out);
  writeSpecFileConstraintSections(out);
  writeSpecFileNetworkSections(out);
  writeZhengFosgerauSection(out);

  out.flush();
  if (!out) {
    qelError* e = new qelErrMiscError("Error while writing file " + fileName);
    WARNING(e->describe());
    if (err == NULL) {
      err = e;
    } else {
      delete e;
    }
  }
}

void qelModelSpec::writeSpecFileFirstSections(std::ostream& out) {
  out << "[Choice]" << std::endl;
  writeExpressionEntry(out, this, &qelModelSpec::getChoiceExpr, failedEntry);
  out << std::endl;

  out << "[Weight]" << std::endl;
  writeExpressionEntry(out, this, &qelModelSpec::getWeightExpr, "$NONE");
  out << std::endl;

  out << "[PanelData]" << std::endl;
  out << "// First, the attribute in the file containing the ID of the "
         "individual"
      << std::endl;
  out << "// Then the list of random parameters which are constant for all "
      << std::endl;
  out << "// observations of the same individual" << std::endl;
  out << "// The syntax for a random paramter with mean BETA and std err "
         "SIGMA is"
      << std::endl;
  out << "// BETA_SIGMA" << std::endl;
  {
    qelError* e = NULL;
    qelArithNode* panel = getPanelExpr(e);
    if (entryFailed(e) || panel == NULL) {
      out << "$NONE" << std::endl;
    } else {
      out << expressionText(panel) << std::endl;
      for (const qelString& name : panelVariables) {
        out << name << std::endl;
      }
    }
  }
  out << std::endl << std::endl;

  out << "[Beta]" << std::endl;
  out << "// Name Value  LowerBound UpperBound  status (0=variable, 1=fixed)"
      << std::endl;
  for (const auto& b : betas) {
    if (b.second.hasDiscreteDistribution) continue;
    out << b.second.name << '\t';
    writeValues(out, b.second);
    out << std::endl;
  }
  out << std::endl;

  out << "[LaTeX]" << std::endl;
  if (latexNames.empty()) {
    out << "$NONE" << std::endl;
  }
  for (const auto& l : latexNames) {
    out << l.first << '\t' << '"' << l.second << '"' << std::endl;
  }
  out << std::endl;

  out << "[OrdinalLogit]" << std::endl;
  if (ordinalLogitThresholdNames.empty() &&
      ordinalLogitLeftAlternative == qelBadId) {
    out << "$NONE" << std::endl;
  } else {
    out << ordinalLogitLeftAlternative << " $NONE" << std::endl;
    for (const auto& t : ordinalLogitThresholdNames) {
      out << t.first << '\t' << t.second << std::endl;
    }
  }
  out << std::endl;

  out << "[Mu]" << std::endl;
  out << "// In general, the value of mu must be fixed to 1. For testing "
         "purposes, you"
      << std::endl;
  out << "// may change its value or let it be estimated." << std::endl;
  out << "// Value LowerBound UpperBound Status" << std::endl;
  writeValues(out, mu);
  out << std::endl << std::endl;

  out << "[IIATest]" << std::endl;
  out << "// Description of the choice subsets to compute the new variable "
         "for McFadden's IIA test"
      << std::endl;
  if (iiaTests.empty()) {
    out << "$NONE" << std::endl;
  }
  for (const auto& t : iiaTests) {
    out << t.first;
    for (long id : t.second) {
      out << '\t' << id;
    }
    out << std::endl;
  }
  out << std::endl;

  out << "[SampleEnum]" << std::endl;
  out << "// Number of simulated choices to include in the sample "
         "enumeration file"
      << std::endl;
  out << nbrSimulatedChoices << std::endl;
  out << std::endl;
}

void qelModelSpec::writeSpecFileUtilitySections(std::ostream& out) {
  out << "[Utilities]" << std::endl;
  out << "// Id Name  Avail  linear-in-parameter expression (beta1*x1 + "
         "beta2*x2 + ... )"
      << std::endl;
  const unsigned long nbrAlt = getNbrAlternatives();
  for (unsigned long i = 0; i < nbrAlt; ++i) {
    qelError* e = NULL;
    const unsigned long userId = getAltId(i, e);
    if (entryFailed(e)) {
      out << failedEntry << std::endl;
      continue;
    }
    out << userId << '\t' << getAltName(userId, e) << '\t';
    qelString avail = getAvailName(userId, e);
    out << (entryFailed(e) ? qelString(failedEntry) : avail) << '\t';
    std::list<qelUtilTerm>* terms = getUtilFormula(userId, e);
    if (entryFailed(e) || terms == NULL) {
      out << failedEntry;
    } else if (terms->empty()) {
      out << "$NONE";
    } else {
      bool first = true;
      for (const qelUtilTerm& t : *terms) {
        if (!first) out << " + ";
        first = false;
        if (t.isRandom && t.randomCoefficient != NULL) {
          out << t.randomCoefficient->getOperatorName();
        } else {
          out << t.beta;
        }
        out << " * " << t.x;
      }
    }
    out << std::endl;
  }
  out << std::endl;

  out << "[GeneralizedUtilities]" << std::endl;
  if (nonLinearUtilities.empty()) {
    out << "$NONE" << std::endl;
  }
  for (const auto& u : nonLinearUtilities) {
    out << u.first << '\t';
    if (u.second == NULL) {
      out << failedEntry;
    } else {
      out << *u.second;
    }
    out << std::endl;
  }
  out << std::endl;

  bool anyDerivative = false;
  for (const auto& d : utilDerivatives) {
    if (!d.second.empty()) anyDerivative = true;
  }
  if (anyDerivative) {
    out << "[Derivatives]" << std::endl;
    for (const auto& d : utilDerivatives) {
      for (const auto& p : d.second) {
        out << d.first << '\t' << p.first << '\t'
            << (p.second == NULL ? qelString(failedEntry)
                                 : expressionText(p.second))
            << std::endl;
      }
    }
    out << std::endl;
  }

  out << "[SNP]" << std::endl;
  if (snpTerms.empty()) {
    out << "$NONE" << std::endl;
  } else {
    out << snpBaseParameter << std::endl;
    for (const auto& t : snpTerms) {
      out << t.first << '\t' << t.second << std::endl;
    }
  }
  out << std::endl;

  out << "[AggregateLast]" << std::endl;
  writeExpressionEntry(out, this, &qelModelSpec::getAggLastExpr, "$NONE");
  out << std::endl;

  out << "[AggregateWeight]" << std::endl;
  writeExpressionEntry(out, this, &qelModelSpec::getAggWeightExpr, "$NONE");
  out << std::endl;
}

void qelModelSpec::writeSpecFileModelSections(std::ostream& out) {
  out << "[SelectionBias]" << std::endl;
  if (selectionBiasParameters.empty()) {
    out << "$NONE" << std::endl;
  }
  for (const auto& s : selectionBiasParameters) {
    out << s.first << '\t' << s.second << std::endl;
  }
  out << std::endl;

  out << "[ParameterCovariances]" << std::endl;
  out << "// Par_i Par_j Value  LowerBound UpperBound  status (0=variable, "
         "1=fixed)"
      << std::endl;
  if (covarianceParameters.empty()) {
    out << "$NONE" << std::endl;
  }
  for (const auto& c : covarianceParameters) {
    if (c.second == NULL) continue;
    out << c.first.first << '\t' << c.first.second << '\t';
    writeValues(out, *c.second);
    out << std::endl;
  }

  out << "[Expressions] " << std::endl;
  out << "// Define here arithmetic expressions for name that are not "
         "directly "
      << std::endl;
  out << "// available from the data" << std::endl;
  out << std::endl;
  {
    qelError* e = NULL;
    printVarExpressions(out, e);
    entryFailed(e);
  }
  out << std::endl;

  out << "[Draws]" << std::endl;
  out << nbrOfDraws << std::endl;
  out << std::endl;

  out << "[Group]" << std::endl;
  if (groupExpr != NULL) {
    out << expressionText(groupExpr) << std::endl;
  }
  out << std::endl;

  out << "[Exclude]" << std::endl;
  if (excludeExpr != NULL) {
    out << expressionText(excludeExpr) << std::endl;
  } else {
    out << "$NONE" << std::endl;
  }
  out << std::endl;

  out << "[Model]" << std::endl;
  out << "// Currently, the following models are available" << std::endl;
  out << "// Uncomment exactly one of them" << std::endl;
  const std::pair<qelBoolean, const char*> models[] = {
      {isBP(), "$BP  // Binary Probit Model"},
      {isOL(), "$OL // Ordinal logit"},
      {isMNL(), "$MNL  // Multinomial Logit Model"},
      {isNL(), "$NL  // Nested Logit Model"},
      {isCNL(), "$CNL  // Cross-Nested Logit Model"},
      {isNetworkGEV(), "$NGEV // Network GEV Model"}};
  for (unsigned int k = 0; k < 6; ++k) {
    out << (models[k].first ? "" : "//") << models[k].second << std::endl;
    if (k == 1) out << std::endl;
  }
  out << std::endl << std::endl;

  out << "[Scale]" << std::endl;
  out << "// The sample can be divided in several groups of individuals. The"
      << std::endl;
  out << "//utility of an individual in a group will be multiplied by the "
         "scale factor"
      << std::endl;
  out << "//associated with the group." << std::endl;
  out << std::endl;
  out << "// Group_number  scale LowerBound UpperBound status" << std::endl;
  out << std::endl;
  qelIterator<qelBetaLikeParameter>* scaleIt = createScaleIterator();
  for (scaleIt->first(); !scaleIt->isDone(); scaleIt->next()) {
    const qelBetaLikeParameter s = scaleIt->currentItem();
    out << getIdFromScaleName(s.name) << '\t';
    writeValues(out, s);
    out << std::endl;
  }
}

void qelModelSpec::writeSpecFileNestSections(std::ostream& out) {
  out << "[NLNests]" << std::endl;
  out << "// Name paramvalue  LowerBound UpperBound  status list of alt"
      << std::endl;
  if (nlNests.empty()) {
    out << "$NONE" << std::endl;
  }
  for (const auto& n : nlNests) {
    const qelBetaLikeParameter& c = n.second.nestCoef;
    out << c.name << '\t' << qelSingleText(c.estimated) << '\t'
        << qelSingleText(c.lowerBound) << '\t' << qelSingleText(c.upperBound)
        << '\t' << (c.isFixed ? "1" : " 0");
    for (long id : n.second.altIds) {
      out << ' ' << id;
    }
    out << std::endl;
  }

  out << "[CNLNests]" << std::endl;
  out << "// Name paramvalue LowerBound UpperBound  status " << std::endl;
  if (cnlNests.empty()) {
    out << "$NONE" << std::endl;
  }
  for (const auto& n : cnlNests) {
    out << n.second.name << '\t';
    writeValues(out, n.second);
    out << std::endl;
  }
  out << std::endl;

  out << "[CNLAlpha]" << std::endl;
  out << "// Alt Nest value LowerBound UpperBound  status" << std::endl;
  if (cnlAlphas.empty()) {
    out << "$NONE" << std::endl;
  }
  for (const auto& a : cnlAlphas) {
    out << a.second.altName << '\t' << a.second.nestName << '\t';
    writeValues(out, a.second.alpha);
    out << std::endl;
  }
  out << std::endl;

  out << "[Ratios] " << std::endl;
  out << "// List of ratios of estimated coefficients that must be produced in"
      << std::endl;
  out << "// the output. The most typical is the value-of-time." << std::endl;
  out << "// Numerator   Denominator  Name" << std::endl;
  if (ratios.empty()) {
    out << "$NONE" << std::endl;
  }
  for (const auto& r : ratios) {
    out << r.second.first << '\t' << r.second.second << '\t' << r.first
        << std::endl;
  }
  out << std::endl;

  if (!discreteParameters.empty()) {
    out << "[DiscreteDistributions]" << std::endl;
    for (const qelDiscreteParameter& d : discreteParameters) {
      out << d.name << " < ";
      for (const qelDiscreteTerm& t : d.terms) {
        out << (t.massPoint != NULL ? t.massPoint->name : failedEntry)
            << " ( "
            << (t.probability != NULL ? t.probability->name : failedEntry)
            << " ) ";
      }
      out << " >" << std::endl;
    }
  }
  out << std::endl;
}

void qelModelSpec::writeSpecFileConstraintSections(std::ostream& out) {
  out << "[LinearConstraints]" << std::endl;
  if (linearConstraints.empty()) {
    out << "$NONE" << std::endl;
  }
  for (const qelLinearConstraint& c : linearConstraints) {
    out << qelModelFileText(c) << std::endl << std::endl;
  }
  out << std::endl;

  out << "[NonLinearEqualityConstraints]" << std::endl;
  if (nonLinearEqualityConstraints == nullptr) {
    out << "$NONE" << std::endl;
  } else {
    for (const qelNonLinearConstraint& c : *nonLinearEqualityConstraints) {
      out << c << std::endl;
    }
  }
  out << std::endl;

  out << "[NonLinearInequalityConstraints]" << std::endl;
  out << "// At this point, KESTRUM is not able to handle nonlinear inequality"
      << std::endl;
  out << "// constraints yet. It should be available in a future version."
      << std::endl;
  if (nonLinearInequalityConstraints == nullptr) {
    out << "$NONE" << std::endl;
  } else {
    for (const qelNonLinearConstraint& c : *nonLinearInequalityConstraints) {
      out << c << std::endl;
    }
  }
  out << std::endl;
}

void qelModelSpec::writeSpecFileNetworkSections(std::ostream& out) {
  out << "[NetworkGEVNodes] " << std::endl;
  out << "// All nodes of the Network GEV model, except the root," << std::endl;
  out << "// must be listed here, with their associated parameter."
      << std::endl;
  out << "// If the nodes corresponding to alternatives are not listed,"
      << std::endl;
  out << "// the associated parameter is constrained to 1.0 by default"
      << std::endl;
  out << "// Name  mu_param_value\tLowerBound\tUpperBound\tstatus" << std::endl;
  if (networkGevNodes.empty()) {
    out << "$NONE" << std::endl;
  }
  for (const auto& n : networkGevNodes) {
    out << n.second.name << '\t';
    writeValues(out, n.second);
    out << std::endl;
  }
  out << std::endl;

  out << "[NetworkGEVLinks]" << std::endl;
  out << "// There is a line for each link of the network. " << std::endl;
  out << "// The root node is denoted by " << rootNodeName << std::endl;
  out << "// All other nodes must be either an alternative or a node listed in"
      << std::endl;
  out << "// the section [NetworkGEVNodes]" << std::endl;
  out << "// Note that an alternative cannot be the a-node of any link,"
      << std::endl;
  out << "// and the root node cannot be the b-node of any link." << std::endl;
  out << "// a-node  b-node alpha_param_value LowerBound UpperBound  status"
      << std::endl;
  if (networkGevLinks.empty()) {
    out << "$NONE" << std::endl;
  }
  for (const auto& l : networkGevLinks) {
    out << l.second.aNodeName << '\t' << l.second.bNodeName << '\t';
    writeValues(out, l.second.linkParameter);
    out << std::endl;
  }
  out << std::endl;
}

void qelModelSpec::writeZhengFosgerauSection(std::ostream& out) {
  out << "[ZhengFosgerau]" << std::endl;
  out << "// This section is used only by kessim for simulation, not by "
         "kestrum for estimation"
      << std::endl;
  out << "// Syntax: expression  bandwith lb  ub name" << std::endl;
  out << "// Expression must be a probability ($P) or an expression from the "
         "data ($E)"
      << std::endl;
  out << "// Examples:" << std::endl;
  out << "// $P { Alt1 } 1 0 1 \"P1\"" << std::endl;
  out << "// $E { x31 } 1 -1000 1000 \"x31\"  " << std::endl;
  out << "//" << std::endl;
  if (!zhengFosgerauTests || zhengFosgerauTests->empty()) {
    out << "$NONE" << std::endl;
    return;
  }
  for (const qelOneZhengFosgerau& z : *zhengFosgerauTests) {
    if (z.isProbability()) {
      out << "$P { " << z.altName << " } ";
    } else {
      out << "$E { " << *z.expression << " } ";
    }
    out << qelSingleText(z.bandwidth) << ' ' << qelSingleText(z.lowerBound)
        << ' ' << qelSingleText(z.upperBound) << ' ' << '"' << z.name << '"'
        << std::endl;
  }
}
