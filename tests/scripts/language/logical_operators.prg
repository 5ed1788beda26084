? .NOT. .T., .T. .AND. .F., .F. .OR. .T., .NOT. 1 == 2 .AND. .T.
