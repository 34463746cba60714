#ifndef qelLatentClasses_h
#define qelLatentClasses_h

#include <vector>

#include "qelTypes.h"
#include "trVector.h"

/**
 * The latent classes of a model over its estimation vector, for the
 * variance-covariance step of the maximum-likelihood problem: each
 * discrete distribution of a coefficient is a list of classes, each with
 * its probability and its mass point, given by their index in the
 * estimation vector, or by their value where they are fixed. The run
 * driver gives them to the problem (qelMaxLikeProblem::setLatentClasses);
 * a model without discrete distributions has none.
 *
 * What the step reads of them, at a point x:
 * - the mass points of the classes of a probability (massPointsOf): a
 *   class of probability 0 enters the likelihood with its probability as
 *   a factor, so that the log-likelihood does not see its mass point
 *   there;
 * - the pairs of classes of one distribution whose probabilities are both
 *   estimated (pairsOf): where their mass points are equal, the two
 *   classes are one, and the log-likelihood does not change as the
 *   probability of one moves to the other. A mixture's log-likelihood is
 *   concave along its probabilities, their mass points held.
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
  };
  /// Two classes of one distribution whose probabilities are both
  /// estimated, as distinct variables.
  struct Pair {
    Class first;
    Class second;
  };

  void addDistribution(const std::vector<Class>& classes);
  bool empty() const { return distributions.empty(); }

  /// The estimated mass points of the classes whose probability is
  /// variable i, in increasing order; none when i is no class probability.
  std::vector<unsigned long> massPointsOf(unsigned long i) const;
  /// Of the classes whose probabilities are among `probabilities` (in
  /// increasing order), the estimated mass points of each distribution
  /// that has some, each list in increasing order: one coefficient's mass
  /// points, which merged classes share.
  std::vector<std::vector<unsigned long> > massPointsByDistribution(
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
  /// The value of a class's mass point at x.
  static qelReal massPointAt(const Class& c, const trVector& x);

 private:
  std::vector<std::vector<Class> > distributions;
};

#endif
