// Latent class logit on panel data: four classes of the time coefficient,
// written with a class index. CLASS takes the fixed value 1, 2, 3 or 4 with
// the probabilities W1 to W4, once per traveller, and each comparison
// ( CLASS == k ) is 1 in class k and 0 in the others, so that the time
// coefficient of class k is B_TIME_k. The same model as fourpoints.mod.
// Data: fourclasses.dat (make_fourclasses_sample.py gives the true values)

[ModelDescription]
"Latent class logit on panel data: four classes written with a class index"

[Choice]
CHOICE

[Beta]
// Name      Value   Lower   Upper   Status
ASC2         0       -10     10      0
ASC3         0       -10     10      0
B_TIME_1     0       -1      1       0
B_TIME_2     -0.02   -1      1       0
B_TIME_3     -0.05   -1      1       0
B_TIME_4     -0.1    -1      1       0
B_COST       0       -1      1       0
ONE          1       1       4       1
TWO          2       1       4       1
THREE        3       1       4       1
FOUR         4       1       4       1
W1           0.25    0       1       0
W2           0.25    0       1       0
W3           0.25    0       1       0
W4           0.25    0       1       0

[Utilities]
// Id   Name   Availability   Linear part of the utility
1       A1     one            B_COST * COST1
2       A2     one            ASC2 * one + B_COST * COST2
3       A3     one            ASC3 * one + B_COST * COST3

[GeneralizedUtilities]
// Id   The class's time coefficient times the time
1       ( ( CLASS == 1 ) * B_TIME_1 + ( CLASS == 2 ) * B_TIME_2 + ( CLASS == 3 ) * B_TIME_3 + ( CLASS == 4 ) * B_TIME_4 ) * TIME1
2       ( ( CLASS == 1 ) * B_TIME_1 + ( CLASS == 2 ) * B_TIME_2 + ( CLASS == 3 ) * B_TIME_3 + ( CLASS == 4 ) * B_TIME_4 ) * TIME2
3       ( ( CLASS == 1 ) * B_TIME_1 + ( CLASS == 2 ) * B_TIME_2 + ( CLASS == 3 ) * B_TIME_3 + ( CLASS == 4 ) * B_TIME_4 ) * TIME3

[Expressions]
one = 1

[PanelData]
// The traveller alone: the model has no random coefficient to name here.
PERSON

[DiscreteDistributions]
CLASS < ONE ( W1 ) TWO ( W2 ) THREE ( W3 ) FOUR ( W4 ) >

[LinearConstraints]
W1 + W2 + W3 + W4 = 1.0

[Model]
$MNL
