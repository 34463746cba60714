[ModelDescription]
"A weighted logit whose cost coefficient is bounded a tenth of its standard error inside its free maximum"

[Choice]
CHOICE

[Weight]
W

[Beta]
ASC_1   0   -10   10   1
ASC_2   0   -10   10   0
ASC_3   0   -10   10   0
B1      0   -10   10   0
BC      -0.5   -10   -0.446929   0

[Utilities]
1  A1  one  ASC_1 * one + B1 * X1_1 + BC * C_1
2  A2  one  ASC_2 * one + B1 * X1_2 + BC * C_2
3  A3  one  ASC_3 * one + B1 * X1_3 + BC * C_3

[Expressions]
one = 1

[Model]
$MNL
