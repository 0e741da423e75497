# Shared build settings of the package: warnings, sanitizers, program naming.

set(KARVO_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-qual -Wformat=2)
if(KARVO_WERROR)
    list(APPEND KARVO_WARNINGS -Werror)
endif()

if(KARVO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
else()
    # The C++ run-time is linked into each program: a program then starts
    # without loading and relocating libstdc++ and libgcc_s (the sanitizers'
    # run-time needs them shared, so that build keeps them so).
    add_link_options(-static-libstdc++ -static-libgcc)
endif()

# karvo_target_settings(target): our warnings and the source root on the include path.
function(karvo_target_settings target)
    target_compile_options(${target} PRIVATE ${KARVO_WARNINGS})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# karvo_program(target OUTPUT_NAME name SOURCES ... LIBS ...): one program of the
# package, named as it is installed (e.g. SHELL.OVL).
function(karvo_program target)
    cmake_parse_arguments(P "" "OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${target} ${P_SOURCES})
    karvo_target_settings(${target})
    target_link_libraries(${target} PRIVATE ${P_LIBS})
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
