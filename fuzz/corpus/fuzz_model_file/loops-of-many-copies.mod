// s_3 + B_COST * CoST_3

[Expressions]
one = 1
$LOOP { ALT 2 2208 1 } HoURS_ALTyyyyyyyyyyyyyyyyyyyyyyyyyy =!TIME_ALT /   ASne = 1
$LOOP { ALT 2 28 1 } HoURS_LyAyyyTyyyyyyyyyyyyyyyyyyyyyy =!TOST * CoST_3

[Expressions]
one = 1
$LOOP { ALT 2 28 1 } HoURS_ALTyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy =!TIME_ALT /   ASC_TRAIN * one + B_TIME00000yyyyyyyyyy =!TIME_ALT /   ASC_TRAIN * one + B_TIME0000000000000000000000000000891532894984
one = 1
$LOOP { ALT 2 220808 1 } HoURS_ALTyyyyyyyyyyyyyyyyyyyyyyyyyy =!TIME_ALT /   ASne = 1
$LOOP { ALT 2 28 1 } HoURS_LyAyyyTyyyyyyyyyyyyyyyyyyyyyy =!TOST * CoST_3

[Expressions]
one = 1
$LOOP { ALT 2 28 1 } HoURS_ALTyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy =!TIME_ALT /   ASC_TRAIN * one + B_TIME00000yyyyyyyyyy =!TIME_ALT /   ASC_TRAIN * one + B_TIME0000000000000000000000000000891532894984
one = 1
$LOOP { ALT 2 2208 1 } HoURS_ALTyyyyyyyyyyyyyyyyyyyyyyyyyy =!TIME_ALT /   ASne = 1
$LOOP { ALT 2 28 1 } HoURS_LyAyyyTyyyyyyyyyyyyyyyyyyyyyy =!TOST * CoST_3

[Expressions]
one = 1
$LOOP { ALT 2 28 1 } HoURS_ALTyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy =!TIME_ALT /   ASC_TRAIN * one + B_TIME00000yyyyyyyyyy =!TIME_ALT /   ASC_TRAIN * one + B_TIME0000000000000000000000000000891532894984IME_ALT yyyyyyyyy =!TIME_ALT /   ASC_=TRAIN[DataFile]_TIM42375110 *  B_CO = 1
$LOOP { ALT 2 8 1 } HoURS_ALTMIN 

[Model]0000000000000000_8915328949842375110 *  B_CO = 1
$LOOP { ALT 2 8 1 } HoURS_ALT[Model]
$IME_ALT yyyyyyyyy =!TIME_ALT /   ASC_TRAIN[DataFile]_TIM42375110 *  B_CO = 1
$LOOP { ALT 2 8 1 } H 1 } HoURS_ALTyyyyyyyyyyyyyyyyyyyyyyyyyy =!TIME_ALT /   ASne = 1
$LOOP { ALT 2 28 1 } HoURS_LyAyyyTyyyyyyyyyyyyyyyyyyyyyy =!TOST * CoST_3

[Expressions]
one = 1
$LOOP { ALT 2 28 1 } HoURS_ALTyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy =!TIME_ALT /   ASC_TRAIN * one + B_TIME00000yyyyyyyyyy =!TIME_ALT /   ASC_TRAIN * one + B_TIME0000000000000000000000000000891532894984IME_ALT yyyyyyyyy =!TIME_ALT /   ASC_=TRAIN[DataFile]_TIM42375110 *  B_CO = 1
$LOOP { ALT 2 8 1 } HoURS_ALTMIN 

[Model]0000000000000000_8915328949842375110 *  B_CO = 1
$LOOP { ALT 2 8 1 } HoURS_ALT[Model]
$IME_ALT yyyyyyyyy =!TIME_ALT /   ASC_TRAIN[DataFile]_TIM42375110 *  B_CO = 1
$LOOP { ALT 2 8 1 } HoURS_ALTMIN 

[Model]000000000000000008915328949842375110 _  *BCO = 1
$LOOP { ALT 2 8 1 } HoURS_ALT[Model]
$MNL
