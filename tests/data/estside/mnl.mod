// Multinomial logit: a fixed beta between two free ones, a free group
// scale and a free mu. Estimation vector: ASC, B_TIME, Scale2, mu.
[Choice]
CHOICE

[Beta]
ASC     0    -10  10  0
B_FIX   0.5  -10  10  1
B_TIME  -1   -5   5   0

[Utilities]
1  Train  TRAIN_AV  ASC * one + B_TIME * TRAIN_TT + B_FIX * TRAIN_CO
2  Car    CAR_AV    B_TIME * CAR_TT

[Expressions]
one = 1

[Group]
GROUP

[Scale]
1  1  1    1  1
2  1  0.5  2  0

[Mu]
1 0.5 1 0

[Model]
$MNL
