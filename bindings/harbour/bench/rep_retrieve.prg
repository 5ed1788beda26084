/*
 * The cost of the store's entry points called from Harbour: COUNT (default
 * 100000) V_REP of a 100-byte value through one pointer, then as many
 * V_RETRIEVE, commit off, in the current directory. Prints microseconds per
 * call; store_call_bench does the same through Store::call from C++.
 */

REQUEST HB_GT_CGI_DEFAULT

PROCEDURE Main( cCount )

   LOCAL nCount := iif( Empty( cCount ), 100000, Val( cCount ) )
   LOCAL cValue := Replicate( "v", 100 )
   LOCAL cPointer := Space( 6 )
   LOCAL cBack, i, nStart, nRep, nRetrieve

   V_USE( "BENCH" )
   V_COMMIT( .F. )
   nStart := hb_MilliSeconds()
   FOR i := 1 TO nCount
      cPointer := V_REP( cValue, cPointer )
   NEXT
   nRep := hb_MilliSeconds() - nStart
   nStart := hb_MilliSeconds()
   FOR i := 1 TO nCount
      cBack := V_RETRIEVE( cPointer )
   NEXT
   nRetrieve := hb_MilliSeconds() - nStart
   IF !( cBack == cValue ) .OR. V_LASTERR() != 0
      OutErr( "the value did not come back, error " + hb_ntos( V_LASTERR() ) + hb_eol() )
      ErrorLevel( 1 )
   ENDIF
   V_CLOSEALL()
   OutStd( "harbour V_REP " + hb_ntos( nRep * 1000 / nCount ) + " us V_RETRIEVE " + ;
           hb_ntos( nRetrieve * 1000 / nCount ) + " us" + hb_eol() )

   RETURN
