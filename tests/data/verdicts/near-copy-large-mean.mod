// A logit whose attribute X (mean 1e6, spread 1) comes twice, its copy Y =
// X (1 + 5 eps z) differing from it by rounding: make_near_copy.py 1000 1e6
// 5 1 11 near-copy-large-mean.dat writes the data.

[ModelDescription]
"Logit with an attribute and its near copy"

[Choice]
CHOICE

[Beta]
// Name  Value  Lower  Upper  Status
ASC_2    0      -100   100    0
ASC_3    0      -100   100    0
B1       0      -1e30  1e30   0
B2       0      -1e30  1e30   0
BC       0      -100   100    0

[Utilities]
1  A1  AV  B1 * X_1 + B2 * Y_1 + BC * C_1
2  A2  AV  ASC_2 * one + B1 * X_2 + B2 * Y_2 + BC * C_2
3  A3  AV  ASC_3 * one + B1 * X_3 + B2 * Y_3 + BC * C_3

[Expressions]
one = 1

[Model]
$MNL
