/*
 * A call of the store made while another is still handing its results back:
 * V_LOADARR replaces an element that holds the last reference to an object,
 * whose destructor calls the store in turn. Each call keeps its own result.
 */

#include "hbclass.ch"

REQUEST HB_GT_CGI_DEFAULT

STATIC s_cInner := ""

CREATE CLASS Noisy
   VAR cPointer
   METHOD New( cPointer )
   DESTRUCTOR Gone
ENDCLASS

METHOD New( cPointer ) CLASS Noisy
   ::cPointer := cPointer
   RETURN Self

METHOD PROCEDURE Gone() CLASS Noisy
   s_cInner := V_RETRIEVE( ::cPointer )
   RETURN

PROCEDURE Main()

   LOCAL cText, cArray, aTarget, nLoaded

   V_USE( "REENTRY" )
   cText := V_REP( "read by the destructor", Space( 6 ) )
   cArray := V_REP( { 7, 8 }, Space( 6 ) )
   aTarget := { Noisy():New( cText ), NIL }
   V_ARRSTART( cArray )
   nLoaded := V_LOADARR( @aTarget )
   OutStd( "loaded: " + hb_ValToExp( nLoaded ) + " " + hb_ValToExp( aTarget ) + hb_eol() )
   OutStd( "inner: " + s_cInner + hb_eol() )
   V_CLOSEALL()

   RETURN
