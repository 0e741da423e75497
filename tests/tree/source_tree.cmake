# The suite's check that no test writes into the source tree. Run twice by
# ctest: MODE=before, ahead of every test, keeps the state of the source tree
# in the build tree and empties the tests' working folder CWD; MODE=after, once
# every test has ended, fails when the state has changed or something was left
# in CWD, and names it.
#   cmake -DMODE=before|after -DSOURCE=DIR -DBINARY=DIR -DCWD=DIR -P source_tree.cmake
#
# The state is git's view of the work tree (new, changed and deleted files;
# ignored build trees do not count); outside a git work tree, the list of
# files. Either way a build tree inside the source tree is left out. A test
# that writes into its working folder would write into the source tree when
# its program is run from there, as the reference scripts do: the tests run
# in CWD, which must stay empty.

cmake_minimum_required(VERSION 3.16)

# The state as a sorted list of lines, in the variable named by out. A file
# that git lists as new or changed carries its checksum, so that a test that
# writes into a file already changed by hand is noticed too.
function(source_tree_state out)
    file(RELATIVE_PATH binary_rel "${SOURCE}" "${BINARY}")
    execute_process(
        COMMAND git -c safe.directory=* -C "${SOURCE}" status --porcelain --untracked-files=all
        RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_QUIET)
    if(rc EQUAL 0)
        string(REPLACE "\n" ";" listed "${text}")
        set(lines "")
        foreach(line IN LISTS listed)
            string(REGEX REPLACE "^.. (.* -> )?" "" path "${line}")
            if(NOT line STREQUAL "" AND EXISTS "${SOURCE}/${path}"
               AND NOT IS_DIRECTORY "${SOURCE}/${path}")
                file(SHA1 "${SOURCE}/${path}" sum)
                string(APPEND line " ${sum}")
            endif()
            list(APPEND lines "${line}")
        endforeach()
    else()
        file(GLOB_RECURSE lines LIST_DIRECTORIES false RELATIVE "${SOURCE}" "${SOURCE}/*")
        list(FILTER lines EXCLUDE REGEX "^(\\.git|build[^/]*)/")
    endif()
    if(NOT binary_rel MATCHES "^\\.\\." AND NOT binary_rel STREQUAL "")
        # git names paths from the work tree's root, as the list does here.
        string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" binary_regex "${binary_rel}")
        list(FILTER lines EXCLUDE REGEX "^(.. )?${binary_regex}/")
    endif()
    list(REMOVE_ITEM lines "")
    list(SORT lines)
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

set(kept "${BINARY}/source-tree-before.txt")
source_tree_state(now)
if(MODE STREQUAL "before")
    file(WRITE "${kept}" "${now}")
    file(REMOVE_RECURSE "${CWD}")
    file(MAKE_DIRECTORY "${CWD}")
    return()
endif()
file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE "${CWD}" "${CWD}/*")
if(left)
    string(REPLACE ";" "\n  " left_text "${left}")
    message(SEND_ERROR "The tests left files in their working folder ${CWD} (tests work in "
                       "temporary folders; run from the source tree, these would be there):"
                       "\n  ${left_text}")
endif()
if(NOT EXISTS "${kept}")
    message(FATAL_ERROR "no state of the source tree from before the tests (${kept})")
endif()
file(READ "${kept}" before)
set(came ${now})
set(went ${before})
if(before)
    list(REMOVE_ITEM came ${before})
endif()
if(now)
    list(REMOVE_ITEM went ${now})
endif()
if(came OR went)
    set(text "")
    foreach(line IN LISTS came)
        string(APPEND text "\n  now:    ${line}")
    endforeach()
    foreach(line IN LISTS went)
        string(APPEND text "\n  before: ${line}")
    endforeach()
    message(FATAL_ERROR "The tests changed the source tree ${SOURCE} (tests work in "
                        "temporary folders):${text}")
endif()
if(NOT left)
    message(STATUS "The source tree is as it was before the tests.")
endif()
