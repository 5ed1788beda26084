i := 0
DO WHILE i < 3
  i++
  ?? i
ENDDO
? "", i
do while .F.
  ? "never"
enddo
