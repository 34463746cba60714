// examples/latentclass.mod with B_Z * Z_X beside B_TIME * X, where Z_X = X + e, e normal, drawn so that
// corr(X, Z_X) = 0.99999 over the three times; run on latentclass_0.99999.dat (gunzip it), e.g. under CFSQP.
// Latent class logit: the time coefficient B_TIME takes one of two values,
// B_TIME_1 with probability W1 and B_TIME_2 with probability W2. The two
// probabilities add up to one through a linear constraint, which the
// parameters file's optimiser handles.

[ModelDescription]
"Latent class logit: two classes of sensitivity to time"

[Choice]
CHOICE

[Beta]
B_Z           0       -10     10      0
// B_TIME_2 starts below B_TIME_1: class 2 is the one more sensitive to time.
ASC_TRAIN     0       -10     10      0
ASC_SM        0       -10     10      1
ASC_CAR       0       -10     10      0
B_TIME_1      0       -1      1       0
B_TIME_2      -0.05   -1      1       0
W1            0.5     0       1       0
W2            0.5     0       1       0
B_COST        0       -10     10      0

[Utilities]
1       Train   TRAIN_AV       ASC_TRAIN * one + B_TIME * TRAIN_TT + B_COST * TRAIN_CO + B_Z * Z_TRAIN_TT
2       SM      SM_AV          ASC_SM * one + B_TIME * SM_TT + B_COST * SM_CO + B_Z * Z_SM_TT
3       Car     CAR_AV         ASC_CAR * one + B_TIME * CAR_TT + B_COST * CAR_CO + B_Z * Z_CAR_TT

[Expressions]
one = 1

[DiscreteDistributions]
B_TIME < B_TIME_1 ( W1 ) B_TIME_2 ( W2 ) >

[LinearConstraints]
W1 + W2 = 1.0

[Model]
$MNL
=== data ===
ID	CHOICE	PURPOSE	GROUP	TRAIN_AV	SM_AV	CAR_AV	TRAIN_TT	TRAIN_CO	SM_TT	SM_CO	CAR_TT	CAR_CO	Z_TRAIN_TT	Z_SM_TT	Z_CAR_TT
1	1	1	3	1	1	1	138	41	95	160	228	63	137.849393	95.2072997	227.993317
2	2	3	2	1	1	0	210	50	117	173	0	0	210.174411	116.843897	0.242307247
3	2	3	2	1	1	1	173	44	101	146	200	79	172.689022	100.210489	200.190931
4	1	4	2	1	1	1	79	84	83	148	65	33	79.3912485	83.3678904	64.8141157
5	2	2	2	1	1	1	113	125	59	35	148	46	112.811687	58.9114008	147.997395
6	3	3	2	1	1	1	76	39	74	171	83	22	75.9777868	73.8353168	82.7413668
7	1	3	3	1	1	1	158	57	85	180	70	117	157.586592	85.0863035	70.0426815
8	3	4	2	1	1	1	167	39	70	172	130	20	166.731636	70.3599671	129.82971
9	2	2	2	1	1	1	80	60	99	22	166	147	80.1506903	99.2007684	166.170822
10	1	3	2	1	1	1	74	36	33	109	81	65	74.442322	33.1001707	80.6803884
11	2	1	2	1	1	0	81	102	70	107	0	0	80.7972838	70.0343891	-0.296436867
12	2	4	2	1	1	0	72	36	44	140	0	0	71.375236	44.3167455	0.487946902
13	2	4	2	1	1	1	68	138	41	30	188	138	68.1193789	41.4810805	188.174095
14	2	1	3	1	1	1	210	21	117	157	233	99	209.912474	116.758065	233.40547
15	2	3	3	1	1	1	217	136	35	161	189	45	216.830923	34.9417313	189.258892
16	2	1	2	1	1	0	159	147	74	155	0	0	159.179788	73.7786521	-0.207135541
17	2	2	2	1	1	0	173	56	40	110	0	0	172.877458	40.0648766	0.196992736
18	2	3	2	1	1	0	114	31	110	122	0	0	113.995897	109.848522	-0.136169608
19	2	1	3	1	1	1	91	131	37	41	66	40	91.0695532	37.0957643	65.6372363
20	2	1	3	1	1	1	156	118	66	163	243	117	156.117135	65.6628914	242.906105
21	2	4	2	1	1	0	183	52	119	165	0	0	182.82532	119.179711	-0.303327525
22	1	1	2	1	1	0	67	133	65	169	0	0	67.4010594	64.1913655	0.414306475
23	1	1	3	1	1	1	70	32	30	172	170	131	69.8070432	30.0404882	169.916853
24	1	4	2	1	1	1	63	105	101	167	159	85	62.6863492	100.6909	158.535183
