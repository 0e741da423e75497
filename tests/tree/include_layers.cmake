# The layers of the source tree: every source file may include only its own
# folder and the folders beneath it (README, "Layout"). Fails, naming the file,
# the line and the folder, when a file includes a folder it may not use.
#   cmake -DSOURCE=DIR -P include_layers.cmake

cmake_minimum_required(VERSION 3.16)

# Each folder with the folders it may use, its own excepted. A program's folder
# never uses another program's folder; STRVIEW runs on SHOW's frame.
set(below_platform "")
set(below_lib platform)
set(below_monitor platform)
set(below_problem lib platform)
set(below_model problem lib platform)
set(below_solvers_common model problem lib platform)
set(below_solvers_newton solvers/common model problem lib platform)
set(program_base solvers/newton solvers/common model problem lib platform)
set(below_shell ${program_base})
set(below_modeler ${program_base})
set(below_derivs ${program_base})
set(below_show ${program_base})
set(below_strview show ${program_base})
set(below_solvers_fieldlin ${program_base})
set(below_solvers_heatiter ${program_base})
set(below_solvers_magniter ${program_base})
set(below_solvers_strfem ${program_base})
set(folders platform lib monitor problem model solvers/common solvers/newton shell modeler
    derivs show strview solvers/fieldlin solvers/heatiter solvers/magniter solvers/strfem)

# The folder a path inside the tree belongs to: its first part, or its first
# two under solvers/.
function(folder_of path out)
    if(path MATCHES "^(solvers/[^/]+)/")
        set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    elseif(path MATCHES "^([^/]+)/")
        set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

set(faults "")
set(seen 0)
foreach(folder IN LISTS folders)
    string(REPLACE "/" "_" key "${folder}")
    set(allowed ${folder} ${below_${key}})
    file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${SOURCE}"
         "${SOURCE}/${folder}/*.cpp" "${SOURCE}/${folder}/*.h")
    foreach(source IN LISTS sources)
        math(EXPR seen "${seen} + 1")
        file(STRINGS "${SOURCE}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1"
                   target "${line}")
            folder_of("${target}" used)
            if(used STREQUAL "")
                continue()
            endif()
            if(NOT used IN_LIST allowed)
                list(APPEND faults
                     "${source}: #include \"${target}\" (${folder}/ may not use ${used}/)")
            endif()
        endforeach()
    endforeach()
endforeach()
if(seen EQUAL 0)
    message(FATAL_ERROR "no source files under ${SOURCE}")
endif()
if(faults)
    string(REPLACE ";" "\n  " text "${faults}")
    message(FATAL_ERROR "files include folders above their own or beside it:\n  ${text}")
endif()
