// The scene reader's 7.x animation curves and curve nodes, and the
// animation stacks made from them.
#include "fbx/detail/FbxSceneBuilder.h"
#include "fbx/detail/FbxScratchDetail.h"

namespace fbx_scene_detail {

namespace {

// The child records a curve is read from, each the first of its name,
// found in one pass over the curve's children.
struct CurveRecords {
    const FbxDocRecord* defaultValue = nullptr;
    const FbxDocRecord* time = nullptr;
    const FbxDocRecord* floats = nullptr;
    const FbxDocRecord* doubles = nullptr;
    const FbxDocRecord* flags = nullptr;
    const FbxDocRecord* data = nullptr;
    const FbxDocRecord* refs = nullptr;
    const FbxDocRecord* pre = nullptr;
    const FbxDocRecord* post = nullptr;

    explicit CurveRecords(const FbxDocRecord& r)
    {
        static const struct {
            const char* name;
            size_t size;
            const FbxDocRecord* CurveRecords::*slot;
        } slots[] = {
            {"Default", 7, &CurveRecords::defaultValue},     {"KeyTime", 7, &CurveRecords::time},
            {"KeyValueFloat", 13, &CurveRecords::floats},    {"KeyValueDouble", 14, &CurveRecords::doubles},
            {"KeyAttrFlags", 12, &CurveRecords::flags},      {"KeyAttrDataFloat", 16, &CurveRecords::data},
            {"KeyAttrRefCount", 15, &CurveRecords::refs},    {"Pre-Extrapolation", 17, &CurveRecords::pre},
            {"Post-Extrapolation", 18, &CurveRecords::post},
        };
        for (const FbxDocRecord& c : r.children()) {
            const std::string& n = c.name();
            for (const auto& s : slots)
                if (n.size() == s.size && !(this->*s.slot) && std::memcmp(n.data(), s.name, s.size) == 0) {
                    this->*s.slot = &c;
                    break;
                }
        }
    }
};

}  // namespace

void Builder::readCurve(FbxAnimCurve* c, const FbxDocRecord& r)
{
    const CurveRecords rec(r);
    if (const FbxDocRecord* d = rec.defaultValue) c->SetDefaultValue(d->doubleAt(0));
    // The usual form (one 'l' array of times, one 'f' array of values) is
    // read in place; any other form is converted first.
    const FbxDocRecord* timeRec = rec.time;
    const FbxDocRecord* floatRec = rec.floats;
    std::vector<int64_t> timeCopy;
    const std::vector<int64_t>* times = &timeCopy;
    if (timeRec && timeRec->valueCount() == 1 && timeRec->value(0)->type() == 'l')
        times = &timeRec->value(0)->int64s();
    else if (timeRec && !timeRec->toInt64s(timeCopy))
        timeCopy.clear();
    const std::vector<float>* floats = nullptr;
    std::vector<double> values;
    if (floatRec && floatRec->valueCount() == 1 && floatRec->value(0)->type() == 'f' &&
        !floatRec->value(0)->floats().empty()) {
        floats = &floatRec->value(0)->floats();
    } else {
        recordDoubles(floatRec, values);
        if (values.empty()) recordDoubles(rec.doubles, values);
    }
    size_t valueCount = floats ? floats->size() : values.size();
    if (times->size() != valueCount)
        warn(std::string("curve \"") + c->GetName() + "\": " + std::to_string(times->size()) + " key times but " +
             std::to_string(valueCount) + " values; the extra ones were dropped");
    size_t n = std::min(times->size(), valueCount);
    FbxCurveKeyList& keys = c->Keys();
    // The usual form: the list takes the file's arrays themselves (they are
    // released just below anyway), so that no copy is ever made.
    bool adopted = false;
    if (floats && times != &timeCopy)
        adopted = keys.adopt(const_cast<std::vector<int64_t>&>(*times), const_cast<std::vector<float>&>(*floats), n);
    if (!adopted) {
        keys.reserve(keys.size() + n);
        if (floats) keys.append(times->data(), floats->data(), n);
        else keys.append(times->data(), values.data(), n);
    }
    // The file's copies are no longer needed once the keys hold them.
    std::vector<double>().swap(values);
    releaseValues(timeRec);
    releaseValues(floatRec);
    releaseValues(rec.doubles);
    // The attribute arrays are read in place when the file stored them as
    // one array of their type (the usual case), else converted.
    std::vector<int32_t> flagCopy, refCopy;
    static const std::vector<int32_t> noInts;
    const std::vector<int32_t>& flags = rec.flags ? arrayInts(*rec.flags, flagCopy) : noInts;
    const std::vector<int32_t>& refs = rec.refs ? arrayInts(*rec.refs, refCopy) : noInts;
    // The data words are the floats' bits.
    std::vector<float> floatCopy;
    const std::vector<float>* dataFloats = &floatCopy;
    if (const FbxDocRecord* d = rec.data) {
        const FbxDocValue* a = d->value(0);
        if (a && a->type() == 'f' && d->valueCount() == 1) dataFloats = &a->floats();
        else if (!d->toFloats(floatCopy)) floatCopy.clear();
    }
    const size_t wordCount = dataFloats->size();
    fbximpl::ScratchArray<uint32_t> words(wordCount, 0);
    if (wordCount > 0) std::memcpy(words.data(), dataFloats->data(), wordCount * sizeof(float));
    if (n > 0 && !flags.empty() &&
        !FbxApplyKeyAttributes(keys, flags.data(), flags.size(), words.data(), wordCount, refs.data(), refs.size()))
        warn(std::string("curve \"") + c->GetName() + "\": key attribute counts do not match the keys");
    releaseValues(rec.flags);
    releaseValues(rec.data);
    releaseValues(rec.refs);
    if (!keys.isSorted()) {
        keys.stableSortByTime();
        warn(std::string("curve \"") + c->GetName() + "\": key times were not increasing and were sorted");
    }
    auto extrapolation = [&](const FbxDocRecord* e, int& type, int& repetition) {
        if (!e) return;
        if (const FbxDocRecord* t = e->child("Type"))
            if (const FbxDocValue* v = t->value(0)) type = FbxExtrapolationFromLetter(letterOf(*v));
        if (const FbxDocRecord* rep = e->child("Repetition")) repetition = rep->int32At(0, -1);
    };
    FbxCurveExtrapolation& x = c->Extrapolation();
    extrapolation(rec.pre, x.preType, x.preRepetition);
    extrapolation(rec.post, x.postType, x.postRepetition);
}

void Builder::readCurveChannels(FbxAnimCurveNode* n, const FbxDocRecord& r)
{
    const FbxDocRecord* props = propertiesOf(r);
    if (!props) return;
    for (const FbxDocRecord& p : props->children()) {
        const std::string& name = valueString(p, 0);
        if (!startsWith(name, "d|") || name.size() < 3) continue;
        FbxProperty prop = n->FindProperty(name.c_str());
        if (prop.IsValid()) n->AddChannel(prop, prop.read()->mValue[0]);
        else n->AddChannel(name.c_str() + 2, 0.0);
    }
}

void Builder::finishStacks()
{
    // Stacks without times take them from the take of the same name.
    const FbxDocRecord* takes = mDoc.root().child("Takes");
    int count = mScene->GetSrcObjectCount<FbxAnimStack>();
    for (int i = 0; takes && i < count; ++i) {
        FbxAnimStack* s = mScene->GetSrcObject<FbxAnimStack>(i);
        for (const FbxDocRecord* take : takes->childrenNamed("Take")) {
            if (take->stringAt(0) != s->GetName()) continue;
            if (const FbxDocRecord* t = take->child("LocalTime"))
                if (!s->LocalStart.read()->mFromFile && !s->LocalStop.read()->mFromFile)
                    s->SetLocalTimeSpan(FbxTimeSpan(FbxTime(t->int64At(0)), FbxTime(t->int64At(1))));
            if (const FbxDocRecord* t = take->child("ReferenceTime"))
                if (!s->ReferenceStart.read()->mFromFile && !s->ReferenceStop.read()->mFromFile)
                    s->SetReferenceTimeSpan(FbxTimeSpan(FbxTime(t->int64At(0)), FbxTime(t->int64At(1))));
            break;
        }
    }
    FbxAnimStack* current = mScene->FindAnimStack(mResult.activeStackName.c_str());
    mScene->SetCurrentAnimationStack(current ? current : mScene->GetSrcObject<FbxAnimStack>(0));
}

} // namespace fbx_scene_detail
