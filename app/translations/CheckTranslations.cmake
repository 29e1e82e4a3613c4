# Fails when a translation has an entry without its translation: the user would meet English in the
# middle of their language. lupdate marks such entries "unfinished" (new texts and changed ones).
#
# The build checks the files as they are in the tree:
#   cmake -DTS_FILES="a.ts;b.ts" -DSTAMP=file -P CheckTranslations.cmake
# The test first brings copies of them up to date with the sources, so that a text nobody has run
# lupdate for yet counts too (LUPDATE_PROJECT is the project file qt_add_translations writes):
#   cmake -DTS_FILES=... -DLUPDATE=lupdate -DLUPDATE_OPTIONS=... -DLUPDATE_PROJECT=file
#         -DGENERATE_PROJECT=GenerateLUpdateProject.cmake -DWORK_DIR=dir -P CheckTranslations.cmake

function(check_finished ts shown_as)
    file(READ ${ts} content)
    set(comments "(<(comment|extracomment|translatorcomment)>[^<]*</[a-z]+>[ \t\r\n]*)*")
    string(REGEX MATCHALL "<source>[^<]*</source>[ \t\r\n]*${comments}<translation type=\"unfinished\""
           unfinished "${content}")
    list(LENGTH unfinished count)
    if(count GREATER 0)
        set(texts "")
        foreach(entry ${unfinished})
            string(REGEX REPLACE "^<source>([^<]*)</source>.*" "\\1" text "${entry}")
            string(APPEND texts "\n  ${text}")
        endforeach()
        message(FATAL_ERROR "${shown_as}: ${count} texts without translation:${texts}")
    endif()
endfunction()

if(DEFINED LUPDATE)
    if(NOT EXISTS "${LUPDATE_PROJECT}")
        message(FATAL_ERROR "No lupdate project file ${LUPDATE_PROJECT}: configure the build first.")
    endif()
    file(REMOVE_RECURSE ${WORK_DIR})
    file(MAKE_DIRECTORY ${WORK_DIR})
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DIN_FILE=${LUPDATE_PROJECT} -DOUT_FILE=${WORK_DIR}/project.json
                -P ${GENERATE_PROJECT}
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "Could not write the lupdate project")
    endif()
    set(copies "")
    foreach(ts ${TS_FILES})
        get_filename_component(name ${ts} NAME)
        file(COPY_FILE ${ts} ${WORK_DIR}/${name})
        list(APPEND copies ${WORK_DIR}/${name})
    endforeach()
    execute_process(
        COMMAND ${LUPDATE} -project ${WORK_DIR}/project.json ${LUPDATE_OPTIONS} -ts ${copies}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "lupdate failed:\n${output}")
    endif()
    foreach(ts ${TS_FILES})
        get_filename_component(name ${ts} NAME)
        check_finished(${WORK_DIR}/${name}
            "${ts} (as lupdate brings it up to date with the sources: run the target update_translations and translate)")
    endforeach()
else()
    foreach(ts ${TS_FILES})
        check_finished(${ts} ${ts})
    endforeach()
    file(TOUCH ${STAMP})
endif()
