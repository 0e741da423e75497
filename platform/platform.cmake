# Extra libraries of the machine layer: libpng for the screenshots.
find_package(PNG REQUIRED)
target_link_libraries(karvo_platform PUBLIC PNG::PNG)
