// (b) Nested logit: public nest (bus, train); car and bike in a private nest.
// Bike is available on every row but never chosen; its constant is fixed.
// The time coefficient of public transport is 1.5 times that of the car,
// written as a ratio in [NonLinearEqualityConstraints].
// Data: nested4.dat

[ModelDescription]
"Nested logit with a never-chosen bike and a ratio constraint"

[Choice]
CHOICE

[Beta]
// Name       Value   Lower   Upper   Status
ASC_CAR       0       -10     10      1
ASC_BUS       0       -10     10      0
ASC_TRAIN     0       -10     10      0
ASC_BIKE      -2.5    -10     10      1
B_TIME_CAR    0       -10     10      0
B_TIME_PT     0       -10     10      0
B_COST        0       -10     10      0

[Utilities]
// Id   Name    Availability   Linear part
1       Car     one            ASC_CAR * one + B_TIME_CAR * TIME_1 + B_COST * COST_1
2       Bus     one            ASC_BUS * one + B_TIME_PT * TIME_2 + B_COST * COST_2
3       Train   one            ASC_TRAIN * one + B_TIME_PT * TIME_3 + B_COST * COST_3
4       Bike    one            ASC_BIKE * one + B_TIME_CAR * TIME_4

[Expressions]
one = 1

[Mu]
1         0.001  1      1

[NLNests]
// Name        Value  Lower  Upper  Status  Alternatives
PUBLIC         1.5    1      10     0       2 3
PRIVATE        1      1      10     1       1 4

[NonLinearEqualityConstraints]
B_TIME_PT / B_TIME_CAR - 1.5

[Model]
$NL
=== data ===
ID	CHOICE	TIME_1	TIME_2	TIME_3	TIME_4	COST_1	COST_2	COST_3
1	3	48.19	63.36	34.57	31.89	21.92	9.72	10.27
2	3	11.80	54.58	22.09	49.66	20.28	8.70	11.89
3	2	26.34	24.63	37.90	62.91	22.70	1.33	7.23
4	1	33.58	79.63	26.25	22.75	27.45	8.82	16.10
5	1	23.04	28.26	64.90	27.49	8.19	2.99	16.45
6	1	59.17	38.11	49.00	31.51	12.30	8.79	19.96
7	1	27.47	19.30	21.68	43.04	18.03	6.16	8.94
8	3	37.79	41.17	30.71	78.39	19.68	1.14	19.27
9	3	29.50	88.47	16.30	75.12	9.22	8.78	14.52
10	1	25.11	64.04	66.43	27.73	9.63	6.01	5.27
11	2	10.78	41.02	49.00	47.95	20.10	1.24	4.72
12	3	17.84	15.96	13.70	59.11	29.00	5.47	3.11
13	1	44.06	74.45	22.36	48.05	5.91	5.86	15.85
14	2	49.26	32.57	49.96	48.24	20.09	1.66	10.72
15	3	21.71	56.55	11.18	45.08	28.53	6.82	11.60
16	1	44.68	53.17	32.51	72.43	19.11	5.39	9.31
17	1	19.52	60.19	42.24	66.47	16.23	4.46	12.44
18	3	58.08	62.65	28.04	49.50	26.02	9.56	14.90
19	3	50.33	42.55	35.07	47.91	6.30	6.32	12.39
20	1	26.99	88.29	54.32	54.73	10.69	9.41	14.62
21	3	19.69	29.86	21.78	75.09	16.07	7.31	14.76
22	2	24.44	30.14	67.78	28.44	30.00	4.57	3.36
23	3	48.32	45.40	18.37	24.66	6.23	6.15	9.23
24	2	16.29	36.31	43.21	39.53	22.35	3.35	15.76
