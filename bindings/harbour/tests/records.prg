/*
 * A structured record built in the store's host memory, stored, and rebuilt
 * in a record of the program's own.
 */

REQUEST HB_GT_CGI_DEFAULT

PROCEDURE Main()

   LOCAL nRecord, nAttached, nCopy, cPointer, cCopy, nCopyAttached

   V_USE( "RECORDS" )
   nAttached := MEMALLOC( 5 )
   MEMWRITE( nAttached, "notes" )
   // Signature C3 6B, no variable part, the attached buffer at 43 with its length at 47.
   nRecord := MEMALLOC( 64 )
   MEMWRITE( nRecord, hb_BChar( 0xC3 ) + "k" + hb_BChar( 0x20 ) )
   MEMWRITE( nRecord + 43, L2Bin( nAttached ) + I2Bin( 5 ) )
   cPointer := V_REP( nRecord, Space( 6 ), , "P" )
   Say( "stored: " + hb_ntos( Len( cPointer ) ) + " characters, error " + hb_ntos( V_LASTERR() ) )

   nCopy := MEMALLOC( 64 )
   V_RETRIEVE( cPointer, , nCopy )
   cCopy := MEMREAD( nCopy, 64 )
   nCopyAttached := Bin2L( SubStr( cCopy, 44, 4 ) )
   Say( "signature " + HEX( Left( cCopy, 3 ) ) + ", a new buffer: " + hb_ValToExp( nCopyAttached != nAttached ) + ;
        ", holding " + HEX( MEMREAD( nCopyAttached, 5 ) ) )
   Say( "released: " + hb_ValToExp( MEMFREE( nCopyAttached ) ) + hb_ValToExp( MEMFREE( nCopy ) ) + ;
        hb_ValToExp( MEMFREE( nRecord ) ) + hb_ValToExp( MEMFREE( nAttached ) ) + ;
        ", again: " + hb_ValToExp( MEMFREE( nRecord ) ) )

   V_CLOSEALL()

   RETURN

STATIC PROCEDURE Say( cLine )

   OutStd( cLine + hb_eol() )

   RETURN
