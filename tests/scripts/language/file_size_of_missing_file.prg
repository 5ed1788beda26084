? FILESIZE("no such file.dbv"), FERASE("no such file.dbv")
