/*
 * Where V_USE puts and finds its file. A name without a folder lies in
 * SET DEFAULT's folder, as Harbour's database drivers put a table; SET PATH
 * is not searched (V_USE creates a file that does not exist, so a search
 * would decide where a new file lands by what happens to exist). A name
 * without an extension gets ".DBV" in capitals: on Linux "notes.dbv" is
 * another file. SET EXCLUSIVE does not reach V_USE: its fourth argument
 * chooses, and without one the file is opened exclusively.
 *    hbmk2 files.prg /usr/local/lib/dbv/harbour/dbv.hbc
 */

REQUEST HB_GT_CGI_DEFAULT
REQUEST DBFNTX

PROCEDURE Main()

   hb_DirCreate( "data" )
   SET DEFAULT TO data
   dbCreate( "BOOKS", { { "TITLE", "C", 20, 0 }, { "NOTE", "C:B", 6, 0 } } )
   Say( "V_USE( 'NOTES' ) gives area " + hb_ntos( V_USE( "NOTES" ) ) + ", error " + hb_ntos( V_LASTERR() ) )
   V_REP( "a note", Space( 6 ) )
   V_CLOSEALL()
   V_NEWFILE( "EMPTY.DBV" )
   SET DEFAULT TO
   Say( "data/NOTES.DBV " + Exists( "data/NOTES.DBV" ) + ", data/BOOKS.dbf " + Exists( "data/BOOKS.dbf" ) + ;
        ", NOTES.DBV " + Exists( "NOTES.DBV" ) + ", data/EMPTY.DBV " + Exists( "data/EMPTY.DBV" ) )
   Say( 'FErase( "data/notes.dbv" ) gives ' + hb_ntos( FErase( "data/notes.dbv" ) ) + ;
        ', FErase( "data/NOTES.DBV" ) gives ' + hb_ntos( FErase( "data/NOTES.DBV" ) ) )

   // A name with a folder is taken as it is, whatever SET DEFAULT says.
   SET DEFAULT TO data
   V_USE( "./HERE" )
   V_CLOSEALL()
   SET DEFAULT TO
   Say( "HERE.DBV " + Exists( "HERE.DBV" ) + ", data/HERE.DBV " + Exists( "data/HERE.DBV" ) )

   SET EXCLUSIVE OFF
   V_USE( "HERE" )
   Say( "with SET EXCLUSIVE OFF a second open of HERE " + ;
        iif( V_USE( "HERE", "AGAIN", "NEW", .F. ) > 0, "succeeds", "fails, error " + hb_ntos( V_LASTERR() ) ) )
   V_CLOSEALL()

   RETURN

STATIC FUNCTION Exists( cFile )
   RETURN iif( hb_FileExists( cFile ), "exists", "does not exist" )

STATIC PROCEDURE Say( cLine )

   OutStd( cLine + hb_eol() )

   RETURN
