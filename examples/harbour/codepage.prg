/*
 * A pointer's six bytes are mostly above 127. A table opened with a code
 * page translates its character fields between that code page and the
 * program's (hb_cdpSelect), and a translated pointer no longer validates.
 * A binary character field ("C:B") is never translated: declare pointer
 * fields so.
 *    hbmk2 codepage.prg /usr/local/lib/dbv/harbour/dbv.hbc
 */

REQUEST HB_GT_CGI_DEFAULT
REQUEST DBFNTX
REQUEST HB_CODEPAGE_PL852
REQUEST HB_CODEPAGE_UTF8

PROCEDURE Main()

   LOCAL cPointer

   dbCreate( "BOOKS", { { "TITLE", "C", 20, 0 }, ;
                        { "PLAIN", "C", 6, 0 }, ;     // translated: no place for a pointer
                        { "NOTE", "C:B", 6, 0 } } )   // binary: the pointer's bytes as they are
   V_USE( "BOOKS" )
   cPointer := V_REP( "Pan Tadeusz, an epic in twelve books", Space( 6 ) )

   USE BOOKS CODEPAGE "PL852" NEW EXCLUSIVE
   dbAppend()
   FIELD->TITLE := "Pan Tadeusz"
   FIELD->PLAIN := cPointer
   FIELD->NOTE := cPointer
   dbCloseArea()

   USE BOOKS CODEPAGE "PL852" NEW EXCLUSIVE
   Say( "C field:   " + Read( FIELD->PLAIN, cPointer ) )
   Say( "C:B field: " + Read( FIELD->NOTE, cPointer ) )
   dbCloseArea()

   // The same with the program in UTF-8: the plain field's pointer comes back
   // as the UTF-8 bytes of other characters, the binary field's as written.
   hb_cdpSelect( "UTF8" )
   USE BOOKS CODEPAGE "PL852" NEW EXCLUSIVE
   Say( "in UTF-8, C field:   " + Read( FIELD->PLAIN, cPointer ) )
   Say( "in UTF-8, C:B field: " + Read( FIELD->NOTE, cPointer ) )
   dbCloseArea()
   V_CLOSEALL()

   RETURN

STATIC FUNCTION Read( cField, cPointer )

   LOCAL xValue := V_RETRIEVE( cField )

   IF cField == cPointer
      RETURN "the pointer kept, " + '"' + Left( xValue, 11 ) + '..."'
   ENDIF

   RETURN "the pointer translated, " + iif( V_LASTERR() != 0, "refused by the store", "another value" )

STATIC PROCEDURE Say( cLine )

   OutStd( cLine + hb_eol() )

   RETURN
