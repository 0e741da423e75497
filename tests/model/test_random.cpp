// Seeded random insertion of straight and arc edges on a lattice, keeping every
// invariant after each step.
//
// The candidate edges never cross: unit edges along the lattice lines, straight
// or as arcs of at most 60 degrees (they bulge less than 0.14 and leave their
// ends at 30 degrees from the line), and one diagonal per cell, straight. So the
// model stays planar without the geometry kernel's intersection search.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <tuple>

#include "model/model_file.h"
#include "model/topology.h"
#include "tests/model/model_fixture.h"

namespace {

constexpr int GRID = 5;

struct candidate {
    int a, b;      // lattice vertex numbers
    double angle;  // 0 straight, else the arc's span
};

std::vector<candidate> lattice_candidates() {
    std::vector<candidate> out;
    const double spans[] = {0.0, M_PI / 3, -M_PI / 3, M_PI / 6};
    for (int y = 0; y < GRID; y++) {
        for (int x = 0; x < GRID; x++) {
            int v = y * GRID + x;
            if (x + 1 < GRID)
                for (double s : spans) out.push_back({v, v + 1, s});
            if (y + 1 < GRID)
                for (double s : spans) out.push_back({v, v + GRID, s});
            if (x + 1 < GRID && y + 1 < GRID) out.push_back({v, v + GRID + 1, 0.0});
        }
    }
    return out;
}

// A point on edge e halfway along it.
void edge_middle(const model_state *m, int32_t e, float *x, float *y) {
    const editor_edge *r = model_edge(m, e);
    const editor_vertex *a = model_vertex(m, r->half[1].vertex);
    const editor_vertex *b = model_vertex(m, r->half[0].vertex);
    if (r->radius == 0.0f) {
        *x = (a->x + b->x) / 2;
        *y = (a->y + b->y) / 2;
        return;
    }
    double a0 = std::atan2(a->y - r->cy, a->x - r->cx);
    double span = edge_length(m, e) / r->radius;
    *x = static_cast<float>(r->cx + r->radius * std::cos(a0 + span / 2));
    *y = static_cast<float>(r->cy + r->radius * std::sin(a0 + span / 2));
}

void run_random_insertions(unsigned seed, int steps) {
    fx_model f;
    model_state *m = f.get();
    model_set_window(m, 0, 0, GRID, GRID);
    std::mt19937 rng(seed);
    std::vector<int32_t> lattice;
    for (int y = 0; y < GRID; y++)
        for (int x = 0; x < GRID; x++) {
            float spacing = (rng() % 3 == 0) ? 0.2f + 0.1f * static_cast<float>(rng() % 5) : 0.0f;
            lattice.push_back(
                fx_vertex(m, static_cast<float>(x), static_cast<float>(y), -1, spacing));
        }
    ASSERT_EQ(model_check(m), 0);
    std::vector<candidate> pool = lattice_candidates();
    std::shuffle(pool.begin(), pool.end(), rng);
    size_t next = 0;
    int splits = 0, arcs = 0;
    for (int step = 0; step < steps && next < pool.size(); step++) {
        if (m->edge_count > 4 && rng() % 5 == 0) {
            // Split a random edge at its middle.
            int target = static_cast<int>(rng() % m->edge_count);
            int32_t e = model_first_edge(m);
            while (target-- > 0) e = model_next_edge(m, e);
            float x, y;
            edge_middle(m, e, &x, &y);
            int32_t v = new_vertex_record(m, x, y);
            insert_vertex_in_edge(m, e, v);
            model_vertex(m, v)->flags &= static_cast<uint16_t>(~VERTEX_NEW);
            splits++;
        } else {
            const candidate &c = pool[next++];
            bool flip = rng() % 2;
            fx_edge(m, flip ? lattice[c.b] : lattice[c.a], flip ? lattice[c.a] : lattice[c.b],
                    flip ? -c.angle : c.angle);
            if (c.angle != 0.0) arcs++;
        }
        ASSERT_EQ(model_check(m), 0) << "seed " << seed << " step " << step;
    }
    EXPECT_GT(arcs, 0);
    EXPECT_GT(splits, 0);

    // The result survives a save and a load whole.
    m->file_name = fx_temp_path("random_" + std::to_string(seed) + ".mod");
    ASSERT_EQ(write_model_file(m), 0);
    ASSERT_EQ(model_check(m), 0);
    std::vector<uint8_t> first = fx_read_bytes(m->file_name);
    fx_model g;
    g->file_name = m->file_name;
    ASSERT_EQ(read_model_file(g.get()), 0);
    ASSERT_EQ(model_check(g.get()), 0);
    EXPECT_EQ(g->edge_count, m->edge_count);
    EXPECT_EQ(g->block_count, m->block_count);
    g->file_name = fx_temp_path("random_again.mod");
    g->full_write_needed = 1;
    ASSERT_EQ(write_model_file(g.get()), 0);
    std::vector<uint8_t> second = fx_read_bytes(g->file_name);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); i++) {
        if (i >= 6 && i < 10) continue;
        ASSERT_EQ(first[i], second[i]) << "byte " << i;
    }
}

TEST(RandomModel, InsertionKeepsEveryInvariant) {
    for (unsigned seed : {1u, 2u, 3u, 17u, 2024u}) {
        SCOPED_TRACE(seed);
        run_random_insertions(seed, 120);
    }
}

}  // namespace
