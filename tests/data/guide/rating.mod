// A weighted ordinal logit with an interaction: RATING, from 1 to 4, is
// the category of the latent eta + e, e logistic, between the thresholds
// TAU_2 < TAU_3 < TAU_4, so that P(RATING <= k) = F(TAU_(k+1) - eta).
// eta is the utility of the alternative whose name comes first in byte
// order (Latent) minus that of the other (Zero, whose utility is 0).
// Data: rating.dat (make_rating_sample.py gives the true values)

[ModelDescription]
"Weighted ordinal logit of a rating from 1 to 4"

[Choice]
RATING

[Weight]
WEIGHT

[Beta]
// Name          Value  Lower  Upper  Status
B_INCOME         0      -10    10     0
B_AGE            0      -10    10     0
B_INCOME_FEMALE  0      -10    10     0
TAU_2            -1     -10    10     0
TAU_3            0      -10    10     0
TAU_4            1      -10    10     0

[Utilities]
// Id   Name     Availability   Linear part of the utility
1       Latent   one            B_INCOME * INCOME + B_AGE * AGE_10 + B_INCOME_FEMALE * INCOME_FEMALE
2       Zero     one            $NONE

[Expressions]
one = 1
AGE_10 = AGE / 10
INCOME_FEMALE = INCOME * FEMALE

[OrdinalLogit]
// Interval  Threshold above which it is chosen
1            $NONE
2            TAU_2
3            TAU_3
4            TAU_4

[Model]
$OL
