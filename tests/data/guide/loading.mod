// A panel mixed logit with correlated normal time and cost coefficients.
// The entry of [ParameterCovariances] names the cost coefficient first;
// the loading goes to B_TIME all the same, whose name comes later in byte
// order: a traveller's coefficients are B_COST + B_COST_S x_c and
// B_TIME + B_TIME_S x_t + LOADING x_c, x_t and x_c independent standard
// normals drawn once per traveller.
// Data: loading.dat (make_loading_sample.py gives the true values)

[ModelDescription]
"Panel mixed logit: time and cost coefficients correlated through a loading"

[Choice]
CHOICE

[Beta]
// Name      Value   Lower   Upper   Status
ASC2         0       -10     10      0
ASC3         0       -10     10      0
B_TIME       0       -10     10      0
B_TIME_S     0.01    -10     10      0
B_COST       0       -10     10      0
B_COST_S     0.01    -10     10      0

[Utilities]
// Id   Name   Availability   Linear part of the utility
1       A1     one            B_TIME [ B_TIME_S ] * TIME1 + B_COST [ B_COST_S ] * COST1
2       A2     one            ASC2 * one + B_TIME [ B_TIME_S ] * TIME2 + B_COST [ B_COST_S ] * COST2
3       A3     one            ASC3 * one + B_TIME [ B_TIME_S ] * TIME3 + B_COST [ B_COST_S ] * COST3

[Expressions]
one = 1

[PanelData]
PERSON
B_TIME_B_TIME_S
B_COST_B_COST_S

[ParameterCovariances]
// Coefficient 1     Coefficient 2     Value  Lower  Upper  Status
B_COST_B_COST_S      B_TIME_B_TIME_S   0      -1     1      0

[Draws]
100

[Model]
$MNL
