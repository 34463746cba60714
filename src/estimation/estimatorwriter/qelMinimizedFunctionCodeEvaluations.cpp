// The generated estimator's evaluations: the one-point cache and the two
// sets of derivatives, the value, gradient and derivative passes that
// serve the optimiser as the library's objective serves it, the probes
// and robust products of the variance-covariance step, the Hessians (the
// analytic one, the BHHH matrix, the robust BHHH matrix) and the queries
// of the interface. Called by qelMinimizedFunction::writeFrame after the
// declarations.

#include "qelMinimizedFunctionCodeText.h"

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace qelMinimizedFunctionText {

namespace {

// The end of a pass that the cache keeps: an error returns at once; else
// the value, qelMaxReal for a failed evaluation, is kept with the
// derivatives named and returned.
void writeKept(std::ostream& out, const std::string& derivatives) {
  writeLines(out,
             {"  if (err != NULL) {",
              "    return 0.0 ;",
              "  }",
              "  const qelReal value = (*success) ? logLike : qelMaxReal ;",
              "  keep(x,value,*success," + derivatives + ") ;",
              "  return value ;",
              "}",
              "  "});
}

// Whether a gradient (getGradient) may be the optimiser's last, by the
// rule of the library's objective (qelMinimizedFunction::mayBeLastGradient)
// with its numbers: while few gradients went alone, one at a point whose
// value was not asked first, or within the tolerance of the last
// gradient's.
void writeLastGradient(std::ostream& out, const CodeFrame& f) {
  std::ostringstream tolerance;
  tolerance << f.lastGradientTolerance;
  writeLines(
      out,
      {"bool myKestrum::derivativesCachedAt(const trVector* x) const {",
       "  return cacheDerivatives != NO_DERIVATIVES && cachedAt(x) ;",
       "}",
       "  ",
       "bool myKestrum::mayBeLastGradient(const trVector* x) const {",
       "  if (gradientsAlone >= " + std::to_string(f.gradientsAloneForTheEnd) +
           ") {",
       "    return false ;",
       "  }",
       "  if (!cachedAt(x) || !gradientValueKnown) {",
       "    return true ;",
       "  }",
       "  const qelReal scale = max(qelReal(1.0),fabs(cacheValue)) ;",
       "  return fabs(cacheValue - gradientValue) <= " + tolerance.str() +
           " * scale ;",
       "}",
       "  "});
}

// The one-point cache, and which matrices the passes sum. The analytic
// Hessian is in use while the settings of the run ask for it; from
// bhhhOnRequestFrom coefficients up the optimiser then takes it, and only
// the variance-covariance step reads the BHHH matrix, by one more pass at
// the solution, as in the library's objective.
void writeCache(std::ostream& out, const CodeFrame& f) {
  writeLines(
      out, {"qelBoolean myKestrum::cachedAt(const trVector* x) const {",
            "  return cacheValid && *x == cachePoint ;",
            "}",
            "  ",
            "void myKestrum::keep(const trVector* x,",
            "\t\t     qelReal value,",
            "\t\t     qelBoolean success,",
            "\t\t     CachedDerivatives derivatives) {",
            "  cachePoint = *x ;",
            "  cacheValue = value ;",
            "  cacheSuccess = success ;",
            "  cacheDerivatives = derivatives ;",
            "  cacheValid = true ;",
            "}",
            "  ",
            "bool myKestrum::hessianInUse() const {",
            f.hessian ? "  return qelParameters::the()->"
                        "getBTRExactHessian() != 0 ;"
                      : "  return false ;",
            "}",
            "  ",
            "bool myKestrum::bhhhEachPass() const {",
            f.bhhhOnRequest ? "  return !hessianInUse() ;" : "  return true ;",
            "}",
            "  "});
  writeLastGradient(out, f);
}

// The passes that fill the cache: the value alone; the gradient with the
// matrices asked for into a set, or alone; the same into the served set,
// kept; and the served set's pass again at its point for the matrices it
// lacks (the BHHH matrix, the analytic Hessian after a gradient alone),
// keeping those it holds, which are of the same point.
void writePasses(std::ostream& out, const CodeFrame& f) {
  writeHead(out, "qelReal myKestrum::valuePass");
  writeLines(out, {"  cacheValid = false ;",
                   "  const qelReal logLike = "
                   "runThreads(x,passTargets(),success,err) ;"});
  writeKept(out, "NO_DERIVATIVES");

  writeHead(out, "qelReal myKestrum::derivativePass", passArguments(f, true));
  writeLines(out,
             {"  cacheValid = false ;",
              std::string("  const bool withBhhh = bhhh") +
                  (f.weighted ? " || robust != NULL" : "") + " ;",
              f.hessian ? "  const bool withHessian = hessian && "
                          "hessianInUse() ;"
                        : "  const bool withHessian = false ;",
              "  bhhhSummed[set] = withBhhh ;",
              "  hessianSummed[set] = withHessian ;",
              "  setPoints[set] = *x ;",
              "  passTargets sums ;",
              "  sums.name = (withBhhh || withHessian) ? \"value and "
              "gradient\" : \"value and gradient alone\" ;",
              "  sums.grad = &(gradients[set]) ;",
              "  sums.bhhh = withBhhh ? &(bhhhs[set]) : NULL ;",
              f.hessian ? "  sums.hessian = withHessian ? "
                          "&(trueHessians[set]) : NULL ;"
                        : "  (void) hessian ;"});
  if (f.weighted) writeLines(out, {"  sums.robustBhhh = robust ;"});
  writeLines(out, {"  return runThreads(x,sums,success,err) ;", "}", "  "});

  writeHead(out, "qelReal myKestrum::servedPass", passArguments(f, false));
  writeLines(
      out, {std::string("  const qelReal logLike = derivativePass(x,served,") +
            (f.weighted ? "robust," : "") + "bhhh,hessian,success,err) ;"});
  writeKept(out, "SERVED_DERIVATIVES");

  writeLines(out, {"bool myKestrum::servedMatrices(bool bhhh,"});
  if (f.weighted) writeLines(out, {"\t\t\t\ttrHessian* robust,"});
  writeLines(
      out,
      {"\t\t\t\tqelBoolean* success,",
       "\t\t\t\tqelError*& err) {",
       "  const bool heldBhhh = bhhhSummed[served] ;",
       "  const bool heldHessian = hessianSummed[served] ;",
       "  const bool lackBhhh = (bhhh || bhhhEachPass()) && !heldBhhh ;",
       "  const bool lackHessian = hessianInUse() && !heldHessian ;",
       std::string("  if (!lackBhhh && !lackHessian") +
           (f.weighted ? " && robust == NULL" : "") + ") {",
       "    return true ;",
       "  }",
       "  trVector point = setPoints[served] ;",
       std::string("  servedPass(&point,") + (f.weighted ? "robust," : "") +
           "lackBhhh,lackHessian,success,err) ;",
       "  bhhhSummed[served] = bhhhSummed[served] || heldBhhh ;",
       "  hessianSummed[served] = hessianSummed[served] || heldHessian ;",
       "  return err == NULL && *success ;",
       "}",
       "  "});
}

// The optimiser's requests: the value from the cache or a value pass; the
// value at a candidate with the spare derivatives, which the gradient's
// request at that point serves; the gradient from the served set, after a
// served pass where the cache holds none at the point, which getGradient
// takes without the matrices, while the analytic Hessian is in use, unless
// it may be the last, and getFunctionAndGradient with them.
void writeRequests(std::ostream& out, const CodeFrame& f) {
  const std::string robustNull = f.weighted ? "NULL," : "";
  const std::vector<std::string> cacheHit = {"  if (cachedAt(x)) {",
                                             "    *success = cacheSuccess ;",
                                             "    return cacheValue ;",
                                             "  }"};
  writeHead(out, "qelReal myKestrum::getFunction");
  writeLines(out, cacheHit);
  writeLines(out, {"  return valuePass(x,success,err) ;", "}", "  "});

  writeHead(out, "qelReal myKestrum::getFunctionBeforeGradient");
  writeLines(out, cacheHit);
  writeLines(out, {"  // The value with the spare derivatives, which the "
                   "optimiser asks for when",
                   "  // it accepts the point. A failure may come from a "
                   "derivative alone: the",
                   "  // value is then computed without them.",
                   "  const qelReal logLike = derivativePass(x,1 - served," +
                       robustNull + "bhhhEachPass(),true,success,err) ;",
                   "  if (err != NULL) {",
                   "    return 0.0 ;",
                   "  }",
                   "  if (*success) {",
                   "    keep(x,logLike,qelTRUE,SPARE_DERIVATIVES) ;",
                   "    return logLike ;",
                   "  }",
                   "  return valuePass(x,success,err) ;",
                   "}",
                   "  "});

  writeHead(out, "trVector* myKestrum::getGradient", {"trVector* grad"});
  writeLines(out, {"  const bool alone = hessianInUse() && "
                   "!derivativesCachedAt(x) && !mayBeLastGradient(x) ;",
                   "  if (alone) {",
                   "    ++gradientsAlone ;",
                   "  }",
                   "  servedGradient(x,grad,!alone && bhhhEachPass(),!alone,"
                   "success,err) ;",
                   "  if (err != NULL) {",
                   "    WARNING(err->describe()) ;",
                   "    return NULL  ;",
                   "  }",
                   "  return grad ;",
                   "}",
                   "  "});

  writeHead(out, "qelReal myKestrum::getFunctionAndGradient",
            {"trVector* grad"});
  writeLines(out, {"  return servedGradient(x,grad,bhhhEachPass(),true,"
                   "success,err) ;",
                   "}",
                   "  "});

  writeHead(out, "qelReal myKestrum::servedGradient",
            {"trVector* grad", "bool bhhh", "bool hessian"});
  writeLines(
      out,
      {"  qelReal value = cacheValue ;",
       "  if (derivativesCachedAt(x)) {",
       "    if (cacheDerivatives == SPARE_DERIVATIVES) {",
       "      // The candidate's derivatives become the served "
       "ones.",
       "      served = 1 - served ;",
       "      cacheDerivatives = SERVED_DERIVATIVES ;",
       "    }",
       "    *success = cacheSuccess ;",
       "  }",
       "  else {",
       "    value = servedPass(x," + robustNull + "bhhh,hessian,success,err) ;",
       "    if (err != NULL) {",
       "      return 0.0 ;",
       "    }",
       "  }",
       "  *grad = gradients[served] ;",
       "  gradientValue = value ;",
       "  gradientValueKnown = true ;",
       "  return value ;",
       "}",
       "  "});
}

// The probe of the variance-covariance step: a value pass, or a pass with
// the gradient alone into a gradient of its own, that sums no matrix and
// leaves the one-point cache and the served sets as they were, as the
// library's objective probes.
void writeProbe(std::ostream& out, const CodeFrame& f) {
  const std::string size = std::to_string(f.n);
  writeHead(out, "qelReal myKestrum::getProbe", {"trVector* gradient"});
  writeLines(out, {"  if (x == NULL || success == NULL) {",
                   "    err = new qelErrNullPointer(x == NULL ? \"trVector\" : "
                   "\"qelBoolean\") ;",
                   "    WARNING(err->describe()) ;",
                   "    return 0.0 ;",
                   "  }",
                   "  passTargets sums ;",
                   "  if (gradient != NULL) {",
                   "    if (gradient->size() != " + size + ") {",
                   "      err = new qelErrMiscError(\"The gradient of a probe "
                   "must have dimension " +
                       size + "\") ;",
                   "      WARNING(err->describe()) ;",
                   "      return 0.0 ;",
                   "    }",
                   "    sums.name = \"value and gradient alone\" ;",
                   "    sums.grad = &probeGradient ;",
                   "  }",
                   "  const qelReal value = runThreads(x,sums,success,err) ;",
                   "  if (err != NULL) {",
                   "    return 0.0 ;",
                   "  }",
                   "  if (gradient != NULL && *success) {",
                   "    *gradient = probeGradient ;",
                   "  }",
                   "  return value ;",
                   "}",
                   "  "});
}

// The directions of a pass along them laid out row by row for the
// threads, each block's sums sized and set to zero; false (err set) for
// a direction of another size than the point. Then, after the pass, the
// blocks' sums added in block order and kept (qelKeptScoresAlong), so
// that the slopes and the products along the same directions at one
// point take one pass.
void writeAlongSums(std::ostream& out, const CodeFrame& f) {
  writeLines(
      out,
      {"bool myKestrum::prepareAlong(const vector<trVector>& directions,",
       "\t\t\t     qelError*& err) {",
       "  const unsigned long n = " + std::to_string(f.n) + " ;",
       "  const unsigned long m = directions.size() ;",
       "  alongDirections.resize(m * n) ;",
       "  for (unsigned long k = 0 ; k < m ; ++k) {",
       "    if (directions[k].size() != n) {",
       "      err = new qelErrMiscError(\"A direction of another size than the "
       "point\") ;",
       "      WARNING(err->describe()) ;",
       "      return false ;",
       "    }",
       "    copy(directions[k].begin(),directions[k].end(),"
       "alongDirections.begin() + k * n) ;",
       "  }",
       "  const unsigned long blocks = blockCount() ;",
       "  blockAlongProducts.assign(blocks * m * n,0.0) ;",
       "  blockAlongBoth.assign(blocks * m * m,0.0) ;",
       "  blockAlongSlopes.assign(blocks * m,0.0) ;",
       "  for (int i = 0 ; i < NUMTHREADS ; ++i) {",
       "    threadAlongScores[i].assign(m,0.0) ;",
       "  }",
       "  return true ;",
       "}",
       "  ",
       "void myKestrum::keepAlong(const trVector& x,",
       "\t\t\t  const vector<trVector>& directions,",
       "\t\t\t  vector<trVector>* products,",
       "\t\t\t  vector<vector<qelReal> >* alongBoth) {",
       "  const unsigned long n = " + std::to_string(f.n) + " ;",
       "  const unsigned long m = directions.size() ;",
       "  products->assign(m,trVector(n,0.0)) ;",
       "  alongBoth->assign(m,vector<qelReal>(m,0.0)) ;",
       "  vector<qelReal> slopes(m,0.0) ;",
       "  const unsigned long blocks = blockCount() ;",
       "  for (unsigned long b = 0 ; b < blocks ; ++b) {",
       "    for (unsigned long k = 0 ; k < m ; ++k) {",
       "      for (unsigned long j = 0 ; j < n ; ++j) {",
       "        (*products)[k][j] += blockAlongProducts[(b * m + k) * n + j] ;",
       "      }",
       "      for (unsigned long l = 0 ; l < m ; ++l) {",
       "        (*alongBoth)[k][l] += blockAlongBoth[(b * m + k) * m + l] ;",
       "      }",
       "      slopes[k] += blockAlongSlopes[b * m + k] ;",
       "    }",
       "  }",
       "  alongKept.keep(x,directions,*products,*alongBoth,slopes) ;",
       "}",
       "  "});
}

// The robust products along directions, from a pass with the gradient
// alone that leaves the cache as a probe does, or from the pass kept at
// that point along them (the factor's pass takes the directions foreseen).
void writeRobustProducts(std::ostream& out) {
  writeHead(out, "bool myKestrum::getRobustBhhhAlong",
            {"const vector<trVector>& directions", "vector<trVector>* products",
             "vector<vector<qelReal> >* alongBoth"});
  writeLines(out,
             {"  if (x == NULL || products == NULL || alongBoth == NULL "
              "|| success == NULL) {",
              "    err = new qelErrNullPointer(x == NULL ? \"trVector\" : "
              "\"std::vector\") ;",
              "    WARNING(err->describe()) ;",
              "    return false ;",
              "  }"});
  writeLines(
      out,
      {"  const unsigned long m = directions.size() ;",
       "  products->clear() ;",
       "  alongBoth->clear() ;",
       "  *success = qelTRUE ;",
       "  if (m == 0) {",
       "    return true ;",
       "  }",
       "  if (alongKept.serve(*x,directions,products,alongBoth,NULL)) {",
       "    DEBUG_MESSAGE(\"The scores along \" << m << \" directions, kept "
       "from the pass at that point\") ;",
       "    return true ;",
       "  }",
       "  alongKept.forget() ;",
       "  if (!prepareAlong(directions,err)) {",
       "    return false ;",
       "  }",
       "  passTargets sums ;",
       "  sums.name = \"value and gradient alone\" ;",
       "  sums.grad = &probeGradient ;",
       "  sums.directions = m ;",
       "  runThreads(x,sums,success,err) ;",
       "  if (err != NULL || !*success) {",
       "    return false ;",
       "  }",
       "  keepAlong(*x,directions,products,alongBoth) ;",
       "  return true ;",
       "}",
       "  "});
}

// The slopes along the directions, from the pass of the robust products,
// kept: each block's sums of its items' scores, added in block order.
void writeSlopesAlong(std::ostream& out) {
  writeHead(out, "bool myKestrum::getSlopesAlong",
            {"const vector<trVector>& directions", "vector<qelReal>* slopes"});
  writeLines(out,
             {"  if (slopes == NULL) {",
              "    err = new qelErrNullPointer(\"std::vector\") ;",
              "    WARNING(err->describe()) ;",
              "    return false ;",
              "  }",
              "  vector<trVector> products ;",
              "  vector<vector<qelReal> > alongBoth ;",
              "  if (!getRobustBhhhAlong(x,directions,&products,&alongBoth,"
              "success,err)) {",
              "    return false ;",
              "  }",
              "  slopes->assign(directions.size(),0.0) ;",
              "  if (!directions.empty()) {",
              "    alongKept.serve(*x,directions,&products,&alongBoth,slopes) ;",
              "  }",
              "  return true ;",
              "}",
              "  "});
}

// The factor of the items' scores, from a pass with the gradient alone
// that leaves the cache as a probe does: each block's factor, filled by
// the pass, merged in block order after the threads end. The pass takes
// the scores along the directions foreseen too, kept for the readings at
// its point.
void writeScoresFactor(std::ostream& out, const CodeFrame& f) {
  writeLines(out,
             {"void myKestrum::foreseeScoresAlong(const vector<trVector>& "
              "directions) {",
              "  foreseenAlong = directions ;",
              "}",
              "  "});
  writeHead(out, "bool myKestrum::getScoresFactor", {"qelScoresFactor* factor"});
  writeLines(out,
             {"  if (x == NULL || factor == NULL || success == NULL) {",
              "    err = new qelErrNullPointer(x == NULL ? \"trVector\" : "
              "\"qelScoresFactor\") ;",
              "    WARNING(err->describe()) ;",
              "    return false ;",
              "  }",
              "  vector<trVector> along ;",
              "  along.swap(foreseenAlong) ;",
              "  for (const trVector& d : along) {",
              "    if (d.size() != " + std::to_string(f.n) + ") {",
              "      along.clear() ;",
              "      break ;",
              "    }",
              "  }",
              "  if (!along.empty()) {",
              "    DEBUG_MESSAGE(\"The factor's pass takes the scores along \" "
              "<< along.size() << (along.size() == 1 ? \" direction\" : \" "
              "directions\") << \" too, for the readings at its point\") ;",
              "    alongKept.forget() ;",
              "    prepareAlong(along,err) ;",
              "  }",
              "  passTargets sums ;",
              "  sums.name = \"value and gradient alone\" ;",
              "  sums.grad = &probeGradient ;",
              "  sums.factor = true ;",
              "  sums.directions = along.size() ;",
              "  runThreads(x,sums,success,err) ;",
              "  if (err != NULL || !*success) {",
              "    return false ;",
              "  }",
              "  // The blocks' factors merged in block order; they keep "
              "their room for the",
              "  // next factor's pass, which empties them before its "
              "threads start.",
              "  factor->reset(" + std::to_string(f.n) + ") ;",
              "  for (const qelScoresFactor& block : blockFactor) {",
              "    factor->merge(block) ;",
              "  }",
              "  if (!factor->isFinite()) {",
              "    *success = qelFALSE ;",
              "    return false ;",
              "  }",
              "  if (!along.empty()) {",
              "    vector<trVector> products ;",
              "    vector<vector<qelReal> > alongBoth ;",
              "    keepAlong(*x,along,&products,&alongBoth) ;",
              "  }",
              "  return true ;",
              "}",
              "  "});
}

// Copies the upper triangle of `from` (a served matrix or the robust BHHH
// matrix; trHessian has no assignment) into the caller's matrix, after
// checking its dimension; the end of the function.
void writeMatrixCopy(std::ostream& out, const char* from, unsigned long n) {
  const std::string size = std::to_string(n);
  writeLines(
      out, {"  if (hessian.getDimension() != " + size + ") {",
            "    err = new qelErrMiscError(\"The Hessian must have dimension " +
                size + "\") ;",
            "    WARNING(err->describe()) ;",
            "    return NULL ;",
            "  }",
            "  for (unsigned long i = 0 ; i < " + size + " ; ++i) {",
            "    for (unsigned long j = i ; j < " + size + " ; ++j) {",
            std::string("      hessian.setElement(i,j,") + from +
                ".getElement(i,j,err),err) ;",
            "    }",
            "  }",
            "  if (err != NULL) {",
            "    WARNING(err->describe()) ;",
            "    return NULL ;",
            "  }",
            "  *success = qelTRUE ;",
            "  return &hessian ;",
            "}",
            ""});
}

// The served set made to hold the matrices that `bhhh` and the analytic
// Hessian in use ask for (servedMatrices), or the caller returns.
void writeServedMatrices(std::ostream& out, const CodeFrame& f,
                         const std::string& bhhh) {
  writeLines(out, {"  if (!servedMatrices(" + bhhh + "," +
                       (f.weighted ? "NULL," : "") + "success,err)) {",
                   "    return NULL ;",
                   "  }"});
}

// The BHHH matrix of the served set, after one more pass at its point
// where the set lacks it or the analytic Hessian, into the caller's
// matrix.
void writeServedBhhhCopy(std::ostream& out, const CodeFrame& f) {
  writeServedMatrices(out, f, "true");
  writeMatrixCopy(out, "bhhhs[served]", f.n);
}

// The robust BHHH matrix at x: the value-and-gradient evaluation at x
// first, as for the library's objective. Without weights it is the BHHH
// matrix of that evaluation (after one more pass at x where the set lacks
// it); on a weighted sample (the sum of w^2 g g', where the BHHH matrix
// sums w g g') one more pass at x sums both, and the analytic Hessian
// where the set lacks it, served and kept like any other.
void writeRobustBhhh(std::ostream& out, const CodeFrame& f) {
  writeHead(out, "trHessian* myKestrum::getRobustBhhh", {"trHessian& hessian"});
  writeLines(out,
             {"  trVector gradient(x->size(),0.0) ;",
              "  getFunctionAndGradient(x,&gradient,success,err) ;",
              "  if (err != NULL || !*success) {",
              "    return NULL ;",
              "  }"});
  if (!f.weighted) {
    writeServedBhhhCopy(out, f);
    return;
  }
  writeLines(out,
             {"  if (!servedMatrices(true,&robustBhhh,success,err)) {",
              "    return NULL ;",
              "  }"});
  writeMatrixCopy(out, "robustBhhh", f.n);
}

// The analytic Hessian, the one of the last evaluation of the gradient,
// summed at its point where that evaluation left it out (the point is not
// read then, nor by the cheap Hessian), and
// which Hessian the variance-covariance step takes: the analytic one, as
// the library's objective takes it, while the settings of the run ask for
// it (BTRExactHessian, which the run driver sets for a simple logit);
// finite differences of the gradient otherwise, and always for a source
// written without those sums.
void writeAnalyticHessian(std::ostream& out, const CodeFrame& f) {
  writeLines(out, {"trHessian* myKestrum::computeHessian(qelVariables* x,",
                   "\t\t\t\t     trHessian& hessian,",
                   "\t\t\t\t     qelBoolean* success,",
                   "\t\t\t\t     qelError*& err) {"});
  if (f.hessian) {
    writeLines(
        out,
        {"  if (isHessianFromFiniteDifferences()) {",
         "    return computeFinDiffHessian(x,hessian,success,err) ;",
         "  }"});
    writeServedMatrices(out, f, "false");
    writeMatrixCopy(out, "trueHessians[served]", f.n);
  } else {
    writeLines(
        out,
        {"    return computeFinDiffHessian(x,hessian,success,err) ;", "}", ""});
  }
  if (f.hessian) {
    // The sizes of its terms while the analytic Hessian is in use, as
    // qelMinimizedFunction::getHessianTermSizes takes them; none for
    // differences, whose asymmetry tells their rounding.
    writeLines(
        out,
        {"bool myKestrum::getHessianTermSizes(vector<qelReal>* sizes,",
         "				    qelReal* weightsRoot) const {",
         "  if (!hessianInUse() || sample == NULL) {",
         "    return false ;",
         "  }",
         "  qelError* err = NULL ;",
         "  const bool known = qelLogitHessianTerms::sizes(*sample," +
             std::to_string(f.n) + ",sizes,weightsRoot,err) ;",
         "  const bool failed = err != NULL ;",
         "  delete err ;",
         "  return known && !failed ;",
         "}",
         ""});
  }
  writeLines(out, {"qelBoolean myKestrum::isHessianFromFiniteDifferences() "
                   "const {",
                   f.hessian ? "  return (qelParameters::the()->"
                               "getBTRExactHessian() != 0) ? qelFALSE : "
                               "qelTRUE ;"
                             : "  return qelTRUE ;",
                   "}",
                   ""});
}

// The diagonal of the served curvature, from which the run driver takes
// the units of the optimiser, as from the library's objective: the BHHH
// matrix's when the served set holds it, else the analytic Hessian's, and
// none when it holds neither; and whether the cheap Hessian is kept at the
// served point.
void writeServedCurvature(std::ostream& out, const CodeFrame& f) {
  const std::string size = std::to_string(f.n);
  writeLines(
      out,
      {"trVector myKestrum::servedCurvature() const {",
       "  if (!bhhhSummed[served] && !hessianSummed[served]) {",
       "    return trVector() ;",
       "  }",
       std::string("  const trHessian& matrix = ") +
           (f.hessian ? "bhhhSummed[served] ? bhhhs[served] : "
                        "trueHessians[served] ;"
                      : "bhhhs[served] ;"),
       "  qelError* err = NULL ;",
       "  trVector diagonal(" + size + ",0.0) ;",
       "  for (unsigned long i = 0 ; i < " + size + " && err == NULL ; ++i) {",
       "    diagonal[i] = matrix.getElement(i,i,err) ;",
       "  }",
       "  if (err != NULL) {",
       "    delete err ;",
       "    return trVector() ;",
       "  }",
       "  return diagonal ;",
       "}",
       "",
       "qelBoolean myKestrum::isCheapHessianKept() const {",
       "  return (bhhhEachPass() || bhhhSummed[served]) ? qelTRUE : qelFALSE ;",
       "}",
       ""});
}

// The queries of the optimiser's interface, which the source answers
// once for all: what it computes, and its dimension.
void writeQueries(std::ostream& out, unsigned long dimension) {
  writeLines(
      out,
      {"qelBoolean myKestrum::isCheapHessianAvailable() {",
       "  return qelTRUE ;",
       "}",
       "",
       "trVector myKestrum::getHessianTimesVector(trVector* /* x */,",
       "\t\t\t\t\t  const trVector* /* v */,",
       "\t\t\t\t\t  qelBoolean* /* success */,",
       "\t\t\t\t\t  qelError*& /* err */) {",
       "  return trVector() ;",
       "}",
       "",
       "qelBoolean myKestrum::isGradientAvailable(qelError*& /* err */) "
       "const {",
       "  return qelTRUE ;",
       "}",
       "",
       "qelBoolean myKestrum::isHessianAvailable(qelError*& /* err */)  "
       "const {",
       "  return qelTRUE ;",
       "}",
       "",
       "qelBoolean myKestrum::isHessianTimesVectorAvailable(qelError*& /* "
       "err */) const {",
       "  return qelFALSE ;",
       "}",
       "",
       "unsigned long myKestrum::getDimension(qelError*& /* err */) const {",
       "  return " + std::to_string(dimension) + " ;",
       "}",
       "  ",
       "qelBoolean myKestrum::isUserBased() const {",
       "  return qelTRUE ;",
       "}",
       "",
       "void myKestrum::generateCppCode(qelError*& err) {",
       "  err = new qelErrMiscError(\"This function should never be called\") "
       ";",
       "  WARNING(err->describe()) ;",
       "  ",
       "}",
       ""});
}

}  // namespace

// The evaluations serve the optimiser's requests as the library's
// objective (qelMinimizedFunction) does, pass for pass: a one-point cache
// of the last evaluation, hit by any request at that point that needs no
// more than it holds; the value alone is one value pass; the value at a
// candidate (getFunctionBeforeGradient) comes with the gradient and the
// matrices, into the spare set, which getFunctionAndGradient serves when
// the optimiser accepts the point; a failed evaluation is kept as well.
// So both programs make the same passes on every path of the optimiser,
// rejected candidates and finite differences included.
void writeEvaluations(std::ostream& out, const CodeFrame& f) {
  writeCache(out, f);
  writePasses(out, f);
  writeRequests(out, f);
  writeProbe(out, f);
  writeAlongSums(out, f);
  writeRobustProducts(out);
  writeSlopesAlong(out);
  writeScoresFactor(out, f);
  writeRunThreads(out, f);
}

void writeHessiansAndQueries(std::ostream& out, const CodeFrame& f,
                             unsigned long dimension) {
  writeAnalyticHessian(out, f);
  writeServedCurvature(out, f);
  writeLines(
      out, {"trHessian* myKestrum::getCheapHessian(trVector* /* x */,",
            "\t\t\t     trHessian& hessian,",
            "\t\t\t     qelBoolean* success,",
            "\t\t\t\t      qelError*& err) {"});
  writeServedBhhhCopy(out, f);
  writeRobustBhhh(out, f);
  writeQueries(out, dimension);
}

}  // namespace qelMinimizedFunctionText
