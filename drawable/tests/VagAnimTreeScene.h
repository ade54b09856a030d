// Small skeletons, mappings and motions for the tests of the operations
// across animation trees. Header only: each test program includes it.
#ifndef FENWIX_DRAWABLE_TESTS_VAGANIMTREESCENE_H
#define FENWIX_DRAWABLE_TESTS_VAGANIMTREESCENE_H

#include "drawable/VagAnim.h"
#include "motion/VaFrame.h"
#include "motion/VaMapping.h"
#include "motion/VaMotion.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace animtree_test {

// Bodies as (id, parent id) in creation order, each at a distinct rest
// translation (and a small turn, so that rest transforms are not pure
// translations).
inline void buildSkeleton(VagModel& model, const std::vector<std::pair<int, int>>& bodies, bool turned = true)
{
    model.initDefaults();
    for (const auto& b : bodies) {
        VagBody* body = model.addChildBody(model.body(b.second), b.first);
        VtCoordSystem t(1.0f);
        if (turned) VtCoordSystemPreRotateZ(t, 0.1f * float(b.first));
        VtCoordSystemSetTranslation(t, VtPoint(float(b.first), 0.5f * float(b.first), -0.25f * float(b.first)));
        body->setRestTransform(t);
    }
}

// Which of the six simple transforms a body map unlocks.
struct Dofs {
    bool tx = true, ty = true, tz = true, rx = true, ry = true, rz = true;
};

inline Dofs allDofs()
{
    return Dofs();
}
inline Dofs translationsOnly()
{
    Dofs d;
    d.rx = d.ry = d.rz = false;
    return d;
}

// A mapping giving each listed body three translations and three
// rotations (locked ones with variable 0), six variables per body.
class MappingBuilder {
public:
    MappingBuilder& map(int bodyId, Dofs dofs = allDofs())
    {
        auto* m = new VaUnlockedBodyMap(bodyId);
        const bool flags[6] = {dofs.tx, dofs.ty, dofs.tz, dofs.rx, dofs.ry, dofs.rz};
        for (int i = 0; i < 6; ++i) {
            const int v = flags[i] ? ++variables : 0;
            const VtAxis axis = VtAxis(i % 3);
            if (i < 3) m->append(new VaTranslation(axis, v));
            else m->append(new VaRotation(axis, v));
        }
        base.addBodyMap(m);
        base.setNumVariables(variables);
        return *this;
    }
    std::unique_ptr<VaConvertMotionMapping> build() const
    {
        return std::unique_ptr<VaConvertMotionMapping>(new VaConvertMotionMapping(base));
    }
    int numVariables() const { return variables; }

private:
    VaMapping base;
    int variables = 0;
};

// Frames with the given ids; value v of frame id f is f * 0.01 * v + 0.1 * v
// (every variable moves a little from frame to frame).
inline std::unique_ptr<VaMotion> motionWithIds(const std::vector<int>& ids, int numVariables, float step = 0.01f)
{
    std::unique_ptr<VaMotion> m(new VaMotion());
    m->setNumVariables(numVariables);
    for (int id : ids) {
        VaFrame f(id, numVariables);
        for (int v = 1; v <= numVariables; ++v) f.setValue(v, step * float(id) * float(v) + 0.1f * float(v));
        m->appendFrame(f);
    }
    return m;
}

inline std::vector<int> range(int first, int last)
{
    std::vector<int> ids;
    for (int i = first; i <= last; ++i) ids.push_back(i);
    return ids;
}

inline std::vector<int> ids(const VtList<VagBody*>& list)
{
    std::vector<int> out;
    VtListReadIterator<VagBody*> it(list);
    while (!it.atEnd()) out.push_back((*it.next())->id());
    return out;
}

inline void expectMatrix(const VtCoordSystem& a, const VtCoordSystem& b, float tolerance = 1e-4f)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << "element " << i << "," << j;
}

inline void expectPoint(const VtPoint& a, const VtPoint& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

inline VtCoordSystem translation(float x, float y, float z)
{
    VtCoordSystem t(1.0f);
    VtCoordSystemSetTranslation(t, VtPoint(x, y, z));
    return t;
}

}  // namespace animtree_test

#endif
