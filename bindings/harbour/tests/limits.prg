/*
 * Values no xBase run time could hand over are refused with the store's
 * error codes, never with a Harbour run-time error, and change nothing.
 */

REQUEST HB_GT_CGI_DEFAULT

PROCEDURE Main()

   LOCAL cKept, aSelf := { 1 }, aDeep := {}, aInner, i

   V_USE( "LIMITS" )
   cKept := V_REP( "kept", Space( 6 ) )

   Check( "a string of 70000 bytes", V_REP( Replicate( "x", 70000 ), cKept ), 6302 )
   Check( "the same with a type letter", V_REP( Replicate( "x", 70000 ), cKept, , "C" ), 6302 )
   Check( "an array of 5000 elements", V_REP( Array( 5000 ), cKept ), 6302 )
   aInner := aDeep
   FOR i := 1 TO 300
      AAdd( aInner, {} )
      aInner := aInner[ 1 ]
   NEXT
   Check( "arrays nested 300 deep", V_REP( aDeep, cKept ), 6302 )
   Check( "a code block", V_REP( {|| 1 }, cKept ), 6302 )
   Check( "a hash", V_REP( { "a" => 1 }, cKept ), 6302 )
   Say( "the value is still " + V_RETRIEVE( cKept ) )

   Check( "a pointer of 70000 bytes", V_RETRIEVE( Replicate( "x", 70000 ) ), 6203 )
   Check( "a file name of 70000 bytes", V_USE( Replicate( "x", 70000 ) ), 5006 )
   Check( "an area of 70000 bytes", V_RETRIEVE( cKept, Replicate( "x", 70000 ) ), 0 )

   // An array that holds itself is stored like any other: the inner one is no value.
   aSelf[ 1 ] := aSelf
   AAdd( aSelf, "end" )
   Check( "an array holding itself", Len( V_REP( aSelf, Space( 6 ) ) ), 0 )

   V_CLOSEALL()

   RETURN

STATIC PROCEDURE Check( cWhat, xResult, nExpected )

   LOCAL nError := V_LASTERR()

   Say( cWhat + ": " + hb_ValToExp( xResult ) + ", error " + hb_ntos( nError ) + ;
        iif( nError == nExpected, "", " (expected " + hb_ntos( nExpected ) + ")" ) )

   RETURN

STATIC PROCEDURE Say( cLine )

   OutStd( cLine + hb_eol() )

   RETURN
