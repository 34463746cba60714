// Multinomial logit with a fixed constant, three group scales and a free mu.
[Choice]
CHOICE

[Beta]
B_TIME      -1    -10  10  0
ASC_TRAIN   0.5   -10  10  1
B_COST      0     -10  10  0
ASC_CAR     0     -10  10  0

[Utilities]
1  Train  TRAIN_AV  ASC_TRAIN * one + B_TIME * TRAIN_TT + B_COST * TRAIN_CO
2  Car    CAR_AV    ASC_CAR * one + B_TIME * CAR_TT + B_COST * CAR_CO

[Expressions]
one = 1

[Group]
GROUP

[Scale]
1   1  1    1  1
2   1  0.5  2  0
10  1  0.5  2  0

[Mu]
1 0.5 1 0

[Model]
$MNL
