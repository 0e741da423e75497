# Extra libraries of the machine layer: libpng (and zlib) for the screenshots.
# The whole-linked programs take their static archives, so that no shared
# library is loaded at a program's start; the sanitizers' build links the
# shared ones. The libraries' code is only paged in when a screenshot is made.
find_package(PNG REQUIRED)
target_include_directories(karvo_platform PRIVATE ${PNG_INCLUDE_DIRS})
if(KARVO_SANITIZE)
    target_link_libraries(karvo_platform PUBLIC PNG::PNG)
else()
    find_library(KARVO_PNG_ARCHIVE NAMES libpng16.a libpng.a REQUIRED)
    find_library(KARVO_ZLIB_ARCHIVE NAMES libz.a REQUIRED)
    target_link_libraries(karvo_platform PUBLIC ${KARVO_PNG_ARCHIVE} ${KARVO_ZLIB_ARCHIVE} m)
endif()
