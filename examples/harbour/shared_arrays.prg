/*
 * Reading a stored array on a shared file. V_ARRSTART places the file at
 * the array's first element and V_LOADARR decodes from there, and neither
 * holds the header lock in between: another workstation can release the
 * array and reuse its block meanwhile, and V_LOADARR then returns that
 * workstation's bytes with no error. Inside V_FLOCK ... V_FUNLOCK no other
 * workstation changes the file, and the pair reads what was stored.
 *    hbmk2 shared_arrays.prg /usr/local/lib/dbv/harbour/dbv.hbc
 */

REQUEST HB_GT_CGI_DEFAULT

PROCEDURE Main( cRole, cPointer )

   LOCAL cOrder
   LOCAL aLines

   IF hb_defaultValue( cRole, "" ) == "other"
      // Another workstation: releases the order and stores one of the same
      // size, which takes the released block.
      V_USE( "ORDERS", , , .F. )
      V_LOCKWAIT( 1 )
      cPointer := hb_HexToStr( cPointer )
      IF HB_ISSTRING( V_DELETE( cPointer ) )
         V_REP( { "forged", 66, .F. }, Space( 6 ) )
         OutStd( "the other workstation released the order and stored another" + hb_eol() )
      ELSE
         OutStd( "the other workstation waited for the lock, error " + hb_ntos( V_LASTERR() ) + hb_eol() )
      ENDIF
      V_CLOSEALL()
      RETURN
   ENDIF

   V_USE( "ORDERS", , , .F. )

   // Without the file lock.
   cOrder := V_REP( { "spades", 12, .T. }, Space( 6 ) )
   aLines := Array( V_ARRSTART( cOrder ) )
   Other( cOrder )
   V_LOADARR( @aLines )
   Say( "read without V_FLOCK: " + hb_ValToExp( aLines ) + ", error " + hb_ntos( V_LASTERR() ) )

   // Inside V_FLOCK ... V_FUNLOCK.
   cOrder := V_REP( { "spades", 12, .T. }, Space( 6 ) )
   IF V_FLOCK()
      aLines := Array( V_ARRSTART( cOrder ) )
      Other( cOrder )
      V_LOADARR( @aLines )
      V_FUNLOCK()
   ENDIF
   Say( "read inside V_FLOCK:  " + hb_ValToExp( aLines ) + ", error " + hb_ntos( V_LASTERR() ) )
   V_CLOSEALL()

   RETURN

// Runs the other workstation to its end.
STATIC PROCEDURE Other( cOrder )

   LOCAL cOut := ""

   hb_processRun( hb_ProgName() + " other " + hb_StrToHex( cOrder ), , @cOut )
   OutStd( cOut )

   RETURN

STATIC PROCEDURE Say( cLine )

   OutStd( cLine + hb_eol() )

   RETURN
