// Building a scene from the record tree of an FBX file, 7.x and 6.x.
//
// 7.x: objects carry numeric ids and are joined by "C" connections; each
// object's properties are its class defaults, then its template from
// "Definitions", then its own "Properties70".
// 6.x: objects are named "Class::Name" and joined by "Connect" records; a
// Model holds its attribute's data itself; animation lives in "Takes".
// Both end in the same scene. Problems that can be repaired are noted in
// the scene's import warnings; only a parent cycle makes the file unusable.
//
// This file holds the frame: properties, global settings and the order of
// the steps. Objects and connections are in FbxSceneReaderObjects.cpp, the
// 6.x form in FbxSceneReader6.cpp, geometry layers in
// FbxSceneReaderLayers.cpp and curves in FbxSceneReaderCurves.cpp.
#include "fbx/detail/FbxSceneBuilder.h"
#include "fbx/detail/FbxObjectImpl.h"
#include "fbx/FbxManager.h"

namespace fbx_scene_detail {

void Builder::applyProperties(FbxObject* object, const FbxDocRecord* props, bool fromTemplate,
                              bool onlyExisting)
{
    if (!props) return;
    for (const FbxDocRecord& p : props->children()) {
        if (isPropertyRecord(p.name())) applyProperty(object, p, fromTemplate, onlyExisting);
    }
}

// Records of properties a class lacks come in runs of a few types: the
// words are worked out once and kept in a small table (a slot holds the
// last words of its mark).
const Builder::Words& Builder::wordsOf(const FbxManager* manager, const std::string& type,
                                       const std::string& label)
{
    if (manager != mWordsOf) {
        for (Words& w : mWords) w = Words();
        mWordsOf = manager;
    }
    size_t mark = type.size() * 7 + label.size() * 13;
    if (!type.empty()) mark += size_t(static_cast<unsigned char>(type[0])) + 3 * size_t(static_cast<unsigned char>(type.back()));
    if (!label.empty()) mark += 5 * size_t(static_cast<unsigned char>(label[0]));
    Words& w = mWords[mark % kWords];
    if (w.dataType && w.type == type && w.label == label) return w;
    FbxManager* m = const_cast<FbxManager*>(manager);
    const FbxDataType* dt = &FbxDataType::FromTypeName(type.c_str());
    if (!dt->Valid() && dt != &FbxCompoundDT && !label.empty()) dt = &FbxDataType::FromTypeName(label.c_str());
    w.type = type;
    w.label = label;
    w.dataType = dt;
    w.typeKept = fbximpl::Intern(m, type.data(), type.size());
    w.labelKept = fbximpl::Intern(m, label.data(), label.size());
    return w;
}

bool Builder::applyProperty(FbxObject* object, const FbxDocRecord& p, bool fromTemplate, bool onlyExisting,
                            FbxPropertyList* table)
{
    const FbxDocValueList& v = p.values();
    if (v.empty()) return false;
    const std::string& name = v[0].toString();
    if (name.empty()) return false;
    bool seven = p.name().size() == 1;  // "P"; the 6.x form is "Property"
    // The words are read in place: a scene has many property records and
    // the same few words in all of them.
    static const std::string none;
    auto word = [&v](size_t i) -> const std::string& { return i < v.size() ? v[i].toString() : none; };
    const std::string& type = word(1);
    const std::string& label = seven ? word(2) : none;
    const std::string& flags = word(seven ? 3 : 2);
    size_t first = seven ? 4 : 3;

    // The name ends at its first NUL, as it always has for the lookups and
    // the manager's copy.
    size_t length = 0;
    unsigned hash = fbximpl::NameHash(name.c_str(), length);
    FbxPropertyData* d = nullptr;
    if (table) {
        d = table->find(name.c_str(), hash);
        if (!d) return false;
    } else {
        FbxProperty prop = fbximpl::FindProperty(object, name.c_str(), hash);
        if (!prop.IsValid()) {
            if (onlyExisting) return false;
            const Words& w = wordsOf(object->GetFbxManager(), type, label);
            prop = fbximpl::AddNewProperty(object, name.c_str(), length, hash, *w.dataType);
            prop.GetData()->mTypeName = w.typeKept;
            prop.GetData()->mLabel = w.labelKept;
        }
        d = prop.GetData();
    }
    d->mFlags |= FbxPropertyFlags::FromText(flags.c_str());
    if (!fromTemplate) {
        d->mFlags |= FbxPropertyFlags::eImported;
        d->mFromFile = true;
    }
    int n = 0;
    bool gotLong = false, gotString = false;
    for (size_t i = first; i < v.size(); ++i) {
        const FbxDocValue& x = v[i];
        if (x.isString()) {
            if (!gotString) d->mString = x.toString();
            gotString = true;
            continue;
        }
        if (!x.isNumber()) continue;
        double num = x.type() == 'C' ? (x.toBool() ? 1.0 : 0.0) : x.toDouble();
        if (!gotLong) {
            bool fits = num == num && std::fabs(num) < 9.2e18;
            d->mLong = x.isInteger() && x.type() != 'C' ? FbxLongLong(x.toInt64()) : (fits ? FbxLongLong(num) : 0);
            gotLong = true;
            EFbxType kind = d->mType ? d->mType->GetType() : eFbxUndefined;
            if (!fits && !x.isInteger() && (kind == eFbxTime || kind == eFbxLongLong || kind == eFbxULongLong)) {
                char shown[32];
                std::snprintf(shown, sizeof shown, "%g", num);
                warn(std::string("property \"") + name + "\" of \"" + object->GetName() +
                     "\": a 64-bit integer cannot hold the value " + shown + "; 0 is used");
            }
        }
        if (n < 4) d->mValue[n++] = num;
    }
    return true;
}

void Builder::readGlobals()
{
    const FbxDocRecord& root = mDoc.root();
    if (const FbxDocRecord* g = root.child("GlobalSettings"))
        applyProperties(&mScene->GetGlobalSettings(), propertiesOf(*g), false);
    FbxDocumentInfo* info = mScene->GetSceneInfo();
    if (const FbxDocRecord* header = root.child("FBXHeaderExtension")) {
        if (const FbxDocRecord* si = header->child("SceneInfo")) applyProperties(info, propertiesOf(*si), false);
        info->mCreator = FbxString(childString(*header, "Creator"));
    }
    if (info->mCreator.IsEmpty()) info->mCreator = FbxString(childString(root, "Creator"));
    info->mCreationTime = FbxString(childString(root, "CreationTime"));
    // 6.x states the frame rate as text.
    if (const FbxDocRecord* s = root.find("Version5/Settings")) {
        FbxGlobalSettings& gs = mScene->GetGlobalSettings();
        std::string rate = childString(*s, "FrameRate");
        double fps = rate.empty() ? 0.0 : std::atof(rate.c_str());
        if (fps > 0 && !gs.TimeMode.GetData()->mFromFile) {
            FbxTime::EMode mode = FbxTime::ConvertFrameRateToTimeMode(fps, 0.01);
            gs.SetTimeMode(mode);
            if (mode == FbxTime::eCustom) gs.SetCustomFrameRate(fps);
        }
        if (const FbxDocRecord* t = s->child("TimeLineStartTime")) gs.TimeSpanStart.Set(FbxTime(t->int64At(0)));
        if (const FbxDocRecord* t = s->child("TimeLineStopTime")) gs.TimeSpanStop.Set(FbxTime(t->int64At(0)));
    }
}

FbxSceneReadResult Builder::run()
{
    mResult.activeStackName = FbxDocumentActiveTake(mDoc);
    readGlobals();
    if (m7) {
        readTemplates();
        readObjects7();
    } else {
        readObjects6();
    }
    readConnections();
    if (!finishHierarchy()) return mResult;
    finishClusters();
    if (!m7) {
        finishTextures6();
        readTakes6();
    }
    finishMedia();
    finishStacks();
    (void)mVersion;
    return mResult;
}

} // namespace fbx_scene_detail

using fbx_scene_detail::Builder;

std::string FbxDocumentActiveTake(const FbxDocument& document)
{
    const FbxDocRecord& root = document.root();
    if (const FbxDocRecord* current = root.find("Takes/Current"))
        if (!current->stringAt(0).empty()) return current->stringAt(0);
    if (const FbxDocRecord* docs = root.child("Documents"))
        for (const FbxDocRecord* d : docs->childrenNamed("Document"))
            if (const FbxDocRecord* props = d->child("Properties70"))
                for (const FbxDocRecord& p : props->children())
                    if (p.stringAt(0) == "ActiveAnimStackName") return p.stringAt(4);
    return std::string();
}

FbxSceneReadResult FbxReadScene(FbxDocument& document, FbxScene* scene, const std::string& fbxPath,
                                const std::string& extractFolder, bool forceFolder)
{
    Builder builder(document, scene, fbxPath, extractFolder, forceFolder);
    return builder.run();
}
