// examples/logit.mod with the nonlinear equality ASC_TRAIN^3 = 0.027, started at ASC_TRAIN = 0 where its gradient is 0. Run on examples/logit.dat.
// The logit of examples/logit.mod with the nonlinear equality below.
[Choice]
CHOICE
[Beta]
ASC_CAR       0       -10     10      1
ASC_BUS       0       -10     10      0
ASC_TRAIN     0       -10     10      0
B_TIME        0       -10     10      0
B_COST        0       -10     10      0
[Utilities]
1       Car     one            ASC_CAR * one + B_TIME * TIME_1 + B_COST * COST_1
2       Bus     one            ASC_BUS * one + B_TIME * TIME_2 + B_COST * COST_2
3       Train   one            ASC_TRAIN * one + B_TIME * TIME_3 + B_COST * COST_3
[Expressions]
one = 1
[NonLinearEqualityConstraints]
ASC_TRAIN * ASC_TRAIN * ASC_TRAIN - 0.027
[Model]
$MNL
=== data ===
ID	CHOICE	TIME_1	TIME_2	TIME_3	COST_1	COST_2	COST_3
1	3	58.8	83.2	58.9	4.53	0.81	3.32
2	1	30.5	82.0	49.7	4.27	1.27	4.95
3	2	23.0	29.8	30.0	3.26	0.92	2.94
4	3	45.5	79.2	43.5	5.85	2.57	1.54
5	2	36.3	50.6	64.9	1.46	1.01	3.0
6	1	22.9	43.6	19.0	2.74	2.47	3.58
7	3	32.0	78.0	44.0	4.92	2.93	1.43
8	2	47.6	24.8	48.8	2.54	0.83	4.48
9	2	49.4	86.6	52.9	4.97	1.08	1.91
10	3	29.2	83.4	13.1	3.63	0.96	2.66
11	2	25.2	15.4	18.3	2.74	2.11	3.93
12	3	25.4	38.1	26.8	3.39	2.6	4.52
13	3	32.3	55.7	67.6	5.12	2.51	2.2
14	3	38.1	32.5	31.1	3.74	1.92	2.23
15	1	32.0	50.4	65.5	5.89	2.78	3.22
16	2	46.5	39.3	69.8	1.87	1.38	3.96
17	2	53.6	44.6	31.2	3.07	1.96	2.84
18	3	43.5	24.4	16.1	2.9	1.45	2.0
19	3	13.5	87.9	29.8	4.83	0.7	3.15
20	2	18.6	45.0	25.2	1.19	0.83	2.71
21	3	12.2	35.1	27.5	2.58	2.84	2.15
22	3	56.0	18.1	58.0	3.98	2.41	1.66
23	1	12.4	21.2	47.0	1.52	1.14	1.3
24	3	45.1	63.6	25.3	3.76	0.55	4.87
