/*
 * The order of updates that loses nothing when a program dies in between.
 * V_REP( cNew, cOld ) releases the old value at once: a program that dies
 * before it writes the new pointer into its record leaves the record
 * pointing at released space. Storing the new value under a blank pointer,
 * writing and committing the record, and only then releasing the old value
 * leaves at worst a value no record designates, which `dbv pack` drops.
 * `dbv pack --dry-run` lists the pointers that no longer validate.
 *    hbmk2 update_order.prg /usr/local/lib/dbv/harbour/dbv.hbc
 * Run it where the dbv command is on PATH, or with DBV naming it.
 */

REQUEST HB_GT_CGI_DEFAULT
REQUEST DBFNTX

PROCEDURE Main( cRole )

   SWITCH hb_defaultValue( cRole, "" )
   CASE "replace-then-die"
      // The old value is released here; the record still holds its pointer.
      Open( 1 )
      V_REP( "the first note, revised", FIELD->NOTE )
      QUIT                      // dies before the record is written
   CASE "store-then-die"
      Open( 2 )
      V_REP( "the second note, revised", Space( 6 ) )
      QUIT                      // dies before the record is written
   CASE "safe"
      Open( 2 )
      Update( "the second note, revised" )
      QUIT
   ENDSWITCH

   dbCreate( "BOOKS", { { "TITLE", "C", 20, 0 }, { "NOTE", "C:B", 6, 0 } } )
   USE BOOKS NEW EXCLUSIVE
   V_USE( "BOOKS" )
   dbAppend()
   FIELD->TITLE := "first"
   Update( "the first note" )
   dbAppend()
   FIELD->TITLE := "second"
   Update( "the second note" )
   dbCloseAll()
   V_CLOSEALL()

   hb_processRun( hb_ProgName() + " replace-then-die" )
   hb_processRun( hb_ProgName() + " store-then-die" )
   Notes()
   Pack()
   hb_processRun( hb_ProgName() + " safe" )
   Notes()

   RETURN

// The order that loses nothing: store the new value with a blank pointer,
// write and commit the record, then release the old value.
STATIC PROCEDURE Update( cText )

   LOCAL cOld := FIELD->NOTE
   LOCAL cNew := V_REP( cText, Space( 6 ) )

   IF HB_ISSTRING( cNew ) .AND. V_LASTERR() == 0
      FIELD->NOTE := cNew
      dbCommit()
      IF ! Empty( cOld )
         V_DELETE( cOld )
      ENDIF
   ENDIF

   RETURN

STATIC PROCEDURE Open( nRecord )

   USE BOOKS NEW EXCLUSIVE
   V_USE( "BOOKS" )
   dbGoto( nRecord )

   RETURN

STATIC PROCEDURE Notes()

   USE BOOKS NEW EXCLUSIVE
   V_USE( "BOOKS" )
   DO WHILE ! Eof()
      Say( "record " + hb_ntos( RecNo() ) + ": " + hb_ValToExp( V_RETRIEVE( FIELD->NOTE ) ) + ;
           ", error " + hb_ntos( V_LASTERR() ) )
      dbSkip()
   ENDDO
   dbCloseAll()
   V_CLOSEALL()

   RETURN

// What `dbv pack --dry-run` says of the table's pointers (the pointers' own
// bytes left out: they differ from run to run).
STATIC PROCEDURE Pack()

   LOCAL cOut := ""
   LOCAL cLine
   LOCAL nAt

   hb_processRun( hb_defaultValue( GetEnv( "DBV" ), "dbv" ) + " pack --dry-run BOOKS.DBV --table BOOKS.dbf", , @cOut )
   FOR EACH cLine IN hb_ATokens( cOut, hb_eol() )
      IF Left( cLine, 6 ) == "table:" .OR. Left( cLine, 8 ) == "pointer:" .OR. Left( cLine, 7 ) == "result:"
         IF ( nAt := At( "field NOTE: ", cLine ) ) > 0
            cLine := Left( cLine, nAt + 11 ) + "(pointer)" + SubStr( cLine, nAt + 24 )
         ENDIF
         Say( cLine )
      ENDIF
   NEXT

   RETURN

STATIC PROCEDURE Say( cLine )

   OutStd( cLine + hb_eol() )

   RETURN
