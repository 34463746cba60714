#ifndef qelSimBasedOptimizationProblem_h
#define qelSimBasedOptimizationProblem_h

class qelNonLinearProblem;

/**
 * A constrained problem whose objective is simulated, with the number of
 * draws that the user asked for and the number that the simulation-based
 * optimiser uses now. The optimiser starts with few draws and raises their
 * number through setAlgoNbrOfDraws. The wrapped problem is borrowed.
 */
class qelSimBasedOptimizationProblem {
 public:
  qelSimBasedOptimizationProblem(qelNonLinearProblem* problem,
                                 unsigned long nbrOfDraws);
  virtual ~qelSimBasedOptimizationProblem();

  unsigned long getUserNbrOfDraws() const;
  unsigned long getAlgoNbrOfDraws() const;
  /// Records n and makes the objective use n draws from its next
  /// evaluation on.
  virtual void setAlgoNbrOfDraws(unsigned long n) = 0;

  qelNonLinearProblem* problem;

 protected:
  unsigned long userNbrOfDraws;
  unsigned long algoNbrOfDraws;
};

#endif
