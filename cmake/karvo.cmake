# Shared build settings of the package: warnings, sanitizers, program naming.

set(KARVO_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-qual -Wformat=2)
if(KARVO_WERROR)
    list(APPEND KARVO_WARNINGS -Werror)
endif()

if(KARVO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# karvo_target_settings(target): our warnings and the source root on the include path.
function(karvo_target_settings target)
    target_compile_options(${target} PRIVATE ${KARVO_WARNINGS})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# karvo_program(target [SHARED_RUNTIME] OUTPUT_NAME name SOURCES ... LIBS ...): one
# program of the package, named as it is installed (e.g. SHELL.OVL). The programs
# are linked whole, C library included, as position-independent executables: a
# program started for every step of a session then maps one file and relocates
# itself, with no dynamic loader, no shared-library search and no symbol
# binding at its start. SHARED_RUNTIME keeps a program on the shared libraries
# (the display program, which loads the window system's); so does the
# sanitizers' build, whose run-time must be shared.
function(karvo_program target)
    cmake_parse_arguments(P "SHARED_RUNTIME" "OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${target} ${P_SOURCES})
    karvo_target_settings(${target})
    target_link_libraries(${target} PRIVATE ${P_LIBS})
    if(NOT KARVO_SANITIZE AND P_SHARED_RUNTIME)
        # The C++ run-time is still linked in: only the C library is shared.
        target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    elseif(NOT KARVO_SANITIZE)
        target_link_options(${target} PRIVATE -static-pie)
    endif()
    if(P_OUTPUT_NAME)
        set_target_properties(${target} PROPERTIES OUTPUT_NAME ${P_OUTPUT_NAME} SUFFIX "")
    endif()
    set_property(GLOBAL APPEND PROPERTY KARVO_PROGRAMS ${target})
endfunction()

# karvo_install(): installs every program of the package and the screen
# configuration files into PREFIX/lib/karvo/, their own directory, and links
# PREFIX/bin/karvo to MONITOR there. Called once, after every program is defined.
function(karvo_install)
    get_property(programs GLOBAL PROPERTY KARVO_PROGRAMS)
    if(NOT programs)
        return()
    endif()
    install(TARGETS ${programs} RUNTIME DESTINATION lib/karvo)
    install(DIRECTORY ${KARVO_BIN_DIR}/ DESTINATION lib/karvo
            FILES_MATCHING PATTERN "screen*.cfg")
    install(CODE [[
        set(bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
        file(MAKE_DIRECTORY "${bin}")
        file(REMOVE "${bin}/karvo")
        file(CREATE_LINK ../lib/karvo/karvo "${bin}/karvo" SYMBOLIC)
        message(STATUS "Installing: ${bin}/karvo -> ../lib/karvo/karvo")
    ]])
endfunction()
