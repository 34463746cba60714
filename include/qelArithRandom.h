#ifndef qelArithRandom_h
#define qelArithRandom_h

#include <list>
#include <vector>

#include "qelArithNode.h"
#include "qelDistribType.h"
#include "qelUtilTerm.h"

/**
 * Abstract leaf of a random coefficient (normal or uniform). It keeps the
 * names of the coefficient's location and scale parameters; the concrete
 * classes keep the coefficient's linear expression: the location term,
 * taken with factor 1, then terms of a parameter times a draw, the draw
 * being named by the term's `xId` (its position in the current draw
 * vector).
 *
 * A coefficient registered with the model specification store is one node
 * shared by every formula that names it; the store marks it with
 * setSharedByStore so that no tree deletes it.
 *
 * A coefficient with a probability mass at zero knows its own draw: when
 * that draw of the current observation fell on the mass, the whole
 * coefficient (location, spread and covariance terms) is 0 for the draw,
 * in its value, its derivatives and its C++ text alike, as in a linear
 * utility.
 */
class qelArithRandom : public qelArithNode {

 public:
  /// A leaf with that parent and both names "???".
  explicit qelArithRandom(qelArithNode* par);
  ~qelArithRandom() override;

  qelString getExpression(qelError*& err) const override = 0;

  /// With `withRandom` set, appends the coefficient's text, the location
  /// name and the scale name; with a value list, also their values (the
  /// node's value, then the current values of the location and the scale
  /// parameter). With `withRandom` clear, returns `names` unchanged.
  std::vector<qelString>* getLiterals(std::vector<qelString>* names,
                                      std::vector<qelReal>* values,
                                      qelBoolean withRandom,
                                      qelError*& err) const override;

  void replaceInLiterals(qelString find, qelString replacement) override = 0;

  /// The coefficient's mean in gnuplot syntax, so that a script plots the
  /// model at the means of its random coefficients: the location
  /// parameter (the normal and the centred uniform draws have mean 0),
  /// times the probability 1 - m of not being zero for a coefficient with
  /// a mass m at zero.
  qelString getGnuplot(qelError*& err) const override;

  /// Replaces the linear expression by a copy of `terms`.
  virtual void setLinearExpression(const std::list<qelUtilTerm>& terms) = 0;
  virtual qelDistribType getDistribution() const = 0;
  /// Appends a term at the end of the linear expression.
  virtual void addTermToLinearExpression(qelUtilTerm term) = 0;
  /// The node's own list; the caller may change it, the node keeps it.
  virtual std::list<qelUtilTerm>* getLinearExpression() = 0;
  /// Hands the coefficient the name of a covariance parameter.
  virtual void addCovariance(qelString name) = 0;

  /// The coefficient's own draw when its distribution has a mass at zero,
  /// qelBadId (the default) when it has none.
  void setMassAtZeroDraw(unsigned long drawId);
  /// That draw, qelBadId for a coefficient without mass at zero.
  unsigned long getMassAtZeroDraw() const;

  void setLocationParameter(qelString name);
  void setScaleParameter(qelString name);
  qelString getLocationParameter() const;
  qelString getScaleParameter() const;

 protected:
  /// True when the current draw of the coefficient's own draw fell on its
  /// mass at zero; false for a coefficient without one. An error of the
  /// environment is reported and gives false.
  qelBoolean isAtZero(qelError*& err) const;
  /// `code` in the generated estimator, 0.0 when the draw fell on the mass
  /// at zero; `code` itself for a coefficient without one.
  qelString guardedByMassAtZero(const qelString& code) const;

  /// Value of a linear expression in the current environment: the sum of
  /// each term's parameter value, times 1 for the head term and times the
  /// draw at the term's `xId` for every other term. The first error of the
  /// environment is reported and gives 0.
  static qelReal linearValue(const std::list<qelUtilTerm>& terms,
                             qelError*& err);

  /// Derivative of that value with respect to the parameter at position
  /// `index` of the parameter vector: the sum over every term carrying it
  /// of 1 for the head term and the term's draw for the others; 0 when no
  /// term carries it. No parameter value is read.
  static qelReal linearDerivative(const std::list<qelUtilTerm>& terms,
                                  unsigned long index, qelError*& err);

  /// Replaces `find` in the parameter and attribute names of the terms;
  /// the ids stay as they are.
  static void renameTerms(std::list<qelUtilTerm>& terms, const qelString& find,
                          const qelString& replacement);

  qelString locationParameter;
  qelString scaleParameter;
  unsigned long massAtZeroDraw;
};

#endif
