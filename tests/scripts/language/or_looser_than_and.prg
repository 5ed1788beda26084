? .T. .OR. .F. .AND. .F.
