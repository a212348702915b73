// ObjectTracker: per-identifier alpha-beta filter for 2-D points.
//
// Each identifier (0 .. count - 1, fixed at construction) carries a position
// and a velocity.  A new measurement corrects the predicted position by a
// fraction alpha of the residual and the velocity by a fraction beta.  The
// tracker needs no model and no image, and takes no lock: one tracker is
// used from one thread at a time.
//
// The per-identifier tables grow on demand to the highest identifier
// measured so far, so any count costs nothing until its identifiers are
// used: memory follows the highest identifier tracked (17 bytes per
// identifier up to it), not the count.
#pragma once

#include <cstdint>
#include <vector>

#include "ql_types.h"

namespace Quillane {

class ObjectTracker {
public:
    // Throws std::invalid_argument for a negative identifier count.
    ObjectTracker(int32_t numIdentifiers, float alpha, float beta);

    // Feeds the measured point of one identifier and returns its filtered
    // position.  The first measurement of an identifier is returned as it
    // is.  Throws std::out_of_range for an identifier outside
    // 0 .. count - 1: the per-identifier tables are never indexed out of
    // bounds.  Growing the tables to a new highest identifier may throw
    // std::bad_alloc, which leaves the tracker as it was.
    Point<float> UpdateAndPredict(int32_t id, Point<float> measured);

    int32_t size() const { return m_count; }

private:
    int32_t m_count;
    float m_alpha;
    float m_beta;
    // Indexed by identifier; entries beyond the highest identifier measured
    // so far are not allocated yet.
    std::vector<Point<float>> m_positions;
    std::vector<Point<float>> m_velocities;
    std::vector<bool> m_initialised;
};

}  // namespace Quillane
