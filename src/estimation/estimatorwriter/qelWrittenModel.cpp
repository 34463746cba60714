// The description of the model that a generated estimator was written
// from: built from the loaded model by the writer of the source, which
// writes it as a table of strings, and by the run driver of the estimator,
// which compares it with the table that the source holds.

#include "qelWrittenModel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <utility>

#include "qelArithNode.h"
#include "qelArithRandom.h"
#include "qelCppLiteral.h"
#include "qelError.h"
#include "qelModelSpec.h"
#include "qelSinglePrecision.h"
#include "qelStringUtils.h"

namespace {

qelString yesNo(qelBoolean b) { return b ? "yes" : "no"; }

// A number of the model file as the file writes it: the shortest text
// that reads back as its single-precision value ("0.2"); a value that is
// no single-precision number (which the reader never gives) with every
// digit.
qelString writtenNumber(qelReal value) {
  if (std::isfinite(value) &&
      static_cast<qelReal>(static_cast<float>(value)) == value) {
    return qelSingleText(value);
  }
  return qelCppLiteral(value);
}

// How the source holds a parameter: at its position in the estimation
// vector, or as the literal of its fixed value.
qelString parameterStatus(const qelBetaLikeParameter& p) {
  if (p.isFixed) return "fixed at " + writtenNumber(p.defaultValue);
  std::ostringstream str;
  str << "estimated, at position " << p.index;
  return str.str();
}

// The entries are collected with their labels; a label is said once.
class Entries {
 public:
  void add(const qelString& what, const qelString& how) {
    if (!said.insert(what).second) return;
    list.push_back(what + ": " + how);
  }
  std::vector<qelString> list;

 private:
  std::set<qelString> said;
};

void describeFrame(qelModelSpec& spec, Entries& e) {
  e.add("model type", spec.modelTypeName());
  e.add("panel data", yesNo(spec.isPanelData()));
  e.add("weighted sample", yesNo(spec.isSampleWeighted()));
  std::ostringstream draws;
  if (spec.isMixedLogit()) {
    draws << spec.getAlgoNumberOfDraws();
  } else {
    draws << "none";
  }
  e.add("draws", draws.str());
}

// The expression of a section as the rewritten model file writes it,
// "$NONE" for none.
qelString expressionText(qelArithNode* node, qelError*& err) {
  if (node == NULL) return "$NONE";
  return withSingleBlanks(node->getExpression(err));
}

// The sections that the source cannot compute, each said "none" in the
// model it was written from: a model file that has one is refused.
void describeUnwritten(qelModelSpec& spec, Entries& e, qelError*& err) {
  qelString aggregates = "none";
  if (spec.isAggregateObserved()) {
    qelArithNode* last = spec.getAggLastExpr(err);
    if (err != NULL) return;
    qelArithNode* weight = spec.getAggWeightExpr(err);
    if (err != NULL) return;
    const qelString lastText = expressionText(last, err);
    if (err != NULL) return;
    const qelString weightText = expressionText(weight, err);
    if (err != NULL) return;
    aggregates = "[AggregateLast] " + lastText + ", [AggregateWeight] " +
                 weightText;
  }
  e.add("aggregate observations", aggregates);
  std::ostringstream snp;
  if (spec.applySnpTransform()) {
    snp << spec.getSnpBaseParameter() << ":";
    for (const auto& term : spec.getSnpTerms()) {
      snp << " " << term.first << " " << term.second;
    }
  } else {
    snp << "none";
  }
  e.add("SNP terms", snp.str());
  std::ostringstream discrete;
  for (const qelDiscreteParameter& d : spec.getDiscreteParameters()) {
    if (discrete.tellp() != 0) discrete << "; ";
    discrete << d.name << " <";
    for (const qelDiscreteTerm& t : d.terms) {
      discrete << " " << (t.massPoint != NULL ? t.massPoint->name : "?")
               << " ( " << (t.probability != NULL ? t.probability->name : "?")
               << " )";
    }
    discrete << " >";
  }
  e.add("discrete parameters",
        discrete.tellp() == 0 ? qelString("none") : discrete.str());
}

void describeParameters(qelModelSpec& spec, Entries& e, qelError*& err) {
  qelIterator<qelBetaLikeParameter>* betas = spec.createBetaIterator();
  for (betas->first(); !betas->isDone(); betas->next()) {
    const qelBetaLikeParameter p = betas->currentItem();
    e.add("coefficient " + p.name, parameterStatus(p));
  }
  qelIterator<qelBetaLikeParameter>* scales = spec.createScaleIterator();
  for (scales->first(); !scales->isDone(); scales->next()) {
    const qelBetaLikeParameter p = scales->currentItem();
    e.add("scale " + p.name, parameterStatus(p));
  }
  const qelBetaLikeParameter mu = spec.getMu(err);
  if (err != NULL) return;
  e.add("mu", parameterStatus(mu));
}

// The text of a random coefficient as written, without its trailing blank.
qelString writtenText(const qelArithNode* node) {
  qelString text = node->getOperatorName();
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// How the source computes a random coefficient at a draw: its location,
// then each parameter (spread, covariance terms) times its draw.
void describeRandomTerms(qelArithRandom* random, Entries& e) {
  std::ostringstream how;
  bool first = true;
  for (const qelUtilTerm& t : *random->getLinearExpression()) {
    if (!first) how << " + " << t.beta << " * draw " << t.xId;
    if (first) how << t.beta;
    first = false;
  }
  e.add("terms of random coefficient " + writtenText(random), how.str());
}

// The random coefficients below `node`.
void describeRandomIn(qelArithNode* node, Entries& e) {
  if (node == NULL) return;
  const qelArithNode::qelOperatorType type = node->getOperatorType();
  if (type == qelArithNode::NORMAL_RANDOM_OP ||
      type == qelArithNode::UNIF_RANDOM_OP) {
    qelArithRandom* random = dynamic_cast<qelArithRandom*>(node);
    if (random != NULL) describeRandomTerms(random, e);
    return;
  }
  for (unsigned long k = 0; k < node->getNbrOperands(); ++k) {
    describeRandomIn(node->getOperand(k), e);
  }
}

// The text of the terms of a [Utilities] entry, as the model file writes
// them.
qelString termsText(const std::list<qelUtilTerm>& terms) {
  if (terms.empty()) return "$NONE";
  std::ostringstream str;
  bool first = true;
  for (const qelUtilTerm& t : terms) {
    if (!first) str << " + ";
    first = false;
    if (t.isRandom && t.randomCoefficient != NULL) {
      str << writtenText(t.randomCoefficient);
    } else {
      str << t.beta;
    }
    str << " * " << t.x;
  }
  return str.str();
}

// The utilities, and the names of the attributes they read (in `read`).
void describeUtilities(qelModelSpec& spec, Entries& e,
                       std::vector<qelString>& read, qelError*& err) {
  // In the order of the alternatives' ids, as the model file lists them.
  std::vector<unsigned long> ids;
  for (unsigned long i = 0; i < spec.getNbrAlternatives(); ++i) {
    ids.push_back(spec.getAltId(i, err));
    if (err != NULL) return;
  }
  std::sort(ids.begin(), ids.end());
  for (const unsigned long id : ids) {
    const qelString name = spec.getAltName(id, err);
    if (err != NULL) return;
    const qelString availability = spec.getAvailName(id, err);
    if (err != NULL) return;
    std::list<qelUtilTerm>* terms = spec.getUtilFormula(id, err);
    if (err != NULL) return;
    const std::list<qelUtilTerm> none;
    const std::list<qelUtilTerm>& written = terms != NULL ? *terms : none;
    for (const qelUtilTerm& t : written) {
      read.push_back(t.x);
      if (t.isRandom && t.randomCoefficient != NULL) {
        describeRandomTerms(t.randomCoefficient, e);
      }
    }
    e.add("utility of alternative " + std::to_string(id),
          name + ", availability " + availability + ": " +
              termsText(written));
  }
  for (const unsigned long id : ids) {
    qelArithNode* expr = spec.getNonLinearUtilExpr(id, err);
    if (err != NULL) return;
    if (expr == NULL) continue;
    const qelString text = expressionText(expr, err);
    if (err != NULL) return;
    expr->getLiterals(&read, NULL, qelFALSE, err);
    if (err != NULL) return;
    describeRandomIn(expr, e);
    e.add("generalized utility of alternative " + std::to_string(id), text);
  }
}

// Where the source reads each attribute that the utilities name, and the
// values that the rows keep for the generalized utilities.
void describeAttributes(qelModelSpec& spec, Entries& e,
                        const std::vector<qelString>& read) {
  for (const qelString& name : read) {
    qelBoolean found = qelFALSE;
    const unsigned long k = spec.getUsedAttributeId(name, &found);
    if (!found) continue;
    e.add("attribute " + name, "entry " + std::to_string(k));
  }
  const qelRowConstantSubtrees& kept = spec.getRowConstantSubtrees();
  if (kept.getNbrSlots() > 0) {
    e.add("values kept by the rows",
          std::to_string(kept.getNbrSlots()) + " from entry " +
              std::to_string(kept.getFirstSlot()));
  }
}

void describeRandomCoefficients(qelModelSpec& spec, Entries& e,
                                qelError*& err) {
  for (const qelString& name : spec.getRandomCoefficientNames()) {
    qelBoolean found = qelFALSE;
    const unsigned long k = spec.getRandomAttributeId(name, &found);
    if (!found) continue;
    const qelDistribType kind = spec.getDistributionOfDraw(k, err);
    if (err != NULL) return;
    const qelBoolean panel = spec.isDrawPanel(k, err);
    if (err != NULL) return;
    const qelReal zero = spec.getMassAtZero(k, err);
    if (err != NULL) return;
    std::ostringstream how;
    how << (kind == UNIF_DIST ? "uniform" : "normal") << ", draw " << k
        << (panel ? ", one per individual" : ", one per observation");
    if (zero != 0.0) how << ", mass at zero " << writtenNumber(zero);
    e.add("random coefficient " + name, how.str());
  }
}

// "<what>" and "<how>" of an entry "<what>: <how>".
std::pair<qelString, qelString> split(const qelString& entry) {
  const qelString::size_type at = entry.find(": ");
  if (at == qelString::npos) return std::make_pair(entry, qelString());
  return std::make_pair(entry.substr(0, at), entry.substr(at + 2));
}

// A text as a C++ string literal.
qelString cppStringLiteral(const qelString& text) {
  qelString literal = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      literal += '\\';
      literal += c;
    } else if (c == '\n') {
      literal += "\\n";
    } else if (c == '\t') {
      literal += "\\t";
    } else {
      literal += c;
    }
  }
  return literal + "\"";
}

}  // namespace

qelWrittenModel::qelWrittenModel() {}

qelWrittenModel::qelWrittenModel(std::vector<qelString> e)
    : entries(std::move(e)) {}

qelWrittenModel qelWrittenModel::of(qelModelSpec& spec, qelError*& err) {
  // The formulas' numbers as the model file writes them, with the digits
  // that give each back (a number that a comparison reads with those of
  // its double, 61200.009), so that an edit of any of them is seen.
  const qelArithNode::ModelFileDigits digits;
  Entries e;
  describeFrame(spec, e);
  describeUnwritten(spec, e, err);
  if (err != NULL) return qelWrittenModel();
  describeParameters(spec, e, err);
  if (err != NULL) return qelWrittenModel();
  std::vector<qelString> read;
  describeUtilities(spec, e, read, err);
  if (err != NULL) return qelWrittenModel();
  describeAttributes(spec, e, read);
  describeRandomCoefficients(spec, e, err);
  if (err != NULL) return qelWrittenModel();
  return qelWrittenModel(e.list);
}

const std::vector<qelString>& qelWrittenModel::getEntries() const {
  return entries;
}

bool qelWrittenModel::isEmpty() const { return entries.empty(); }

qelString qelWrittenModel::differencesFrom(const qelWrittenModel& now,
                                           unsigned long shown) const {
  std::map<qelString, qelString> current;
  for (const qelString& entry : now.entries) current.insert(split(entry));
  std::set<qelString> written;
  std::vector<qelString> lines;
  for (const qelString& entry : entries) {
    const std::pair<qelString, qelString> w = split(entry);
    written.insert(w.first);
    const auto c = current.find(w.first);
    if (c == current.end()) {
      lines.push_back("  " + w.first + ": written \"" + w.second +
                      "\", the model file has none");
    } else if (c->second != w.second) {
      lines.push_back("  " + w.first + ": written \"" + w.second +
                      "\", the model file has \"" + c->second + "\"");
    }
  }
  for (const qelString& entry : now.entries) {
    const std::pair<qelString, qelString> c = split(entry);
    if (written.count(c.first) != 0) continue;
    lines.push_back("  " + c.first + ": not in the source, the model file "
                    "has \"" + c.second + "\"");
  }
  std::ostringstream str;
  for (unsigned long k = 0; k < lines.size() && k < shown; ++k) {
    str << lines[k] << std::endl;
  }
  if (lines.size() > shown) {
    str << "  and " << lines.size() - shown << " more difference"
        << (lines.size() - shown == 1 ? "" : "s") << std::endl;
  }
  return str.str();
}

void qelWrittenModel::writeCppTable(std::ostream& out) const {
  for (const qelString& entry : entries) {
    out << "    " << cppStringLiteral(entry) << "," << std::endl;
  }
}
