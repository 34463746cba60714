#ifndef qelSpecParser_h
#define qelSpecParser_h

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "qelLinearConstraint.h"
#include "qelSpecScanner.h"
#include "qelTypes.h"
#include "qelUtilTerm.h"

class qelArithConstant;
class qelArithNode;
class qelArithRandom;
class qelError;
class qelModelSpec;

/**
 * Parser of the model specification file: reads the tokens of its scanner
 * by recursive descent with one token of lookahead (expressions by
 * precedence climbing) and hands every entry to the model specification
 * store as soon as its last token has been read, in file order.
 *
 * Every error lands in the store's parser-error slot
 * (qelModelSpec::syntaxError), which qelModelSpec::readFile examines after
 * the parse: a syntax error (file, line, offending token; the parse stops
 * there), an entry the store refuses (the store's text with the file and
 * the line; the parse goes on), a number that single precision loses
 * where it is computed with (refused at its line; the parse stops there,
 * the constraints excepted, which check their numbers with advice of their
 * own and go on; a number that a comparison may read through a name of
 * [Expressions] is refused once the whole file is read, where it is known
 * whether a comparison reads it), an obsolete [ConstantProduct] entry, a
 * $LOOP that would never end, named expressions that refer to each other
 * in a ring, a model file that cannot be opened. A later error replaces an
 * earlier one.
 *
 * The nonlinear constraints and the Zheng-Fosgerau tests are read in full,
 * but their records do not exist in this library yet: a file that uses
 * those sections is refused with a message that says so.
 *
 * One parser object reads one file once.
 */
class qelSpecParser {

 public:
  /// Deepest nesting of parentheses and operators within one expression:
  /// the bound applies to the reading (parentheses, function arguments,
  /// operands of prefix and right-grouping operators) and to the height
  /// of the tree it builds, since trees are evaluated, printed and copied
  /// recursively. A run of "+" and "-", or of "*", is one chain node
  /// (qelArithChain), one level above its highest operand however long
  /// the run; each of the other operators that group from the left ("/",
  /// "AND", "OR") adds a level. 500 levels leave ample room on the stack
  /// for every recursive walk of a tree, also in instrumented builds, and
  /// far exceed any real utility.
  static const int maxNestingDepth = 500;

  /// Most expression nodes that the $LOOP entries of one file may create
  /// in all (copies of each template times its number of nodes): a short
  /// loop entry would otherwise fill the memory with copies. The copies
  /// cost time in proportion (some 7 s for a million in a release build):
  /// the fuzz build, whose targets take an input of more than a second for
  /// a fault, admits fewer, so that its limit catches any other slowness
  /// and still reaches the refusal.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  static const unsigned long maxLoopNodes = 5000;
#else
  static const unsigned long maxLoopNodes = 2000000;
#endif

  /// Deepest evaluation of a named expression through the named
  /// expressions it uses (a leaf at level L linked to an expression of
  /// depth D reaches L + D). Twice the bound of one expression: with a
  /// utility of maxNestingDepth levels on top, an evaluation stays within
  /// 1,500 levels, about a fifth of the depth at which the default 8 MB
  /// stack overflows in an instrumented build (some 7,000 levels).
  static const int maxLinkedDepth = 2 * maxNestingDepth;

  /// Builds the scanner on the file, which is opened and read here.
  explicit qelSpecParser(const qelString& fileName);
  virtual ~qelSpecParser();

  qelSpecParser(const qelSpecParser&) = delete;
  qelSpecParser& operator=(const qelSpecParser&) = delete;

  /// Parses the file into `spec`. Returns 1 when the parse ran, whatever
  /// its outcome (which the caller reads from spec->syntaxError), and 0
  /// when it was refused (no store, or a second parse of this object).
  int parse(qelModelSpec* spec);

  /// Records a syntax error at the current token in the store; the text
  /// of the argument is not used.
  virtual void yyerror(const char* message);

  /// Next token code of the scanner.
  virtual int yylex();

 private:
  /// Releases an expression tree that nobody took over, unless its root is
  /// a node kept by the store.
  struct TreeRelease {
    void operator()(qelArithNode* node) const;
  };
  typedef std::unique_ptr<qelArithNode, TreeRelease> Tree;

  /// A [ZhengFosgerau] entry as read.
  struct ZhengFosgerauTest {
    bool probability;
    qelString alternative;
    Tree expression;
    float bandwidth;
    float lower;
    float upper;
    qelString name;
  };

  // Token handling: the lookahead is read only when it is needed, so that
  // an entry's store call happens before the token after it is scanned.
  int peek();
  void consume();
  bool expect(int token);

  // Errors.
  bool syntaxError();
  bool syntaxErrorBecause(const qelString& explanation);
  /// The syntax error of a [Utilities] entry at the current token.
  bool utilitySyntaxError();
  bool nestingError();
  void recordError(const qelString& text);
  qelString location(int line) const;
  qelString syntaxErrorText(const qelString& explanation) const;
  qelString shownToken() const;
  void reportStoreError(qelError*& err);
  void checkRefusal();

  // Leaves.
  bool readName(qelString* value);
  bool readNameOrText(qelString* value);
  bool readQuotedText(qelString* value);
  bool readInteger(long* value);
  /// A number token as the model file keeps it, rounded to the nearest
  /// single-precision value: a subnormal number keeps its rounded value,
  /// and beyond the range of single precision it is an infinity of its
  /// sign. Bounds, trimming bounds, bandwidths, plot ranges and
  /// probabilities of a mass at zero are read so: a bound beyond the range
  /// is no bound.
  bool readNumberAsKept(float* value);
  /// The same for a starting or fixed value, which the model computes
  /// with, refusing at its own line (and ending the parse) a finite number
  /// that single precision turns into an infinity, or a number written
  /// non-zero that it turns into 0 (refuseLostNumber). A number of an
  /// expression is refused so once the expression is read, unless a
  /// comparison reads it as written (parseExpression), or once the file
  /// is read where a comparison may read it through a name
  /// (readNamedComparedNumbers).
  bool readNumber(float* value);
  /// A number written with a decimal point or an exponent, kept as
  /// readNumberAsKept keeps it.
  bool readReal(float* value);
  /// What single precision, in which the model file's numbers are kept,
  /// does to a number written as `text` and read as `value` that is
  /// computed with: empty when it keeps a value of it (any finite number,
  /// a subnormal one included, that is not 0 unless written 0), else the
  /// problem, as a phrase that follows the number. A number written
  /// non-zero may come out as 0 (a term would vanish, a division divide by
  /// zero) or as an infinity (the run would break).
  static qelString singlePrecisionProblem(const qelString& text, float value);
  /// The same for a number that a comparison reads as written, `value`
  /// the double nearest `text`: a number beyond the range of double
  /// precision is an infinity, one too small for it 0.
  static qelString doublePrecisionProblem(const qelString& text,
                                          double value);
  /// With `lines`, the line of each integer too.
  bool readIntegerList(std::list<long>* ids,
                       std::vector<unsigned long>* lines = NULL);
  bool readValueAndBounds(float* defaultValue, float* lower, float* upper,
                          qelBoolean* fixed);

  // Expressions and utility terms.
  static bool startsExpression(int token);
  /// The first random coefficient met by a depth-first walk of the tree
  /// (left before right), NULL when it holds none.
  static const qelArithRandom* firstRandom(const qelArithNode* root);
  /// Reads an expression; its numbers that single precision loses are
  /// refused once it is read (unless a comparison reads them as written),
  /// or once the file is read (deferredLostNumbers) where a comparison may
  /// read them through a name: with `named`, the expression of a name of
  /// [Expressions], or where a comparison of it reads a name. `kept`: the
  /// store keeps the tree to its end; one that it does not (a $LOOP's
  /// template, which it copies) has its numbers refused at once.
  bool parseExpression(Tree* result, bool named = false, bool kept = true);
  bool parseBinary(int minLevel, Tree* result, int* height);
  bool parseOperators(int minLevel, Tree* result, int* height);
  bool parseUnary(Tree* result, int* height);
  bool parsePrimary(Tree* result, int* height);
  bool parseRandomCoefficient(const qelString& location,
                              qelArithRandom** result);
  /// `inUtilities`: the terms of a [Utilities] entry, whose syntax errors
  /// at an operator or a function say where expressions belong.
  bool parseUtilTerms(std::list<qelUtilTerm>* terms,
                      bool inUtilities = false);
  bool parseUtilTerm(qelUtilTerm* term, bool inUtilities);

  // Sections, grouped by the shape of their entries.
  bool parseFile();
  static bool isSectionHeader(int token);
  bool parseSection(int header);
  /// Test of the first token of an entry: that one token kind.
  static std::function<bool(int)> startsWith(int wanted);
  bool parseEntries(bool noneAllowed, const std::function<bool(int)>& starts,
                    const std::function<bool()>& entry);
  /// Receives the names, the value, the bounds and the fixed flag of an
  /// entry made of names followed by a value and bounds.
  typedef std::function<void(const qelString* names, float value,
                             float lower, float upper, qelBoolean fixed)>
      ParameterEntryAction;
  bool parseParameterEntries(bool noneAllowed, int nbrNames,
                             const ParameterEntryAction& action,
                             const char* noneMessage = NULL);
  bool parseParameterSection(int header);
  bool parseRowExpressionSection(int header);
  bool parseUtilitySection(int header);
  bool parseExpressionsSection();
  bool parseNestSection(int header);
  bool parseConstraintSection(int header);
  bool parseSubModelSection(int header);
  // The sections of parseSubModelSection whose entries take more than a
  // few tokens.
  bool parseDiscreteDistributionsSection();
  bool parseSnpSection();
  bool parseRegressionModelsSection();
  bool parseZhengFosgerauSection();
  bool parseReportSection(int header);
  bool parseNameList(std::list<qelString>* names);
  /// `text` receives the coefficient as written, "1" when none is.
  bool parseLinearTerm(qelConstraintTerm* term, qelString* text);
  bool parseLinearConstraint(qelLinearConstraint* constraint,
                             std::vector<qelString>* texts);

  // Hand-over of the entries whose records do not exist yet ("$NONE" in
  // these sections hands nothing over).
  void handOverNonLinearConstraints(int header, std::vector<Tree>* trees);
  void handOverZhengFosgerau(ZhengFosgerauTest* test);

  // Named expressions: after the parse, the links that the store will
  // make between them must not form a ring.
  bool loopWithinBudget(const qelString& name, const qelArithNode* tree,
                        long lower, long upper, long step);
  /// Records the named expression `name` as defined on the current entry's
  /// line, and tells the store where it holds the random coefficient
  /// `random` (none when empty).
  void noteExpression(const qelString& name, const qelString& random);
  /// `random`: the first random coefficient of the template, empty when
  /// none; the store is told where each generated expression holds it.
  void noteExpressionLoop(const qelString& name, const qelString& variable,
                          long lower, long upper, long step,
                          const qelString& random);
  // The tree of a named expression handed to the store, NULL when there is
  // none.
  const qelArithNode* namedTree(const qelString& name);
  // False (with the error recorded) when the links form a ring.
  bool checkExpressionRings();
  // Refuses a named expression whose evaluation, through the expressions
  // it uses, would go deeper than maxLinkedDepth.
  void checkExpressionDepths();
  // A variable leaf of a tree, the expression it is linked to and its
  // level in the tree (the root is at level 1).
  struct ExpressionLink {
    const qelArithNode* target;
    qelString name;
    int level;
  };
  // The links of the tree; returns the height of the tree itself.
  int expressionLinks(const qelArithNode* root,
                      std::vector<ExpressionLink>* links);
  bool findRing(const qelArithNode* start, const qelString& name,
                std::map<const qelArithNode*, int>* state, qelString* ring);
  int linkedDepth(const qelArithNode* start,
                  std::map<const qelArithNode*, int>* depths);

  // After the parse, when the whole file is known: each ratio names two
  // parameters of [Beta], each generalized utility and each derivative an
  // alternative of [Utilities], each derivative a parameter, [MassAtZero]
  // and [SNP] random coefficients; a linear constraint of fixed parameters
  // only is refused when their values violate it, and named otherwise.
  // Stops at the first refusal.
  void checkEntryReferences();
  bool checkRandomCoefficientNames();
  bool checkDerivatives();
  /// Refuses a nonlinear constraint that names what is no parameter of the
  /// model file: "Unknown variable " and the name, as its evaluation would
  /// say, then the file and line and the nearest parameter's name. False
  /// after a refusal.
  bool checkNonLinearConstraintNames();
  /// False after a refusal.
  bool checkConstraintsOfFixedParameters();
  /// Warns about each discrete distribution whose probabilities are not
  /// all fixed and that no linear equality ties to a sum of 1.
  void checkClassProbabilitiesSumToOne();
  /// Refuses, at the entry's line, a term whose coefficient, written
  /// non-zero, single precision turns into 0 or an infinity, or a
  /// right-hand side that is not finite (a subnormal number keeps its
  /// rounded value); `texts` are the numbers as
  /// written, one per term and then the right-hand side. A coefficient
  /// written 0 keeps its term. True when the constraint is accepted; its
  /// numbers that single precision changes beyond their written digits
  /// are then warned (warnIfNotKept).
  bool checkConstraintNumbers(const qelLinearConstraint& constraint,
                              const std::vector<qelString>& texts);
  /// The same for the numbers of a nonlinear constraint's expression, as
  /// written and as read.
  bool checkNonLinearConstraintNumbers(
      const std::vector<std::pair<qelString, float> >& numbers);
  /// Makes the numbers of `operand`, an operand of a comparison, the
  /// numbers as written (qelArithConstant::readAsWritten) where it is made
  /// of numbers alone (`0.3`, `-999.9`, `0.6 / 2`), directly or through
  /// the names of [Expressions] known so far (`CP` of `CP = 20000001`),
  /// as qelArithComparison::readsNumbersAlone answers: nothing that single
  /// precision does to them is then read, and they are no longer refused
  /// as lost to it, only where double precision loses them
  /// (lostNumberProblem). Where it reads a name that the file may define
  /// later, the expression is decided once the file is read.
  void readComparedNumbers(qelArithNode* operand);
  /// Once the whole file is read: the operands of every comparison of the
  /// row sections, the generalized utilities, the derivatives, the tests
  /// and the named expressions (handedTrees, expressionLines) are read
  /// again by readComparedNumbers, every name now known; then the first
  /// number that was deferred and is lost (lostNumberProblem) is refused.
  void readNamedComparedNumbers();
  /// The named expression that the name leaf `leaf` stands for: the one it
  /// is linked to (qelArithNode::linkedExpressionOf), else the one of its
  /// name handed to the store so far; NULL for a column, a parameter, a
  /// name that nothing defines.
  qelArithNode* namedExpressionOf(const qelArithNode* leaf);
  /// What is lost of a number that the reader refuses where it is not
  /// empty: for a number that a comparison reads as written,
  /// doublePrecisionProblem, else singlePrecisionProblem (`problem`).
  struct LostNumber;
  static qelString lostNumberProblem(const LostNumber& lost);
  /// Refuses at its line the number written `text` in `section` that
  /// single precision loses (`problem`, singlePrecisionProblem);
  /// `inExpression`: the number stands in an expression, where a product
  /// can give it.
  void refuseLostNumber(const qelString& text, const qelString& section,
                        const qelString& problem, int line,
                        bool inExpression);
  /// Refuses the number `lost`, read as written by a comparison or lost to
  /// single precision, with the words of its problem (lostNumberProblem).
  /// Refuses the first of `lost` that double or single precision loses
  /// as its number is read; false where none is.
  bool refuseFirstLost(const std::vector<LostNumber>& lost);
  void refuseLostNumber(const LostNumber& lost);
  /// Warns, at the entry's line, of a number of a constraint whose
  /// single-precision value lies more than half a unit of its last written
  /// digit from the number written `text` (16777217 is kept as 16777216):
  /// the constraint is then not the one written. `which` names the number.
  void warnIfNotKept(const qelString& which, const qelString& text,
                     float value);
  // Records the refusal of the entry that begins on that line.
  void refuseAt(int line, const qelString& text);
  // Warns of the [LaTeX] entries that name no parameter: the report never
  // uses them.
  void warnUnknownLatexNames();
  struct RatioEntry {
    qelString numerator;
    qelString denominator;
    qelString name;
    int line;
  };
  struct NameEntry {
    qelString name;
    int line;
  };
  struct DerivativeEntry {
    unsigned long alternative;
    qelString parameter;
    int line;
  };
  struct ConstraintEntry {
    qelLinearConstraint constraint;
    int line;
  };
  struct NamesEntry {
    std::vector<qelString> names;
    int line;
  };
  struct DiscreteEntry {
    qelString parameter;
    /// The probability of each mass point, in file order.
    std::vector<qelString> probabilities;
    int line;
  };

  qelSpecScanner scanner;
  qelModelSpec* pModel;
  int lookahead;
  bool lookaheadRead;
  bool parsed;
  int depth;
  /// Line on which the entry being read begins, for the messages about
  /// entries that are refused.
  int entryLine;
  /// The header of the section being read, as written ("[Beta]").
  qelString sectionText;
  /// While a nonlinear constraint is read, receives each number of its
  /// expression as written and as read; null otherwise.
  std::vector<std::pair<qelString, float> >* expressionNumbers;
  /// The numbers of the expression being read that single precision
  /// loses (singlePrecisionProblem): refused once the expression is read
  /// unless a comparison reads them as written (readComparedNumbers).
  struct LostNumber {
    const qelArithConstant* node;
    qelString text;
    /// The section it is written in, as written ("[Exclude]").
    qelString section;
    qelString problem;
    int line;
  };
  std::vector<LostNumber> lostNumbers;
  /// Those of the expressions that a comparison may read through a name,
  /// or whose comparisons read names, decided once the file is read
  /// (readNamedComparedNumbers), in file order. The trees are the store's,
  /// which releases none before its end.
  std::vector<LostNumber> deferredLostNumbers;
  /// While an expression is read: a comparison of it reads a name.
  bool comparisonReadsName;
  /// The trees of the row sections, the generalized utilities, the
  /// derivatives and the Zheng-Fosgerau tests handed to the store, whose
  /// comparisons may read names that a later entry defines.
  std::vector<qelArithNode*> handedTrees;
  /// While a generalized utility is read, receives each name of its
  /// expression (random coefficients aside) with the line it is written
  /// on; null otherwise.
  std::vector<std::pair<qelString, int> >* expressionNames;
  /// The error this parse put into the store's slot last, which it may
  /// release when a later one replaces it.
  qelError* lastRecorded;
  /// Expression nodes created so far by the $LOOP entries of the file.
  unsigned long loopNodes;
  /// The named expressions handed to the store, in byte order of their
  /// names, with the line of the entry (or $LOOP entry) that defined each
  /// of them last.
  std::map<qelString, int> expressionLines;
  /// The [Ratios] entries, and the alternative id and line of each
  /// [GeneralizedUtilities] entry, in file order.
  std::vector<RatioEntry> ratioEntries;
  std::vector<std::pair<unsigned long, int> > generalizedUtilityLines;
  /// The [Derivatives] and [MassAtZero] entries, the base coefficient of
  /// [SNP] (no name when there are no terms) and the constraints of the
  /// last [LinearConstraints] section (the one the store keeps), with
  /// their lines, in file order.
  std::vector<DerivativeEntry> derivativeEntries;
  std::vector<NameEntry> massAtZeroEntries;
  NameEntry snpBase;
  std::vector<ConstraintEntry> linearConstraintEntries;
  /// The names of the expression of each nonlinear constraint that the
  /// store keeps, with its line: [0] the inequalities, [1] the equalities.
  std::vector<NamesEntry> nonLinearConstraintEntries[2];
  /// The [DiscreteDistributions] entries that the store took.
  std::vector<DiscreteEntry> discreteEntries;
  /// The [LaTeX] entries with their lines, in file order.
  std::vector<NameEntry> latexEntries;
};

#endif
