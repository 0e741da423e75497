// The paged memory of the tests and tools that build meshed models: MODELER's
// reduced form, started as MODELER starts it (mesh_store_start) before any
// model is made, so that the model's pools and stored meshes share the frames
// as they do in MODELER.
//
// Test programs get it for their whole run by linking karvo_paged_model_env: a
// global test environment that starts the pager before the first test and, after
// the last, checks that no page is left in use and that the pager is sound.
// Programs (the fixture builder, the benchmark) call mesh_store_start in main.
#pragma once

#include <cstdint>
#include <vector>

// Pages of the paged memory in use now.
int paged_pages_in_use();

// Takes every free frame of the paged memory but `spare` and holds it, so that
// whatever needs one more frame (a pool chunk, a stored page) runs out of
// memory; gives them back when it goes.
struct paged_frames_held {
    std::vector<void *> frames;
    explicit paged_frames_held(uint32_t spare = 0);
    ~paged_frames_held();
    paged_frames_held(const paged_frames_held &) = delete;
    paged_frames_held &operator=(const paged_frames_held &) = delete;
};
