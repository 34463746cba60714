[Choice]
CHOICE
[Beta]
ASC2 0 -10 10 0
ASC3 0 -10 10 0
BC -0.5 -10 10 0
BT_1 -0.8 -4 4 0
BT_2 -0.6 -4 4 0
BT_3 -0.4 -4 4 0
BT_4 3.6669877 -4 4 0
W1 0.328947368 0 1 0
W2 0.328947368 0 1 0
W3 0.328947368 0 1 0
W4 0.0131578947 0 1 0
[Utilities]
1 A1 one BT * T1 + BC * C1
2 A2 one ASC2 * one + BT * T2 + BC * C2
3 A3 one ASC3 * one + BT * T3 + BC * C3
[Expressions]
one = 1
[DiscreteDistributions]
BT < BT_1 ( W1 ) BT_2 ( W2 ) BT_3 ( W3 ) BT_4 ( W4 ) >
[LinearConstraints]
W1 + W2 + W3 + W4 = 1.0
[Model]
$MNL
