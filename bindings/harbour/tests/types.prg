/*
 * Values of every kind through the store and back, and arrays read back
 * through references handed down from function to function.
 */

REQUEST HB_GT_CGI_DEFAULT

PROCEDURE Main()

   LOCAL aValues := { "text", 3, -129, 65536, 1.50, 2147483648, 0.1, ;
                      hb_SToD( "20240229" ), hb_SToD( "" ), .T., .F. }
   LOCAL xValue, cPointer, xBack
   LOCAL aBack, aPart, nLeft, nCount
   LOCAL nNotArray := 0

   V_USE( "TYPES" )
   V_RANDOM( 0, 1 )

   FOR EACH xValue IN aValues
      cPointer := V_REP( xValue, Space( 6 ) )
      xBack := V_RETRIEVE( cPointer )
      Say( ValType( xBack ) + " " + hb_ValToExp( xBack ) + " str:" + ;
           iif( HB_ISNUMERIC( xBack ), Str( xBack ), "-" ) + " same:" + hb_ValToExp( xBack == xValue ) )
   NEXT

   cPointer := V_REP( { 7, -2, 1.5, "abc", .T., hb_SToD( "19991231" ), { "lost" }, 300, NIL }, Space( 6 ) )
   nCount := LoadArray( cPointer, @aBack )
   Say( "whole: " + hb_ntos( nCount ) + " " + hb_ValToExp( aBack ) )

   // Read in parts of at most four elements, each going on where the last stopped.
   nLeft := V_ARRSTART( cPointer )
   DO WHILE nLeft > 0
      aPart := Array( Min( 4, nLeft ) )
      FillFrom( @aPart )
      Say( "part: " + hb_ValToExp( aPart ) )
      nLeft -= Len( aPart )
   ENDDO

   // Without a reference nothing is assigned; a variable that is no array has
   // no elements, so none is decoded into it.
   aPart := Array( 2 )
   V_ARRSTART( cPointer )
   V_LOADARR( aPart )
   Say( "by value: " + hb_ValToExp( aPart ) )
   V_ARRSTART( cPointer )
   V_LOADARR( @nNotArray )
   Say( "into a number: " + hb_ValToExp( nNotArray ) )
   // An element the body holds as "no value" (a nested array) keeps what the caller had.
   aPart := { "a", "b", "c", "d", "e", "f", "kept" }
   V_ARRSTART( cPointer )
   V_LOADARR( @aPart )
   Say( "kept: " + hb_ValToExp( aPart[ 7 ] ) )

   V_CLOSEALL()

   RETURN

// Makes aTarget (the caller's variable) an array of the stored array's
// length and fills it; returns the length.
STATIC FUNCTION LoadArray( cPointer, aTarget )

   LOCAL nCount := V_ARRSTART( cPointer )

   aTarget := Array( nCount )
   FillFrom( @aTarget )

   RETURN nCount

STATIC PROCEDURE FillFrom( aTarget )

   V_LOADARR( @aTarget )

   RETURN

STATIC PROCEDURE Say( cLine )

   OutStd( cLine + hb_eol() )

   RETURN
