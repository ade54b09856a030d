// :asf-scale records and drawable models: the records' body scalings
// installed on a model, and records read back from the uniform scales of
// the model's top-level bodies.
#include "acclaim/VaASFModel.h"

#include "drawable/VagModel.h"
#include "motion/VaScaling.h"

namespace {

// Counted from the slots: the record count of a scaling only follows reads
// from a file, not body scalings added in memory.
bool holdsAnything(const VaScaling& scaling)
{
    if (scaling.includeList().count() > 0) return true;
    for (int id = 0; id < scaling.slotCount(); ++id)
        if (scaling.hasBodyScaling(id)) return true;
    return false;
}

}  // namespace

bool VaApplyASFScalesToModel(VagModel& model, const VtDArray<VaAMCASFScale>& scales, const VaASF& asf)
{
    VaScaling scaling;
    VaBuildASFScaling(scaling, scales, asf);
    if (holdsAnything(scaling)) {
        model.setScaling(scaling);
        return true;
    }
    if (!model.undoScaling) return false;
    model.dropScaling();
    return true;
}

void VaASFScalesFromModel(VtDArray<VaAMCASFScale>& out, const VagModel& model)
{
    static const VtStr stray("stray_element_body");
    const VagBody* reference = model.body(0);
    if (!reference) return;
    int appended = 0;
    bool allEqual = true;
    float first = 1.0f;
    for (const VagBody* body : reference->children) {
        if (!body || (!body->name().isNull() && body->name() == stray)) continue;
        VaAMCASFScale record;
        record.factor = body->scale();
        record.name = body->name();
        if (appended == 0) first = record.factor;
        else if (record.factor != first) allEqual = false;
        out.append(record);
        ++appended;
    }
    if (appended == 0 || !allEqual) return;
    out.clear();
    VaAMCASFScale global;
    global.factor = first;
    out.append(global);
}
