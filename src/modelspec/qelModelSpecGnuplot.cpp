// The gnuplot script of a simulation run: the choice probability of every
// alternative as a function of one attribute x, the other attributes held
// at values the user types in. Every name written as a gnuplot name is
// checked before the file opens, and every text from the model or the
// data goes into a single-quoted string, so that loading the script never
// runs a command hidden in a name (gnuplot runs backquoted text outside
// single quotes).
//
// The curves are those of the model that the formulas can write: random
// coefficients at their means (the logit at the means, which the script
// says), and a model with discrete parameters as the mixture over the
// combinations of their mass points, each combination's formulas written
// under names of its own.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "qelAbsTime.h"
#include "qelArithNode.h"
#include "qelBetaLikeParameter.h"
#include "qelCnlAlphaParameter.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelIterator.h"
#include "qelModelSpec.h"
#include "qelNetworkGevIterator.h"
#include "qelNetworkGevModel.h"
#include "qelNetworkGevNode.h"
#include "qelNlNestDefinition.h"
#include "qelOutputFile.h"
#include "qelVersion.h"

namespace {

// Gnuplot's own functions, constants and keywords, and the names of the
// script itself that are not built from ids or nests.
const char* const reservedNames[] = {
    "abs", "acos", "acosh", "airy", "arg", "asin", "asinh", "atan", "atan2",
    "atanh", "besj0", "besj1", "besy0", "besy1", "besi0", "besi1", "ceil",
    "column", "columnhead", "columnheader", "cos", "cosh", "erf", "erfc",
    "exists", "exp", "expint", "floor", "gamma", "gprintf", "ibeta",
    "igamma", "imag", "int", "inverf", "invnorm", "invibeta", "invigamma",
    "lambertw", "lgamma", "log", "log10", "norm", "rand", "real", "sgn",
    "sin", "sinh", "sprintf", "sqrt", "strftime", "strlen", "strptime",
    "strstrt", "substr", "sum", "system", "tan", "tanh", "time",
    "timecolumn", "tm_hour", "tm_mday", "tm_min", "tm_mon", "tm_sec",
    "tm_wday", "tm_yday", "tm_year", "trim", "valid", "value", "voigt",
    "word", "words", "EllipticK", "EllipticE", "EllipticPi", "pi", "NaN",
    "I", "Inf", "x", "y", "z", "t", "u", "v", "if", "else", "do", "for",
    "while", "in", "eval", "plot", "splot", "replot", "set", "unset", "show",
    "print", "printerr", "pause", "load", "call", "reset", "exit", "quit",
    "cd", "pwd", "fit", "help", "history", "test", "update", "clear",
    "bind", "raise", "lower", "save", "shell", "stats", "undefine", "import",
    "refresh", "vclear", "vfill", "array", "function", "return", "local",
    "mu", "sumexp"};

// The ranges are spelt out instead of using the character functions of the library, so the answer
// does not depend on the locale: accented letters are refused byte by byte. "TIME_1" passes;
// "2cars", "travel-time" and an empty name do not.
bool isIdentifier(const qelString& name) {
  if (name.empty()) return false;
  if (name[0] >= '0' && name[0] <= '9') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// A text from the model or the data as a gnuplot string: single quotes,
// in which gnuplot expands nothing; a quote inside is doubled. Line ends
// would end the command, so they become blanks.
qelString quoted(const qelString& text) {
  // For example, the name Joe's bus becomes 'Joe''s bus'. Titles and the axis label go through
  // here, so names that could not be written as gnuplot names are still allowed as labels.
  qelString q = "'";
  for (char c : text) {
    if (c == '\'') {
      q += "''";
    } else if (c == '\n' || c == '\r') {
      q += ' ';
    } else {
      q += c;
    }
  }
  return q + "'";
}

// The text of a comment line: it must stay one line, and a final
// backslash would continue it into the next one.
qelString comment(const qelString& text) {
  qelString c = text;
  for (char& ch : c) {
    if (ch == '\n' || ch == '\r') ch = ' ';
  }
  // The blank is added after the backslash, so the backslash is no longer the last character and
  // the comment ends with its own line.
  if (!c.empty() && c[c.size() - 1] == '\\') c += ' ';
  return c;
}

// Why `name` cannot be written as a gnuplot name, or "" when it can.
qelString refusal(const qelString& name,
                  const std::map<qelString, qelString>& generated) {
  // The order of the tests decides which reason is reported. The form is tested first, because the
  // two lookups below only make sense for a name that is well formed. An empty result means that
  // the name may be used.
  if (!isIdentifier(name)) {
    return "only letters, digits and _ are allowed, and no leading digit";
  }
  for (const char* r : reservedNames) {
    if (name == r) return "it is a gnuplot name or a name of the script";
  }
  std::map<qelString, qelString>::const_iterator g = generated.find(name);
  if (g != generated.end()) {
    // The user's name would define a function or variable that the script already defines: a
    // column called P1 would clash with the probability of the alternative with id 1.
    return "it is the script's name of " + g->second;
  }
  return qelString();
}

qelErrMiscError* nameError(const qelString& kind, const qelString& name,
                           const qelString& why) {
  return new qelErrMiscError("The " + kind + " \"" + name +
                             "\" cannot be written in the gnuplot script: " +
                             why);
}

// An end of the plot's range as gnuplot reads it, in the form of the stream
// `script`: a bound beyond the range of single precision, an infinity, is
// "*" (gnuplot chooses that end), since gnuplot reads "inf" as an undefined
// variable.
qelString rangeEnd(qelReal bound, const std::ostream& script) {
  // The sign is not looked at, since the star has the same meaning at either end of the range.
  if (std::isinf(bound)) return "*";
  std::ostringstream str;
  // Copying the format gives the bound the precision and notation that the script has at that
  // moment. Writing it to a string first lets the function return either this or the star.
  str.copyfmt(script);
  str << bound;
  return str.str();
}

}  // namespace

// Settles every name before a byte of the script is written, so a refused name leaves an existing
// file untouched. It works in two steps: first it collects the names that the script itself
// builds, then it tests the model's names against them and against the reserved ones. Columns that
// the model does not need are not an error: they are put into leftOutColumns, and the writer skips
// them.
bool qelModelSpec::checkGnuplotNames(std::set<qelString>* leftOutColumns,
                                     qelError*& err) {
  // The names the script builds from ids, nests and nodes; two of them
  // that coincide would define one function twice.
  std::map<qelString, qelString> generated;
  auto generate = [&](const qelString& name, const qelString& what) {
    // The same name for the same thing may be entered again, as happens when a node is listed
    // twice. Only a different meaning is an error: in a network, node A with alternative 12 and
    // node A1 with alternative 2 would both give DGA12.
    if (generated.count(name) != 0 && generated[name] != what) {
      err = nameError("function", name,
                      "it names both " + generated[name] + " and " + what);
      WARNING(err->describe());
      return false;
    }
    generated[name] = what;
    return true;
  };
  for (const auto& a : alternatives) {
    const qelString id = std::to_string(a.second.userId);
    const qelString what = "alternative " + a.first;
    // An alternative with id 3 reserves U3, Y3, P3 and G3 whatever the model type. A type that
    // writes fewer of them merely refuses a few names more than it must.
    for (const char* prefix : {"U", "Y", "P", "G"}) {
      if (!generate(prefix + id, what)) return false;
    }
  }
  if (modelType == NL) {
    for (const auto& n : nlNests) {
      if (!generate("logsum" + n.first, "nest " + n.first)) return false;
    }
  }
  if (modelType == CNL) {
    for (const auto& n : cnlNests) {
      if (!generate("logsum" + n.first, "nest " + n.first)) return false;
    }
  }
  std::vector<qelString> nodes;
  // Alternatives are nodes of the network as well, and here their names become parts of function
  // names. This is why an alternative's name must be a valid gnuplot name in this model type,
  // while elsewhere it appears only in a quoted title.
  if (modelType == NetworkGEV) {
    for (const auto& a : alternatives) nodes.push_back(a.first);
    for (const auto& n : networkGevNodes) nodes.push_back(n.first);
    nodes.push_back(rootNodeName);
    for (const qelString& node : nodes) {
      const qelString what = "node " + node;
      if (!isIdentifier(node)) {
        err = nameError("node", node, refusal(node, generated));
        WARNING(err->describe());
        return false;
      }
      if (!generate("G" + node, what)) return false;
      for (const auto& a : alternatives) {
        // One derivative function exists for each pair of node and alternative, so 5 nodes and 3
        // alternatives reserve 15 names of this kind.
        const qelString d = "DG" + node + std::to_string(a.second.userId);
        if (!generate(d, what + " and alternative " + a.first)) return false;
      }
    }
  }
  // Each combination of mass points has its own copy of every function.
  if (gnuplotMixesCombinations()) {
    // The names are copied before the loop because generate adds to the map: running over the map
    // itself would meet the new names and suffix them again. sumexp joins the list here since in a
    // mixture each combination has its own sum.
    std::vector<std::pair<qelString, qelString> > base(generated.begin(),
                                                       generated.end());
    base.push_back(std::make_pair(qelString("sumexp"),
                                  qelString("the sum of the exponentials")));
    const unsigned long C = gnuplotCombinations().size();
    for (unsigned long c = 0; c < C; ++c) {
      const qelString in = " in combination " + std::to_string(c + 1);
      for (const auto& b : base) {
        if (!generate(b.first + gnuplotCombinationSuffix(c), b.second + in)) {
          return false;
        }
      }
    }
  }

  // Every name of the model that the script writes as a gnuplot name.
  auto check = [&](const qelString& kind, const qelString& name) {
    // Must run after all the calls of generate: refusal can only find a clash with a name that is
    // already in the map.
    const qelString why = refusal(name, generated);
    if (why.empty()) return true;
    err = nameError(kind, name, why);
    WARNING(err->describe());
    return false;
  };
  // Tests each leaf of a tree, since getGnuplot writes the leaves under their own names. False
  // comes with err set, whether the leaves could not be listed or one of them was refused.
  auto checkLiterals = [&](const qelArithNode* e) {
    std::vector<qelString> literals;
    e->getLiterals(&literals, NULL, qelFALSE, err);
    if (err != NULL) {
      WARNING(err->describe());
      return false;
    }
    for (const qelString& l : literals) {
      if (!check("name", l)) return false;
    }
    return true;
  };
  for (const qelString& column : headerNames) {
    const qelString why = refusal(column, generated);
    if (why.empty()) continue;
    // A column that the model reads, or the one to be varied, cannot be dropped without breaking
    // the formulas, so a bad name is an error there. Any other column can go: an unused column
    // "time" costs a warning, not the script.
    const bool used =
        usedAttributes.count(column) != 0 || column == gnuplotAttribute;
    if (used) {
      err = nameError("attribute", column, why);
      WARNING(err->describe());
      return false;
    }
    WARNING("The data column \"" << column
                                 << "\" is left out of the gnuplot script: "
                                 << why);
    leftOutColumns->insert(column);
  }
  for (const auto& e : namedExpressions) {
    const qelString infix = e.second->getExpression(err);
    if (err != NULL) {
      WARNING(err->describe());
      return false;
    }
    // An expression that is only a leaf of its own name is not written, as it would define the
    // function by itself. Its name was already tested if it is a column.
    if (infix == e.first + " ") continue;
    if (!check("expression", e.first) || !checkLiterals(e.second)) {
      return false;
    }
  }
  for (qelIterator<qelBetaLikeParameter>* it :
       {createAllBetaIterator(), createAllModelIterator()}) {
    for (it->first(); !it->isDone(); it->next()) {
      if (!check("parameter", it->currentItem().name)) return false;
    }
  }
  for (const auto& a : alternatives) {
    // Both factors of a linear term are written by name, the coefficient as a variable and the
    // attribute as a function of x, so both are tested.
    for (const qelUtilTerm& t : a.second.linearUtility) {
      if (!check("parameter", t.beta) || !check("attribute", t.x)) {
        return false;
      }
    }
  }
  for (const auto& u : nonLinearUtilities) {
    if (u.second != NULL && !checkLiterals(u.second)) return false;
  }
  return true;
}

// Writes the script from top to bottom: settings, one function per data column, the expressions,
// the parameter values, the formulas of the model and finally the plot command. Nothing happens
// unless a script was requested. Any failure sets err and ends the writing at that point.
void qelModelSpec::writeGnuplotFile(const qelString& fileName,
                                    qelError*& err) {
  if (!gnuplotRequested) return;
  std::set<qelString> leftOut;
  if (!checkGnuplotNames(&leftOut, err)) return;
  // Needs the set filled by the check above, so that the warning does not recommend a column the
  // script leaves out. It comes before the file is opened and does not stop the writing.
  warnGnuplotAttribute(leftOut);
  std::ofstream out(fileName.c_str());
  if (!out) {
    err = new qelErrMiscError("Cannot open file " + fileName);
    WARNING(err->describe());
    return;
  }
  qelAbsTime now;
  now.setTimeOfDay();
  qelVersion* version = qelVersion::the();
  const qelString hashes57(57, '#');
  out << "# This file has automatically been generated." << std::endl
      << "# " << comment(now.getTimeString(qelTsfFULL)) << std::endl
      << "# " << comment(version->getCopyright()) << std::endl
      << "#" << std::endl
      << "# " << comment(version->getVersionInfoDate()) << std::endl
      << "# " << comment(version->getVersionInfoAuthor()) << std::endl
      << std::endl
      << "# This file has been designed to be read by:" << std::endl
      << "#        G N U P L O T" << std::endl
      << "#        Linux version 3.7" << std::endl
      << "#        patchlevel 1" << std::endl
      << "#        last modified Fri Oct 22 18:00:00 BST 1999" << std::endl
      << "#" << std::endl
      << hashes57 << std::endl
      << "# We strongly recommend to read the gnuplot documentation."
      << std::endl
      << hashes57 << std::endl;
  out << "# Instructions:" << std::endl
      << "#  1) Choose the attribute you want to vary" << std::endl
      << "#  2) Set it to 'x' below. For example 'travelTime(x) = x'."
      << std::endl
      << "#  3) Choose the range for that attribute by editing the command "
         "'set xrange' below"
      << std::endl
      << "#  4) Assign numeric values to all other attributes." << std::endl
      << "#  5) Type 'gnuplot " << comment(fileName) << "'" << std::endl
      << "#  6) If you want a Encapsulated Postscript output," << std::endl
      << "#     uncommment the two following lines and, if needed, modify "
         "the filename."
      << std::endl
      << "#set terminal postscript eps monochrome" << std::endl
      << "#set output \"kessim.eps\"" << std::endl
      << "#" << std::endl;
  // The labels are the model's names: without this line an enhanced
  // terminal would typeset "TIME_1" as TIME with a subscript 1. It follows
  // the terminal lines above, since choosing a terminal resets the option.
  out << "# Labels are written as they stand (no enhanced text)" << std::endl
      << "set termoption noenhanced" << std::endl;
  out << "# Specify here the range for the variable under interest"
      << std::endl
      << "set xrange[" << rangeEnd(gnuplotLowerBound, out) << ":"
      << rangeEnd(gnuplotUpperBound, out) << "]"
      << std::endl
      << "#Specify here the range for the Y-axis" << std::endl
      << "set yrange[0:1]" << std::endl
      << "# Give a value for each data, except one which must be 'x'"
      << std::endl;
  // These two settings apply to each number written from here on. The exponent form also makes a
  // value such as 1 appear as 1.0000000e+00, a real number: gnuplot divides two integers as
  // integers, and a nest formula with mu written as 1 and a coefficient as 2 would get 0 for mu/2
  // instead of 0.5.
  out.precision(7);
  out.setf(std::ios::scientific);
  for (const qelString& h : headerNames) {
    if (leftOut.count(h) != 0) continue;
    // Every column becomes a function of x, even a constant one, so that the formulas can write
    // name(x) throughout without knowing which one varies. The zeros are there for the user to
    // replace.
    out << h << ((h == gnuplotAttribute) ? "(x) = x" : "(x) = 0.0")
        << std::endl;
  }
  const qelString hashes46(46, '#');
  out << hashes46 << std::endl
      << "# You should not have to edit below this line" << std::endl
      << hashes46 << std::endl
      << "#" << std::endl
      << "# User defined expressions" << std::endl
      << "#" << std::endl;
  for (const auto& e : namedExpressions) {
    const qelString infix = e.second->getExpression(err);
    // Skips an expression that is only a leaf of its own name, by the same comparison as in
    // checkGnuplotNames: the two have to agree, or an expression would be written under a name
    // that was never tested.
    if (err == NULL && infix != e.first + " ") {
      out << e.first << "(x)=";
      const qelString text = e.second->getGnuplot(err);
      out << text;
      if (err == NULL) out << std::endl;
    }
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
  out << "#" << std::endl << "# Beta parameters" << std::endl << "#"
      << std::endl;
  qelIterator<qelBetaLikeParameter>* betaIt = createAllBetaIterator();
  for (betaIt->first(); !betaIt->isDone(); betaIt->next()) {
    const qelBetaLikeParameter p = betaIt->currentItem();
    // A discrete parameter's stored value is a placeholder, no value of
    // the model: its mass points stand for it in the formulas.
    if (p.hasDiscreteDistribution) {
      out << "# " << comment(gnuplotDiscreteComment(p.name)) << std::endl;
      continue;
    }
    // The name is defined as a variable and not as a function, so the formulas refer to a
    // coefficient without "(x)".
    out << p.name << "=" << p.estimated << std::endl;
  }
  out << "#" << std::endl << "# Mu" << std::endl << "#" << std::endl
      << "mu=" << mu.estimated << std::endl;
  out << "#" << std::endl << "# Model parameters" << std::endl << "#"
      << std::endl;
  qelIterator<qelBetaLikeParameter>* modelIt = createAllModelIterator();
  for (modelIt->first(); !modelIt->isDone(); modelIt->next()) {
    const qelBetaLikeParameter p = modelIt->currentItem();
    out << p.name << "=" << p.estimated << std::endl;
  }
  if (isMixedLogit()) {
    out << "#" << std::endl
        << "# The random coefficients are at their means: the curves are the "
           "logit at the means, not the mixed probabilities"
        << std::endl;
    if (std::any_of(drawMassesAtZero.begin(), drawMassesAtZero.end(),
                    [](qelReal m) { return m > 0.0; })) {
      out << "# (the mean of a coefficient with a probability m of being "
             "zero is 1-m times its location)"
          << std::endl;
    }
    WARNING("The gnuplot script plots the logit at the means of the random "
            "coefficients, not the mixed probabilities");
  }
  // Either writer takes everything it needs from the functions and variables written above, and
  // both leave the functions P followed by the id for the plot command. They return false with err
  // set, which is why err can be used in the warning without a test.
  const bool written = gnuplotMixesCombinations()
                           ? writeGnuplotMixture(out, err)
                           : writeGnuplotModel(out, err);
  if (!written) {
    WARNING(err->describe());
    return;
  }

  const unsigned long J = getNbrAlternatives();
  out << "set xlabel " << quoted(gnuplotAttribute) << std::endl;
  // All curves belong to one plot command, separated by commas on a single line; a second plot
  // command would replace the first picture. Two alternatives give: plot P1(x) title 'car', P2(x)
  // title 'bus'.
  out << "plot ";
  for (unsigned long i = 0; i < J; ++i) {
    const unsigned long id = getAltId(i, err);
    // The name is looked up only if the id was found, so the first error is kept and the invalid
    // id is not used.
    const qelString name = (err == NULL) ? getAltName(id, err) : qelString();
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    if (i > 0) out << ", ";
    out << "P" << id << "(x) title " << quoted(name);
  }
  // Keeps the window open until the user reacts; a script run from the command line would
  // otherwise end and close it at once.
  out << std::endl << "pause -1 \"Press a key\"" << std::endl;
  qelCloseOutputFile(out, fileName, err);
}

// The utility functions and the probability formulas of the model type;
// false with `err` set when a lookup or an expression fails.
bool qelModelSpec::writeGnuplotModel(std::ostream& out, qelError*& err) {
  out << "#" << std::endl << "#" << std::endl << "# Utility functions"
      << std::endl << "#" << std::endl;
  // Each utility is written under the user's id and not the internal index, as are the other
  // functions built on it, so the reader of the script finds the numbers of the model file.
  for (const auto& a : alternatives) {
    out << "U" << a.second.userId << "(x)=";
    bool first = true;
    for (const qelUtilTerm& t : a.second.linearUtility) {
      // The terms of a spread or a covariance multiply a draw of mean 0:
      // at the means they are 0.
      if (t.isRandom && t.drawId != qelBadId) continue;
      if (!first) out << " + ";
      first = false;
      // The coefficient is zero with probability m, so its mean is (1-m) times its location. With
      // m = 0.2 the term is written as 0.8 * B * x(x) for a coefficient B and an attribute x.
      // Without a mass at zero the factor is left out.
      if (t.zeroDrawId != qelBadId && t.massAtZero > 0.0) {
        out << (1.0 - t.massAtZero) << " * ";
      }
      out << t.beta << " * " << t.x << "(x)";
    }
    // The expression from the generalized utilities is added to the linear part and does not
    // replace it. getGnuplot reports through err, which is tested once its text is out.
    std::map<unsigned long, qelArithNode*>::const_iterator nl =
        nonLinearUtilities.find(a.second.userId);
    if (nl != nonLinearUtilities.end() && nl->second != NULL) {
      out << " + ";
      const qelString text = nl->second->getGnuplot(err);
      out << text;
      if (err != NULL) return false;
    }
    out << std::endl;
  }
  const unsigned long J = getNbrAlternatives();
  // The user id of each internal index, looked up once.
  std::vector<unsigned long> ids(J);
  for (unsigned long i = 0; i < J; ++i) {
    ids[i] = getAltId(i, err);
    if (err != NULL) return false;
  }
  // Writes the probabilities shared by the GEV models: P_i = exp(U_i + log G_i) divided by the sum
  // of the same term over all alternatives, where G_i is the derivative of the generating
  // function. The argument is the part of that function's name before the id: "G" gives G3(x), and
  // "DG" with the root's name gives the root's derivative.
  auto gevProbabilities = [&](const qelString& derivative) {
    out << "sumexp(x)=";
    for (unsigned long i = 0; i < J; ++i) {
      if (i > 0) out << "+";
      out << "exp(U" << ids[i] << "(x)+log(" << derivative << ids[i]
          << "(x)))";
    }
    out << std::endl;
    for (unsigned long i = 0; i < J; ++i) {
      out << "P" << ids[i] << "(x)= exp(U" << ids[i] << "(x)+log("
          << derivative << ids[i] << "(x))) / sumexp(x)" << std::endl;
    }
  };
  switch (modelType) {
    case BP:
      out << "## Binary probit not implemented" << std::endl;
      return true;
    // The logit has a closed form of its own and does not go through gevProbabilities: each
    // utility is multiplied by mu inside the exponential.
    case MNL:
      out << "#" << std::endl << "# Multinomial Logit Model" << std::endl
          << "#" << std::endl << "sumexp(x)=";
      for (unsigned long i = 0; i < J; ++i) {
        if (i > 0) out << "+";
        out << "exp(mu*U" << ids[i] << "(x))";
      }
      out << std::endl;
      for (unsigned long i = 0; i < J; ++i) {
        out << "P" << ids[i] << "(x)=exp(mu*U" << ids[i]
            << "(x)) / sumexp(x)" << std::endl;
      }
      return true;
    case NL:
      out << "#" << std::endl << "# Nested Logit Model" << std::endl << "#"
          << std::endl;
      for (unsigned long i = 0; i < J; ++i) {
        out << "Y" << ids[i] << "(x)=exp(U" << ids[i] << "(x))" << std::endl;
      }
      for (const auto& n : nlNests) {
        const qelString& coef = n.second.nestCoef.name;
        // In spite of its name the function contains no logarithm. It is the sum of Y^c over the
        // nest, raised to mu/c - 1, the factor that the derivatives of all members of the nest
        // have in common. With mu = 1, c = 2 and two members with Y = 1 it is 2^(-0.5), about
        // 0.707.
        out << "logsum" << n.first << "(x)=(";
        bool first = true;
        for (long m : n.second.altIds) {
          if (!first) out << "+";
          first = false;
          out << "(Y" << m << "(x)**" << coef << ")";
        }
        out << ")**(mu/" << coef << " - 1.0)" << std::endl;
      }
      for (const auto& n : nlNests) {
        const qelString& coef = n.second.nestCoef.name;
        // One G line is written per membership, so the formula counts on each alternative being in
        // exactly one nest. The outer factor is mu and not c, because differentiating the outer
        // power gives mu/c and the inner one c. Continuing the example, G is 1 * 1 * 0.707.
        for (long m : n.second.altIds) {
          out << "G" << m << "(x)= mu * (Y" << m << "(x)**(" << coef
              << "-1.0)) * logsum" << n.first << "(x)" << std::endl;
        }
      }
      gevProbabilities("G");
      return true;
    case CNL:
      if (!writeGnuplotCnl(out, J, err)) return false;
      gevProbabilities("G");
      return true;
    case NetworkGEV:
      if (!writeGnuplotNetwork(out, J, err)) return false;
      out << "#" << std::endl << "# Probabilities" << std::endl << "#"
          << std::endl;
      // Only the root's derivatives enter the probabilities. Those of the inner nodes are needed
      // just to build them.
      gevProbabilities("DG" + rootNodeName);
      return true;
    default:
      return true;
  }
}

// The cross-nested section up to the G lines. Each alpha enters as
// alpha^(mu_m / mu), as in the model's generating function
// G = sum_m (sum_i alpha_mi^(mu_m/mu) y_i^mu_m)^(mu/mu_m).
bool qelModelSpec::writeGnuplotCnl(std::ostream& out, unsigned long J,
                                   qelError*& err) {
  out << "#" << std::endl << "# Cross-Nested Logit Model" << std::endl << "#"
      << std::endl;
  for (unsigned long i = 0; i < J; ++i) {
    const unsigned long u = getAltId(i, err);
    if (err != NULL) return false;
    out << "Y" << u << "(x)=exp(U" << u << "(x))" << std::endl;
  }
  // Looks the parameter up by nest and alternative and writes it with its exponent; an alpha of
  // 0.5 with a nest coefficient of 2 and mu = 1 counts as 0.25. On an unknown pair it sets err and
  // returns an empty text, so each caller tests err before writing the term.
  auto alphaTerm = [&](const qelCnlAlphaParameter& a) {
    qelBoolean found = qelFALSE;
    const qelBetaLikeParameter alpha =
        getCnlAlpha(a.nestName, a.altName, &found);
    if (!found) {
      err = new qelErrMiscError("UnknownCNl alpha parameter for nest " +
                                a.nestName + " and alt. " + a.altName);
      return qelString();
    }
    return "(" + alpha.name + "**(" + cnlNests[a.nestName].name + "/mu))";
  };
  for (const auto& n : cnlNests) {
    qelBoolean found = qelFALSE;
    const qelBetaLikeParameter nest = getCnlNest(n.first, &found);
    if (!found) {
      err = new qelErrMiscError("Unknown CNL nest parameter: " + n.first);
      return false;
    }
    out << "logsum" << n.first << "(x)=(";
    bool first = true;
    for (const auto& a : cnlAlphas) {
      // The alphas are one flat list for all nests, so each nest picks out its own. An alternative
      // may appear in several nests, each time with a different alpha.
      if (a.second.nestName != n.first) continue;
      if (!first) out << "+";
      first = false;
      const qelString term = alphaTerm(a.second);
      if (err != NULL) return false;
      out << term << "*(Y" << alternatives[a.second.altName].userId
          << "(x)**" << nest.name << ")";
    }
    // The closing exponent is mu/c - 1, as in the nested logit, so this function too holds the
    // common factor of the derivatives and not a logarithm.
    out << ")**((mu/" << nest.name << ")-1.0)" << std::endl;
  }
  for (unsigned long i = 0; i < J; ++i) {
    const unsigned long u = getAltId(i, err);
    const qelString name = (err == NULL) ? getAltName(u, err) : qelString();
    if (err != NULL) return false;
    out << "G" << u << "(x)=mu*(";
    bool first = true;
    for (const auto& a : cnlAlphas) {
      // The alphas know their alternative by name while the functions carry the id, hence the
      // lookup of both above. The terms are added over all nests that contain the alternative,
      // which is what sets this apart from the nested logit, where there is one.
      if (a.second.altName != name) continue;
      const qelString term = alphaTerm(a.second);
      if (err != NULL) return false;
      if (!first) out << "+";
      first = false;
      const qelString& coef = cnlNests[a.second.nestName].name;
      out << term << "*(Y" << u << "(x)**(" << coef << "-1.0) * logsum"
          << a.second.nestName << "(x))";
    }
    out << ")" << std::endl;
  }
  return true;
}

bool qelModelSpec::writeGnuplotNetwork(std::ostream& out, unsigned long J,
                                       qelError*& err) {
  out << "#" << std::endl << "# Network GEV Model" << std::endl << "#"
      << std::endl;
  for (unsigned long i = 0; i < J; ++i) {
    const unsigned long id = getAltId(i, err);
    if (err != NULL) return false;
    out << "Y" << id << "(x)=exp(U" << id << "(x))" << std::endl;
  }
  // Called for its effect on networkGevModel, which is tested next; the result is not used.
  // Without the call a model that nobody has asked for yet could be missing here.
  getNetworkGevModel();
  if (networkGevModel == nullptr) {
    err = new qelErrMiscError("The network GEV model is not built");
    return false;
  }
  // The set of written nodes is shared by the whole recursion and outlives it. It has to be
  // emptied first, or a second script from the same object would take all nodes for written and
  // contain none of them.
  gnuplotWrittenNodes.clear();
  gnuplotNetworkGevNode(networkGevModel->getRoot(), out, err);
  return err == NULL;
}

// Writes the function G of a node and its derivatives DG for each alternative, after those of all
// its successors. The walk is recursive from the root and ends only in a network without cycles,
// since a node is marked as written after its successors are done. Errors are reported through
// err; the stream is returned in any case.
std::ostream& qelModelSpec::gnuplotNetworkGevNode(qelNetworkGevNode* node,
                                                  std::ostream& out,
                                                  qelError*& err) {
  if (node == NULL) return out;
  const qelString name = node->getNodeName();
  // A node with several predecessors is reached once from each, but its functions must be defined
  // once. The name identifies the node.
  if (gnuplotWrittenNodes.count(name) != 0) return out;
  const unsigned long J = getNbrAlternatives();
  // The node's successors, in list order; the iterators are the node's
  // gift and are released here.
  std::vector<qelNetworkGevNode*> successors;
  {
    std::unique_ptr<qelIterator<qelNetworkGevNode*> > it(
        node->getSuccessorsIterator());
    if (it) {
      for (it->first(); !it->isDone(); it->next()) {
        successors.push_back(it->currentItem());
      }
    }
  }
  // The successors are finished before the first line of this node goes out, so the blocks of two
  // nodes never mix.
  for (qelNetworkGevNode* s : successors) {
    gnuplotNetworkGevNode(s, out, err);
    if (err != NULL) {
      WARNING(err->describe());
      return out;
    }
  }
  out << "#" << std::endl << "# Node " << name << std::endl << "#"
      << std::endl;
  if (node->isAlternative()) {
    std::map<qelString, qelAlternative>::const_iterator alt =
        alternatives.find(name);
    if (alt == alternatives.end()) {
      err = new qelErrMiscError("Alternative " + name + " unknown");
      WARNING(err->describe());
      return out;
    }
    const std::set<unsigned long> relevant = node->getRelevantAlternatives();
    // An alternative's node must stand for exactly the alternative of the same name: the first
    // relevant index has to equal the internal id. An empty set gives qelBadId and so ends in the
    // error below, instead of a dereference of the end of the set.
    const unsigned long first = relevant.empty() ? qelBadId : *relevant.begin();
    if (alt->second.internalId != first) {
      std::ostringstream str;
      str << "NetworkGEV error. Alt " << name
          << ". Id=" << alt->second.internalId << " and relevant alt. is "
          << first;
      err = new qelErrMiscError(str.str());
      WARNING(err->describe());
      return out;
    }
    // At the bottom of the network G is Y itself, so its derivative is 1 for its own alternative
    // and 0 for each other one. The zeros are written out because the nodes above refer to every
    // pair.
    out << "G" << name << "(x)=Y" << alt->second.userId << "(x)" << std::endl;
    for (unsigned long j = 0; j < J; ++j) {
      const unsigned long k = getAltId(j, err);
      if (err != NULL) {
        WARNING(err->describe());
        return out;
      }
      out << "DG" << name << k
          << ((k == alt->second.userId) ? "(x)=1.0" : "(x)=0.0") << std::endl;
    }
  } else {
    // The exponent of a node is a variable of the same name, so the script needs a parameter with
    // the node's name. The root has none of its own and takes mu.
    const qelString m = node->isRoot() ? qelString("mu") : name;
    out << "G" << name << "(x)=";
    for (std::size_t i = 0; i < successors.size(); ++i) {
      qelNetworkGevNode* s = successors[i];
      const qelString sName = s->getNodeName();
      if (i > 0) out << "+";
      // Each link contributes its coefficient times a power of the successor's G. Under a node
      // with parameter m the exponent is m for an alternative and m/s for a successor with
      // parameter s.
      out << buildLinkName(name, sName) << "*(G" << sName << "(x)**";
      if (s->isAlternative()) {
        out << m << ")";
      } else {
        out << "(" << m << "/" << sName << "))";
      }
    }
    out << std::endl;
    for (unsigned long j = 0; j < J; ++j) {
      const unsigned long k = getAltId(j, err);
      if (err != NULL) {
        WARNING(err->describe());
        return out;
      }
      // The chain rule applied to the sum above, term by term: coefficient, exponent, G to the
      // exponent less one, and the successor's own derivative. Take mu = 1, links of 1 and one
      // nest with parameter 2 over two alternatives with Y = 1. The nest has G = 2 and DG = 2, and
      // the root gets 0.5 * 2^(-0.5) * 2, about 0.707, the value that the nested logit formula
      // gives.
      out << "DG" << name << k << "(x)=";
      for (std::size_t i = 0; i < successors.size(); ++i) {
        qelNetworkGevNode* s = successors[i];
        const qelString sName = s->getNodeName();
        const qelString link = buildLinkName(name, sName);
        if (i > 0) out << "+";
        if (s->isAlternative()) {
          out << link << "*" << m << "*(G" << sName << "(x)**(" << m
              << "-1))*DG" << sName << k << "(x)";
        } else {
          out << link << "*(" << m << "/" << sName << ")*(G" << sName
              << "(x)**((" << m << "/" << sName << ")-1))*DG" << sName << k
              << "(x)";
        }
      }
      out << std::endl;
    }
  }
  // Marked only after a complete block: the returns on errors above leave the node out of the set.
  gnuplotWrittenNodes.insert(name);
  return out;
}

// For a coefficient B with two mass points the text reads: B is discrete: B1 with probability W1,
// B2 with probability W2. It gives names and no values, since both are parameters with entries of
// their own.
qelString qelModelSpec::gnuplotDiscreteComment(const qelString& name) const {
  qelString text = name + " is discrete:";
  for (const qelDiscreteParameter& d : discreteParameters) {
    if (d.name != name) continue;
    for (std::size_t k = 0; k < d.terms.size(); ++k) {
      const qelDiscreteTerm& t = d.terms[k];
      // A term that lacks its mass point or its probability has no name to write and is passed
      // over.
      if (t.massPoint == NULL || t.probability == NULL) continue;
      text += qelString((k > 0) ? "," : "") + " " + t.massPoint->name +
              " with probability " + t.probability->name;
    }
  }
  return text;
}

// Warns when no column carries the name to be varied. In that case every column function was
// written as a constant, so nothing in the script depends on x. It is a warning and not an error
// because the script can still be loaded.
void qelModelSpec::warnGnuplotAttribute(
    const std::set<qelString>& leftOutColumns) const {
  if (std::find(headerNames.begin(), headerNames.end(), gnuplotAttribute) !=
      headerNames.end()) {
    return;
  }
  qelString columns;
  for (const qelString& h : headerNames) {
    // Columns left out of the script are not offered: naming one of them would turn its refused
    // name into an error at the next run.
    if (leftOutColumns.count(h) != 0) continue;
    columns += (columns.empty() ? "" : ", ") + h;
  }
  // A named expression is a likely mix-up, as it is a valid name in the model, so it gets an
  // explanation of its own: its curve follows from the columns and it cannot be set to x itself.
  const qelString what =
      (namedExpressions.count(gnuplotAttribute) != 0)
          ? " is an expression of [Expressions], which the gnuplot script "
            "computes from the data columns"
          : " is not a column of the data";
  WARNING("The [Gnuplot] attribute \"" << gnuplotAttribute << "\"" << what
          << ", so the script cannot vary it and every curve is flat. Name a "
             "data column in [Gnuplot]; the script can vary "
          << columns);
}
