# Extra libraries of the machine layer: libpng for the screenshots, opened
# when the first one is written (only its header is needed to build).
find_package(PNG REQUIRED)
target_include_directories(karvo_platform PRIVATE ${PNG_INCLUDE_DIRS})
target_link_libraries(karvo_platform PUBLIC ${CMAKE_DL_LIBS})
