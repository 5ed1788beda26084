/*
 * A call script as a Harbour program: include this header, then wrap the
 * script in PROCEDURE Main() ... RETURN. `?` and `??` print in the call
 * scripts' print form, and the helpers whose Harbour namesakes mean
 * something else (STR, FERASE) are the call scripts' own; every other
 * function of the scripts is Harbour's.
 */
#ifndef DBVSCRIPT_CH_
#define DBVSCRIPT_CH_

/* Plain lines on standard output, no terminal control. */
REQUEST HB_GT_CGI_DEFAULT
/* Links the helpers, whose presence makes the store's numbers print as in scripts. */
REQUEST DBV_QOUT

#command ? [<list,...>]  => DBV_QOUT( <list> )
#command ?? [<list,...>] => DBV_QQOUT( <list> )

#xtranslate STR( [<args,...>] )    => DBV_STR( <args> )
#xtranslate FERASE( [<args,...>] ) => DBV_FERASE( <args> )

#endif
