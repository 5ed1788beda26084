/*
 * Customers and their notes: a DBFNTX table whose NOTE field holds the
 * six-character pointer of each customer's note in CUSTOMER.DBV beside it.
 * The table is created and indexed, records are appended and found by their
 * key, notes grow from one byte to 60,000 and shrink again, a customer is
 * deleted with his note, and the files are opened again shared, where
 * every change takes the record's lock first.
 * Build with hbmk2 and the store's dbv.hbc:
 *    hbmk2 customers.prg /usr/local/lib/dbv/harbour/dbv.hbc
 */

REQUEST HB_GT_CGI_DEFAULT
REQUEST DBFNTX

PROCEDURE Main()

   LOCAL cName
   LOCAL nSize

   rddSetDefault( "DBFNTX" )
   // NOTE is a binary character field: the pointer's bytes are never
   // translated between code pages.
   dbCreate( "CUSTOMER", { { "NAME", "C", 20, 0 }, { "NOTE", "C:B", 6, 0 }, { "SIZE", "N", 6, 0 } } )
   USE CUSTOMER NEW EXCLUSIVE
   INDEX ON FIELD->NAME TO CUSTNAME
   IF V_USE( "CUSTOMER", "CUSTNOTE", "NEW" ) < 1
      Say( "CUSTOMER.DBV cannot be opened, error " + hb_ntos( V_LASTERR() ) )
      ErrorLevel( 1 )
      RETURN
   ENDIF

   FOR EACH cName IN { "Moreau", "Abbott", "Nakamura", "Castillo", "Fischer" }
      dbAppend()
      FIELD->NAME := cName
      SetNote( "a customer since " + hb_ntos( 1990 + cName:__enumIndex() ) )
   NEXT

   // One note grows from 1 byte to 60,000 and shrinks again; each value is
   // read back whole and compared.
   dbSeek( "Nakamura" )
   FOR EACH nSize IN { 1, 10, 100, 1000, 10000, 60000, 500, 3 }
      SetNote( Filler( nSize ) )
      Say( "Nakamura's note of " + hb_ntos( nSize ) + " bytes reads back " + ;
           iif( V_RETRIEVE( FIELD->NOTE ) == Filler( nSize ), "whole", "wrong, error " + hb_ntos( V_LASTERR() ) ) )
   NEXT

   // A customer leaves: his note is released with his record.
   IF dbSeek( "Abbott" )
      V_DELETE( FIELD->NOTE )
      dbDelete()
   ENDIF
   PACK
   dbCloseAll()
   V_CLOSEALL()

   // Opened again shared, as on a workstation of the network.
   USE CUSTOMER NEW SHARED
   SET INDEX TO CUSTNAME
   IF V_USE( "CUSTOMER", "CUSTNOTE", "NEW", .F. ) < 1
      Say( "CUSTOMER.DBV cannot be opened shared, error " + hb_ntos( V_LASTERR() ) )
      ErrorLevel( 1 )
      RETURN
   ENDIF
   IF dbSeek( "Castillo" ) .AND. dbRLock()
      SetNote( "moved to Lyon; " + V_RETRIEVE( FIELD->NOTE ) )
      dbRUnlock()
   ENDIF
   dbGoTop()
   DO WHILE ! Eof()
      Say( PadR( FIELD->NAME, 10 ) + Str( Len( V_RETRIEVE( FIELD->NOTE ) ), 6 ) + " " + ;
           Left( V_RETRIEVE( FIELD->NOTE ), 40 ) )
      dbSkip()
   ENDDO
   Say( "Abbott " + iif( dbSeek( "Abbott" ), "is still there", "is gone" ) + ", " + ;
        hb_ntos( LastRec() ) + " records" )
   dbCloseAll()
   V_CLOSEALL()

   RETURN

// Gives the current record the note cText in the order that loses nothing
// if the program dies at any point: the new value is stored first, its
// pointer written into the record and committed, and only then is the old
// value released.
STATIC PROCEDURE SetNote( cText )

   LOCAL cOld := FIELD->NOTE
   LOCAL cNew := V_REP( cText, Space( 6 ) )

   IF ! HB_ISSTRING( cNew ) .OR. V_LASTERR() != 0
      Say( "the note was not stored, error " + hb_ntos( V_LASTERR() ) )
      RETURN
   ENDIF
   FIELD->NOTE := cNew
   FIELD->SIZE := Len( cText )
   dbCommit()
   IF ! Empty( cOld )
      V_DELETE( cOld )
   ENDIF

   RETURN

STATIC FUNCTION Filler( nSize )
   RETURN Left( Replicate( "0123456789abcdefghijklmnopqrstuvwxyz", Int( nSize / 36 ) + 1 ), nSize )

STATIC PROCEDURE Say( cLine )

   OutStd( cLine + hb_eol() )

   RETURN
