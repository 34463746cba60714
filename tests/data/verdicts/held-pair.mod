[ModelDescription]
"A logit with a time measured twice, 1e-5 of its spread apart, every coefficient bounded"

[Choice]
CHOICE

[Beta]
ASC_1   0  -10  10  1
ASC_2   0  -10  10  0
ASC_3   0  -10  10  0
B_TA    0  -10  10  0
B_TB    0  -10  10  0
B_COST  0  -10  10  0

[Utilities]
1  Car   one  ASC_1 * one + B_TA * TA1 + B_TB * TB1 + B_COST * C1
2  Bus   one  ASC_2 * one + B_TA * TA2 + B_TB * TB2 + B_COST * C2
3  Rail  one  ASC_3 * one + B_TA * TA3 + B_TB * TB3 + B_COST * C3

[Expressions]
one = 1

[Model]
$MNL
