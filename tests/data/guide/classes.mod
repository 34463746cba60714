// Latent class logit on panel data: two classes of travellers, the class
// changing both the time and the cost coefficient. CLASS is 0 in class 1
// (probability W1) and 1 in class 2 (W2); a traveller keeps one class for
// all of its choices.
// Data: classes.dat (make_classes_sample.py gives the true values)

[ModelDescription]
"Latent class logit on panel data: one class changes time and cost"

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
ZERO         0       0       1       1
ONE          1       0       1       1
W1           0.5     0       1       0
W2           0.5     0       1       0

[Utilities]
// Id   Name   Availability   Linear part of the utility
1       A1     one            $NONE
2       A2     one            ASC2 * one
3       A3     one            ASC3 * one

[GeneralizedUtilities]
// Id   The class's time and cost coefficients
1       ( B_TIME_1 + CLASS * ( B_TIME_2 - B_TIME_1 ) ) * TIME1 + ( B_COST_1 + CLASS * ( B_COST_2 - B_COST_1 ) ) * COST1
2       ( B_TIME_1 + CLASS * ( B_TIME_2 - B_TIME_1 ) ) * TIME2 + ( B_COST_1 + CLASS * ( B_COST_2 - B_COST_1 ) ) * COST2
3       ( B_TIME_1 + CLASS * ( B_TIME_2 - B_TIME_1 ) ) * TIME3 + ( B_COST_1 + CLASS * ( B_COST_2 - B_COST_1 ) ) * COST3

[Expressions]
one = 1

[PanelData]
// The traveller alone: the model has no random coefficient to name here.
PERSON

[DiscreteDistributions]
CLASS < ZERO ( W1 ) ONE ( W2 ) >

[LinearConstraints]
W1 + W2 = 1.0

[Model]
$MNL
