// Nested logit: N1 fixed, N2 free, mu fixed, the default group.
[Choice]
CHOICE

[Beta]
ASC   0   -10  10  0
B     0   -10  10  0

[Utilities]
1  Bus    AV1  ASC * one
2  Car    AV2  B * X
3  Train  AV3  B * X

[Expressions]
one = 1

[NLNests]
N2  1.5  1  10  0  2 3
N1  1    1  10  1  1

[Mu]
1 0.5 1 1

[Model]
$NL
