// examples/latentclass.mod started at a saddle: both classes at the logit's time coefficient, W1 = W2 = 0.5;
// run on examples/latentclass.dat under DONLP2 (saddle.par).
// Latent class logit: the time coefficient B_TIME takes one of two values,
// B_TIME_1 with probability W1 and B_TIME_2 with probability W2. The two
// probabilities add up to one through a linear constraint, which the
// parameters file's optimiser handles.
// Data: latentclass.dat (make_samples.py gives the true values)

[ModelDescription]
"Latent class logit: two classes of sensitivity to time"

[Choice]
CHOICE

[Beta]
// B_TIME_2 starts below B_TIME_1: class 2 is the one more sensitive to time.
ASC_TRAIN -0.7244150111 -10 10 0
ASC_SM        0       -10     10      1
ASC_CAR 0.08624804965 -10 10 0
B_TIME_1 -0.01203450304 -1 1 0
B_TIME_2 -0.01203450304 -1 1 0
W1            0.5     0       1       0
W2            0.5     0       1       0
B_COST -0.009085395394 -10 10 0

[Utilities]
1       Train   TRAIN_AV       ASC_TRAIN * one + B_TIME * TRAIN_TT + B_COST * TRAIN_CO
2       SM      SM_AV          ASC_SM * one + B_TIME * SM_TT + B_COST * SM_CO
3       Car     CAR_AV         ASC_CAR * one + B_TIME * CAR_TT + B_COST * CAR_CO

[Expressions]
one = 1

[DiscreteDistributions]
B_TIME < B_TIME_1 ( W1 ) B_TIME_2 ( W2 ) >

[LinearConstraints]
W1 + W2 = 1.0

[Model]
$MNL
=== data ===
ID	CHOICE	PURPOSE	GROUP	TRAIN_AV	SM_AV	CAR_AV	TRAIN_TT	TRAIN_CO	SM_TT	SM_CO	CAR_TT	CAR_CO
1	1	1	3	1	1	1	138	41	95	160	228	63
2	2	3	2	1	1	0	210	50	117	173	0	0
3	2	3	2	1	1	1	173	44	101	146	200	79
4	1	4	2	1	1	1	79	84	83	148	65	33
5	2	2	2	1	1	1	113	125	59	35	148	46
6	3	3	2	1	1	1	76	39	74	171	83	22
7	1	3	3	1	1	1	158	57	85	180	70	117
8	3	4	2	1	1	1	167	39	70	172	130	20
9	2	2	2	1	1	1	80	60	99	22	166	147
10	1	3	2	1	1	1	74	36	33	109	81	65
11	2	1	2	1	1	0	81	102	70	107	0	0
12	2	4	2	1	1	0	72	36	44	140	0	0
13	2	4	2	1	1	1	68	138	41	30	188	138
14	2	1	3	1	1	1	210	21	117	157	233	99
15	2	3	3	1	1	1	217	136	35	161	189	45
16	2	1	2	1	1	0	159	147	74	155	0	0
17	2	2	2	1	1	0	173	56	40	110	0	0
18	2	3	2	1	1	0	114	31	110	122	0	0
19	2	1	3	1	1	1	91	131	37	41	66	40
20	2	1	3	1	1	1	156	118	66	163	243	117
21	2	4	2	1	1	0	183	52	119	165	0	0
22	1	1	2	1	1	0	67	133	65	169	0	0
23	1	1	3	1	1	1	70	32	30	172	170	131
24	1	4	2	1	1	1	63	105	101	167	159	85
