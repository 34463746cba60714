#ifndef qelLatentClasses_h
#define qelLatentClasses_h

#include <functional>
#include <utility>
#include <vector>

#include "qelError.h"
#include "qelTypes.h"
#include "trVector.h"

/**
 * The latent classes of a model over its estimation vector, for the
 * variance-covariance step of the maximum-likelihood problem: each
 * discrete distribution is a list of classes, each with its probability
 * and its mass point, given by their index in the estimation vector, or by
 * their value where they are fixed. The run driver gives them to the
 * problem (qelMaxLikeProblem::setLatentClasses); a model without discrete
 * distributions has none.
 *
 * A class is a class however the model writes its coefficients: a
 * coefficient's mass points (BT < BT_1 ( W1 ) BT_2 ( W2 ) >), or a
 * distribution of fixed class indices that [GeneralizedUtilities] turns
 * into coefficients of each class (CLASS < ZERO ( W1 ) ONE ( W2 ) >, with
 * B_TIME_1 entering where CLASS is ZERO alone). Each class has its own
 * coefficients, those that move its probability of the items and no other
 * class's: its estimated mass point, and, where the distribution has
 * classes without one, the coefficients that readOwnCoefficients finds
 * from the classes' probabilities. The step reads the classes through
 * their probabilities of the items (itemTerms, a pass of one class), where
 * the driver gives that pass (setItemTerms).
 *
 * What the step reads of them, at a point x:
 * - the own coefficients of the classes of a probability (ownOf): a
 *   class of probability 0 enters the likelihood with its probability as
 *   a factor, so that the log-likelihood does not see them there;
 * - the pairs of classes of one distribution whose probabilities are both
 *   estimated (pairsOf): where their probabilities of every item are
 *   equal, the two classes are one, and the log-likelihood does not change
 *   as the probability of one moves to the other. A mixture's
 *   log-likelihood is concave along its probabilities, the classes' own
 *   coefficients held.
 */
class qelLatentClasses {
 public:
  struct Class {
    /// The index of the probability in the estimation vector, or qelBadId
    /// for a fixed probability.
    unsigned long probability = qelBadId;
    /// The index of the mass point, or qelBadId for a fixed one, whose
    /// value is then fixedMassPoint.
    unsigned long massPoint = qelBadId;
    qelReal fixedMassPoint = 0.0;
    /// The class's own coefficients, in increasing order: its estimated
    /// mass point, and those that readOwnCoefficients finds.
    std::vector<unsigned long> own;
    /// The distribution's position among those with classes, and the
    /// class's among its distribution's: what a pass of one class names.
    unsigned long distribution = qelBadId;
    unsigned long term = qelBadId;
  };
  /// A value pass at x that gives each item's term (its weighted
  /// log-probability) and weight (none where `weights` is null): of the
  /// mixture where `distribution` is qelBadId, of that distribution's
  /// class `term` alone otherwise; of the first `limit` items alone where
  /// it is above 0; and, where `value` is given, the pass's value (minus
  /// the sum of the terms, the minimised function's value pass). False on
  /// a numerical failure, or with err set on an error.
  using ItemTerms = std::function<bool(
      const trVector& x, unsigned long distribution, unsigned long term,
      unsigned long limit, std::vector<qelReal>* terms,
      std::vector<qelReal>* weights, qelReal* value, qelError*& err)>;
  /// Two classes of one distribution whose probabilities are both
  /// estimated, as distinct variables.
  struct Pair {
    Class first;
    Class second;
  };

  /// The classes of one more distribution; each class's own coefficients
  /// start as its estimated mass point.
  void addDistribution(const std::vector<Class>& classes);
  bool empty() const { return distributions.empty(); }

  /// The pass of one class (or of the mixture) that the step reads the
  /// classes' probabilities of the items with.
  void setItemTerms(const ItemTerms& pass) { itemTermsPass = pass; }
  bool readsItems() const { return static_cast<bool>(itemTermsPass); }
  /// The terms and weights of the items at x: of class c alone, or of the
  /// mixture with c null, with the pass's value where `value` is given.
  /// False without a pass, on a numerical failure, or with err set on an
  /// error.
  bool itemTerms(const trVector& x, const Class* c,
                 std::vector<qelReal>* terms, std::vector<qelReal>* weights,
                 qelError*& err, unsigned long limit = 0,
                 qelReal* value = nullptr) const;
  /// Some distribution has a class without an estimated mass point, whose
  /// own coefficients readOwnCoefficients reads.
  bool ownUnread() const;
  /// The own coefficients of the classes of the distributions that have
  /// a class without an estimated mass point, read at x from the classes'
  /// probabilities of the items: each of `candidates` (variables that are
  /// no class probability, in increasing order) is moved by a small step
  /// (`steps`, within the box [lower, upper]); a coefficient is a class's
  /// own where that class's probability of some item changes beyond
  /// rounding and no other class's of its distribution does. One pass of
  /// each class at x and at each step, over the first items, and over the
  /// whole sample for the coefficients that move no class there. False on an evaluation's failure
  /// (the classes then keep what they had), with err set on an error.
  bool readOwnCoefficients(const trVector& x, const trVector& lower,
                           const trVector& upper,
                           const std::vector<unsigned long>& candidates,
                           qelError*& err);
  /// The own coefficients of the classes whose probability is variable i
  /// (ownOf), whatever their distribution, in increasing order.
  std::vector<unsigned long> ownOf(unsigned long i) const;
  /// Of two classes, their own coefficients matched in the order of each
  /// class's list (the class written first's first with the other's
  /// first): the coefficients that move as one where the classes are one;
  /// none where the lists differ in length.
  static std::vector<std::pair<unsigned long, unsigned long> > matchedOwn(
      const Class& a, const Class& b);
  /// How far apart two classes are at x: the largest distance between
  /// their matched own coefficients, or between their mass points where
  /// one has none; infinite where their own coefficients do not match.
  static qelReal apartAt(const Class& a, const Class& b, const trVector& x);

  /// Of the classes whose probabilities are among `probabilities` (in
  /// increasing order), distribution by distribution, their own
  /// coefficients matched as matchedOwn matches them (the k-th of each
  /// class together), each list in increasing order: one coefficient's
  /// values in the classes, which merged classes share.
  std::vector<std::vector<unsigned long> > ownByDistribution(
      const std::vector<unsigned long>& probabilities) const;
  /// Variable i is the probability of a class.
  bool isProbability(unsigned long i) const;
  /// The estimated probabilities of the other classes of the
  /// distributions in which variable i is a class's probability, in
  /// increasing order.
  std::vector<unsigned long> probabilitiesBeside(unsigned long i) const;
  /// Every pair of classes of one distribution whose probabilities are
  /// estimated and distinct, in the order of the distributions and of
  /// their classes.
  std::vector<Pair> pairsOf() const;
  /// The groups that pairs join into, the probabilities of two classes of
  /// a pair in one group (a pair whose classes are in two groups joins
  /// them): each group's probabilities in increasing order, the groups in
  /// the order their first pair comes in `pairs`.
  static std::vector<std::vector<unsigned long> > groupsOf(
      const std::vector<Pair>& pairs);
  /// Of `pairs`, those whose division the constraints of gradients
  /// `rows` (each over every variable) leave free: a pair's division moves
  /// probability from one class to the other, e_second - e_first over the
  /// probabilities, and it is free where some combination of the pairs'
  /// divisions that the rows leave unchanged moves it. A tie of classes'
  /// probabilities (W1 - W3 = 0) or a ratio beside the sum (W2 - 2 W1 = 0
  /// with two classes tied to the third) determines how probability divides
  /// between them, and the pair is then no twin of the model; a sum of the
  /// probabilities leaves every division free. One flag for each pair.
  static std::vector<bool> freeDivisions(const std::vector<Pair>& pairs,
                                         const std::vector<trVector>& rows);
  /// The divisions of freeDivisions that keep the rows: an orthonormal
  /// basis of them, each over the pairs' probabilities (into `over`, in
  /// increasing order); every division of the pairs where there is no row.
  static std::vector<std::vector<qelReal> > freeDivisionDirections(
      const std::vector<Pair>& pairs, const std::vector<trVector>& rows,
      std::vector<unsigned long>* over);
  /// The value of a class's mass point at x.
  static qelReal massPointAt(const Class& c, const trVector& x);
  /// The classes of the distributions in order, as the driver gave them.
  const std::vector<std::vector<Class> >& all() const { return distributions; }

 private:
  std::vector<std::vector<Class> > distributions;
  ItemTerms itemTermsPass;
  /// readOwnCoefficients has read them.
  bool ownRead = false;
  /// The items that readOwnCoefficients reads first.
  static constexpr unsigned long firstItems = 100;
  /// The own coefficients among `candidates` of the classes of `d` read
  /// over the first `limit` items (all where 0); those that move no class
  /// there into `unseen` (where given). False on a pass's failure.
  bool readOwnOver(std::vector<Class>& d, const trVector& x,
                   const trVector& lower, const trVector& upper,
                   const std::vector<unsigned long>& candidates,
                   unsigned long limit, std::vector<unsigned long>* unseen,
                   qelError*& err) const;
};

#endif
