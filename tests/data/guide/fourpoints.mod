// The model of fourclasses.mod written with mass points: the discrete
// coefficient B_TIME takes the value B_TIME_k with the probability Wk, once
// per traveller.
// Data: fourclasses.dat (make_fourclasses_sample.py gives the true values)

[ModelDescription]
"Latent class logit on panel data: four classes written as mass points"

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
W1           0.25    0       1       0
W2           0.25    0       1       0
W3           0.25    0       1       0
W4           0.25    0       1       0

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
B_TIME < B_TIME_1 ( W1 ) B_TIME_2 ( W2 ) B_TIME_3 ( W3 ) B_TIME_4 ( W4 ) >

[LinearConstraints]
W1 + W2 + W3 + W4 = 1.0

[Model]
$MNL
