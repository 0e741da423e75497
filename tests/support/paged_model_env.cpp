// The global test environment of karvo_paged_model_env (paged_model.h).
#include <gtest/gtest.h>

#include "model/mesh_store.h"
#include "lib/paged_memory.h"
#include "tests/support/paged_model.h"

namespace {

class paged_model_environment : public ::testing::Environment {
public:
    void SetUp() override { mesh_store_start(); }
    void TearDown() override {
        // Counted before the reset, because paged_pages_in_use() also returns 0 for a pager that
        // is not ready, which would hide a leak.
        EXPECT_EQ(paged_pages_in_use(), 0) << "pages left in use after the last test";
        EXPECT_EQ(paged_memory_check(), 0);
        paged_memory_reset();
    }
};

// Registers during static initialisation, before main runs RUN_ALL_TESTS(); GoogleTest owns the
// object and deletes it.
[[maybe_unused]] ::testing::Environment *const paged_model_registered =
    ::testing::AddGlobalTestEnvironment(new paged_model_environment);

}  // namespace
