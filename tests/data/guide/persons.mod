// The latent class logit of classes.mod with the traveller computed from
// the row number ID, the 6 rows of a traveller following each other:
// ( ID - 1 ) % 6 is the place of the row within its traveller, so that
// the expression of [PanelData] is 0 for rows 1 to 6, 1 for rows 7 to 12
// and so on. int( ( ID - 1 ) / 6 ) would round to the nearest integer,
// ties to even, and give rows 5 and 6 of every traveller (and row 4 of
// every other one) to the next.
// Data: classes.dat (make_classes_sample.py gives the true values)

[ModelDescription]
"Latent class logit on panel data, the traveller computed from the row"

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
( ID - 1 - ( ( ID - 1 ) % 6 ) ) / 6

[DiscreteDistributions]
CLASS < ZERO ( W1 ) ONE ( W2 ) >

[LinearConstraints]
W1 + W2 = 1.0

[Model]
$MNL
