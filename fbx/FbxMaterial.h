// Materials, textures and media.
//
// The class of a material follows its "ShadingModel" (compared without
// case): "Phong" gives FbxSurfacePhong, "Lambert" and every other model
// FbxSurfaceLambert; GetShadingModel keeps the file's text. Textures are
// joined to a material channel by an "OP" connection to the channel's
// property ("DiffuseColor"...): FindProperty("DiffuseColor")
// .GetSrcObject<FbxTexture>(0) is the diffuse texture.
#ifndef FENWIX_FBX_FBXMATERIAL_H
#define FENWIX_FBX_FBXMATERIAL_H

#include "fbx/FbxMath.h"
#include "fbx/FbxObject.h"

#include <string>
#include <vector>

class FbxSurfaceMaterial : public FbxObject
{
    FBXSDK_OBJECT_DECLARE(FbxSurfaceMaterial, FbxObject)
public:
    // Standard property names.
    static const char* sShadingModel;
    static const char* sMultiLayer;
    static const char* sEmissive;
    static const char* sEmissiveFactor;
    static const char* sAmbient;
    static const char* sAmbientFactor;
    static const char* sDiffuse;
    static const char* sDiffuseFactor;
    static const char* sSpecular;
    static const char* sSpecularFactor;
    static const char* sShininess;
    static const char* sBump;
    static const char* sNormalMap;
    static const char* sBumpFactor;
    static const char* sTransparentColor;
    static const char* sTransparencyFactor;
    static const char* sReflection;
    static const char* sReflectionFactor;
    static const char* sDisplacementColor;
    static const char* sVectorDisplacementColor;

    FbxPropertyT<FbxString> ShadingModel;  // "ShadingModel"
    FbxPropertyT<FbxBool> MultiLayer;
    FbxString GetShadingModelName() const { return ShadingModel.Get(); }
};

class FbxSurfaceLambert : public FbxSurfaceMaterial
{
    FBXSDK_OBJECT_DECLARE(FbxSurfaceLambert, FbxSurfaceMaterial)
public:
    FbxPropertyT<FbxDouble3> Emissive;        // "EmissiveColor"
    FbxPropertyT<FbxDouble> EmissiveFactor;
    FbxPropertyT<FbxDouble3> Ambient;         // "AmbientColor"
    FbxPropertyT<FbxDouble> AmbientFactor;
    FbxPropertyT<FbxDouble3> Diffuse;         // "DiffuseColor"
    FbxPropertyT<FbxDouble> DiffuseFactor;
    FbxPropertyT<FbxDouble3> NormalMap;
    FbxPropertyT<FbxDouble3> Bump;
    FbxPropertyT<FbxDouble> BumpFactor;
    FbxPropertyT<FbxDouble3> TransparentColor;
    FbxPropertyT<FbxDouble> TransparencyFactor;
    FbxPropertyT<FbxDouble3> DisplacementColor;
    FbxPropertyT<FbxDouble> DisplacementFactor;
    FbxPropertyT<FbxDouble3> VectorDisplacementColor;
    FbxPropertyT<FbxDouble> VectorDisplacementFactor;
};

class FbxSurfacePhong : public FbxSurfaceLambert
{
    FBXSDK_OBJECT_DECLARE(FbxSurfacePhong, FbxSurfaceLambert)
public:
    FbxPropertyT<FbxDouble3> Specular;        // "SpecularColor"
    FbxPropertyT<FbxDouble> SpecularFactor;
    FbxPropertyT<FbxDouble> Shininess;        // "ShininessExponent" (older files "Shininess")
    FbxPropertyT<FbxDouble3> Reflection;      // "ReflectionColor"
    FbxPropertyT<FbxDouble> ReflectionFactor;
};

// An image: a file, or bytes embedded in the FBX file ("Video", "Clip").
class FbxVideo : public FbxObject
{
    FBXSDK_OBJECT_DECLARE(FbxVideo, FbxObject)
public:
    // The resolved file name (the extracted file for embedded content).
    const char* GetFileName() const { return mFileName.c_str(); }
    bool SetFileName(const char* name) { mFileName = name ? name : ""; return true; }
    const char* GetRelativeFileName() const { return mRelativeFileName.c_str(); }
    bool SetRelativeFileName(const char* name) { mRelativeFileName = name ? name : ""; return true; }
    // The file's original "Filename" text.
    const char* GetOriginalFileName() const { return mOriginalFileName.c_str(); }
    void SetOriginalFileName(const char* name) { mOriginalFileName = name ? name : ""; }
    // Embedded bytes ("Content"); empty when the image is not embedded.
    const std::string& GetContent() const { return mContent; }
    void SetContent(std::string bytes) { mContent = std::move(bytes); }
    bool ImageTextureGetMipMap() const { return mMipMap; }
    void ImageTextureSetMipMap(bool on) { mMipMap = on; }

private:
    std::string mFileName, mRelativeFileName, mOriginalFileName, mContent;
    bool mMipMap = false;
};

class FbxTexture : public FbxObject
{
    FBXSDK_OBJECT_DECLARE(FbxTexture, FbxObject)
public:
    enum ETextureUse {
        eStandard = 0, eShadowMap = 1, eLightMap = 2, eSphericalReflectionMap = 3,
        eSphereReflectionMap = 4, eBumpNormalMap = 5
    };
    enum EWrapMode { eRepeat = 0, eClamp = 1 };
    enum EMappingType { eNull = 0, ePlanar, eSpherical, eCylindrical, eBox, eFace, eUV, eEnvironment };
    enum EBlendMode { eTranslucent, eAdditive, eModulate, eModulate2, eOver };

    ETextureUse GetTextureUse() const { return TextureTypeUse.Get(); }
    void SetTextureUse(ETextureUse use) { TextureTypeUse.Set(use); }
    EWrapMode GetWrapModeU() const { return WrapModeU.Get(); }
    EWrapMode GetWrapModeV() const { return WrapModeV.Get(); }
    void SetWrapMode(EWrapMode u, EWrapMode v) { WrapModeU.Set(u); WrapModeV.Set(v); }
    bool GetSwapUV() const { return UVSwap.Get(); }
    void SetSwapUV(bool swap) { UVSwap.Set(swap); }
    // UV placement: the "Translation" and "Scaling" properties.
    double GetTranslationU() const { return Translation.Get()[0]; }
    double GetTranslationV() const { return Translation.Get()[1]; }
    double GetScaleU() const { return Scaling.Get()[0]; }
    double GetScaleV() const { return Scaling.Get()[1]; }
    double GetRotationW() const { return Rotation.Get()[2]; }
    void SetTranslation(double u, double v);
    void SetScale(double u, double v);
    EMappingType GetMappingType() const { return CurrentMappingType.Get(); }
    const char* GetUVSetName() const;
    double GetDefaultAlpha() const { return TextureAlpha.Get(); }

    FbxPropertyT<ETextureUse> TextureTypeUse;
    FbxPropertyT<FbxDouble> TextureAlpha;      // "Texture alpha"
    FbxPropertyT<EMappingType> CurrentMappingType;
    FbxPropertyT<EWrapMode> WrapModeU;
    FbxPropertyT<EWrapMode> WrapModeV;
    FbxPropertyT<FbxBool> UVSwap;
    FbxPropertyT<FbxBool> PremultiplyAlpha;
    FbxPropertyT<FbxDouble3> Translation;
    FbxPropertyT<FbxDouble3> Rotation;
    FbxPropertyT<FbxDouble3> Scaling;
    FbxPropertyT<FbxDouble3> RotationPivot;    // "TextureRotationPivot"
    FbxPropertyT<FbxDouble3> ScalingPivot;     // "TextureScalingPivot"
    FbxPropertyT<EBlendMode> CurrentTextureBlendMode;
    FbxPropertyT<FbxString> UVSet;
    FbxPropertyT<FbxBool> UseMaterial;
    FbxPropertyT<FbxBool> UseMipMap;
};

// A texture from an image file. GetFileName is the name to open: the
// file's absolute "FileName" when that file exists, else "RelativeFilename"
// resolved against the FBX file's folder when that exists, else the bare
// file name beside the FBX file when that exists, else the absolute name
// as written. For embedded images it is the extracted file in the
// "<fbx name>.fbm" folder.
class FbxFileTexture : public FbxTexture
{
    FBXSDK_OBJECT_DECLARE(FbxFileTexture, FbxTexture)
public:
    const char* GetFileName() const { return mFileName.c_str(); }
    bool SetFileName(const char* name) { mFileName = name ? name : ""; return true; }
    const char* GetRelativeFileName() const { return mRelativeFileName.c_str(); }
    bool SetRelativeFileName(const char* name) { mRelativeFileName = name ? name : ""; return true; }
    // The "FileName" text exactly as the FBX file has it.
    const char* GetOriginalFileName() const { return mOriginalFileName.c_str(); }
    void SetOriginalFileName(const char* name) { mOriginalFileName = name ? name : ""; }
    // The image object behind the texture (null when none is connected).
    FbxVideo* GetVideo() const;
    // Width and height of the file's "Cropping" and the "Media" name.
    std::string mMediaName;

private:
    std::string mFileName, mRelativeFileName, mOriginalFileName;
};

// A stack of textures ("LayeredTexture"), in connection order, with a
// blend mode and an alpha per layer ("BlendModes", "Alphas").
class FbxLayeredTexture : public FbxTexture
{
    FBXSDK_OBJECT_DECLARE(FbxLayeredTexture, FbxTexture)
public:
    enum EBlendMode {
        eTranslucent, eAdditive, eModulate, eModulate2, eOver, eNormal, eDissolve, eDarken,
        eColorBurn, eLinearBurn, eDarkerColor, eLighten, eScreen, eColorDodge, eLinearDodge,
        eLighterColor, eSoftLight, eHardLight, eVividLight, eLinearLight, ePinLight, eHardMix,
        eDifference, eExclusion, eSubtract, eDivide, eHue, eSaturation, eColor, eLuminosity,
        eOverlay, eBlendModeCount
    };
    int GetTextureCount() const;
    FbxTexture* GetTexture(int index) const;
    bool GetTextureBlendMode(int index, EBlendMode& mode) const;
    bool SetTextureBlendMode(int index, EBlendMode mode);
    bool GetTextureAlpha(int index, double& alpha) const;
    bool SetTextureAlpha(int index, double alpha);
    std::vector<int>& BlendModeStorage() { return mBlendModes; }
    std::vector<double>& AlphaStorage() { return mAlphas; }

private:
    std::vector<int> mBlendModes;
    std::vector<double> mAlphas;
};

// Procedural textures and other texture records without an image.
class FbxProceduralTexture : public FbxTexture
{
    FBXSDK_OBJECT_DECLARE(FbxProceduralTexture, FbxTexture)
};

#endif
