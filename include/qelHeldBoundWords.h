#ifndef qelHeldBoundWords_h
#define qelHeldBoundWords_h

#include <vector>

#include "qelTypes.h"

class qelModelSpec;

/**
 * What the run says of a coefficient that ends on a bound: where the
 * variance step holds it there (its standard error 0, no robust figure for
 * any coefficient, the others' figures those of the model with it fixed),
 * and where BTRA, which keeps no bounds, ends beyond one. What to do
 * depends on the bound: one written in the model file as a safeguard can be
 * widened; one that the model itself sets (a cross-nested or network alpha
 * in [0, 1], a nest coefficient of 1, a class probability in [0, 1])
 * cannot, and the model at it is a model of its own. Called by the run
 * driver once the variance step has decided the held set, and by the
 * projection of BTRA's end.
 */
class qelHeldBoundWords {
 public:
  /// What sets a bound: the user's box, or the model.
  enum class Nature { Written, Alpha, Nest, Probability };

  /// A coefficient on a bound, as the words name it.
  struct Held {
    qelString name;
    qelReal bound = 0.0;
    bool upper = false;
    Nature nature = Nature::Written;
    /// For a class probability: its distribution's name, the class's mass
    /// point and the class as the model file writes it ("BT_2 ( W2 )");
    /// empty otherwise (latentClassOf fills them).
    qelString distribution;
    qelString massPoint;
    qelString latentClass;
    /// For a class probability: the class's own coefficients (those that
    /// move its probability alone), and whether they are its mass point
    /// alone, which nothing else in the model uses (else the utilities use
    /// them, as a class index's coefficients); the number of classes of
    /// its distribution. The driver fills them from the variance step's
    /// latent classes.
    std::vector<qelString> own;
    bool ownIsMassPoint = true;
    unsigned long classes = 0;
  };

  /// The distribution, mass point and class of the class probability of
  /// estimation-vector index `index` in the model of `spec`, into `held`;
  /// nothing where it is none.
  static void latentClassOf(qelModelSpec* spec, unsigned long index,
                            Held* held);

  /// The nature of the bound `bound` (upper or lower) of the estimation-
  /// vector index `index` in the model of `spec`.
  static Nature natureOf(qelModelSpec* spec, unsigned long index, bool upper,
                         qelReal bound);
  /// Why the model sets such a bound, in brackets ("(an alpha lies in
  /// [0, 1])"); empty for Written.
  static qelString whyOfTheModel(Nature nature);

  /// What the model with the held coefficients fixed keeps that leaves it
  /// no robust figures, the sandwich matrix being formed only where no
  /// constraint is active beside the bounds: nothing; the equality that
  /// ties its class probabilities (a latent class model whose
  /// probabilities are estimated); other constraints active at the point.
  enum class Kept { Nothing, TiedClasses, ActiveConstraints };
  /// What the model of `spec` keeps where constraints are active beside
  /// the held bounds (`activeBesideBounds`): the tie of its class
  /// probabilities where it estimates some, else those constraints;
  /// nothing otherwise.
  static Kept keptOf(qelModelSpec* spec, bool activeBesideBounds);

  /// The sentences said where the variance step holds `held` (in the
  /// coefficients' order) at their bounds: which bound holds which
  /// coefficient, what the figures then are, and what to do, the model
  /// file named `modelFile`; empty when `held` is. Fixing them gives the
  /// others' robust figures back only where the model keeps nothing that
  /// leaves it none (`kept`). A class probability held at 0 leaves its
  /// class's mass point not identified: the model at that bound is the
  /// one without the class, which the words name (a probability held at 1
  /// beside it is of that model too), and whose robust figures its own
  /// classes decide.
  /// Beside the search's rise (`besideRise`), the point is no maximum:
  /// the sentence says how the figures hold the coefficients, and gives
  /// no advice on the model at the bound, which a maximum would.
  static qelString heldSentence(const std::vector<Held>& held,
                                const qelString& modelFile,
                                Kept kept = Kept::Nothing,
                                bool besideRise = false);

  /// Coefficients that the constraints hold at one value with the held
  /// ones held (their names, in the coefficients' order), and the held
  /// coefficients that hold them there (empty: the constraints alone, as
  /// an equality whose other coefficients are fixed).
  struct ByConstraints {
    std::vector<qelString> names;
    std::vector<qelString> by;
  };
  /// The sentences said of them, one for each group: what holds them, and
  /// that their standard errors are 0 without tests; empty when `groups`
  /// is.
  static qelString byConstraintsSentence(
      const std::vector<ByConstraints>& groups);

  /// What to do where BTRA ended beyond the bound of `held`: widen it in
  /// `modelFile` where the bound is written there, and in any case the
  /// optimisers that keep the bounds; after `first`, where given (what
  /// the run found to correct before anything else).
  static qelString beyondBoundAdvice(const Held& held,
                                     const qelString& modelFile,
                                     const qelString& first = qelString());
};

#endif
