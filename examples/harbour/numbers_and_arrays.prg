/*
 * What comes back of numbers and arrays. The store keeps a number as a
 * double: V_RETRIEVE returns it with SET DECIMALS decimals, whatever form
 * it was stored from, and an integer no double holds exactly is refused
 * (6302) rather than changed. An array keeps its integers of 32 bits as
 * integers and any other number as a double of two decimals; an element
 * that is an array, NIL, a code block or a hash keeps nothing, and
 * V_LOADARR leaves that element of its target as it was.
 *    hbmk2 numbers_and_arrays.prg /usr/local/lib/dbv/harbour/dbv.hbc
 */

REQUEST HB_GT_CGI_DEFAULT

PROCEDURE Main()

   LOCAL nNumber
   LOCAL cPointer
   LOCAL aLoaded
   LOCAL xTarget

   V_USE( "NUMBERS" )

   FOR EACH nNumber IN { 5, 1.5, 1.125, 3000000000, 9007199254740992, 9007199254740993 }
      cPointer := V_REP( nNumber, Space( 6 ) )
      Say( PadR( hb_ntos( nNumber ), 18 ) + "-> " + ;
           iif( HB_ISSTRING( cPointer ), Shown( V_RETRIEVE( cPointer ) ), "refused" ) + ;
           ", error " + hb_ntos( V_LASTERR() ) )
   NEXT
   SET DECIMALS TO 4
   Say( "with SET DECIMALS TO 4: " + Shown( V_RETRIEVE( V_REP( 1.125, Space( 6 ) ) ) ) )
   SET DECIMALS TO 2

   cPointer := V_REP( { 5, 1.5, 3000000000, -2147483648, "text", { 1, 2 }, NIL, {|| 1 }, { "k" => 1 } }, Space( 6 ) )
   aLoaded := Array( V_ARRSTART( cPointer ) )
   V_LOADARR( @aLoaded )
   Say( "an array loaded into NILs:   " + hb_ValToExp( aLoaded ) )
   aLoaded := { 0, 0, 0, 0, "", "kept", "kept", "kept", "kept" }
   V_ARRSTART( cPointer )
   V_LOADARR( @aLoaded )
   Say( "loaded into values:          " + hb_ValToExp( aLoaded ) )
   Say( "an integer of 2^53 + 1 in an array: " + ;
        iif( HB_ISSTRING( V_REP( { 9007199254740993 }, Space( 6 ) ) ), "stored", "refused" ) + ;
        ", error " + hb_ntos( V_LASTERR() ) )

   // A referenced variable that is no array has no elements to decode into:
   // nothing is assigned and the file stays where it was.
   V_ARRSTART( cPointer )
   xTarget := "kept"
   V_LOADARR( @xTarget )
   aLoaded := Array( 1 )
   V_LOADARR( @aLoaded )
   Say( "no array: " + hb_ValToExp( xTarget ) + ", then the first element: " + hb_ValToExp( aLoaded ) )

   // An array longer than the run time's 4096 elements is filled as far as
   // it is long, in runs of 4096: past the stored array's last element come
   // whatever records the bytes behind it make, so read no more elements
   // than V_ARRSTART gives.
   cPointer := V_REP( AFill( Array( 4096 ), 7 ), Space( 6 ) )
   V_ARRSTART( cPointer )
   aLoaded := AFill( Array( 5000 ), 0 )
   V_LOADARR( @aLoaded )
   nNumber := 0
   AEval( aLoaded, {| x | iif( HB_ISNUMERIC( x ) .AND. x == 7, ++nNumber, NIL ) } )
   Say( "an array of 5000 over one of 4096 sevens: " + hb_ntos( nNumber ) + " sevens" )

   V_CLOSEALL()

   RETURN

STATIC FUNCTION Shown( xValue )
   RETURN hb_ValToExp( xValue ) + iif( HB_ISNUMERIC( xValue ), " (" + Str( xValue ) + ")", "" )

STATIC PROCEDURE Say( cLine )

   OutStd( cLine + hb_eol() )

   RETURN
