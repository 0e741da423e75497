// Mesh spacing interpolation: see spacing.h.
#include "model/spacing.h"

#include <cassert>
#include <cmath>

#include "model/model.h"
#include "problem/label_order.h"

namespace {

// Squared distance, enough for comparing candidates; the root is taken just once, for an accepted
// neighbour's weight. Sites (0,0) and (3,4) give 25, hence weight 1/5.
double site_dist2(const spacing_site &a, const spacing_site &b) {
    double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// (n - m) . (x - m): not positive when n lies behind m as seen from x.
double behind_dot(const spacing_site &n, const spacing_site &m, const spacing_site &x) {
    return (n.x - m.x) * (x.x - m.x) + (n.y - m.y) * (x.y - m.y);
}

// The head is a node too, so inserting into an empty list or at either end needs no special case.
// The old successor must be relinked before n[where].next is overwritten, or it could no longer be
// found.
void list_insert_after(spacing_system *sys, int32_t where, int32_t v) {
    auto &n = sys->node;
    n[v].prev = where;
    n[v].next = n[where].next;
    n[n[where].next].prev = v;
    n[where].next = v;
}

// Takes v out of the list; its own next keeps naming its successor, so that a
// walk standing on v can go on.
void list_unlink(spacing_system *sys, int32_t v) {
    auto &n = sys->node;
    n[n[v].prev].next = n[v].next;
    n[n[v].next].prev = n[v].prev;
}

// v must be one of the two ends; for any other node this returns node[0] without complaint.
int32_t coupling_other(const spacing_coupling &c, int32_t v) {
    return c.node[0] == v ? c.node[1] : c.node[0];
}

// The live coupling between a and b, -1 when there is none.
int32_t find_coupling(const spacing_system *sys, int32_t a, int32_t b) {
    for (int32_t c : sys->node[a].couplings) {
        if (coupling_other(sys->coupling[c], a) == b) return c;
    }
    return -1;
}

// Erases in place instead of swapping with the last entry, so the ring stays in order of creation,
// and lowers coupling_count with it, since the minimum-degree search reads that count.
void ring_remove(spacing_system *sys, int32_t v, int32_t c) {
    auto &ring = sys->node[v].couplings;
    for (size_t i = 0; i < ring.size(); i++) {
        if (ring[i] == c) {
            ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(i));
            sys->node[v].coupling_count--;
            return;
        }
    }
    assert(!"coupling not in ring");
}

// Steps 1, 3 and 4 of an elimination: pivot, update of the neighbours, factor
// entries, and the move of p to the order list.
void eliminate_one(spacing_system *sys, int32_t p) {
    spacing_node &np = sys->node[p];
    // A diagonal that is negative or not a number gives pivot 0. The column is then left
    // undivided, and the substitutions skip their division for such a node too.
    double pivot = np.diagonal >= 0 ? std::sqrt(np.diagonal) : 0;
    np.diagonal = pivot;
    std::vector<int32_t> ring = np.couplings;
    // Neighbours and scaled coefficients are copied out because add_spacing_coupling below may
    // reallocate sys->coupling. With diagonal 4 and a coupling of -2, the pivot is 2 and the
    // copied coefficient -1.
    std::vector<int32_t> nb(ring.size());
    std::vector<double> coef(ring.size());
    for (size_t i = 0; i < ring.size(); i++) {
        spacing_coupling &c = sys->coupling[ring[i]];
        if (pivot != 0) c.coefficient /= pivot;
        nb[i] = coupling_other(c, p);
        coef[i] = c.coefficient;
    }
    // Subtracts the outer product of the column from the remaining system. A neighbour with
    // diagonal 5 and coefficient -1 drops to 4; two neighbours not yet coupled get a new coupling
    // (fill-in), so p's neighbours end up all coupled to one another.
    for (size_t i = 0; i < ring.size(); i++) {
        sys->node[nb[i]].diagonal -= coef[i] * coef[i];
        for (size_t j = i + 1; j < ring.size(); j++) {
            int32_t c = find_coupling(sys, nb[i], nb[j]);
            if (c >= 0)
                sys->coupling[c].coefficient -= coef[i] * coef[j];
            else
                add_spacing_coupling(sys, nb[i], nb[j], -coef[i] * coef[j]);
        }
    }
    np.factor.clear();
    // Once p has left its neighbours' rings, their counts cover uneliminated nodes only. The
    // coefficients live on in p's factor, which the substitutions read.
    for (size_t i = 0; i < ring.size(); i++) {
        ring_remove(sys, nb[i], ring[i]);
        sys->coupling[ring[i]].live = false;
        np.factor.push_back({coef[i], nb[i]});
    }
    np.couplings.clear();
    np.coupling_count = static_cast<int32_t>(np.factor.size());
    list_unlink(sys, p);
    np.flags |= SPACING_ELIMINATED;
    sys->order.push_back(p);
}

}  // namespace

// Does not look for an existing coupling between x and n. The caller must rule that out, because
// find_coupling returns the first match and a second one would miss its updates.
void add_spacing_coupling(spacing_system *sys, int32_t x, int32_t n, double c) {
    int32_t k = static_cast<int32_t>(sys->coupling.size());
    sys->coupling.push_back({c, {x, n}, true});
    sys->node[x].couplings.push_back(k);
    sys->node[n].couplings.push_back(k);
    sys->node[x].coupling_count++;
    sys->node[n].coupling_count++;
}

void build_spacing_graph(spacing_system *sys) {
    const std::vector<spacing_site> &s = *sys->sites;
    int32_t n = static_cast<int32_t>(s.size());
    sys->node.assign(n + 1, spacing_node{});
    sys->coupling.clear();
    sys->order.clear();
    sys->head = n;
    auto &node = sys->node;
    node[n].next = node[n].prev = n;
    double extent = 0;
    for (int32_t i = 0; i < n; i++) {
        // The extent is the largest absolute coordinate, not the width of the model, so it grows
        // with the distance from the origin.
        extent = std::fmax(extent, std::fmax(std::fabs(s[i].x), std::fabs(s[i].y)));
        if (s[i].fixed) {
            node[i].flags = SPACING_FIXED;
            // Fixed sites go to the tail and free ones to the front. Sites 0 free, 1 fixed, 2
            // free, 3 fixed give the list 2, 0, 1, 3, which lets later loops stop at the first
            // fixed node.
            list_insert_after(sys, node[n].prev, i);
        } else {
            list_insert_after(sys, n, i);
        }
    }
    // Coincident vertices would give an infinite weight: distances are taken
    // no smaller than a ten-millionth of the model's extent.
    double min_dist = 1e-7 * std::fmax(extent, 1e-30);

    std::vector<int32_t> cand;
    for (int32_t x = node[n].next; x != n && !(node[x].flags & SPACING_FIXED); x = node[x].next) {
        // Candidates: every node after x, except those behind a node x is coupled to.
        cand.clear();
        // Looking only at nodes after x means each pair is considered once, from its earlier node.
        // Couplings x already has were made by free nodes before it.
        for (int32_t c = node[x].next; c != n; c = node[c].next) {
            bool drop = false;
            for (int32_t k : node[x].couplings) {
                int32_t m = coupling_other(sys->coupling[k], x);
                // With x at (0,0) and m at (1,0), a candidate at (2,0) gives -1 and is dropped,
                // while one at (0.5,1) gives 0.5 and stays. Zero counts as behind.
                if (behind_dot(s[c], s[m], s[x]) <= 0) {
                    drop = true;
                    break;
                }
            }
            if (!drop) cand.push_back(c);
        }
        // Counted apart from coupling_count because accepted fixed neighbours make no coupling.
        // While it is 0 the nearest candidate is accepted without the circle test.
        int32_t neighbours = node[x].coupling_count;
        while (!cand.empty()) {
            size_t best = 0;
            double bd = site_dist2(s[x], s[cand[0]]);
            for (size_t i = 1; i < cand.size(); i++) {
                double d = site_dist2(s[x], s[cand[i]]);
                if (d < bd) bd = d, best = i;
            }
            int32_t c = cand[best];
            bool accept = true;
            if (neighbours > 0) {
                // Rejected when another vertex lies in the circle with diameter x-c.
                double mx = 0.5 * (s[x].x + s[c].x), my = 0.5 * (s[x].y + s[c].y);
                // bd is the squared diameter, so a quarter of it is the squared radius: bd = 16
                // means diameter 4 and r2 = 4.
                double r2 = 0.25 * bd;
                // Tests against all sites, not just the remaining candidates; a site exactly on
                // the circle also rejects c.
                for (int32_t m = 0; m < n && accept; m++) {
                    if (m == x || m == c) continue;
                    double dx = s[m].x - mx, dy = s[m].y - my;
                    if (dx * dx + dy * dy <= r2) accept = false;
                }
            }
            if (accept) {
                double w = 1.0 / std::fmax(std::sqrt(bd), min_dist);
                node[x].diagonal += w;
                neighbours++;
                // A fixed neighbour's term is known and moves to the right-hand side. Fixed
                // neighbours at distances 1 and 2 with spacings 2 and 8 give diagonal 1.5 and rhs
                // 2 + 4 = 6, so x alone would get 4.
                if (node[c].flags & SPACING_FIXED) {
                    node[x].rhs += w * s[c].spacing;
                } else {
                    // c's row needs the same weight on its diagonal, as this pair will not come up
                    // again when c is x; the single shared coupling keeps the system symmetric.
                    node[c].diagonal += w;
                    add_spacing_coupling(sys, x, c, -w);
                }
            }
            // c stops being a candidate, and so does every node behind it.
            size_t keep = 0;
            // The best candidate goes even when it was rejected, so every pass shrinks the list
            // and the loop ends.
            for (size_t i = 0; i < cand.size(); i++) {
                if (i == best || behind_dot(s[cand[i]], s[c], s[x]) <= 0) continue;
                cand[keep++] = cand[i];
            }
            cand.resize(keep);
        }
    }
    // Cut the fixed nodes off: the list keeps the free nodes only.
    int32_t last_free = n;
    for (int32_t x = node[n].next; x != n && !(node[x].flags & SPACING_FIXED); x = node[x].next)
        last_free = x;
    // With no free node last_free is still the head, and the list closes on itself as empty.
    node[last_free].next = n;
    node[n].prev = last_free;
}

// p must still be in the list. A neighbour keeps SPACING_MASS only if its couplings lead just to p
// and p's other neighbours. With p coupled to a and b, a also to b, and b also to d, a goes with p
// while b stays.
int32_t eliminate_spacing_system(spacing_system *sys, int32_t p) {
    auto &node = sys->node;
    int32_t follow = node[p].next;
    std::vector<int32_t> marked;
    for (int32_t k : node[p].couplings) {
        int32_t a = coupling_other(sys->coupling[k], p);
        node[a].flags |= SPACING_NEIGHBOUR | SPACING_MASS;
        marked.push_back(a);
    }
    // Needs a second pass: the test is only right once every neighbour of p carries its mark. p
    // itself is unmarked, hence the check against it.
    for (int32_t a : marked) {
        for (int32_t k : node[a].couplings) {
            int32_t z = coupling_other(sys->coupling[k], a);
            if (z != p && !(node[z].flags & SPACING_NEIGHBOUR)) {
                node[a].flags &= static_cast<uint8_t>(~SPACING_MASS);
                break;
            }
        }
    }
    int32_t cur = p;
    while (cur >= 0) {
        // Must be read before eliminate_one, which empties cur's ring. Since fill-in has coupled
        // p's neighbours to each other, the remaining mass nodes can be reached from whichever one
        // was taken last.
        std::vector<int32_t> nbs;
        for (int32_t k : node[cur].couplings) nbs.push_back(coupling_other(sys->coupling[k], cur));
        eliminate_one(sys, cur);
        cur = -1;
        for (auto it = nbs.rbegin(); it != nbs.rend(); ++it) {
            if ((node[*it].flags & SPACING_MASS) && !(node[*it].flags & SPACING_ELIMINATED)) {
                cur = *it;
                break;
            }
        }
    }
    for (int32_t a : marked)
        node[a].flags &= static_cast<uint8_t>(~(SPACING_NEIGHBOUR | SPACING_MASS));
    // An unlinked node keeps its next, so the walk can step over nodes eliminated along with p.
    // The result may be the head.
    while (follow != sys->head && (node[follow].flags & SPACING_ELIMINATED))
        follow = node[follow].next;
    return follow;
}

void solve_spacing_system(spacing_system *sys) {
    auto &node = sys->node;
    int32_t head = sys->head;
    while (node[head].next != head) {
        // Each round takes the smallest count m once and then sweeps the list. At least one node
        // has that count, so every round eliminates something and the loop ends.
        int32_t m = INT32_MAX;
        for (int32_t x = node[head].next; x != head; x = node[x].next)
            m = std::min(m, node[x].coupling_count);
        int32_t x = node[head].next;
        while (x != head && node[x].coupling_count != m) x = node[x].next;
        while (x != head) {
            // Less than m is possible here, because eliminations earlier in the same sweep can
            // lower a neighbour's count.
            if (node[x].coupling_count <= m)
                x = eliminate_spacing_system(sys, x);
            else
                x = node[x].next;
        }
    }
    // The order list becomes the node list.
    int32_t prev = head;
    for (int32_t v : sys->order) {
        node[prev].next = v;
        node[v].prev = prev;
        prev = v;
    }
    node[prev].next = head;
    node[head].prev = prev;
}

void apply_interpolated_spacings(spacing_system *sys) {
    auto &node = sys->node;
    // Forward substitution in elimination order: v's factor entries name nodes eliminated later,
    // whose right-hand sides are still open. Diagonals 4 and 5, coupling -2 and right-hand sides 2
    // and 3 give 1 and then (3 + 1) / 2 = 2.
    for (int32_t v : sys->order) {
        if (node[v].diagonal != 0) node[v].rhs /= node[v].diagonal;
        double r = node[v].rhs;
        if (r == 0) continue;
        for (const spacing_factor_entry &f : node[v].factor) node[f.node].rhs -= f.coefficient * r;
    }
    // Back substitution runs in reverse so that the values read through the factor are already
    // final. Continuing the example, the second node gets 2 / 2 = 1 and the first (1 + 1) / 2 = 1.
    // As rhs is overwritten, this may run only once per factorisation.
    for (auto it = sys->order.rbegin(); it != sys->order.rend(); ++it) {
        spacing_node &nv = node[*it];
        for (const spacing_factor_entry &f : nv.factor) nv.rhs -= f.coefficient * node[f.node].rhs;
        if (nv.diagonal != 0) nv.rhs /= nv.diagonal;
    }
}

void interpolate_spacing_sites(std::vector<spacing_site> *sites) {
    bool any_fixed = false, any_free = false;
    for (const spacing_site &s : *sites) (s.fixed ? any_fixed : any_free) = true;
    if (!any_free) return;
    // Without a fixed site the diagonals would merely balance the couplings and the system would
    // be singular, so it is not built.
    if (!any_fixed) {
        for (spacing_site &s : *sites) s.spacing = 0;
        return;
    }
    spacing_system sys;
    sys.sites = sites;
    build_spacing_graph(&sys);
    solve_spacing_system(&sys);
    apply_interpolated_spacings(&sys);
    // The order holds free nodes only, so the fixed spacings are not touched.
    for (int32_t v : sys.order) (*sites)[v].spacing = sys.node[v].rhs;
}

void recalc_spacings(model_state *m) {
    if (!m->spacings_stale) return;
    // Cleared before the early return below, so a model without free vertices is not scanned again
    // on the next call.
    m->spacings_stale = 0;
    std::vector<int32_t> verts;
    std::vector<spacing_site> sites;
    bool any_fixed = false, any_free = false;
    for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v)) {
        const editor_vertex *r = model_vertex(m, v);
        if (r->flags & VERTEX_AUX) continue;
        bool fixed = r->flags & (VERTEX_USER_SPACING | VERTEX_MESH);
        (fixed ? any_fixed : any_free) = true;
        // verts and sites grow together: entry i of both is the same vertex, which the write-back
        // relies on.
        verts.push_back(v);
        sites.push_back({r->x, r->y, r->spacing, fixed});
    }
    if (!any_free) return;
    const bool shown = m->display_options & (SHOW_BREAKING_POINTS | SHOW_MESH);
    std::vector<int32_t> redraw;
    // Erases the edges at vertex v before its spacing changes, once each.
    auto erase_edges_at = [&](int32_t v) {
        if (!shown) return;
        const editor_vertex *r = model_vertex(m, v);
        // An isolated vertex has no ring of half-edges to walk.
        if (r->flags & VERTEX_ISOLATED) return;
        int32_t h = r->entry;
        int guard = 0;
        do {
            int32_t e = half_edge_of(h);
            bool seen = false;
            for (int32_t d : redraw) seen |= d == e;
            if (!seen) {
                model_draw_edge(m, e, DRAW_ERASE);
                redraw.push_back(e);
            }
            // The guard bounds the walk by the number of half-edges, so a ring that does not
            // return to its entry still ends.
            h = model_half(m, h)->next;
        } while (h != r->entry && ++guard <= 2 * m->edge_count);
    };
    if (!any_fixed) {
        for (int32_t v : verts) {
            erase_edges_at(v);
            model_vertex(m, v)->spacing = 0.0f;
        }
    } else {
        model_status(m, "Recalculating spacings. Please wait");
        interpolate_spacing_sites(&sites);
        for (size_t i = 0; i < verts.size(); i++) {
            if (sites[i].fixed) continue;
            erase_edges_at(verts[i]);
            model_vertex(m, verts[i])->spacing =
                static_cast<float>(round_significant(sites[i].spacing, 5));
        }
        model_status(m, "");
    }
    // Drawn only after all spacings are set, since an edge may have had both of its ends changed.
    // The list is empty when nothing is shown.
    for (int32_t e : redraw) {
        if (model_edge(m, e)) model_draw_edge(m, e, DRAW_NORMAL);
    }
}
