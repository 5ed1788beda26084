/*
 * One workstation of a network: several copies of this program work at once
 * on one DBFNTX table and its DBV file, both opened shared. workstations.sh
 * runs them, kills one and then has one of them verify what is left.
 *    workstation init                 creates ORDERS.dbf, its index and ORDERS.DBV
 *    workstation work ID OPERATIONS   changes the notes of records at random
 *    workstation verify EXPORT.jsonl  checks every note through the store and
 *                                     every record of `dbv export --table`
 * Each record's note is its FILL character repeated SIZE times, so that
 * every value can be checked against the record that designates it.
 */

REQUEST HB_GT_CGI_DEFAULT
REQUEST DBFNTX

#define RECORDS  40

PROCEDURE Main( cRole, cArg1, cArg2 )

   rddSetDefault( "DBFNTX" )
   SWITCH hb_defaultValue( cRole, "" )
   CASE "init"
      Init()
      EXIT
   CASE "work"
      Work( Val( cArg1 ), Val( cArg2 ) )
      EXIT
   CASE "verify"
      Verify( cArg1 )
      EXIT
   OTHERWISE
      Fail( "usage: workstation init | work ID OPERATIONS | verify EXPORT.jsonl" )
   ENDSWITCH

   RETURN

STATIC PROCEDURE Init()

   LOCAL i

   dbCreate( "ORDERS", { { "KEY", "C", 8, 0 }, { "FILL", "C", 1, 0 }, { "SIZE", "N", 6, 0 }, { "NOTE", "C:B", 6, 0 } } )
   USE ORDERS NEW EXCLUSIVE
   INDEX ON FIELD->KEY TO ORDKEY
   Open( .T. )
   FOR i := 1 TO RECORDS
      dbAppend()
      FIELD->KEY := "K" + StrZero( i, 4 )
      SetNote( Chr( 64 + i ), i * 10 )
   NEXT
   dbCloseAll()
   V_CLOSEALL()

   RETURN

STATIC PROCEDURE Work( nId, nOperations )

   LOCAL nOperation
   LOCAL i

   hb_randomSeed( nId )
   USE ORDERS NEW SHARED
   SET INDEX TO ORDKEY
   Open( .F. )
   V_LOCKWAIT( 0 )  // waits for the header lock as long as another holds it
   FOR nOperation := 1 TO nOperations
      IF nOperation % 10 == 0
         // A batch under the table's lock and the DBV file's lock: no other
         // workstation changes a record or a value in between.
         DO WHILE ! FLock()
            hb_idleSleep( 0.001 )
         ENDDO
         IF ! V_FLOCK()
            Fail( "V_FLOCK failed, error " + hb_ntos( V_LASTERR() ) )
         ENDIF
         FOR i := 1 TO 3
            Seek( hb_randomInt( 1, RECORDS ) )
            Change()
         NEXT
         V_FUNLOCK()
         dbUnlock()
      ELSE
         Seek( hb_randomInt( 1, RECORDS ) )
         DO WHILE ! dbRLock()
            hb_idleSleep( 0.001 )
         ENDDO
         dbGoto( RecNo() )  // the record as the last writer left it
         Change()
         dbRUnlock()
      ENDIF
      IF nOperation == 20
         hb_MemoWrit( "started." + hb_ntos( nId ), "" )
      ENDIF
   NEXT
   dbCloseAll()
   V_CLOSEALL()

   RETURN

STATIC PROCEDURE Verify( cExport )

   LOCAL nSound := 0
   LOCAL nExported := 0
   LOCAL cLine
   LOCAL hRecord

   USE ORDERS NEW SHARED
   Open( .F. )
   DO WHILE ! Eof()
      IF V_RETRIEVE( FIELD->NOTE ) == Replicate( FIELD->FILL, FIELD->SIZE ) .AND. V_LASTERR() == 0
         ++nSound
      ELSE
         Say( "record " + hb_ntos( RecNo() ) + ": its note does not read back, error " + hb_ntos( V_LASTERR() ) )
      ENDIF
      dbSkip()
   ENDDO
   FOR EACH cLine IN hb_ATokens( hb_MemoRead( cExport ), hb_eol() )
      IF Empty( cLine )
         LOOP
      ENDIF
      hRecord := hb_jsonDecode( cLine )
      IF HB_ISHASH( hRecord ) .AND. ! hb_HHasKey( hRecord, "_errors" ) .AND. ;
         hRecord[ "NOTE" ] == Replicate( hRecord[ "FILL" ], hRecord[ "SIZE" ] )
         ++nExported
      ELSE
         Say( "exported record does not hold its note: " + Left( cLine, 200 ) )
      ENDIF
   NEXT
   Say( hb_ntos( LastRec() ) + " records, " + hb_ntos( nSound ) + " notes read back, " + ;
        hb_ntos( nExported ) + " exported whole" )
   IF nSound != RECORDS .OR. nExported != RECORDS .OR. LastRec() != RECORDS
      ErrorLevel( 1 )
   ENDIF
   dbCloseAll()
   V_CLOSEALL()

   RETURN

STATIC PROCEDURE Open( lExclusive )

   IF V_USE( "ORDERS", , , lExclusive ) < 1
      Fail( "ORDERS.DBV cannot be opened, error " + hb_ntos( V_LASTERR() ) )
   ENDIF

   RETURN

STATIC PROCEDURE Seek( nRecord )

   IF ! dbSeek( "K" + StrZero( nRecord, 4 ) )
      Fail( "record " + hb_ntos( nRecord ) + " not found by its key" )
   ENDIF

   RETURN

// A note of another size and character, growing or shrinking.
STATIC PROCEDURE Change()

   SetNote( Chr( hb_randomInt( 65, 90 ) ), hb_randomInt( 1, 30000 ) )

   RETURN

// Store the new value, write its pointer and commit the record, then
// release the old value: a workstation killed at any point leaves no record
// pointing at released space.
STATIC PROCEDURE SetNote( cFill, nSize )

   LOCAL cOld := FIELD->NOTE
   LOCAL cNew := V_REP( Replicate( cFill, nSize ), Space( 6 ) )

   IF ! HB_ISSTRING( cNew ) .OR. V_LASTERR() != 0
      Fail( "V_REP failed, error " + hb_ntos( V_LASTERR() ) )
   ENDIF
   FIELD->FILL := cFill
   FIELD->SIZE := nSize
   FIELD->NOTE := cNew
   dbCommit()
   IF ! Empty( cOld ) .AND. ! HB_ISSTRING( V_DELETE( cOld ) )
      Fail( "V_DELETE of the record's old note failed, error " + hb_ntos( V_LASTERR() ) )
   ENDIF

   RETURN

STATIC PROCEDURE Fail( cWhy )

   OutErr( cWhy + hb_eol() )
   ErrorLevel( 2 )
   QUIT

   RETURN

STATIC PROCEDURE Say( cLine )

   OutStd( cLine + hb_eol() )

   RETURN
