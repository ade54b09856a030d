/*
 * Builds materials and textures by adding named properties with default values to each new object
 * and binding them to the typed public members. Constructors run from base to derived, so a Phong
 * material first gets the base and Lambert properties and then its own. Texture placement is read
 * and written through these properties. Layered textures instead keep blend modes and alphas in
 * two plain arrays, matched by index to the connected textures.
 */
#include "fbx/FbxMaterial.h"

#include "fbx/detail/FbxObjectImpl.h"

using fbximpl::AddProp;
using fbximpl::AddStringProp;
using fbximpl::Prop;

// Passed as the last argument of AddProp for values that may be animated. Switches, enums, texts
// and the texture pivots are added without it.
static const int A = FbxPropertyFlags::eAnimatable;

// Property names as the objects carry them, which may differ from the member names: Emissive is
// bound to "EmissiveColor" and Shininess to "ShininessExponent". A lookup by name must use these
// texts. They are constant-initialized, so they are ready before any dynamic initializer creates a
// material.
const char* FbxSurfaceMaterial::sShadingModel = "ShadingModel";
const char* FbxSurfaceMaterial::sMultiLayer = "MultiLayer";
const char* FbxSurfaceMaterial::sEmissive = "EmissiveColor";
const char* FbxSurfaceMaterial::sEmissiveFactor = "EmissiveFactor";
const char* FbxSurfaceMaterial::sAmbient = "AmbientColor";
const char* FbxSurfaceMaterial::sAmbientFactor = "AmbientFactor";
const char* FbxSurfaceMaterial::sDiffuse = "DiffuseColor";
const char* FbxSurfaceMaterial::sDiffuseFactor = "DiffuseFactor";
const char* FbxSurfaceMaterial::sSpecular = "SpecularColor";
const char* FbxSurfaceMaterial::sSpecularFactor = "SpecularFactor";
const char* FbxSurfaceMaterial::sShininess = "ShininessExponent";
const char* FbxSurfaceMaterial::sBump = "Bump";
const char* FbxSurfaceMaterial::sNormalMap = "NormalMap";
const char* FbxSurfaceMaterial::sBumpFactor = "BumpFactor";
const char* FbxSurfaceMaterial::sTransparentColor = "TransparentColor";
const char* FbxSurfaceMaterial::sTransparencyFactor = "TransparencyFactor";
const char* FbxSurfaceMaterial::sReflection = "ReflectionColor";
const char* FbxSurfaceMaterial::sReflectionFactor = "ReflectionFactor";
const char* FbxSurfaceMaterial::sDisplacementColor = "DisplacementColor";
const char* FbxSurfaceMaterial::sVectorDisplacementColor = "VectorDisplacementColor";

FBXSDK_OBJECT_IMPLEMENT(FbxSurfaceMaterial)
FbxSurfaceMaterial::FbxSurfaceMaterial(FbxManager* m, const char* n) : FbxObject(m, n)
{
    // The subclasses replace "Unknown" with their own model name, so this property must exist
    // before their constructors run.
    ShadingModel = Prop(this, AddStringProp(this, sShadingModel, FbxStringDT, "Unknown"));
    MultiLayer = Prop(this, AddProp(this, sMultiLayer, FbxBoolDT, 0));
}
FbxSurfaceMaterial::~FbxSurfaceMaterial() {}

FBXSDK_OBJECT_IMPLEMENT(FbxSurfaceLambert)
FbxSurfaceLambert::FbxSurfaceLambert(FbxManager* m, const char* n) : FbxSurfaceMaterial(m, n)
{
    // Changes the text of the property that the base constructor added instead of adding a second
    // one of the same name. When ClassDefault gives null, the text stays as it is.
    if (FbxPropertyData* d = fbximpl::ClassDefault(this, ShadingModel)) d->mString = "Lambert";
    // The three numbers are the default value: all three for a color or vector, only the first for
    // a single double. This one is black, while the diffuse default below is a grey of 0.8.
    Emissive = Prop(this, AddProp(this, sEmissive, FbxColor3DT, 0, 0, 0, A));
    EmissiveFactor = Prop(this, AddProp(this, sEmissiveFactor, FbxDoubleDT, 1, 0, 0, A));
    Ambient = Prop(this, AddProp(this, sAmbient, FbxColor3DT, 0.2, 0.2, 0.2, A));
    AmbientFactor = Prop(this, AddProp(this, sAmbientFactor, FbxDoubleDT, 1, 0, 0, A));
    Diffuse = Prop(this, AddProp(this, sDiffuse, FbxColor3DT, 0.8, 0.8, 0.8, A));
    DiffuseFactor = Prop(this, AddProp(this, sDiffuseFactor, FbxDoubleDT, 1, 0, 0, A));
    NormalMap = Prop(this, AddProp(this, sNormalMap, FbxDouble3DT, 0, 0, 0, A));
    Bump = Prop(this, AddProp(this, sBump, FbxDouble3DT, 0, 0, 0, A));
    BumpFactor = Prop(this, AddProp(this, sBumpFactor, FbxDoubleDT, 1, 0, 0, A));
    TransparentColor = Prop(this, AddProp(this, sTransparentColor, FbxColor3DT, 0, 0, 0, A));
    // The one factor here that starts at 0; the others start at 1.
    TransparencyFactor = Prop(this, AddProp(this, sTransparencyFactor, FbxDoubleDT, 0, 0, 0, A));
    DisplacementColor = Prop(this, AddProp(this, sDisplacementColor, FbxColor3DT, 0, 0, 0, A));
    // This name and "VectorDisplacementFactor" have no static constant, so code that looks them up
    // must spell them the same way.
    DisplacementFactor = Prop(this, AddProp(this, "DisplacementFactor", FbxDoubleDT, 1, 0, 0, A));
    VectorDisplacementColor = Prop(this, AddProp(this, sVectorDisplacementColor, FbxColor3DT, 0, 0, 0, A));
    VectorDisplacementFactor = Prop(this, AddProp(this, "VectorDisplacementFactor", FbxDoubleDT, 1, 0, 0, A));
}
FbxSurfaceLambert::~FbxSurfaceLambert() {}

FBXSDK_OBJECT_IMPLEMENT(FbxSurfacePhong)
FbxSurfacePhong::FbxSurfacePhong(FbxManager* m, const char* n) : FbxSurfaceLambert(m, n)
{
    // Runs after the Lambert constructor, so "Phong" is the text that remains where ClassDefault
    // returns data.
    if (FbxPropertyData* d = fbximpl::ClassDefault(this, ShadingModel)) d->mString = "Phong";
    Specular = Prop(this, AddProp(this, sSpecular, FbxColor3DT, 0.2, 0.2, 0.2, A));
    SpecularFactor = Prop(this, AddProp(this, sSpecularFactor, FbxDoubleDT, 1, 0, 0, A));
    Shininess = Prop(this, AddProp(this, sShininess, FbxDoubleDT, 20, 0, 0, A));
    Reflection = Prop(this, AddProp(this, sReflection, FbxColor3DT, 0, 0, 0, A));
    ReflectionFactor = Prop(this, AddProp(this, sReflectionFactor, FbxDoubleDT, 1, 0, 0, A));
}
FbxSurfacePhong::~FbxSurfacePhong() {}

FBXSDK_OBJECT_IMPLEMENT(FbxVideo)
FbxVideo::FbxVideo(FbxManager* m, const char* n) : FbxObject(m, n) {}
FbxVideo::~FbxVideo() {}

FBXSDK_OBJECT_IMPLEMENT(FbxTexture)
FbxTexture::FbxTexture(FbxManager* m, const char* n) : FbxObject(m, n)
{
    // Enum properties hold plain numbers, so these defaults depend on the order of the enums in
    // the header: 0 is eStandard here, eNull for the mapping type and eRepeat for both wrap modes.
    TextureTypeUse = Prop(this, AddProp(this, "TextureTypeUse", FbxEnumDT, 0));
    // The name has a space and a small "a", unlike the member, and must be looked up in that form.
    TextureAlpha = Prop(this, AddProp(this, "Texture alpha", FbxDoubleDT, 1, 0, 0, A));
    CurrentMappingType = Prop(this, AddProp(this, "CurrentMappingType", FbxEnumDT, 0));
    WrapModeU = Prop(this, AddProp(this, "WrapModeU", FbxEnumDT, 0));
    WrapModeV = Prop(this, AddProp(this, "WrapModeV", FbxEnumDT, 0));
    UVSwap = Prop(this, AddProp(this, "UVSwap", FbxBoolDT, 0));
    PremultiplyAlpha = Prop(this, AddProp(this, "PremultiplyAlpha", FbxBoolDT, 1));
    Translation = Prop(this, AddProp(this, "Translation", FbxDouble3DT, 0, 0, 0, A));
    Rotation = Prop(this, AddProp(this, "Rotation", FbxDouble3DT, 0, 0, 0, A));
    // Scaling starts at 1 on each axis, so a texture without placement values keeps its size;
    // zeros would collapse it.
    Scaling = Prop(this, AddProp(this, "Scaling", FbxDouble3DT, 1, 1, 1, A));
    RotationPivot = Prop(this, AddProp(this, "TextureRotationPivot", FbxDouble3DT));
    ScalingPivot = Prop(this, AddProp(this, "TextureScalingPivot", FbxDouble3DT));
    // 1 is eAdditive in FbxTexture::EBlendMode. Layered textures keep the modes of their layers
    // elsewhere and fall back to eNormal.
    CurrentTextureBlendMode = Prop(this, AddProp(this, "CurrentTextureBlendMode", FbxEnumDT, 1));
    UVSet = Prop(this, AddStringProp(this, "UVSet", FbxStringDT, "default"));
    UseMaterial = Prop(this, AddProp(this, "UseMaterial", FbxBoolDT, 0));
    UseMipMap = Prop(this, AddProp(this, "UseMipMap", FbxBoolDT, 0));
}
FbxTexture::~FbxTexture() {}

void FbxTexture::SetTranslation(double u, double v)
{
    // Only U and V are given, so the third component is read first and written back.
    // SetTranslation(0.5, 0.25) on (0, 0, 3) gives (0.5, 0.25, 3).
    FbxDouble3 t = Translation.Get();
    Translation.Set(FbxDouble3(u, v, t[2]));
}

void FbxTexture::SetScale(double u, double v)
{
    // The third scale is kept in the same way, so a new texture scaled by (2, 4) holds (2, 4, 1).
    FbxDouble3 s = Scaling.Get();
    Scaling.Set(FbxDouble3(u, v, s[2]));
}

// Returns a pointer to the text held in the property data, not a copy, so it must not be used
// after that text changes. A property without data gives an empty text.
const char* FbxTexture::GetUVSetName() const
{
    FbxPropertyData* d = UVSet.GetData();
    return d ? d->mString.c_str() : "";
}

FBXSDK_OBJECT_IMPLEMENT(FbxFileTexture)
FbxFileTexture::FbxFileTexture(FbxManager* m, const char* n) : FbxTexture(m, n) {}
FbxFileTexture::~FbxFileTexture() {}
// Takes the first connected video; further ones are not reached through this method.
FbxVideo* FbxFileTexture::GetVideo() const { return GetSrcObject<FbxVideo>(0); }

FBXSDK_OBJECT_IMPLEMENT(FbxLayeredTexture)
FbxLayeredTexture::FbxLayeredTexture(FbxManager* m, const char* n) : FbxTexture(m, n) {}
FbxLayeredTexture::~FbxLayeredTexture() {}

// The number of layers comes from the connections, not from the arrays, which may be shorter. The
// four accessors below check their index against this count, so a texture must be connected before
// its mode or alpha can be set.
int FbxLayeredTexture::GetTextureCount() const { return GetSrcObjectCount<FbxTexture>(); }
FbxTexture* FbxLayeredTexture::GetTexture(int index) const { return GetSrcObject<FbxTexture>(index); }

bool FbxLayeredTexture::GetTextureBlendMode(int index, EBlendMode& mode) const
{
    // On false the output argument is left untouched, so callers must test the result before they
    // use it.
    if (index < 0 || index >= GetTextureCount()) return false;
    // A layer past the end of the array has had no mode stored and counts as eNormal.
    int m = index < int(mBlendModes.size()) ? mBlendModes[size_t(index)] : int(eNormal);
    // BlendModeStorage lets callers write any int, so the range is checked before the cast. Valid
    // values are 0 to 30, and a stored 31 or -1 reads as eNormal.
    mode = m >= 0 && m < eBlendModeCount ? EBlendMode(m) : eNormal;
    return true;
}

bool FbxLayeredTexture::SetTextureBlendMode(int index, EBlendMode mode)
{
    if (index < 0 || index >= GetTextureCount()) return false;
    // Fills skipped layers with the value that reading would have given them. With three textures
    // and an empty array, setting layer 2 to eAdditive stores 5, 5, 1, where 5 is eNormal. The
    // array never shrinks here.
    if (index >= int(mBlendModes.size())) mBlendModes.resize(size_t(index) + 1, int(eNormal));
    mBlendModes[size_t(index)] = mode;
    return true;
}

bool FbxLayeredTexture::GetTextureAlpha(int index, double& alpha) const
{
    if (index < 0 || index >= GetTextureCount()) return false;
    // A layer with no stored alpha is opaque. Stored values are returned as they are, without a
    // clamp to 0..1.
    alpha = index < int(mAlphas.size()) ? mAlphas[size_t(index)] : 1.0;
    return true;
}

bool FbxLayeredTexture::SetTextureAlpha(int index, double alpha)
{
    if (index < 0 || index >= GetTextureCount()) return false;
    // The filler must match the fallback in GetTextureAlpha, or setting layer 2 would change what
    // layers 0 and 1 report.
    if (index >= int(mAlphas.size())) mAlphas.resize(size_t(index) + 1, 1.0);
    mAlphas[size_t(index)] = alpha;
    return true;
}

FBXSDK_OBJECT_IMPLEMENT(FbxProceduralTexture)
FbxProceduralTexture::FbxProceduralTexture(FbxManager* m, const char* n) : FbxTexture(m, n) {}
FbxProceduralTexture::~FbxProceduralTexture() {}
