#include "tests/support/paged_model.h"

#include "lib/paged_memory.h"

int paged_pages_in_use() {
    if (!paged_memory_state().ready) return 0;
    int n = 0;
    for (int page = 0; page < int(PAGE_COUNT); page++)
        if (!(page_descriptor_of(page).flags & PAGE_FREE)) n++;
    return n;
}

paged_frames_held::paged_frames_held(uint32_t spare) {
    // Only free frames are taken: taking more would make a page leave its own.
    while (paged_memory_state().free_frame_count > spare) frames.push_back(get_page_frame());
}

paged_frames_held::~paged_frames_held() {
    for (void *frame : frames) release_page_frame(frame);
}
