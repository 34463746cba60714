// The sections of the model specification file and the store calls of
// their entries.

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <vector>

#include "qelArithConstant.h"
#include "qelArithNode.h"
#include "qelArithRandom.h"
#include "qelDisplay.h"
#include "qelError.h"
#include "qelLinearConstraint.h"
#include "qelLoop.h"
#include "qelModelSpec.h"
#include "qelSpecParser.h"
#include "qelStringUtils.h"
#include "qelThreeStrings.h"

// Reads the model file section by section: parseFile takes each header, parseSection picks the
// reader for it, and that reader passes its entries to the store behind pModel. A syntax error
// returns false and ends the reading, whereas a refused entry is recorded and the reading goes on.
// Along the way the readers note trees, names and line numbers in members such as handedTrees,
// expressionLines and derivativeEntries. The check methods work from these notes and need the
// whole file read first, since sections may come in any order. The ring check has to pass before
// the depth check, whose walk would not end on a ring.
typedef qelSpecScanner S;

namespace {

// A random coefficient as written in the model file ("loc [ scale ]" or
// "loc { scale }"); empty for none.
qelString randomCoefficientText(const qelArithRandom* random) {
  // The empty text matters to the callers: noteExpression takes it to mean that the expression
  // holds no random coefficient, and then tells the store nothing about one.
  if (random == NULL) return qelString();
  // The brackets tell the two spellings apart: location B and scale S give "B [ S ]" for a normal
  // coefficient and "B { S }" for a random node of another type.
  const bool normal =
      random->getOperatorType() == qelArithNode::NORMAL_RANDOM_OP;
  return random->getLocationParameter() + (normal ? " [ " : " { ") +
         random->getScaleParameter() + (normal ? " ]" : " }");
}

}  // namespace

// Searches the tree with an explicit stack, parent before operands and left before right, and
// returns the first random node met, or NULL if there is none or the root is NULL. The result is
// still part of the tree, so it must not be deleted and is valid only as long as the tree is.
const qelArithRandom* qelSpecParser::firstRandom(const qelArithNode* root) {
  std::vector<const qelArithNode*> nodes(1, root);
  while (!nodes.empty()) {
    const qelArithNode* node = nodes.back();
    nodes.pop_back();
    if (node == NULL) continue;
    const qelArithRandom* random = dynamic_cast<const qelArithRandom*>(node);
    if (random != NULL) return random;
    // The first operand comes off the stack first.
    for (unsigned long k = node->getNbrOperands(); k-- > 0;) {
      // Null operands may be pushed here; the test after the pop skips them.
      nodes.push_back(node->getOperand(k));
    }
  }
  return NULL;
}

std::function<bool(int)> qelSpecParser::startsWith(int wanted) {
  // The token is captured by value because the returned function outlives this call; a reference
  // to the parameter would dangle.
  return [wanted](int token) { return token == wanted; };
}

bool qelSpecParser::isSectionHeader(int token) {
  // This relies on the order of the token enumeration: a header token has to lie between
  // tokSecDataFile and tokSecIIATest. The two Box tokens fall inside that range but start no
  // section of their own, so parseFile must not stop on them as headers. A new section token
  // placed outside the range would be taken for a syntax error.
  return token >= S::tokSecDataFile && token <= S::tokSecIIATest &&
         token != S::tokSecBoxCox && token != S::tokSecBoxTukey;
}

// A file needs at least one section. The loop ends at the first token that is no header, and only
// the end of the file is accepted there, so stray text left behind by a section reader is caught
// here rather than in that reader.
bool qelSpecParser::parseFile() {
  if (!isSectionHeader(peek())) {
    return syntaxError();
  }
  while (isSectionHeader(peek())) {
    int header = peek();
    // The line and text of the header have to be taken before consume() moves past it. Sections
    // without an entry loop, such as [Draws], keep this line as their entryLine, so their messages
    // point at the header.
    entryLine = scanner.currentTokenLine();
    sectionText = scanner.currentText();
    consume();
    if (!parseSection(header)) {
      return false;
    }
  }
  DEBUG_MESSAGE("Finished parsing  <" << scanner.getFileName() << ">");
  if (peek() != S::tokEnd) {
    return syntaxError();
  }
  return true;
}

// Runs `entry` as long as the next token satisfies `starts`. At least one entry is required unless
// noneAllowed is set and the section holds $NONE. The token that ends the loop is not judged here:
// parseFile accepts it only as a header or the end of the file. Each `entry` has to consume its
// first token, or the loop would not advance.
bool qelSpecParser::parseEntries(bool noneAllowed,
                                 const std::function<bool(int)>& starts,
                                 const std::function<bool()>& entry) {
  // "$NONE" stands alone: whatever follows it must begin the next section.
  if (noneAllowed && peek() == S::tokNONE) {
    consume();
    return true;
  }
  if (!starts(peek())) {
    return syntaxError();
  }
  while (starts(peek())) {
    // Set anew for each entry, before anything of it is read, so that an entry running over
    // several lines is reported at the line where it begins.
    entryLine = scanner.currentTokenLine();
    if (!entry()) {
      return false;
    }
  }
  return true;
}

bool qelSpecParser::parseSection(int header) {
  switch (header) {
    case S::tokSecBeta:
    case S::tokSecMu:
    case S::tokSecScale:
    case S::tokSecParameterCovariances:
    case S::tokSecMassAtZero:
    case S::tokSecModel:
    case S::tokSecDraws:
      return parseParameterSection(header);
    case S::tokSecChoice:
    case S::tokSecWeight:
    case S::tokSecGroup:
    case S::tokSecExclude:
    case S::tokSecPanelData:
    case S::tokSecAggregateLast:
    case S::tokSecAggregateWeight:
      return parseRowExpressionSection(header);
    case S::tokSecUtilities:
    case S::tokSecGeneralizedUtilities:
    case S::tokSecDerivatives:
      return parseUtilitySection(header);
    case S::tokSecExpressions:
      return parseExpressionsSection();
    case S::tokSecNLNests:
    case S::tokSecCNLNests:
    case S::tokSecCNLAlpha:
    case S::tokSecNetworkGEVNodes:
    case S::tokSecNetworkGEVLinks:
    case S::tokSecConstraintNestCoef:
    case S::tokSecRatios:
      return parseNestSection(header);
    case S::tokSecLinearConstraints:
    case S::tokSecNonLinearEqualityConstraints:
    case S::tokSecNonLinearInequalityConstraints:
    case S::tokSecConstantProduct:
      return parseConstraintSection(header);
    case S::tokSecDiscreteDistributions:
    case S::tokSecSelectionBias:
    case S::tokSecSNP:
    case S::tokSecOrdinalLogit:
    case S::tokSecRegressionModels:
    case S::tokSecDurationModelGamma:
    case S::tokSecGeneralizedExtremeValue:
    case S::tokSecIIATest:
    case S::tokSecZhengFosgerau:
      return parseSubModelSection(header);
    default:
      // A header without a case above ends up here, so a new section needs its own case unless
      // parseReportSection is to read it.
      return parseReportSection(header);
  }
}

// Reads entries made of nbrNames names followed by a value, its bounds and the fixed flag, and
// passes each to `action`. A noneMessage only adds a debug message when $NONE is met; without one,
// parseEntries handles $NONE itself.
bool qelSpecParser::parseParameterEntries(bool noneAllowed, int nbrNames,
                                          const ParameterEntryAction& action,
                                          const char* noneMessage) {
  if (noneAllowed && noneMessage != NULL && peek() == S::tokNONE) {
    consume();
    DEBUG_MESSAGE(noneMessage);
    return true;
  }
  return parseEntries(noneAllowed, startsWith(S::tokName), [&]() {
    // Room for two names, so nbrNames may be at most 2; [ParameterCovariances] uses both, and
    // [Beta] only the first.
    qelString names[2];
    float def, low, up;
    qelBoolean fixed;
    for (int k = 0; k < nbrNames; ++k) {
      if (!readName(&names[k])) return false;
    }
    if (!readValueAndBounds(&def, &low, &up, &fixed)) return false;
    action(names, def, low, up, fixed);
    checkRefusal();
    return true;
  });
}

// ---------------------------------------------------------------------
// [Beta], [Mu], [Scale], [ParameterCovariances], [MassAtZero], [Model],
// [Draws]
// ---------------------------------------------------------------------

bool qelSpecParser::parseParameterSection(int header) {
  // Shared by [Mu] and the [Scale] entries, whose lambda captures them by reference. Each entry
  // overwrites them, and their values go to the store before the next one is read.
  float def, low, up;
  qelBoolean fixed;
  switch (header) {
    case S::tokSecBeta:
      return parseParameterEntries(false, 1, [&](const qelString* n, float d,
                                                 float l, float u,
                                                 qelBoolean f) {
        pModel->addBeta(n[0], d, l, u, f);
      });
    case S::tokSecMu:
      if (!readValueAndBounds(&def, &low, &up, &fixed)) return false;
      pModel->setMu(def, low, up, fixed);
      checkRefusal();
      return true;
    case S::tokSecScale:
      // The section may also be left empty.
      if (peek() != S::tokNONE && peek() != S::tokInteger) return true;
      return parseEntries(true, startsWith(S::tokInteger), [&]() {
        long group = 0;
        if (!readInteger(&group) ||
            !readValueAndBounds(&def, &low, &up, &fixed)) {
          return false;
        }
        pModel->addScale(group, def, low, up, fixed,
                         static_cast<unsigned long>(entryLine));
        checkRefusal();
        return true;
      });
    case S::tokSecParameterCovariances:
      return parseParameterEntries(true, 2, [&](const qelString* n, float d,
                                                float l, float u,
                                                qelBoolean f) {
        pModel->addCovarParam(n[0], n[1], d, l, u, f);
      });
    case S::tokSecMassAtZero:
      return parseEntries(
          true,
          [](int t) { return t == S::tokName || t == S::tokQuotedText; },
          [&]() {
            qelString name;
            float probability;
            if (!readNameOrText(&name)) return false;
            // Shown as written if refused: single precision may round a
            // probability just above 1 to a number printed as 1.
            peek();
            // The peek() before this makes the number the current token, so its text can be copied
            // before readReal consumes it.
            const qelString written = scanner.currentText();
            if (!readReal(&probability)) return false;
            pModel->addMassAtZero(name, probability, written);
            checkRefusal();
            // Kept for checkRandomCoefficientNames: the random coefficient named here may appear
            // only in a later section.
            massAtZeroEntries.push_back(NameEntry{name, entryLine});
            return true;
          });
    case S::tokSecModel: {
      qelModelSpec::qelModelType type;
      switch (peek()) {
        case S::tokOL:
          DEBUG_MESSAGE("Model OL");
          type = qelModelSpec::OL;
          break;
        case S::tokBP:
          type = qelModelSpec::BP;
          break;
        case S::tokMNL:
          type = qelModelSpec::MNL;
          break;
        case S::tokNL:
          type = qelModelSpec::NL;
          break;
        case S::tokCNL:
          type = qelModelSpec::CNL;
          break;
        case S::tokNGEV:
          type = qelModelSpec::NetworkGEV;
          break;
        default:
          return syntaxError();
      }
      // The token is consumed only once it is known to be a model type, so for any other token
      // syntaxError() is called with that token still unread.
      consume();
      pModel->setModelType(type);
      checkRefusal();
      return true;
    }
    case S::tokSecDraws: {
      long draws = 0;
      if (!readInteger(&draws)) return false;
      if (draws < 0) {
        // As an unsigned count it would ask for billions of draws.
        std::ostringstream str;
        str << "Entry refused in " << location(entryLine)
            << "\nThe number of draws cannot be negative: " << draws;
        WARNING(str.str());
        recordError(str.str());
        // The number itself was well formed, so reading continues and later entries can still be
        // checked; the recorded error stands for the refusal.
        return true;
      }
      pModel->setNumberOfDraws(static_cast<unsigned long>(draws));
      checkRefusal();
      return true;
    }
    default:
      return syntaxError();
  }
}

// ---------------------------------------------------------------------
// [Choice], [Weight], [Group], [Exclude], [PanelData], [AggregateLast],
// [AggregateWeight]
// ---------------------------------------------------------------------

bool qelSpecParser::parseRowExpressionSection(int header) {
  // [Choice] is the one section of this group that cannot be $NONE: there the token goes on to
  // parseExpression like any other. For the others $NONE either sets a default, as for [Group] and
  // [Exclude], or leaves the store untouched.
  if (peek() == S::tokNONE && header != S::tokSecChoice) {
    consume();
    switch (header) {
      case S::tokSecWeight:
        DEBUG_MESSAGE("No weight defined");
        break;
      case S::tokSecGroup:
        DEBUG_MESSAGE("No group defined");
        pModel->setDefaultGroup();
        break;
      case S::tokSecExclude: {
        DEBUG_MESSAGE("No exclusion condition");
        // No exclusion is expressed as the constant 0, a condition that holds for no row, so the
        // store receives an expression in this case too.
        qelArithConstant* zero = new qelArithConstant(NULL);
        zero->setValue(0.0);
        pModel->setExclude(zero);
        break;
      }
      default:
        break;
    }
    checkRefusal();
    return true;
  }
  Tree expr;
  if (!parseExpression(&expr)) {
    return false;
  }
  // A plain pointer is kept because each case below empties `expr` with release(). The tree is
  // still needed after the switch, when it joins handedTrees.
  qelArithNode* const tree = expr.get();
  switch (header) {
    case S::tokSecChoice:
      pModel->setChoice(expr.release());
      break;
    case S::tokSecWeight:
      pModel->setWeight(expr.release());
      break;
    case S::tokSecGroup:
      pModel->setGroup(expr.release());
      break;
    case S::tokSecExclude:
      pModel->setExclude(expr.release());
      break;
    case S::tokSecAggregateLast:
      pModel->setAggregateLast(expr.release());
      break;
    case S::tokSecAggregateWeight:
      pModel->setAggregateWeight(expr.release());
      break;
    case S::tokSecPanelData: {
      std::list<qelString> names;
      // The names are read while `expr` still owns the tree, so a syntax error among them frees
      // it. Only then do the expression and the list go to the store, with NULL standing for an
      // empty list.
      if (!parseNameList(&names)) return false;
      pModel->setPanel(expr.release());
      checkRefusal();
      pModel->setPanelVariables(names.empty() ? NULL : &names);
      break;
    }
    default:
      return syntaxError();
  }
  // The list only borrows the tree. readNamedComparedNumbers walks it once the file is read, to
  // find comparisons whose numbers are to be read as written, so the tree has to stay alive until
  // then.
  handedTrees.push_back(tree);
  checkRefusal();
  return true;
}

// Reads names or quoted texts up to the first other token. An empty list brings a warning but no
// failure, so the caller has to cope with one.
bool qelSpecParser::parseNameList(std::list<qelString>* names) {
  while (peek() == S::tokName || peek() == S::tokQuotedText) {
    qelString item;
    if (!readNameOrText(&item)) return false;
    names->push_back(item);
  }
  if (names->empty()) {
    WARNING("Empty list of names");
  }
  return true;
}

// ---------------------------------------------------------------------
// [Utilities], [GeneralizedUtilities], [Derivatives]
// ---------------------------------------------------------------------

bool qelSpecParser::parseUtilitySection(int header) {
  switch (header) {
    case S::tokSecUtilities:
      return parseEntries(false, startsWith(S::tokInteger), [&]() {
        long id = 0;
        qelString name, avail;
        std::list<qelUtilTerm> terms;
        if (!readInteger(&id) || !readName(&name) || !readName(&avail) ||
            !parseUtilTerms(&terms, true)) {
          return false;
        }
        pModel->addUtil(static_cast<unsigned long>(id), name, avail, &terms);
        checkRefusal();
        // The line is noted after addUtil, when the alternative has already been given to the
        // store under this id.
        pModel->noteUtilityLine(static_cast<unsigned long>(id),
                                static_cast<unsigned long>(entryLine));
        return true;
      });
    case S::tokSecGeneralizedUtilities:
      return parseEntries(true, startsWith(S::tokInteger), [&]() {
        long id = 0;
        Tree expr;
        std::vector<std::pair<qelString, int> > names;
        // While this pointer is set, it gives the expression reader a place to put the names it
        // meets with their lines. It points to a local vector, so it has to be reset on every way
        // out. That is why the result goes into `read` and is tested only after the reset.
        expressionNames = &names;
        const bool read = readInteger(&id) && parseExpression(&expr);
        expressionNames = NULL;
        if (!read) return false;
        // The order matters: after release() the smart pointer is empty, and get() would put NULL
        // in the list.
        handedTrees.push_back(expr.get());
        pModel->addNonLinearUtility(static_cast<unsigned long>(id),
                                    expr.release());
        checkRefusal();
        generalizedUtilityLines.push_back(
            std::make_pair(static_cast<unsigned long>(id), entryLine));
        pModel->noteGeneralizedUtilityLine(
            static_cast<unsigned long>(id),
            static_cast<unsigned long>(entryLine));
        // The store says where a name that nothing defines is written.
        for (const std::pair<qelString, int>& n : names) {
          pModel->noteGeneralizedUtilityName(
              n.first, static_cast<unsigned long>(n.second));
        }
        return true;
      });
    case S::tokSecDerivatives:
      return parseEntries(true, startsWith(S::tokInteger), [&]() {
        long id = 0;
        qelString param;
        Tree expr;
        if (!readInteger(&id) || !readName(&param) ||
            !parseExpression(&expr)) {
          return false;
        }
        // A second entry would replace the first without a word.
        for (const DerivativeEntry& d : derivativeEntries) {
          if (d.alternative != static_cast<unsigned long>(id) ||
              d.parameter != param) {
            continue;
          }
          refuseAt(entryLine,
                   "The derivative of the utility of alternative " +
                       std::to_string(id) + " with respect to " + param +
                       " is given twice, first in " + location(d.line) +
                       ": give one derivative per alternative and "
                       "parameter");
          // Returning here leaves the tree with `expr`, which frees it; the first derivative stays
          // in force, and the refused one is not added to derivativeEntries.
          return true;
        }
        handedTrees.push_back(expr.get());
        pModel->addDerivative(static_cast<unsigned long>(id), param,
                              expr.release());
        checkRefusal();
        pModel->noteDerivativeLine(static_cast<unsigned long>(id), param,
                                   static_cast<unsigned long>(entryLine));
        // Serves two purposes: later entries are compared with it to find duplicates, and
        // checkDerivatives uses it to look up the alternative and the parameter once the file is
        // complete.
        derivativeEntries.push_back(
            DerivativeEntry{static_cast<unsigned long>(id), param, entryLine});
        return true;
      });
    default:
      return syntaxError();
  }
}

// ---------------------------------------------------------------------
// [Expressions]
// ---------------------------------------------------------------------

bool qelSpecParser::parseExpressionsSection() {
  return parseEntries(
      true, [](int t) { return t == S::tokName || t == S::tokLOOP; }, [&]() {
        // An entry is either `NAME = expression` or the same preceded by a loop, $LOOP { variable
        // lower upper step }. The loop then stands for one named expression per value of the
        // variable.
        bool looped = (peek() == S::tokLOOP);
        qelLoop loop;
        if (looped) {
          consume();
          if (!expect(S::tokLBrace) || !readName(&loop.variable) ||
              !readInteger(&loop.lower) || !readInteger(&loop.upper) ||
              !readInteger(&loop.step) || !expect(S::tokRBrace)) {
            return false;
          }
        }
        qelString name;
        Tree expr;
        // Whether a comparison reads the numbers of a name as written is
        // known once the file is read; a loop's template, of which the
        // store keeps copies, has its numbers judged at once.
        if (!readName(&name) || !expect(S::tokEqual) ||
            !parseExpression(&expr, !looped, !looped)) {
          return false;
        }
        // A named expression is evaluated once per data row, where no draw
        // exists: the store refuses a random coefficient in one that is
        // used, and needs to know where it stands.
        const qelString random =
            randomCoefficientText(firstRandom(expr.get()));
        qelError* err = NULL;
        if (!looped) {
          // The tree is passed with get() and released only after the store reports no error, so
          // on an error `expr` still owns it and frees it. It does not join handedTrees:
          // readNamedComparedNumbers reaches named expressions through expressionLines.
          pModel->addExpression(name, expr.get(), err);
          if (err != NULL) {
            reportStoreError(err);
            return true;
          }
          expr.release();
          noteExpression(name, random);
          checkRefusal();
          return true;
        }
        // The budget is checked before the store makes any copy, because the nodes of a large loop
        // would otherwise already exist when it is refused.
        if (!loopWithinBudget(name, expr.get(), loop.lower, loop.upper,
                              loop.step)) {
          return true;
        }
        // The store adds copies of the template; the template stays ours.
        pModel->addExpressionLoop(name, expr.get(), &loop, err);
        if (err != NULL) {
          reportStoreError(err);
          return true;
        }
        // Each generated name gets its own record with the line of this entry, so the links, the
        // ring check and the depth check treat it like an expression written out by hand.
        noteExpressionLoop(name, loop.variable, loop.lower, loop.upper,
                           loop.step, random);
        checkRefusal();
        return true;
      });
}

// Charges the loop's copies, counted in tree nodes, to a budget shared by all loops of the file.
// Returns false, with the error recorded, if they do not fit; a refused loop uses up none of the
// budget.
bool qelSpecParser::loopWithinBudget(const qelString& name,
                                     const qelArithNode* tree, long lower,
                                     long upper, long step) {
  // A loop that never ends, or that has no value, is the store's to judge.
  if (step <= 0 || lower > upper) {
    return true;
  }
  // Counts both ends: from 1 to 10 by 3 gives 9 / 3 + 1 = 4 values, namely 1, 4, 7 and 10. From 1
  // to 9 by 3 the division rounds down, giving 2 + 1 = 3 values.
  unsigned long values =
      static_cast<unsigned long>((upper - lower) / step) + 1;
  unsigned long nodes = 0;
  std::vector<const qelArithNode*> toVisit(1, tree);
  while (!toVisit.empty()) {
    const qelArithNode* node = toVisit.back();
    toVisit.pop_back();
    if (node == NULL) continue;
    ++nodes;
    for (unsigned long k = 0; k < node->getNbrOperands(); ++k) {
      toVisit.push_back(node->getOperand(k));
    }
  }
  // loopNodes grows only when the new nodes fit, so it does not pass maxLoopNodes and this
  // unsigned difference cannot wrap.
  unsigned long room = maxLoopNodes - loopNodes;
  // Dividing the room avoids the product values * nodes, which could overflow and look small. With
  // room for 100 nodes and a tree of 30, 100 / 30 = 3 copies are allowed, or 90 nodes, and a
  // fourth is refused. The test for 0 nodes, the case of an empty tree, guards the division.
  if (nodes == 0 || values <= room / nodes) {
    loopNodes += values * nodes;
    return true;
  }
  std::ostringstream str;
  str << "Entry refused in " << location(entryLine) << "\nThe $LOOP of "
      << name << " would create " << values << " copies of an expression of "
      << nodes << " nodes: the loops of a file may create at most "
      << maxLoopNodes << " nodes in all";
  WARNING(str.str());
  recordError(str.str());
  return false;
}

void qelSpecParser::noteExpression(const qelString& name,
                                   const qelString& random) {
  if (!random.empty()) {
    pModel->noteRandomCoefficientInExpression(
        name, random, static_cast<unsigned long>(entryLine));
  }
  // This entry is what makes a name count as a named expression in namedExpressionOf, and it lists
  // the roots for the ring and depth checks. If a name is noted twice, the later line replaces the
  // earlier one.
  expressionLines[name] = entryLine;
  pModel->noteExpressionLine(name, static_cast<unsigned long>(entryLine));
}

void qelSpecParser::noteExpressionLoop(const qelString& name,
                                       const qelString& variable, long lower,
                                       long upper, long step,
                                       const qelString& random) {
  // With a step of 0 or less the loop below would not move towards its upper bound.
  if (step <= 0) {
    return;
  }
  for (long long v = lower; v <= upper; v += step) {
    // Starts from the template name on each turn, since the previous turn has already replaced the
    // variable in its copy. With the name X_i, the variable i and bounds 1 to 3 by 1, the names
    // are X_1, X_2 and X_3.
    qelString generated = name;
    replaceAll(&generated, variable, std::to_string(v));
    noteExpression(generated, random);
  }
}

// Returns the height of the tree itself, 0 for a NULL root, and appends one link per variable leaf
// that stands for a named expression. It does not enter the linked trees: findRing and linkedDepth
// do that, each with its own record of what has been visited. For A = B + 1 the height is 2 and
// the link to B has level 2.
int qelSpecParser::expressionLinks(const qelArithNode* root,
                                   std::vector<ExpressionLink>* links) {
  // The expressions that the variable leaves of the tree are, or will be,
  // linked to, in the order of a depth-first walk of the tree, with the
  // level of each leaf (the root is at level 1).
  int height = 0;
  std::vector<std::pair<const qelArithNode*, int> > nodes(
      1, std::make_pair(root, 1));
  while (!nodes.empty()) {
    const qelArithNode* node = nodes.back().first;
    const int level = nodes.back().second;
    nodes.pop_back();
    if (node == NULL) continue;
    height = std::max(height, level);
    for (unsigned long k = 0; k < node->getNbrOperands(); ++k) {
      nodes.push_back(std::make_pair(node->getOperand(k), level + 1));
    }
    if (node->getOperatorType() != qelArithNode::VARIABLE_OP) continue;
    const qelArithNode* target = namedExpressionOf(node);
    if (target != NULL) {
      links->push_back(
          ExpressionLink{target, node->getOperatorName(), level});
    }
  }
  return height;
}

// Returns true, with the ring spelled out in `ring`, as soon as a link leads back to an expression
// still on the path. `state` is shared between calls, so an expression cleared from one starting
// point is not searched again from another.
bool qelSpecParser::findRing(const qelArithNode* start, const qelString& name,
                             std::map<const qelArithNode*, int>* state,
                             qelString* ring) {
  // Depth-first search with a stack of its own: a chain of expressions
  // that refer to each other may be as long as the file allows.
  // state: 1 while the expression is on the path, 2 once it is cleared.
  struct Frame {
    const qelArithNode* root;
    qelString name;
    std::vector<ExpressionLink> links;
    // Index of the next link to follow, so that the search resumes where it left off when it comes
    // back to this expression.
    size_t next;
  };
  std::vector<Frame> path;
  path.push_back(Frame{start, name, {}, 0});
  expressionLinks(start, &path.back().links);
  (*state)[start] = 1;
  while (!path.empty()) {
    Frame& top = path.back();
    if (top.next == top.links.size()) {
      (*state)[top.root] = 2;
      path.pop_back();
      continue;
    }
    // Copied rather than referenced, because the push_back below may move the frames in memory.
    // `top` is not used after that push for the same reason.
    const ExpressionLink link = top.links[top.next++];
    // For an expression not met before, the map creates the entry with 0, which means unvisited.
    int seen = (*state)[link.target];
    if (seen == 1) {
      std::ostringstream str;
      size_t k = 0;
      while (k < path.size() && path[k].root != link.target) ++k;
      // The text begins at the expression the link returns to, leaving out the part of the path
      // that merely leads there. If A uses B, B uses C and C uses B, the path is A, B, C and the
      // text reads "B -> C -> B".
      for (; k < path.size(); ++k) {
        str << path[k].name << " -> ";
      }
      str << link.name;
      *ring = str.str();
      return true;
    }
    if (seen == 0) {
      path.push_back(Frame{link.target, link.name, {}, 0});
      expressionLinks(link.target, &path.back().links);
      (*state)[link.target] = 1;
    }
  }
  return false;
}

// Treats a failed lookup as no tree: the error object is deleted and NULL returned, so the ring
// and depth checks skip the name. The tree is only borrowed from the store.
const qelArithNode* qelSpecParser::namedTree(const qelString& name) {
  qelError* err = NULL;
  const qelArithNode* tree = pModel->getVariableExpr(name, err);
  if (err != NULL) {
    delete err;
    return NULL;
  }
  return tree;
}

bool qelSpecParser::checkExpressionRings() {
  std::map<const qelArithNode*, int> state;
  for (const std::pair<const qelString, int>& entry : expressionLines) {
    const qelString& name = entry.first;
    const qelArithNode* tree = namedTree(name);
    // A state other than 0 means that an earlier search already passed through this tree and
    // cleared it. The search stops the check at its first ring, so no tree is left in state 1
    // here.
    if (tree == NULL || state[tree] != 0) continue;
    qelString ring;
    if (findRing(tree, name, &state, &ring)) {
      qelString text = "Error in file [" + scanner.getFileName() +
                       "]\nThe named expressions refer to each other in a "
                       "ring: " +
                       ring;
      WARNING(text);
      recordError(text);
      return false;
    }
  }
  return true;
}

int qelSpecParser::linkedDepth(const qelArithNode* start,
                               std::map<const qelArithNode*, int>* depths) {
  // The depth of an evaluation of `start`: a leaf at level L linked to an
  // expression of depth D takes the evaluation to L + D. Worked out after
  // the expressions it uses, with a stack of its own (a chain may be as
  // long as the file allows); the ring check has made sure that the links
  // lead nowhere back.
  struct Frame {
    const qelArithNode* root;
    std::vector<ExpressionLink> links;
    size_t next;
    // Starts as the height of the tree alone and is raised as the depths of the linked expressions
    // become known.
    int depth;
  };
  std::vector<Frame> path;
  auto enter = [&](const qelArithNode* root) {
    path.push_back(Frame{root, {}, 0, 0});
    path.back().depth = expressionLinks(root, &path.back().links);
  };
  if (depths->count(start) == 0) enter(start);
  while (!path.empty()) {
    Frame& top = path.back();
    if (top.next == top.links.size()) {
      (*depths)[top.root] = top.depth;
      path.pop_back();
      continue;
    }
    // `next` is not advanced until the depth of the target is known, so the same link is read
    // again after the target has been worked out. With B = X * 2, where X is a column, B has depth
    // 2; in A = B + 1 the leaf B is at level 2, so A gets 2 + 2 = 4.
    const ExpressionLink& link = top.links[top.next];
    std::map<const qelArithNode*, int>::const_iterator known =
        depths->find(link.target);
    if (known == depths->end()) {
      enter(link.target);
      // Entering the target may have moved the frames, so `top` and `link` are no longer valid;
      // the loop has to fetch them again. In a ring no depth would ever be recorded and the path
      // would grow without end.
      continue;
    }
    top.depth = std::max(top.depth, link.level + known->second);
    ++top.next;
  }
  return (*depths)[start];
}

void qelSpecParser::checkExpressionDepths() {
  std::map<const qelArithNode*, int> depths;
  qelString deepestName;
  // Starting at the limit means that only an expression beyond it is kept, so an empty deepestName
  // says that all are within bounds. A depth equal to maxLinkedDepth is accepted.
  int deepest = maxLinkedDepth;
  for (const std::pair<const qelString, int>& entry : expressionLines) {
    const qelString& name = entry.first;
    const qelArithNode* tree = namedTree(name);
    if (tree == NULL) continue;
    const int depth = linkedDepth(tree, &depths);
    if (depth > deepest) {
      deepest = depth;
      deepestName = name;
    }
  }
  if (deepestName.empty()) return;
  std::ostringstream str;
  str << "The expression " << deepestName
      << " is too deep with the named expressions it uses: " << deepest
      << " levels, more than " << maxLinkedDepth << ".";
  refuseAt(expressionLines[deepestName], str.str());
}

void qelSpecParser::checkEntryReferences() {
  // The sections may come in any order: what an entry names is looked up
  // once the whole file is read.
  for (const RatioEntry& r : ratioEntries) {
    for (const qelString* beta : {&r.numerator, &r.denominator}) {
      qelBoolean found = qelFALSE;
      pModel->getBeta(*beta, &found);
      if (found) continue;
      refuseAt(r.line, "The ratio " + r.name + " names the parameter " +
                           *beta + ", which [Beta] does not declare");
      // Only the first bad reference is refused; the checks after it are not run.
      return;
    }
  }
  for (const std::pair<unsigned long, int>& u : generalizedUtilityLines) {
    if (pModel->hasAlternative(u.first)) continue;
    refuseAt(u.second, "The generalized utility of alternative " +
                           std::to_string(u.first) +
                           " names no alternative of [Utilities]");
    return;
  }
  // The order counts: each check runs only if those before it found nothing to refuse. The check
  // of class probabilities comes last and only warns, so it returns nothing to test.
  if (!checkDerivatives() || !checkRandomCoefficientNames() ||
      !checkNonLinearConstraintNames() ||
      !checkConstraintsOfFixedParameters()) {
    return;
  }
  checkClassProbabilitiesSumToOne();
}

void qelSpecParser::warnUnknownLatexNames() {
  // A warning suffices here, because an unknown name affects the report alone; every such entry is
  // reported rather than just the first.
  for (const NameEntry& l : latexEntries) {
    if (pModel->isParameterName(l.name)) continue;
    WARNING("The LaTeX name of " << l.name << " in " << location(l.line)
                                 << " names no parameter of the model "
                                    "file: the LaTeX report does not use "
                                    "it. Correct the name or remove the "
                                    "entry");
  }
}

bool qelSpecParser::checkDerivatives() {
  for (const DerivativeEntry& d : derivativeEntries) {
    const qelString which =
        "The derivative of the utility of alternative " +
        std::to_string(d.alternative) + " with respect to " + d.parameter;
    if (!pModel->hasAlternative(d.alternative)) {
      refuseAt(d.line, which + " names no alternative of [Utilities]");
      return false;
    }
    qelBoolean found = qelFALSE;
    // Only `found` matters here; the parameter returned is ignored.
    pModel->getParameter(d.parameter, &found);
    if (!found) {
      refuseAt(d.line, which + ": " + d.parameter +
                           " is no parameter of the model file");
      return false;
    }
  }
  return true;
}

bool qelSpecParser::checkNonLinearConstraintNames() {
  // A name that is no parameter would be looked up at each evaluation of
  // the constraint, and fail there without saying where it is written.
  // Refused here with the text that evaluation gives, then the place and
  // the nearest parameter's name.
  for (const std::vector<NamesEntry>& entries : nonLinearConstraintEntries) {
    for (const NamesEntry& e : entries) {
      for (const qelString& name : e.names) {
        if (pModel->isParameterName(name)) continue;
        // Recorded directly rather than through refuseAt, which would put its own "Entry refused
        // in" line before the text.
        const qelString message =
            "Unknown variable " + name + " in the nonlinear constraint in " +
            location(e.line) +
            pModel->unknownParameterHint(name, pModel->getParameterNames());
        WARNING(message);
        recordError(message);
        return false;
      }
    }
  }
  return true;
}

bool qelSpecParser::checkRandomCoefficientNames() {
  const std::vector<qelString> random = pModel->getRandomCoefficientNames();
  auto isRandom = [&random](const qelString& name) {
    return std::find(random.begin(), random.end(), name) != random.end();
  };
  // A random coefficient is named by its location and its spread joined by
  // "_": B_TIME [ B_TIME_S ] is B_TIME_B_TIME_S.
  qelString known = "the model file has no random coefficient";
  if (!random.empty()) {
    known = "the random coefficients of the model file are ";
    for (size_t k = 0; k < random.size(); ++k) {
      known += (k == 0 ? "" : ", ") + random[k];
    }
  }
  const qelString naming =
      " (a random coefficient is named by its location and its spread "
      "joined by \"_\", B_TIME_B_TIME_S for B_TIME [ B_TIME_S ]; " +
      known + ")";
  for (const NameEntry& m : massAtZeroEntries) {
    if (isRandom(m.name)) continue;
    // The message carries the naming rule and the list of known coefficients, since a likely slip
    // is to give the location alone, B_TIME, where B_TIME_B_TIME_S is expected.
    refuseAt(m.line, "The mass at zero of " + m.name +
                         " names no random coefficient" + naming);
    return false;
  }
  // An empty name means that no SNP base was noted, so there is nothing to check.
  if (!snpBase.name.empty() && !isRandom(snpBase.name)) {
    refuseAt(snpBase.line,
             "The SNP terms transform the distribution of " + snpBase.name +
                 ", which is no random coefficient" + naming);
    return false;
  }
  return true;
}

bool qelSpecParser::checkConstraintsOfFixedParameters() {
  // A constraint that leaves no estimated parameter with a coefficient
  // constrains nothing the optimiser moves: it is left out of the
  // estimation. That is harmless when the fixed values meet it, and makes
  // the estimates those of another model when they do not.
  for (const ConstraintEntry& e : linearConstraintEntries) {
    // Coefficients are added up per parameter, as a name may occur several times in a constraint.
    // In 2 B1 - 2 B1 + B2 = 1 with B2 fixed, B1 sums to 0, so the constraint does not act on B1
    // although it names it.
    std::map<qelString, qelReal> freeCoefficients;
    bool allFixed = true;
    bool freeTermWrittenNonZero = false;
    qelConstraintViolation fixedPart;
    bool known = true;
    for (const qelConstraintTerm& t : e.constraint.terms) {
      qelBoolean found = qelFALSE;
      const qelBetaLikeParameter p = pModel->getParameter(t.paramName, &found);
      // Unknown parameters and discrete distributions have their own
      // errors when the constraints are set up.
      if (!found || p.hasDiscreteDistribution) {
        // One such term makes the left-hand side impossible to judge here, so the whole constraint
        // is skipped.
        known = false;
        break;
      }
      if (p.isFixed) {
        fixedPart.addTerm(t.coefficient, p.defaultValue);
      } else {
        allFixed = false;
        freeCoefficients[t.paramName] += t.coefficient;
        if (t.coefficient != 0.0) freeTermWrittenNonZero = true;
      }
    }
    if (!known) continue;
    bool constrains = false;
    for (const auto& c : freeCoefficients) {
      if (c.second != 0.0) constrains = true;
    }
    // One estimated parameter with a total other than 0 is enough to keep the constraint in the
    // estimation, so its fixed values need not meet it alone.
    if (constrains) continue;
    std::ostringstream text;
    text << e.constraint;
    qelString shown = text.str();
    if (!shown.empty() && shown.back() == '\n') shown.pop_back();
    const qelString what =
        "The linear constraint " + shown +
        (allFixed ? " names only fixed parameters"
         : freeTermWrittenNonZero
             ? " gives its estimated parameters coefficients that cancel"
             : " gives its estimated parameters only coefficients of 0");
    // At this point the estimated parameters contribute nothing, so the fixed part is the whole
    // left-hand side. With B1 fixed at 0.3 and B2 at 0.5, B1 + B2 = 1 has a left-hand side of 0.8
    // and is not met.
    const qelReal violation =
        fixedPart.relative(e.constraint.relation, e.constraint.rightHandSide);
    if (violation > qelFeasibilityTolerance) {
      std::ostringstream value;
      value << fixedPart.value();
      refuseAt(e.line, what + ", and the values of the fixed ones do not "
                              "meet it: its left-hand side is " +
                           value.str() +
                           ". Change those values or estimate one of the "
                           "parameters");
      return false;
    }
    WARNING(what + " in " + location(e.line) +
            ": it constrains no estimated parameter and is left out");
  }
  return true;
}

// Looks, for each discrete distribution with an estimated probability, for one linear equality
// that fixes the sum of its probabilities at 1. If none does, it warns and suggests the constraint
// to add; the model is not refused.
void qelSpecParser::checkClassProbabilitiesSumToOne() {
  // Without a constraint that makes them add up to 1, the optimiser takes
  // every class probability to its upper bound: the likelihood becomes a
  // sum of the classes' likelihoods, not their mixture, and the run ends
  // as if it had succeeded.
  for (const DiscreteEntry& d : discreteEntries) {
    std::vector<qelString> names;
    std::map<qelString, qelBetaLikeParameter> probabilities;
    bool anyFree = false;
    bool known = true;
    for (const qelString& name : d.probabilities) {
      // A probability listed twice is taken once, so it is neither subtracted twice from the
      // expected right-hand side nor repeated in the suggested sum.
      if (probabilities.count(name) != 0) continue;
      qelBoolean found = qelFALSE;
      const qelBetaLikeParameter p = pModel->getParameter(name, &found);
      if (!found) known = false;
      names.push_back(name);
      probabilities[name] = p;
      if (!p.isFixed) anyFree = true;
    }
    // Probabilities that are all fixed cannot be moved by the optimiser, and an unknown one leaves
    // nothing to compare with.
    if (!known || !anyFree) continue;
    bool tied = false;
    for (const ConstraintEntry& e : linearConstraintEntries) {
      if (tied) break;
      if (e.constraint.relation != qelEQUAL) continue;
      std::map<qelString, qelReal> coefficients;
      for (const qelConstraintTerm& t : e.constraint.terms) {
        coefficients[t.paramName] += t.coefficient;
      }
      // Exactly the probabilities, all with one coefficient c; the fixed
      // ones left out of it move c times their value to the right.
      if (coefficients.empty()) continue;
      // Any term can supply c, since all of them must have the same coefficient. This lets scaled
      // forms pass: 2 P1 + 2 P2 = 2 gives c = 2 and an expected right-hand side of 2.
      const qelReal c = coefficients.begin()->second;
      if (c == 0.0) continue;
      qelReal expected = c;
      bool same = true;
      for (const auto& term : coefficients) {
        // Fails for a term that is no probability of this distribution, or whose coefficient
        // differs from c by more than a relative 1e-6.
        same = same && probabilities.count(term.first) != 0 &&
               std::fabs(term.second - c) <= 1e-6 * std::fabs(c);
      }
      for (const auto& p : probabilities) {
        if (coefficients.count(p.first) != 0) continue;
        // An estimated probability missing from the equality could still move freely, so the
        // equality does not tie the sum. A fixed one may be missing: with P3 fixed at 0.3, P1 + P2
        // = 0.7 is accepted, because c = 1 and the expected value is 1 - 0.3 = 0.7.
        if (!p.second.isFixed) same = false;
        expected -= c * p.second.defaultValue;
      }
      tied = same && std::fabs(e.constraint.rightHandSide - expected) <=
                         1e-6 * std::fabs(c);
    }
    if (tied) continue;
    qelString sum;
    for (const qelString& name : names) {
      sum += (sum.empty() ? "" : " + ") + name;
    }
    WARNING("The probabilities " + joinNames(names) +
            " of the discrete distribution of " + d.parameter + " in " +
            location(d.line) +
            " are not all fixed, and no linear equality ties them to a sum "
            "of 1: the optimiser can raise each of them to its upper bound, "
            "and the likelihood is then not that of a mixture. Add \"" +
            sum + " = 1.0\" to [LinearConstraints]");
  }
}

// Shows and records the refusal but does not interrupt anything: the caller has to return or stop
// its own loop.
void qelSpecParser::refuseAt(int line, const qelString& text) {
  const qelString message = "Entry refused in " + location(line) + "\n" + text;
  WARNING(message);
  recordError(message);
}
