#ifndef qelRowConstantSubtrees_h
#define qelRowConstantSubtrees_h

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qelLinearTerms.h"
#include "qelTypes.h"

class qelArithNode;

/**
 * The parts of the generalized utilities that depend on the row only (no
 * parameter, no draw): their values are the same at every evaluation of a
 * row, and their derivatives are 0. The specification analyses its
 * utility formulas once their parameters and attributes are bound:
 *
 * - every node is marked row-constant or not (qelArithNode::setRowConstant),
 *   so that the operators never differentiate a row-constant operand;
 * - every chain learns, for each parameter, which of its operands may
 *   move with it (qelArithChain::setMovingOperands), so that its
 *   derivative walks only those;
 * - the largest row-constant sub-trees, of at least minNodes nodes, at
 *   most maxSubtrees of them (a sub-tree written several times is one part),
 *   get an entry of the observations' attributes after the used
 *   attributes (qelArithNode::setRowSlot): the sample reader computes
 *   their values once per row, silently, and the formulas and their C++
 *   texts read them from there; where the reader could not compute a
 *   part, the entry holds NaN and the formula computes the part itself,
 *   with the messages of its nodes;
 * - every formula is split into its terms linear in the coefficients and
 *   the rest (qelLinearTerms), one term per coefficient; the factor of a
 *   term that is neither an attribute nor a kept part (a product, a
 *   quotient, merged terms), or that a difference negates, gets an entry
 *   of its own after those of the parts, whatever its size (at most
 *   maxFactors of them, a factor written several times with one sign
 *   being one entry), where the reader keeps its signed value likewise.
 *   The factors' entries are read by the flat evaluation of the terms
 *   only: the formulas and their C++ texts compute the factors as before;
 * - the factor of a random coefficient's term that moves with parameters
 *   (Box-Cox) gets a block of entries of its own after those of the
 *   factors (at most maxMovingFactors of them, one per factor written
 *   alike with one sign): its signed value, then its gradient with
 *   respect to the term's factorIds, then the values of those parameters
 *   at which the value and the gradient were computed. The reader leaves
 *   the whole block NaN, so that the values of no parameters match; the
 *   linear utility fills it once per row and evaluation;
 * - a derivative written in [Derivatives] that depends on the row only
 *   gets the entry that holds the same value, so that the rows compute it
 *   once: its attribute (`TRAIN_CO`), the entry of a kept part or of a
 *   term's factor that computes the same value (`TRAIN_CO / 100` for the
 *   factor of `B * TRAIN_CO / 100`, `- CD_1` for that of `- B * CD_1`),
 *   or an entry of its own among the factors' (within maxFactors), which
 *   the reader fills with the derivative's value, as the expression
 *   computes it. A derivative that reads the entry of a term's factor is
 *   that term's own derivative in every row (getDerivativeColumn).
 *
 * The nodes are the formulas' own, borrowed; an analysis replaces the
 * marks of the one before on the nodes it walks.
 */
class qelRowConstantSubtrees {

 public:
  /// Smallest sub-tree, in nodes, whose value the rows keep: a smaller
  /// one costs little to compute again.
  static const unsigned long minNodes = 16;
  /// Most sub-trees whose values the rows keep, the largest first, so
  /// that the rows grow by a bounded number of values.
  static const unsigned long maxSubtrees = 64;
  /// Most factors of linear terms that get entries of their own.
  static constexpr unsigned long maxFactors = 64;
  /// Most factors that move with parameters that get blocks of their own.
  static constexpr unsigned long maxMovingFactors = 64;

  /// A formula: its root and the internal index of the alternative whose
  /// utility it is.
  typedef std::pair<qelArithNode*, unsigned long> qelFormula;

  /// Analyses `formulas` as described above, and gives the entries of
  /// the written `derivatives` (each the derivative formula and the
  /// internal index of the alternative whose utility it differentiates),
  /// whose nodes it leaves unmarked. The parts' values go to the
  /// attribute entries from `firstSlot` on.
  void analyse(const std::vector<qelFormula>& formulas,
               unsigned long firstSlot,
               const std::vector<qelFormula>& derivatives = {});
  /// Forgets the parts; the nodes keep their marks (they may be gone).
  void clear();
  /// Takes the marks of an analysis off the nodes of a formula: no node
  /// is row-constant or kept by the rows, and every chain walks all its
  /// operands again.
  static void unmark(qelArithNode* root);

  unsigned long getNbrSubtrees() const;
  /// The attribute entry of part 0.
  unsigned long getFirstSlot() const;
  /// The sub-tree whose value entry getFirstSlot() + k keeps.
  const qelArithNode* getSubtree(unsigned long k) const;
  /// The alternatives (internal indices, increasing) whose utilities
  /// hold part k: a row where none of them is available never reads it.
  const std::vector<unsigned long>& getAlternatives(unsigned long k) const;

  /// The factors with entries of their own: factor k's entry is
  /// getFirstSlot() + getNbrSubtrees() + k and holds
  /// getFactorSign(k) times the value of getFactor(k) (1 for a null
  /// factor, a coefficient written alone).
  unsigned long getNbrFactors() const;
  const qelArithNode* getFactor(unsigned long k) const;
  qelReal getFactorSign(unsigned long k) const;
  const std::vector<unsigned long>& getFactorAlternatives(unsigned long k) const;
  /// The factors that move with parameters: block k starts at entry
  /// getMovingFactorEntry(k) and holds 1 + 2 P entries, P the number of
  /// the factor's parameters.
  unsigned long getNbrMovingFactors() const;
  unsigned long getMovingFactorEntry(unsigned long k) const;
  unsigned long getMovingFactorSize(unsigned long k) const;
  /// Entries of the parts, of the factors and of the blocks of the
  /// factors that move.
  unsigned long getNbrSlots() const;

  /// The split of the analysed formula of root `root`, its terms' columns
  /// set; null for a formula that the analysis did not see.
  const qelLinearTerms* getLinearTerms(const qelArithNode* root) const;
  /// The attribute entry that holds the value of the written derivative
  /// of root `derivative` in every row that reads it (NaN where the reader
  /// could not compute it); qelBadId for a derivative that moves with
  /// parameters or draws, or that has no entry.
  unsigned long getDerivativeColumn(const qelArithNode* derivative) const;

 private:
  struct Part {
    const qelArithNode* node;
    std::vector<unsigned long> alternatives;
    qelReal sign = 1.0;
    /// A factor built by the split, kept alive with its entry.
    std::shared_ptr<const qelLinearFactor> owned;
  };
  /// Splits every formula and gives the factors their entries, then the
  /// derivatives theirs (`partOf`: the kept parts by signature).
  void splitFormulas(const std::vector<qelFormula>& formulas,
                     const std::vector<qelFormula>& derivatives,
                     const std::map<std::string, unsigned long>& partOf);
  /// The entries of the derivatives that depend on the row only, those of
  /// the factors found by `factorOf` (by key).
  void placeDerivatives(const std::vector<qelFormula>& derivatives,
                        const std::map<std::string, unsigned long>& partOf,
                        std::map<std::string, unsigned long>& factorOf);
  /// The block of the moving factor of `t`, added when first met (`of`
  /// by key); qelBadId when no block is left.
  unsigned long movingBlockOf(const qelLinearTerms::Term& t,
                              std::map<std::string, unsigned long>& of);
  /// Appends to `key` the text that the factor of `t` shares with every
  /// factor that computes the same value from the same row.
  static void factorKey(const qelLinearTerms::Term& t, std::string& key);
  std::vector<Part> parts;
  std::vector<Part> factors;
  /// Per factor that moves, its block's entry after the factors' and
  /// its size.
  std::vector<unsigned long> movingOffsets;
  std::vector<unsigned long> movingSizes;
  std::map<const qelArithNode*, qelLinearTerms> splits;
  std::map<const qelArithNode*, unsigned long> derivativeColumns;
  unsigned long firstSlot = 0;
};

#endif
