#include "object_tracker.h"

#include <stdexcept>
#include <string>

namespace Quillane {

namespace {

int32_t checkedCount(int32_t n) {
    if (n < 0)
        throw std::invalid_argument("The number of tracked identifiers must not be negative: " + std::to_string(n));
    return n;
}

}  // namespace

ObjectTracker::ObjectTracker(int32_t numIdentifiers, float alpha, float beta)
    : m_count(checkedCount(numIdentifiers)), m_alpha(alpha), m_beta(beta) {}

Point<float> ObjectTracker::UpdateAndPredict(int32_t id, Point<float> measured) {
    if (id < 0 || id >= size())
        throw std::out_of_range("Tracker identifier " + std::to_string(id) + " is outside 0 .. " +
                                std::to_string(size() - 1));
    const auto i = static_cast<size_t>(id);
    if (i >= m_initialised.size()) {
        // New entries start at (0, 0), uninitialised; resize grows the
        // capacity geometrically, so the growth costs amortised O(1).  The
        // flags grow last: should an allocation fail, the next call for such
        // an identifier grows the tables again instead of indexing past them.
        if (i >= m_positions.size()) m_positions.resize(i + 1);
        if (i >= m_velocities.size()) m_velocities.resize(i + 1);
        m_initialised.resize(i + 1, false);
    }
    Point<float>& p = m_positions[i];
    Point<float>& v = m_velocities[i];
    if (!m_initialised[i]) {
        m_initialised[i] = true;
        p = measured;
        return measured;
    }
    // Predict one step, then correct by the residual.  The velocity enters
    // the new position a second time: the stored and returned position is
    // the corrected prediction advanced by one more step.  Each step is
    // rounded to float separately (no fused multiply-add), so results are
    // the same whatever the compiler's choice of instructions.
    const float px = p.x + v.x;
    const float py = p.y + v.y;
    const float rx = measured.x - px;
    const float ry = measured.y - py;
    const float ax = m_alpha * rx;
    const float ay = m_alpha * ry;
    const float bx = m_beta * rx;
    const float by = m_beta * ry;
    const float nx = px + v.x;
    const float ny = py + v.y;
    p.x = nx + ax;
    p.y = ny + ay;
    v.x = v.x + bx;
    v.y = v.y + by;
    return p;
}

}  // namespace Quillane
