// The gnuplot script of a model with discrete parameters: the model's
// formulas once per combination of the mass points (one mass point per
// discrete parameter), each under names of its own and with the mass
// points' names in place of the discrete parameters, and each probability
// P<id> the mixture of the combinations' probabilities, weighed by the
// products of the mass points' probabilities as the sample enumeration
// weighs them. Called by writeGnuplotFile.

#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "qelBetaLikeParameter.h"
#include "qelErrMiscError.h"
#include "qelGenerateCombinations.h"
#include "qelModelSpec.h"

namespace {

bool startsIdentifier(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool continuesIdentifier(char c) {
  return startsIdentifier(c) || (c >= '0' && c <= '9');
}

// The end of the number that starts at `i`: digits and points, then an
// exponent, so that the "e" of 1.5e-3 is not read as a name.
std::size_t numberEnd(const qelString& text, std::size_t i) {
  while (i < text.size() &&
         ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) {
    ++i;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && text[j] >= '0' && text[j] <= '9') {
      i = j;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    }
  }
  return i;
}

// The name of the function that a formula line defines ("NAME(x)=..."),
// or "" for another line.
qelString definedFunction(const qelString& line) {
  if (line.empty() || !startsIdentifier(line[0])) return qelString();
  std::size_t end = 1;
  while (end < line.size() && continuesIdentifier(line[end])) ++end;
  return (line.compare(end, 4, "(x)=") == 0) ? line.substr(0, end)
                                              : qelString();
}

// One formula line of a combination: each call or definition of a
// function of `defined` takes `suffix`, each name of `values` becomes its
// value; both as whole names, never inside another name or a number.
qelString combinationLine(const qelString& line,
                          const std::set<qelString>& defined,
                          const std::map<qelString, qelString>& values,
                          const qelString& suffix) {
  qelString out;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c >= '0' && c <= '9') {
      const std::size_t end = numberEnd(line, i);
      out += line.substr(i, end - i);
      i = end;
    } else if (startsIdentifier(c)) {
      std::size_t end = i + 1;
      while (end < line.size() && continuesIdentifier(line[end])) ++end;
      const qelString name = line.substr(i, end - i);
      std::map<qelString, qelString>::const_iterator v = values.find(name);
      if (line.compare(end, 3, "(x)") == 0 && defined.count(name) != 0) {
        out += name + suffix;
      } else {
        out += (v != values.end()) ? v->second : name;
      }
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// The formulas of one combination of mass points: every function that
// `formulas` defines takes `suffix`, in its definition and its calls, and
// every name of `values` (a discrete parameter) becomes its mass point's
// name; comment lines are kept as they are.
qelString combinationFormulas(const qelString& formulas,
                              const std::map<qelString, qelString>& values,
                              const qelString& suffix) {
  std::vector<qelString> lines;
  std::set<qelString> defined;
  std::istringstream in(formulas);
  qelString line;
  while (std::getline(in, line)) {
    lines.push_back(line);
    const qelString f = definedFunction(line);
    if (!f.empty()) defined.insert(f);
  }
  qelString out;
  for (const qelString& l : lines) {
    const bool isComment = !l.empty() && l[0] == '#';
    out += (isComment ? l : combinationLine(l, defined, values, suffix)) + "\n";
  }
  return out;
}

}  // namespace

qelString qelModelSpec::gnuplotCombinationSuffix(unsigned long c) {
  return "_c" + std::to_string(c + 1);
}

bool qelModelSpec::gnuplotMixesCombinations() const {
  if (!containsDiscreteParameters() || gnuplotCombinations().empty()) {
    return false;
  }
  return modelType == MNL || modelType == NL || modelType == CNL ||
         modelType == NetworkGEV;
}

std::vector<std::vector<const qelDiscreteTerm*> >
qelModelSpec::gnuplotCombinations() const {
  typedef std::vector<qelDiscreteTerm>::const_iterator Position;
  std::vector<Position> begins;
  std::vector<Position> ends;
  for (const qelDiscreteParameter& d : discreteParameters) {
    begins.push_back(d.terms.begin());
    ends.push_back(d.terms.end());
  }
  std::vector<std::vector<const qelDiscreteTerm*> > all;
  if (begins.empty()) return all;
  // The ranges come in pairs, so the walker cannot refuse them.
  qelError* err = NULL;
  qelGenerateCombinations<Position, qelDiscreteTerm> walk(begins, ends, err);
  delete err;
  for (walk.first(); !walk.isDone(); walk.next()) {
    std::vector<const qelDiscreteTerm*> points;
    for (Position p : *walk.currentItem()) points.push_back(&*p);
    all.push_back(points);
  }
  return all;
}

bool qelModelSpec::writeGnuplotMixture(std::ostream& out, qelError*& err) {
  const std::vector<std::vector<const qelDiscreteTerm*> > combinations =
      gnuplotCombinations();
  const unsigned long C = combinations.size();
  out << "#" << std::endl
      << "# Discrete parameters: each probability is the mixture over the "
      << C << " combinations of their mass points" << std::endl;
  std::vector<qelString> weights(C);
  for (unsigned long c = 0; c < C; ++c) {
    const std::vector<const qelDiscreteTerm*>& points = combinations[c];
    std::map<qelString, qelString> values;
    qelString said;
    for (std::size_t k = 0; k < points.size(); ++k) {
      const qelString& name = discreteParameters[k].name;
      if (points[k]->massPoint == NULL || points[k]->probability == NULL) {
        err = new qelErrMiscError("A mass point of " + name +
                                  " is not linked to its parameters");
        return false;
      }
      values[name] = points[k]->massPoint->name;
      said += ((k > 0) ? ", " : "") + name + " = " + values[name];
      weights[c] += ((k > 0) ? " * " : "") + points[k]->probability->name;
    }
    out << "#" << std::endl
        << "# Combination " << (c + 1) << ": " << said
        << ", with probability " << weights[c] << std::endl;
    std::ostringstream formulas;
    formulas.precision(out.precision());
    formulas.flags(out.flags());
    if (!writeGnuplotModel(formulas, err)) return false;
    out << combinationFormulas(formulas.str(), values,
                               gnuplotCombinationSuffix(c));
  }
  out << "#" << std::endl << "# Mixture over the combinations" << std::endl
      << "#" << std::endl;
  const unsigned long J = getNbrAlternatives();
  for (unsigned long i = 0; i < J; ++i) {
    const unsigned long id = getAltId(i, err);
    if (err != NULL) return false;
    out << "P" << id << "(x)=";
    for (unsigned long c = 0; c < C; ++c) {
      if (c > 0) out << " + ";
      out << weights[c] << " * P" << id << gnuplotCombinationSuffix(c) << "(x)";
    }
    out << std::endl;
  }
  return true;
}
