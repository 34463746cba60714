// Network GEV model: the root leads to a public transport node and to the
// car; the public transport node leads to train and Swissmetro.
// Data: networkgev.dat (make_samples.py gives the true values)

[ModelDescription]
"Network GEV: the nested logit of nested.mod written as a network"

[Choice]
CHOICE

[Beta]
ASC_TRAIN     0       -10     10      0
ASC_SM        0       -10     10      1
ASC_CAR       0       -10     10      0
B_TIME        0       -10     10      0
B_COST        0       -10     10      0

[Utilities]
1       Train   TRAIN_AV       ASC_TRAIN * one + B_TIME * TRAIN_TT + B_COST * TRAIN_CO
2       SM      SM_AV          ASC_SM * one + B_TIME * SM_TT + B_COST * SM_CO
3       Car     CAR_AV         ASC_CAR * one + B_TIME * CAR_TT + B_COST * CAR_CO

[Expressions]
one = 1

[Mu]
1 0.001 1 1

[NetworkGEVNodes]
// Name      Value  Lower  Upper  Status
PUBLIC       1.5    1      10     0

[NetworkGEVLinks]
// From      To       Value  Lower  Upper  Status
__ROOT       PUBLIC   1      0      1      1
__ROOT       Car      1      0      1      1
PUBLIC       Train    1      0      1      1
PUBLIC       SM       1      0      1      1

[Model]
$NGEV
