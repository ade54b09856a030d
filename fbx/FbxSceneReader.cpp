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
// This file holds the frame: properties (templates' shared defaults among
// them), global settings and the order of the steps. Objects and
// connections are in FbxSceneReaderObjects.cpp, the 6.x form in
// FbxSceneReader6.cpp, geometry layers in FbxSceneReaderLayers.cpp and
// curves in FbxSceneReaderCurves.cpp.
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
    // The record tree keeps one string per text, so the words of most
    // records are the very strings the slot was filled from (strings of
    // the tree do not go while the scene is built, and the one kind taken
    // out, a video's content, is no property record's word).
    if (w.typeAt == &type && w.labelAt == &label) return w;
    if (w.dataType && w.type == type && w.label == label) {
        w.typeAt = &type;
        w.labelAt = &label;
        return w;
    }
    FbxManager* m = const_cast<FbxManager*>(manager);
    const FbxDataType* dt = &FbxDataType::FromTypeName(type.c_str());
    if (!dt->Valid() && dt != &FbxCompoundDT && !label.empty()) dt = &FbxDataType::FromTypeName(label.c_str());
    w.type = type;
    w.label = label;
    w.typeAt = &type;
    w.labelAt = &label;
    w.dataType = dt;
    // Words that are the data type's own text (most are) take its copy,
    // which lives as long as the program; the others the manager's.
    auto kept = [m](const std::string& word, const char* own) {
        return word.size() == std::strlen(own) && std::memcmp(word.data(), own, word.size()) == 0
                   ? own
                   : fbximpl::Intern(m, word.data(), word.size());
    };
    w.typeKept = kept(type, dt->GetName());
    w.labelKept = kept(label, dt->GetLabel());
    return w;
}

// Inline wherever used: every property record of a file comes this way.
__attribute__((always_inline)) inline bool Builder::recordWords(const FbxDocRecord& p, RecordWords& w)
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
    w.name = &name;
    w.type = &word(1);
    w.label = seven ? &word(2) : &none;
    w.flags = &word(seven ? 3 : 2);
    w.first = seven ? 4 : 3;
    // The name ends at its first NUL, as it always has for the lookups and
    // the manager's copy.
    w.hash = fbximpl::NameHash(name.c_str(), w.length);
    return true;
}

__attribute__((always_inline)) inline void Builder::writeProperty(FbxPropertyData* d, const FbxDocRecord& p,
                                                                  const RecordWords& w, bool fromTemplate,
                                                                  const char* owner)
{
    const FbxDocValueList& v = p.values();
    d->mFlags |= FbxPropertyFlags::FromText(w.flags->c_str());
    if (!fromTemplate) {
        d->mFlags |= FbxPropertyFlags::eImported;
        d->mFromFile = true;
    }
    int n = 0;
    bool gotLong = false, gotString = false;
    for (size_t i = w.first; i < v.size(); ++i) {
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
                warn(std::string("property \"") + *w.name + "\" of \"" + owner +
                     "\": a 64-bit integer cannot hold the value " + shown + "; 0 is used");
            }
        }
        if (n < 4) d->mValue[n++] = num;
    }
}

bool Builder::applyProperty(FbxObject* object, const FbxDocRecord& p, bool fromTemplate, bool onlyExisting,
                            FbxPropertyList* table)
{
    RecordWords w;
    if (!recordWords(p, w)) return false;
    const char* name = w.name->c_str();
    FbxPropertyData* d = nullptr;
    if (table) {
        d = table->find(name, w.hash);
        if (!d) return false;
    } else {
        d = fbximpl::WritableProperty(object, name, w.hash);
        if (!d) {
            if (onlyExisting) return false;
            const Words& words = wordsOf(object->GetFbxManager(), *w.type, *w.label);
            d = &fbximpl::AddNewProperty(object, name, w.length, w.hash, *words.dataType);
            d->mTypeName = words.typeKept;
            d->mLabel = words.labelKept;
        }
    }
    writeProperty(d, p, w, fromTemplate, object->GetName());
    return true;
}

inline void Builder::applyDefault(FbxPropertyList& defaults, const FbxDocRecord& p, const RecordWords& w)
{
    const char* name = w.name->c_str();
    FbxPropertyData* d = defaults.find(name, w.hash);
    if (!d) {
        FbxManager* manager = mScene->GetFbxManager();
        const Words& words = wordsOf(manager, *w.type, *w.label);
        d = &fbximpl::AddNewRecord(manager, defaults, name, w.length, w.hash, *words.dataType);
        d->mTypeName = words.typeKept;
        d->mLabel = words.labelKept;
    }
    // The defaults belong to no object: a warning names none.
    writeProperty(d, p, w, true, "");
}

// The shared defaults of a kind: the template parsed once into a list of
// its own, as into a fresh object without class records. A record of a
// name in the class table of the kind is left out: every object of the
// kind holds that property itself, so its shared default would never be
// looked at (unless the record could warn, which names no object: then
// every record goes into the list, as before). With apply, each record is
// also applied to the first object (its held properties only) just before,
// as applyTemplate would (the caller knows the template cannot warn), or to
// the table of standard records the first object is to take.
std::shared_ptr<const FbxObject::SharedProperties>
Builder::walkTemplate(const FbxDocRecord* props, const FbxObject* first, bool apply, FbxPropertyList* table)
{
    auto shared = std::make_shared<FbxObject::SharedProperties>();
    if (!props) return shared;
    bool quick = first && (apply || !mayWarn(props));
    FbxObject* target = const_cast<FbxObject*>(first);
    RecordWords w;
    for (const FbxDocRecord& p : props->children()) {
        if (!isPropertyRecord(p.name()) || !recordWords(p, w)) continue;
        if (quick) {
            // A record the table holds is of a standard property: done. A
            // name the table lacks, the class lacks too.
            if (table) {
                if (FbxPropertyData* d = table->find(w.name->c_str(), w.hash)) {
                    writeProperty(d, p, w, true, target->GetName());
                    continue;
                }
            } else {
                if (apply) applyProperty(target, p, true, true);
                if (w.length && fbximpl::HoldsStandard(first, w.name->c_str(), w.hash)) continue;
            }
        }
        applyDefault(*shared, p, w);
    }
    return shared;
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
