// Sections of the model specification file that describe the model's
// structure (nests, constraints, sub-models) and its reports.

#include <cmath>
#include <sstream>

#include "qelArithNode.h"
#include "qelArithRandom.h"
#include "qelDisplay.h"
#include "qelError.h"
#include "qelModelSpec.h"
#include "qelSinglePrecision.h"
#include "qelSpecParser.h"
#include "qelThreeStrings.h"

// Turns the structure and report sections of a specification into calls on pModel. The functions
// that take a header switch on its token and read the section's text with shared readers such as
// readName, readInteger and readNumberAsKept. Where a section holds repeated entries, parseEntries
// or parseParameterEntries runs a lambda per entry: false from the lambda means the text could not
// be read, while true lets parsing go on, even after a refused entry. Calls that store a value are
// mostly followed by checkRefusal(), and entryLine ties messages to the entry's line. Several
// sections also record their names and lines in members of the parser, beside what the store
// receives.
typedef qelSpecScanner S;

bool qelSpecParser::readIntegerList(std::list<long>* ids,
                                    std::vector<unsigned long>* lines) {
  // One integer at least; the list ends at the first token that is none.
  do {
    // The line is taken before readInteger() moves past the number. A token that is no integer
    // adds no line, so after a successful return the ids and lines added match one to one.
    if (lines != NULL && peek() == S::tokInteger) {
      lines->push_back(static_cast<unsigned long>(scanner.currentTokenLine()));
    }
    long id = 0;
    if (!readInteger(&id)) return false;
    // Numbers are appended to whatever the list held, and after a failure those read so far stay
    // in it.
    ids->push_back(id);
  } while (peek() == S::tokInteger);
  return true;
}

// ---------------------------------------------------------------------
// [NLNests], [CNLNests], [CNLAlpha], [NetworkGEVNodes], [NetworkGEVLinks],
// [ConstraintNestCoef], [Ratios]
// ---------------------------------------------------------------------

bool qelSpecParser::parseNestSection(int header) {
  // The NLNests lambda captures these by reference and fills them anew for each entry. The other
  // cases receive their values as lambda arguments instead.
  float def, low, up;
  qelBoolean fixed;
  switch (header) {
    case S::tokSecNLNests:
      return parseEntries(true, startsWith(S::tokName), [&]() {
        qelString name;
        if (!readName(&name) || !readValueAndBounds(&def, &low, &up, &fixed)) {
          return false;
        }
        std::list<long> ids;
        std::vector<unsigned long> lines;
        // The alternatives come last because their list has no closing mark: it ends at the first
        // token that is no integer, such as the name that starts the next nest.
        if (!readIntegerList(&ids, &lines)) return false;
        pModel->addNest(name, def, low, up, fixed, &ids);
        checkRefusal();
        // The lines are in the order of the ids just handed over: lines[i] belongs to the i-th
        // alternative of the nest.
        pModel->noteNestAlternativeLines(name, lines);
        return true;
      });
    case S::tokSecCNLNests:
      // The number after the flag is how many names precede the values: 1 here, so n[0] is the
      // nest, and 2 for sections whose entries join two names, which use n[0] and n[1].
      return parseParameterEntries(true, 1, [&](const qelString* n, float d,
                                                float l, float u,
                                                qelBoolean f) {
        pModel->addCNLNest(n[0], d, l, u, f);
      }, "No nests defined for CNL model");
    case S::tokSecCNLAlpha:
      return parseParameterEntries(true, 2, [&](const qelString* n, float d,
                                                float l, float u,
                                                qelBoolean f) {
        pModel->addCNLAlpha(n[0], n[1], d, l, u, f);
      }, "No alpha defined for CNL model");
    case S::tokSecNetworkGEVNodes:
      return parseParameterEntries(true, 1, [&](const qelString* n, float d,
                                                float l, float u,
                                                qelBoolean f) {
        pModel->addNetworkGevNode(n[0], d, l, u, f);
      });
    case S::tokSecNetworkGEVLinks:
      return parseParameterEntries(true, 2, [&](const qelString* n, float d,
                                                float l, float u,
                                                qelBoolean f) {
        pModel->addNetworkGevLink(n[0], n[1], d, l, u, f,
                                  static_cast<unsigned long>(entryLine));
      });
    case S::tokSecConstraintNestCoef:
      return parseEntries(true, startsWith(S::tokName), [&]() {
        qelString first, second;
        // An entry reads "A = B"; both sides are names, so a nest cannot be tied to a number here.
        if (!readName(&first) || !expect(S::tokEqual) || !readName(&second)) {
          return false;
        }
        DEBUG_MESSAGE("Constraining nest parameters for " << first << " and "
                                                          << second);
        pModel->addConstraintNest(first, second,
                                  static_cast<unsigned long>(entryLine));
        checkRefusal();
        return true;
      });
    case S::tokSecRatios:
      return parseEntries(true, startsWith(S::tokName), [&]() {
        qelString numerator, denominator, name;
        if (!readName(&numerator) || !readName(&denominator) ||
            !readName(&name)) {
          return false;
        }
        pModel->addRatio(numerator, denominator, name);
        checkRefusal();
        // The entry is recorded with its line whatever checkRefusal() found, since its outcome
        // does not end the lambda.
        ratioEntries.push_back(
            RatioEntry{numerator, denominator, name, entryLine});
        return true;
      });
    default:
      return syntaxError();
  }
}

// ---------------------------------------------------------------------
// [LinearConstraints], [NonLinearEqualityConstraints],
// [NonLinearInequalityConstraints], [ConstantProduct]
// ---------------------------------------------------------------------

bool qelSpecParser::parseLinearTerm(qelConstraintTerm* term,
                                    qelString* text) {
  // A term without a number has coefficient 1, and its text says so too, so that each term has a
  // text. "2 * A" gives 2 and "2"; a bare "A" gives 1 and "1".
  term->coefficient = 1.0;
  *text = "1";
  // The text must be copied while the number is still the current token; reading it moves the
  // scanner on. It keeps the digits as written, which the float no longer shows.
  if (peek() == S::tokInteger || peek() == S::tokReal) {
    *text = scanner.currentText();
    float number;
    // The constraint's check names the coefficient and its parameter.
    if (!readNumberAsKept(&number) || !expect(S::tokMult)) return false;
    // The value has passed through a float, so a written 0.1 is already the nearest
    // single-precision number here.
    term->coefficient = number;
  }
  if (peek() == S::tokLParen) {
    // A network GEV link named by its two nodes.
    consume();
    qelString aNode, bNode;
    if (!readName(&aNode) || !expect(S::tokComma) || !readName(&bNode) ||
        !expect(S::tokRParen)) {
      return false;
    }
    // "(A, B)" becomes the one name that buildLinkName() makes of the two nodes, so that later
    // steps treat a link like any other parameter.
    term->paramName = pModel->buildLinkName(aNode, bNode);
    return true;
  }
  return readName(&term->paramName);
}

// Reads terms, a relation and a number. "- A + 2 * B <= 3" gives the terms -1 A and 2 B,
// qelLESSEQUAL and the right-hand side 3, with the texts "1", "2", "3". After success texts holds
// one item more than the terms added, the right-hand side being last; checkConstraintNumbers()
// relies on that order.
bool qelSpecParser::parseLinearConstraint(qelLinearConstraint* constraint,
                                          std::vector<qelString>* texts) {
  bool negate = false;
  if (peek() == S::tokMinus) {
    consume();
    negate = true;
  }
  for (;;) {
    qelConstraintTerm term;
    qelString text;
    if (!parseLinearTerm(&term, &text)) return false;
    // The sign goes into the coefficient and not into the text, so "- 2 * A" has coefficient -2
    // and text "2".
    if (negate) term.coefficient = -term.coefficient;
    constraint->terms.push_back(term);
    texts->push_back(text);
    if (peek() != S::tokPlus && peek() != S::tokMinus) break;
    // The sign between two terms belongs to the term after it: in "A - B = 0" it is remembered
    // here and applied to B on the next turn.
    negate = (peek() == S::tokMinus);
    consume();
  }
  switch (peek()) {
    case S::tokEqual:
      constraint->relation = qelEQUAL;
      break;
    case S::tokLessEqual:
      constraint->relation = qelLESSEQUAL;
      break;
    case S::tokGreaterEqual:
      constraint->relation = qelGREATEREQUAL;
      break;
    default:
      // Strict inequalities and any other token end up here: a constraint needs =, <= or >=.
      return syntaxError();
  }
  // After the relation is consumed, peek() makes the right-hand side the current token, so that
  // its text can be saved before readNumberAsKept() takes it.
  consume();
  peek();
  texts->push_back(scanner.currentText());
  float rhs;
  if (!readNumberAsKept(&rhs)) return false;
  constraint->rightHandSide = rhs;
  return true;
}

// Works in two passes: the first refuses numbers that single precision cannot represent usefully,
// the second warns of those it alters. A refused constraint thus produces no warnings about its
// other numbers. The result is false after a refusal, and the caller then drops the constraint.
bool qelSpecParser::checkConstraintNumbers(
    const qelLinearConstraint& constraint,
    const std::vector<qelString>& texts) {
  // A coefficient written 0 keeps its term, of coefficient 0.
  const qelString kept =
      ", in which the model file's numbers are kept: multiply the "
      "constraint by a number that brings its coefficients between 1e-37 "
      "and 1e37 in magnitude";
  const qelString beyond =
      " lies beyond the range of single precision (3.4e38)";
  size_t k = 0;
  for (const qelConstraintTerm& t : constraint.terms) {
    // k walks through the texts in step with the terms. After the loop it equals the number of
    // terms, which is the index of the right-hand side: with two terms, texts[2].
    const qelString& text = texts[k++];
    const qelString which = "The coefficient " + text + " of " + t.paramName +
                            " in this linear constraint";
    const qelString problem =
        singlePrecisionProblem(text, static_cast<float>(t.coefficient));
    if (!problem.empty()) {
      refuseAt(entryLine, which + problem + kept);
      return false;
    }
  }
  // The right-hand side is refused just for leaving the range, as 1e39 does. One that is merely
  // rounded goes on to the warning below.
  if (!std::isfinite(constraint.rightHandSide)) {
    refuseAt(entryLine, "The right-hand side " + texts[k] +
                            " of this linear constraint" + beyond + kept);
    return false;
  }
  k = 0;
  for (const qelConstraintTerm& t : constraint.terms) {
    const qelString& text = texts[k++];
    // A "-" before the term has negated the coefficient: the number as
    // written has the sign of its text.
    const bool writtenNegative = !text.empty() && text[0] == '-';
    // The magnitude is taken first because the coefficient's own sign may differ from the text's.
    // For "- 0.1 * A" the coefficient is negative and the text "0.1", so the positive value is
    // compared; a text "-0.1" is compared with the negative one.
    const float magnitude = std::fabs(static_cast<float>(t.coefficient));
    warnIfNotKept("The coefficient " + text + " of " + t.paramName +
                      " in the linear constraint",
                  text, writtenNegative ? -magnitude : magnitude);
  }
  warnIfNotKept("The right-hand side " + texts[k] + " of the linear constraint",
                texts[k], static_cast<float>(constraint.rightHandSide));
  return true;
}

void qelSpecParser::warnIfNotKept(const qelString& which,
                                  const qelString& text, float value) {
  // A value that matches its text passes silently. Otherwise there is a warning and no refusal:
  // 16777217 cannot be held in single precision and is kept as 16777216, and the constraint is
  // still used.
  if (qelSingleKeepsWritten(text, value)) return;
  WARNING(which + " in " + location(entryLine) + " is kept as " +
          qelSingleDigits(value) +
          ": the model file's numbers are kept in single precision, which "
          "holds about 7 significant digits (every integer up to 16777216). "
          "Write the constraint with numbers that single precision holds, "
          "for instance by combining its terms or by scaling it (multiplied "
          "by a number, a constraint stays the same)");
}

// Takes the numbers of one expression as pairs of written text and kept value. All are checked for
// refusal before the first warning, and the first problem found ends the check, so one constraint
// gives at most one refusal here.
bool qelSpecParser::checkNonLinearConstraintNumbers(
    const std::vector<std::pair<qelString, float> >& numbers) {
  for (const auto& number : numbers) {
    const qelString problem =
        singlePrecisionProblem(number.first, number.second);
    if (problem.empty()) continue;
    refuseAt(entryLine,
             "The number " + number.first + " in this nonlinear constraint" +
                 problem +
                 ", in which the model file's numbers are kept: write the "
                 "constraint with numbers between 1e-37 and 1e37 in "
                 "magnitude (multiplied by a number, a constraint stays the "
                 "same)");
    return false;
  }
  for (const auto& number : numbers) {
    warnIfNotKept("The number " + number.first + " in the nonlinear constraint",
                  number.first, number.second);
  }
  return true;
}

bool qelSpecParser::parseConstraintSection(int header) {
  switch (header) {
    case S::tokSecLinearConstraints: {
      if (peek() == S::tokNONE) {
        consume();
        return true;
      }
      std::list<qelLinearConstraint> constraints;
      // The store keeps the constraints of the last section.
      linearConstraintEntries.clear();
      bool ok = parseEntries(
          false,
          [](int t) {
            // These tokens can begin a constraint: a parameter name, a link in parentheses, a
            // leading minus or a coefficient.
            return t == S::tokName || t == S::tokLParen || t == S::tokMinus ||
                   t == S::tokInteger || t == S::tokReal;
          },
          [&]() {
            qelLinearConstraint c;
            std::vector<qelString> texts;
            if (!parseLinearConstraint(&c, &texts)) return false;
            // The constraint has been read to its end, so the scanner stands at the next entry.
            // Returning true skips this one and lets later constraints be checked in the same run.
            if (!checkConstraintNumbers(c, texts)) return true;
            // This list and constraints grow together, past the same checks, so the lines gathered
            // from it later match the stored constraints by position.
            linearConstraintEntries.push_back(ConstraintEntry{c, entryLine});
            // Equalities are not echoed. The printed form may end in a newline, which is cut
            // before the message is shown.
            if (c.relation != qelEQUAL) {
              std::ostringstream text;
              text << c;
              qelString line = text.str();
              if (!line.empty() && line.back() == '\n') line.pop_back();
              DEBUG_MESSAGE(line);
            }
            constraints.push_back(c);
            return true;
          });
      // The store receives the whole list at once, after the last entry; a syntax error leaves
      // here with none of this section's constraints handed over.
      if (!ok) return false;
      // The store copies the list, and keeps the lines for its messages.
      pModel->setListLinearConstraints(&constraints);
      std::vector<unsigned long> lines;
      for (const ConstraintEntry& e : linearConstraintEntries) {
        lines.push_back(static_cast<unsigned long>(e.line));
      }
      pModel->noteLinearConstraintLines(lines);
      checkRefusal();
      return true;
    }
    case S::tokSecNonLinearEqualityConstraints:
    case S::tokSecNonLinearInequalityConstraints: {
      // The store keeps the constraints of the last section of each kind.
      std::vector<NamesEntry>& entries =
          nonLinearConstraintEntries[header ==
                                     S::tokSecNonLinearEqualityConstraints];
      // The comparison used as index is 1 for the equality section and 0 for the inequality
      // section, so clearing one kind leaves the other untouched.
      entries.clear();
      if (peek() == S::tokNONE) {
        consume();
        return true;
      }
      std::vector<Tree> trees;
      bool ok = parseEntries(false, startsExpression, [&]() {
        Tree expr;
        std::vector<std::pair<qelString, float> > numbers;
        // The member points to a local vector while the expression is parsed, to gather its
        // numbers. It has to be reset before any return from this lambda, or it would point to a
        // destroyed vector; hence the result is held in parsedExpression until after the reset.
        expressionNumbers = &numbers;
        const bool parsedExpression = parseExpression(&expr);
        expressionNumbers = NULL;
        if (!parsedExpression) return false;
        // As for linear constraints, a refused expression is dropped and the section goes on. Its
        // tree is released with expr.
        if (!checkNonLinearConstraintNumbers(numbers)) return true;
        NamesEntry entry{std::vector<qelString>(), entryLine};
        qelError* err = NULL;
        // The names are gathered before the tree is moved into trees, after which expr can no
        // longer be used.
        expr->getLiterals(&entry.names, NULL, qelFALSE, err);
        delete err;
        entries.push_back(entry);
        trees.push_back(std::move(expr));
        return true;
      });
      if (!ok) return false;
      // Both kinds share this code, so the header tells the callee which one the trees belong to.
      // They are in the order of entries.
      handOverNonLinearConstraints(header, &trees);
      return true;
    }
    case S::tokSecConstantProduct:
      return parseEntries(true, startsWith(S::tokName), [&]() {
        qelString first, second;
        float constant;
        // Refused as obsolete whatever its number.
        if (!readName(&first) || !readName(&second) ||
            !readNumberAsKept(&constant)) {
          return false;
        }
        // Nothing is stored. The entry is turned into its replacement in the message: "A B 2" is
        // shown as "A*B-2". Returning true gives later entries their own message as well.
        std::ostringstream str;
        str << "Syntax error on line " << scanner.currentLine()
            << "\nSection [ConstantProduct] is obsolete. Add the following "
               "line in section [NonLinearEqualityConstraints] instead: "
            << first << "*" << second << "-" << constant;
        recordError(str.str());
        return true;
      });
    default:
      return syntaxError();
  }
}

// ---------------------------------------------------------------------
// [DiscreteDistributions], [SelectionBias], [SNP], [OrdinalLogit],
// [RegressionModels], [DurationModelGamma], [GeneralizedExtremeValue],
// [IIATest], [ZhengFosgerau]
// ---------------------------------------------------------------------

bool qelSpecParser::parseSubModelSection(int header) {
  switch (header) {
    case S::tokSecDiscreteDistributions:
      return parseDiscreteDistributionsSection();
    case S::tokSecSelectionBias:
      return parseEntries(true, startsWith(S::tokInteger), [&]() {
        long id = 0;
        qelString name;
        if (!readInteger(&id) || !readName(&name)) return false;
        pModel->addSelectionBiasParameter(static_cast<unsigned long>(id),
                                          name);
        checkRefusal();
        return true;
      });
    case S::tokSecSNP:
      return parseSnpSection();
    case S::tokSecOrdinalLogit:
      return parseEntries(true, startsWith(S::tokInteger), [&]() {
        long id = 0;
        if (!readInteger(&id)) return false;
        if (id < 0) {
          // As an unsigned number it would become an unrelated huge one.
          return syntaxErrorBecause(
              "The number of an interval cannot be negative.");
        }
        // The word NONE in place of a name marks the interval as the left alternative: "1 NONE"
        // calls setOrdinalLogitLeftAlternative(1), while "2 T" adds T as the threshold of interval
        // 2.
        if (peek() == S::tokNONE) {
          consume();
          pModel->setOrdinalLogitLeftAlternative(static_cast<unsigned long>(id));
        } else {
          qelString name;
          if (!readName(&name)) return false;
          pModel->addOrdinalLogitThreshold(static_cast<unsigned long>(id),
                                           name);
        }
        checkRefusal();
        return true;
      });
    case S::tokSecRegressionModels:
      return parseRegressionModelsSection();
    case S::tokSecDurationModelGamma: {
      qelString start, param;
      // This section is no list of entries: it holds two names, and their order alone tells the
      // starting time from the parameter.
      if (!readName(&start) || !readName(&param)) return false;
      pModel->setStartingTime(start);
      pModel->setDurationParameter(param);
      checkRefusal();
      DEBUG_MESSAGE("Starting time: " << start);
      DEBUG_MESSAGE("Model parameter: " << param);
      return true;
    }
    case S::tokSecGeneralizedExtremeValue: {
      // NONE is accepted as an empty section; the parameter is then not set here.
      if (peek() == S::tokNONE) {
        consume();
        return true;
      }
      qelString name;
      if (!readName(&name)) return false;
      pModel->setGeneralizedExtremeValueParameter(name);
      checkRefusal();
      return true;
    }
    case S::tokSecIIATest:
      return parseEntries(true, startsWith(S::tokName), [&]() {
        qelString name;
        if (!readName(&name)) return false;
        std::list<long> ids;
        // No lines are asked for, so the list reader works with a NULL vector and notes none.
        if (!readIntegerList(&ids)) return false;
        pModel->addIIATest(name, &ids);
        checkRefusal();
        return true;
      });
    case S::tokSecZhengFosgerau:
      return parseZhengFosgerauSection();
    default:
      return syntaxError();
  }
}

bool qelSpecParser::parseDiscreteDistributionsSection() {
  return parseEntries(true, startsWith(S::tokName), [&]() {
    qelString name;
    // An entry such as "D < A(P1) B[S](P2) >" lists at least one term between the angle brackets.
    // In each term s1 is the mass or the location parameter, s2 the scale parameter, empty for a
    // plain mass, and s3 the name in parentheses. The first term here becomes "A", "", "P1".
    if (!readName(&name) || !expect(S::tokLess)) return false;
    std::vector<qelThreeStrings> terms;
    do {
      qelString mass;
      if (!readName(&mass)) return false;
      qelThreeStrings term;
      if (peek() == S::tokLBracket || peek() == S::tokLBrace) {
        qelArithRandom* random = NULL;
        if (!parseRandomCoefficient(mass, &random)) return false;
        // Both names have to be taken before the node may be deleted below.
        term.s1 = random->getLocationParameter();
        term.s2 = random->getScaleParameter();
        // Only the names are kept; a node the store did not take is
        // released here.
        if (!random->isSharedByStore()) {
          delete random;
        }
      } else {
        term.s1 = mass;
      }
      if (!expect(S::tokLParen) || !readName(&term.s3) ||
          !expect(S::tokRParen)) {
        return false;
      }
      if (term.s2.empty()) {
        DEBUG_MESSAGE("-> discrete term " << term.s1 << "(" << term.s3
                                          << ")");
      } else {
        DEBUG_MESSAGE("-> discrete term " << term.s1 << "[" << term.s2
                                          << "](" << term.s3 << ")");
      }
      terms.push_back(term);
    } while (peek() == S::tokName);
    if (!expect(S::tokGreater)) return false;
    qelError* err = NULL;
    // A failure comes back through err and is reported, and the entry is then not recorded in
    // discreteEntries. Parsing goes on in both cases, since the text itself was well formed.
    pModel->addDiscreteParameter(name, terms, err);
    if (err != NULL) {
      reportStoreError(err);
    } else {
      checkRefusal();
      DiscreteEntry entry{name, {}, entryLine};
      for (const qelThreeStrings& t : terms) {
        // Of each term the parser's own record keeps s3 alone; masses and scales go to the store.
        entry.probabilities.push_back(t.s3);
      }
      discreteEntries.push_back(entry);
    }
    DEBUG_MESSAGE("Identified discrete param " << name);
    return true;
  });
}

bool qelSpecParser::parseSnpSection() {
  if (peek() == S::tokNONE) {
    consume();
    return true;
  }
  qelString base;
  // Makes the base name the current token so that its line can be noted; after readName() the
  // scanner has moved past it.
  peek();
  const int baseLine = scanner.currentTokenLine();
  if (!readName(&base)) return false;
  do {
    long order = 0;
    qelString coefficient;
    if (!readInteger(&order)) return false;
    if (order < 0 || order > 65535) {
      // The store keeps orders as 16-bit numbers: a larger one would
      // silently become another order.
      return syntaxErrorBecause(
          "The order of an SNP term lies between 0 and 65535.");
    }
    if (!readName(&coefficient)) return false;
    // Terms are stored as they are read, and the base parameter after the last one. A syntax error
    // in a later term therefore leaves the earlier terms stored and the base not set.
    pModel->addSnpTerm(static_cast<unsigned short>(order), coefficient);
    checkRefusal();
  } while (peek() == S::tokInteger);
  pModel->setSnpBaseParameter(base);
  checkRefusal();
  snpBase = NameEntry{base, baseLine};
  return true;
}

bool qelSpecParser::parseRegressionModelsSection() {
  qelString dependent;
  if (!readName(&dependent)) return false;
  auto isItem = [](int t) {
    return t == S::tokACQ || t == S::tokVAL || t == S::tokSIGMA_ACQ ||
           t == S::tokSIGMA_VAL;
  };
  bool ok = parseEntries(false, isItem, [&]() {
    // The item must be remembered before it is consumed, as it decides both what follows the "="
    // and which setter is called: a list of utility terms for ACQ and VAL, one name for the two
    // sigmas.
    int item = peek();
    consume();
    if (!expect(S::tokEqual)) return false;
    if (item == S::tokACQ || item == S::tokVAL) {
      std::list<qelUtilTerm> terms;
      if (!parseUtilTerms(&terms)) return false;
      if (item == S::tokACQ) {
        pModel->addAcqRegressionModel(&terms);
      } else {
        pModel->addValRegressionModel(&terms);
      }
    } else {
      qelString sigma;
      if (!readName(&sigma)) return false;
      if (item == S::tokSIGMA_ACQ) {
        pModel->setAcqSigma(sigma);
      } else {
        pModel->setValSigma(sigma);
      }
    }
    checkRefusal();
    return true;
  });
  if (!ok) return false;
  // The dependent variable was read first but is handed over last, so a syntax error among the
  // items leaves it unset.
  pModel->setRegressionObservation(dependent);
  checkRefusal();
  DEBUG_MESSAGE("Regression dependent: " << dependent);
  return true;
}

bool qelSpecParser::parseZhengFosgerauSection() {
  return parseEntries(
      true, [](int t) { return t == S::tokP || t == S::tokE; }, [&]() {
        ZhengFosgerauTest test;
        // The letter picks the form: P{alternative} names an alternative, E{expression} holds an
        // expression. Both are followed by bandwidth, lower bound, upper bound and a quoted name.
        // The letter is tested before it is consumed.
        test.probability = (peek() == S::tokP);
        consume();
        if (!expect(S::tokLBrace)) return false;
        if (test.probability) {
          if (!readName(&test.alternative)) return false;
        } else if (!parseExpression(&test.expression)) {
          return false;
        }
        // Trimming bounds beyond the range of single precision trim
        // nothing.
        if (!expect(S::tokRBrace) || !readNumberAsKept(&test.bandwidth) ||
            !readNumberAsKept(&test.lower) ||
            !readNumberAsKept(&test.upper) ||
            !readQuotedText(&test.name)) {
          return false;
        }
        // The check waits until the whole entry is read because its message cites the test's name,
        // which comes last. With P there is no expression to search.
        if (!test.probability &&
            firstRandom(test.expression.get()) != NULL) {
          // The enumeration evaluates the test once per observation,
          // with no draw: a random coefficient has no value there.
          return syntaxErrorBecause("The Zheng-Fosgerau test \"" +
                                    test.name +
                                    "\" uses a random coefficient.");
        }
        handOverZhengFosgerau(&test);
        return true;
      });
}

// ---------------------------------------------------------------------
// [ModelDescription], [LaTeX], [Gnuplot], [SampleEnum], [DataFile]
// ---------------------------------------------------------------------

bool qelSpecParser::parseReportSection(int header) {
  switch (header) {
    case S::tokSecModelDescription: {
      std::list<qelString> lines;
      if (!parseNameList(&lines)) return false;
      // An empty list is passed on as NULL, not as a pointer to a list without lines.
      pModel->setModelDescription(lines.empty() ? NULL : &lines);
      checkRefusal();
      return true;
    }
    // Both spellings of the header lead to the same code.
    case S::tokSecLaTeX:
    case S::tokSecLatex:
      return parseEntries(true, startsWith(S::tokName), [&]() {
        qelString name, text;
        if (!readName(&name) || !readQuotedText(&text)) return false;
        pModel->addLatexName(name, text);
        checkRefusal();
        latexEntries.push_back(NameEntry{name, entryLine});
        return true;
      });
    case S::tokSecGnuplot: {
      qelString attribute;
      float lower, upper;
      if (!readName(&attribute) || !readNumberAsKept(&lower) ||
          !readNumberAsKept(&upper)) {
        return false;
      }
      pModel->setGnuplot(attribute, lower, upper);
      checkRefusal();
      return true;
    }
    case S::tokSecSampleEnum: {
      long count = 0;
      if (!readInteger(&count)) return false;
      // Zero is accepted; a negative count stops the section before it reaches the store.
      if (count < 0) {
        return syntaxErrorBecause(
            "The number of simulated choices cannot be negative.");
      }
      pModel->setSampleEnumeration(count);
      checkRefusal();
      return true;
    }
    case S::tokSecDataFile: {
      long columns = 0;
      // The section must still read "COLUMNS = number", and a malformed one is an error, but the
      // number is dropped and nothing reaches the store.
      if (!expect(S::tokCOLUMNS) || !expect(S::tokEqual) ||
          !readInteger(&columns)) {
        return false;
      }
      DETAILED_MESSAGE("Section [DataFile] is now obsolete");
      return true;
    }
    default:
      return syntaxError();
  }
}
