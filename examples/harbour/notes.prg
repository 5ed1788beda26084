/*
 * Notes beside the records of a table: each record keeps the six-character
 * pointer of its note, as a field of the application's own table would.
 * Build with hbmk2 and the store's dbv.hbc:
 *    hbmk2 notes.prg /usr/local/lib/dbv/harbour/dbv.hbc
 */

REQUEST HB_GT_CGI_DEFAULT

#define BOOK_TITLE  1
#define BOOK_NOTE   2

PROCEDURE Main()

   LOCAL aBooks := { { "Ulysses", Space( 6 ) }, ;
                     { "Dubliners", Space( 6 ) }, ;
                     { "Finnegans Wake", Space( 6 ) } }
   LOCAL aBook
   LOCAL cOld

   IF V_USE( "NOTES", "notes", "NEW" ) < 1
      Say( "NOTES.DBV cannot be opened, error " + hb_ntos( V_LASTERR() ) )
      ErrorLevel( 1 )
      RETURN
   ENDIF

   FOR EACH aBook IN aBooks
      aBook[ BOOK_NOTE ] := SetNote( aBook[ BOOK_NOTE ], "first reading of " + aBook[ BOOK_TITLE ] )
   NEXT

   // A new note replaces the old one; the old pointer is refused from then on.
   cOld := aBooks[ 2, BOOK_NOTE ]
   aBooks[ 2, BOOK_NOTE ] := SetNote( cOld, "read again, with a map of the city" )
   Say( "the replaced note's old pointer gives " + hb_ValToExp( V_RETRIEVE( cOld ) ) + ;
        ", error " + hb_ntos( V_LASTERR() ) )

   FOR EACH aBook IN aBooks
      Say( PadR( aBook[ BOOK_TITLE ], 16 ) + V_RETRIEVE( aBook[ BOOK_NOTE ] ) )
   NEXT
   Say( "the first five characters of the second note: " + V_RETRIEVE( aBooks[ 2, BOOK_NOTE ], , 1, 5 ) )

   FOR EACH aBook IN aBooks
      aBook[ BOOK_NOTE ] := SetNote( aBook[ BOOK_NOTE ], "" )
   NEXT
   Say( "notes released: " + iif( AScan( aBooks, {| a | ! Empty( a[ BOOK_NOTE ] ) } ) == 0, "all", "not all" ) )

   V_CLOSEALL()

   RETURN

// Stores cText as the note whose pointer is cPointer; an empty text releases
// the note. Returns the pointer to keep (six blanks for no note).
STATIC FUNCTION SetNote( cPointer, cText )

   LOCAL cNew

   IF Empty( cText )
      IF ! Empty( cPointer )
         V_DELETE( cPointer )
      ENDIF
      RETURN Space( 6 )
   ENDIF
   cNew := V_REP( cText, cPointer )
   IF ! HB_ISSTRING( cNew ) .OR. V_LASTERR() != 0
      Say( "the note was not stored, error " + hb_ntos( V_LASTERR() ) )
      RETURN cPointer
   ENDIF

   RETURN cNew

STATIC PROCEDURE Say( cLine )

   OutStd( cLine + hb_eol() )

   RETURN
