//(M
[Expressions]
onttt = 1
$LOOP { ALT 9 299993 2 } HOURAS_LT = TIMEINT_ALT /   2

<tttttttttttttttttttttttttttttt + B_TIL
