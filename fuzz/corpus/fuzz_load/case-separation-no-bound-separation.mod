// A binary choice that X separates perfectly (CHOICE = 1 exactly when X > 0), with bounds
// beyond single precision (no bound); run on separation.dat under DONLP2.
[ModelDescription]
"near separation"
[Choice]
CHOICE
[Beta]
B_X   0   -1e39  1e39   0
ASC0  0   -10    10    1
[Utilities]
1   A   one   B_X * X
2   B   one   ASC0 * one
[Expressions]
one = 1
[Model]
$MNL
=== data ===
ID	CHOICE	X
1	2	-0.7668
2	2	-0.8165
3	2	-0.1415
4	2	-0.2776
5	1	0.4363
6	2	-1.1869
7	1	1.192
8	2	-0.0182
9	2	-0.2481
10	2	-0.3629
11	1	1.2776
12	2	-0.4689
13	1	0.0711
14	2	-0.266
15	1	1.8453
16	2	-0.8394
17	2	-0.0774
18	2	-2.6177
19	1	0.8879
20	2	-0.7075
21	1	1.757
22	1	0.1823
23	2	-0.2669
24	1	0.9264
