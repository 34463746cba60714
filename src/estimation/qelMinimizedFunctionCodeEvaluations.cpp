// The generated estimator's evaluations: the one-point cache and the two
// sets of derivatives, the value, gradient and derivative passes that
// serve the optimiser as the library's objective serves it, the probes
// and robust products of the variance-covariance step, the Hessians (the
// analytic one, the BHHH matrix, the robust BHHH matrix) and the queries
// of the interface. Called by qelMinimizedFunction::writeFrame after the
// declarations.

#include "qelMinimizedFunctionCodeText.h"

#include <ostream>

namespace qelMinimizedFunctionText {

namespace {

// The probes of the variance-covariance step: a value pass, or a pass
// with the gradient alone into a gradient of their own, and the robust
// products along directions, each from a pass that sums no matrix and
// leaves the one-point cache and the served sets as they were, as the
// library's objective probes. The products are summed by each thread into
// its own buffers, sized here once per call, and combined in thread order
// after the threads end.
void writeProbes(std::ostream& out, const CodeFrame& f) {
  writeHead(out, "qelReal myKestrum::getProbe", {"trVector* gradient"});
  writeLines(out, {"  if (x == NULL || success == NULL) {",
                   "    err = new qelErrNullPointer(x == NULL ? \"trVector\" : "
                   "\"qelBoolean\") ;",
                   "    WARNING(err->describe()) ;",
                   "    return 0.0 ;",
                   "  }",
                   "  passTargets sums ;",
                   "  if (gradient != NULL) {"});
  out << "    if (gradient->size() != " << f.n << ") {" << std::endl;
  out << "      err = new qelErrMiscError(\"The gradient of a probe must "
         "have dimension "
      << f.n << "\") ;" << std::endl;
  writeLines(out, {"      WARNING(err->describe()) ;",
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

  writeHead(out, "bool myKestrum::getRobustBhhhAlong",
            {"const vector<trVector>& directions",
             "vector<trVector>* products",
             "vector<vector<qelReal> >* alongBoth"});
  writeLines(out, {"  if (x == NULL || products == NULL || alongBoth == NULL "
                   "|| success == NULL) {",
                   "    err = new qelErrNullPointer(x == NULL ? \"trVector\" : "
                   "\"std::vector\") ;",
                   "    WARNING(err->describe()) ;",
                   "    return false ;",
                   "  }"});
  out << "  const unsigned long n = " << f.n << " ;" << std::endl;
  writeLines(
      out,
      {"  const unsigned long m = directions.size() ;",
       "  products->clear() ;",
       "  alongBoth->clear() ;",
       "  *success = qelTRUE ;",
       "  if (m == 0) {",
       "    return true ;",
       "  }",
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
       "  for (int i = 0 ; i < NUMTHREADS ; ++i) {",
       "    threadAlongProducts[i].assign(m * n,0.0) ;",
       "    threadAlongBoth[i].assign(m * m,0.0) ;",
       "    threadAlongScores[i].assign(m,0.0) ;",
       "  }",
       "  passTargets sums ;",
       "  sums.name = \"value and gradient alone\" ;",
       "  sums.grad = &probeGradient ;",
       "  sums.directions = m ;",
       "  runThreads(x,sums,success,err) ;",
       "  if (err != NULL || !*success) {",
       "    return false ;",
       "  }",
       "  products->assign(m,trVector(n,0.0)) ;",
       "  alongBoth->assign(m,vector<qelReal>(m,0.0)) ;",
       "  for (int i = 0 ; i < NUMTHREADS ; ++i) {",
       "    for (unsigned long k = 0 ; k < m ; ++k) {",
       "      for (unsigned long j = 0 ; j < n ; ++j) {",
       "        (*products)[k][j] += threadAlongProducts[i][k * n + j] ;",
       "      }",
       "      for (unsigned long l = 0 ; l < m ; ++l) {",
       "        (*alongBoth)[k][l] += threadAlongBoth[i][k * m + l] ;",
       "      }",
       "    }",
       "  }",
       "  return true ;",
       "}",
       "  "});
}

// Copies the upper triangle of `from` (a served matrix or the robust BHHH
// matrix; trHessian has no assignment) into the caller's matrix, after
// checking its dimension.
void writeMatrixCopy(std::ostream& out, const char* from, unsigned long n) {
  out << "  if (hessian.getDimension() != " << n << ") {" << std::endl;
  out << "    err = new qelErrMiscError(\"The Hessian must have dimension "
      << n << "\") ;" << std::endl;
  out << "    WARNING(err->describe()) ;" << std::endl;
  out << "    return NULL ;" << std::endl;
  out << "  }" << std::endl;
  out << "  for (unsigned long i = 0 ; i < " << n << " ; ++i) {" << std::endl;
  out << "    for (unsigned long j = i ; j < " << n << " ; ++j) {"
      << std::endl;
  out << "      hessian.setElement(i,j," << from << ".getElement(i,j,err),err) ;"
      << std::endl;
  out << "    }" << std::endl;
  out << "  }" << std::endl;
  out << "  if (err != NULL) {" << std::endl;
  out << "    WARNING(err->describe()) ;" << std::endl;
  out << "    return NULL ;" << std::endl;
  out << "  }" << std::endl;
  out << "  *success = qelTRUE ;" << std::endl;
  out << "  return &hessian ;" << std::endl;
}

// The robust BHHH matrix at x: the value-and-gradient evaluation at x
// first, as for the library's objective. Without weights it is the BHHH
// matrix of that evaluation (after one more pass at x where the passes sum
// it on request only); on a weighted sample (the sum of w^2 g g', where
// the BHHH matrix sums w g g') one more pass at x sums both, served and
// kept like any other.
void writeRobustBhhh(std::ostream& out, const CodeFrame& f) {
  writeHead(out, "trHessian* myKestrum::getRobustBhhh",
            {"trHessian& hessian"});
  writeLines(out, {"  trVector gradient(x->size(),0.0) ;",
                   "  getFunctionAndGradient(x,&gradient,success,err) ;",
                   "  if (err != NULL || !*success) {",
                   "    return NULL ;",
                   "  }"});
  if (!f.weighted) {
    writeLines(out, {"  if (!servedBhhh(success,err)) {",
                     "    return NULL ;",
                     "  }"});
    writeMatrixCopy(out, "bhhhs[served]", f.n);
    out << "}" << std::endl;
    out << std::endl;
    return;
  }
  writeLines(out, {"  servedPass(x,&robustBhhh,false,true,success,err) ;",
                   "  if (err != NULL || !*success) {",
                   "    return NULL ;",
                   "  }"});
  writeMatrixCopy(out, "robustBhhh", f.n);
  out << "}" << std::endl;
  out << std::endl;
}

// Which Hessian the variance-covariance step takes: the analytic one
// that the passes sum, as the library's objective takes it, while the
// settings of the run ask for it (BTRExactHessian, which the run driver
// sets for a simple logit); finite differences of the gradient otherwise,
// and always for a source written without those sums.
void writeHessianKind(std::ostream& out, const CodeFrame& f) {
  out << "qelBoolean myKestrum::isHessianFromFiniteDifferences() const {"
      << std::endl;
  if (f.hessian) {
    out << "  return (qelParameters::the()->getBTRExactHessian() != 0) ? "
           "qelFALSE : qelTRUE ;"
        << std::endl;
  } else {
    out << "  return qelTRUE ;" << std::endl;
  }
  out << "}" << std::endl;
  out << std::endl;
}

// The diagonal of the served curvature, from which the run driver takes
// the units of the optimiser, as from the library's objective: the BHHH
// matrix's when the served set's pass summed it, else the analytic
// Hessian's.
void writeServedCurvature(std::ostream& out, const CodeFrame& f) {
  out << "trVector myKestrum::servedCurvature() const {" << std::endl;
  out << "  const trHessian& matrix = "
      << (f.hessian ? "bhhhSummed[served] ? bhhhs[served] : "
                      "trueHessians[served] ;"
                    : "bhhhs[served] ;")
      << std::endl;
  out << "  qelError* err = NULL ;" << std::endl;
  out << "  trVector diagonal(" << f.n << ",0.0) ;" << std::endl;
  out << "  for (unsigned long i = 0 ; i < " << f.n << " && err == NULL ; ++i) {"
      << std::endl;
  out << "    diagonal[i] = matrix.getElement(i,i,err) ;" << std::endl;
  out << "  }" << std::endl;
  out << "  if (err != NULL) {" << std::endl;
  out << "    delete err ;" << std::endl;
  out << "    return trVector() ;" << std::endl;
  out << "  }" << std::endl;
  out << "  return diagonal ;" << std::endl;
  out << "}" << std::endl;
  out << std::endl;
  out << "qelBoolean myKestrum::isCheapHessianKept() const {" << std::endl;
  out << "  return (bhhhEachPass() || bhhhSummed[served]) ? qelTRUE : qelFALSE "
         ";"
      << std::endl;
  out << "}" << std::endl;
  out << std::endl;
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
  out << "qelBoolean myKestrum::cachedAt(const trVector* x) const {"
      << std::endl;
  out << "  return cacheValid && *x == cachePoint ;" << std::endl;
  out << "}" << std::endl;
  out << "  " << std::endl;
  writeLines(out, {"void myKestrum::keep(const trVector* x,",
                   "\t\t     qelReal value,",
                   "\t\t     qelBoolean success,",
                   "\t\t     CachedDerivatives derivatives) {",
                   "  cachePoint = *x ;",
                   "  cacheValue = value ;",
                   "  cacheSuccess = success ;",
                   "  cacheDerivatives = derivatives ;",
                   "  cacheValid = true ;",
                   "}",
                   "  "});

  // The analytic Hessian is in use while the settings of the run ask for
  // it; from bhhhOnRequestFrom coefficients up the optimiser then takes
  // it, and only the variance-covariance step reads the BHHH matrix, by
  // one more pass at the solution, as in the library's objective.
  out << "bool myKestrum::hessianInUse() const {" << std::endl;
  out << (f.hessian ? "  return qelParameters::the()->getBTRExactHessian() "
                      "!= 0 ;"
                    : "  return false ;")
      << std::endl;
  out << "}" << std::endl;
  out << "  " << std::endl;
  out << "bool myKestrum::bhhhEachPass() const {" << std::endl;
  out << (f.bhhhOnRequest ? "  return !hessianInUse() ;" : "  return true ;")
      << std::endl;
  out << "}" << std::endl;
  out << "  " << std::endl;

  writeHead(out, "qelReal myKestrum::valuePass");
  out << "  cacheValid = false ;" << std::endl;
  out << "  const qelReal logLike = runThreads(x,passTargets(),success,err) ;"
      << std::endl;
  writeLines(out, {"  if (err != NULL) {",
                   "    return 0.0 ;",
                   "  }",
                   "  const qelReal value = (*success) ? logLike : qelMaxReal ;",
                   "  keep(x,value,*success,NO_DERIVATIVES) ;",
                   "  return value ;",
                   "}",
                   "  "});

  writeHead(out, "qelReal myKestrum::derivativePass", passArguments(f, true));
  out << "  cacheValid = false ;" << std::endl;
  out << "  const bool withBhhh = bhhhEachPass() || bhhh"
      << (f.weighted ? " || robust != NULL" : "") << " ;" << std::endl;
  writeLines(out, {"  bhhhSummed[set] = withBhhh ;",
                   "  setPoints[set] = *x ;",
                   "  passTargets sums ;",
                   "  sums.name = \"value and gradient\" ;",
                   "  sums.grad = &(gradients[set]) ;",
                   "  sums.bhhh = withBhhh ? &(bhhhs[set]) : NULL ;"});
  if (f.hessian) {
    out << "  sums.hessian = (hessian && hessianInUse()) ? "
           "&(trueHessians[set]) : NULL ;"
        << std::endl;
  } else {
    out << "  (void) hessian ;" << std::endl;
  }
  if (f.weighted) out << "  sums.robustBhhh = robust ;" << std::endl;
  out << "  return runThreads(x,sums,success,err) ;" << std::endl;
  out << "}" << std::endl;
  out << "  " << std::endl;

  const char* const robustArgument = f.weighted ? "robust," : "";
  writeHead(out, "qelReal myKestrum::servedPass", passArguments(f, false));
  out << "  const qelReal logLike = derivativePass(x,served," << robustArgument
      << "bhhh,hessian,success,err) ;" << std::endl;
  writeLines(out, {"  if (err != NULL) {",
                   "    return 0.0 ;",
                   "  }",
                   "  const qelReal value = (*success) ? logLike : qelMaxReal ;",
                   "  keep(x,value,*success,SERVED_DERIVATIVES) ;",
                   "  return value ;",
                   "}",
                   "  "});

  // The served set's pass again, with the BHHH matrix and without the
  // Hessian, which is that of the same point.
  writeLines(out, {"bool myKestrum::servedBhhh(qelBoolean* success,",
                   "\t\t\t    qelError*& err) {",
                   "  if (bhhhEachPass() || bhhhSummed[served]) {",
                   "    return true ;",
                   "  }",
                   "  trVector point = setPoints[served] ;"});
  out << "  servedPass(&point," << (f.weighted ? "NULL," : "")
      << "true,false,success,err) ;" << std::endl;
  writeLines(out, {"  return err == NULL && *success ;", "}", "  "});

  const char* const cacheHit[] = {"  if (cachedAt(x)) {",
                                  "    *success = cacheSuccess ;",
                                  "    return cacheValue ;", "  }"};
  writeHead(out, "qelReal myKestrum::getFunction");
  for (const char* line : cacheHit) out << line << std::endl;
  writeLines(out, {"  return valuePass(x,success,err) ;", "}", "  "});

  writeHead(out, "qelReal myKestrum::getFunctionBeforeGradient");
  for (const char* line : cacheHit) out << line << std::endl;
  out << "  // The value with the spare derivatives, which the optimiser asks "
         "for when"
      << std::endl;
  out << "  // it accepts the point. A failure may come from a derivative "
         "alone: the"
      << std::endl;
  out << "  // value is then computed without them." << std::endl;
  out << "  const qelReal logLike = derivativePass(x,1 - served,"
      << (f.weighted ? "NULL," : "") << "false,true,success,err) ;"
      << std::endl;
  writeLines(out, {"  if (err != NULL) {",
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
  writeLines(out, {"  getFunctionAndGradient(x,grad,success,err) ;",
                   "  if (err != NULL) {",
                   "    WARNING(err->describe()) ;",
                   "    return NULL  ;",
                   "  }",
                   "  return grad ;",
                   "}",
                   "  "});

  writeHead(out, "qelReal myKestrum::getFunctionAndGradient",
            {"trVector* grad"});
  writeLines(out, {"  qelReal value = cacheValue ;",
                   "  if (cacheDerivatives != NO_DERIVATIVES && cachedAt(x)) {",
                   "    if (cacheDerivatives == SPARE_DERIVATIVES) {",
                   "      // The candidate's derivatives become the served "
                   "ones.",
                   "      served = 1 - served ;",
                   "      cacheDerivatives = SERVED_DERIVATIVES ;",
                   "    }",
                   "    *success = cacheSuccess ;",
                   "  }",
                   "  else {"});
  out << "    value = servedPass(x," << (f.weighted ? "NULL," : "")
      << "false,true,success,err) ;" << std::endl;
  writeLines(out, {"    if (err != NULL) {",
                   "      return 0.0 ;",
                   "    }",
                   "  }",
                   "  *grad = gradients[served] ;",
                   "  return value ;",
                   "}",
                   "  "});
  writeProbes(out, f);
  writeRunThreads(out, f);
}

void writeHessiansAndQueries(std::ostream& out, const CodeFrame& f,
                             unsigned long dimension) {
  // The exact Hessian is the one summed by the last evaluation of the
  // gradient: the point is not read then, nor by the cheap Hessian.
  out << "trHessian* myKestrum::computeHessian(qelVariables* x," << std::endl;
  out << "\t\t\t\t     trHessian& hessian," << std::endl;
  out << "\t\t\t\t     qelBoolean* success," << std::endl;
  out << "\t\t\t\t     qelError*& err) {" << std::endl;
  if (f.hessian) {
    out << "  if (isHessianFromFiniteDifferences()) {" << std::endl;
    out << "    return computeFinDiffHessian(x,hessian,success,err) ;"
        << std::endl;
    out << "  }" << std::endl;
    writeMatrixCopy(out, "trueHessians[served]", f.n);
  } else {
    out << "    return computeFinDiffHessian(x,hessian,success,err) ;"
        << std::endl;
  }
  out << "}" << std::endl;
  out << std::endl;
  writeHessianKind(out, f);
  writeServedCurvature(out, f);
  out << "trHessian* myKestrum::getCheapHessian(trVector* /* x */,"
      << std::endl;
  out << "\t\t\t     trHessian& hessian," << std::endl;
  out << "\t\t\t     qelBoolean* success," << std::endl;
  out << "\t\t\t\t      qelError*& err) {" << std::endl;
  writeLines(out, {"  if (!servedBhhh(success,err)) {",
                   "    return NULL ;",
                   "  }"});
  writeMatrixCopy(out, "bhhhs[served]", f.n);
  out << "}" << std::endl;
  out << std::endl;
  writeRobustBhhh(out, f);
  const char* const queries[] = {
      "qelBoolean myKestrum::isCheapHessianAvailable() {",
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
      "unsigned long myKestrum::getDimension(qelError*& /* err */) const {"};
  for (const char* line : queries) out << line << std::endl;
  out << "  return " << dimension << " ;" << std::endl;
  const char* const rest[] = {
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
      ""};
  for (const char* line : rest) out << line << std::endl;
}

}  // namespace qelMinimizedFunctionText
