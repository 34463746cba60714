// Nested logit with two free nests and a fixed one.
[Choice]
CHOICE

[Beta]
B  0  -10  10  0

[Utilities]
1  Bus    AV1  B * X
2  Car    AV2  B * X
3  Train  AV3  B * X

[NLNests]
NA  1.5  1  10  0  1
NB  2    1  10  0  2
NC  1    1  10  1  3

[Model]
$NL
