// The sample of classes.mod with two discrete coefficients, B_TIME and
// B_COST, in place of one class indicator: the likelihood sums over the
// four combinations of their values, weighted W1 W1, W1 W2, W2 W1 and
// W2 W2, so that a traveller may take the time coefficient of one class
// and the cost coefficient of the other. Another model than classes.mod.
// Data: classes.dat (make_classes_sample.py gives the true values)

[ModelDescription]
"Two discrete coefficients on panel data: every combination of their values"

[Choice]
CHOICE

[Beta]
// Name      Value   Lower   Upper   Status
ASC2         0       -10     10      0
ASC3         0       -10     10      0
B_TIME_1     0       -1      1       0
B_TIME_2     -0.05   -1      1       0
B_COST_1     0       -1      1       0
B_COST_2     0       -1      1       0
W1           0.5     0       1       0
W2           0.5     0       1       0

[Utilities]
// Id   Name   Availability   Linear part of the utility
1       A1     one            B_TIME * TIME1 + B_COST * COST1
2       A2     one            ASC2 * one + B_TIME * TIME2 + B_COST * COST2
3       A3     one            ASC3 * one + B_TIME * TIME3 + B_COST * COST3

[Expressions]
one = 1

[PanelData]
// The traveller alone: the model has no random coefficient to name here.
PERSON

[DiscreteDistributions]
B_TIME < B_TIME_1 ( W1 ) B_TIME_2 ( W2 ) >
B_COST < B_COST_1 ( W1 ) B_COST_2 ( W2 ) >

[LinearConstraints]
W1 + W2 = 1.0

[Model]
$MNL
