# cmake -DTS_FILES="a.ts;b.ts" -DSTAMP=file -P CheckTranslations.cmake
# Fails when a translation has an entry without its translation: the user would meet English in the
# middle of their language. lupdate marks such entries "unfinished" (new texts and changed ones).
foreach(ts ${TS_FILES})
    file(READ ${ts} content)
    string(REGEX MATCHALL "<source>[^<]*</source>[ \t\r\n]*(<comment>[^<]*</comment>[ \t\r\n]*)?<translation type=\"unfinished\"" unfinished "${content}")
    list(LENGTH unfinished count)
    if(count GREATER 0)
        set(texts "")
        foreach(entry ${unfinished})
            string(REGEX REPLACE "^<source>([^<]*)</source>.*" "\\1" text "${entry}")
            string(APPEND texts "\n  ${text}")
        endforeach()
        message(FATAL_ERROR "${ts}: ${count} unfinished translations:${texts}")
    endif()
endforeach()
file(TOUCH ${STAMP})
