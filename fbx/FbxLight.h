// Lights ("NodeAttribute" of sub-type "Light"). A light shines along its
// node's local -Y axis.
#ifndef FENWIX_FBX_FBXLIGHT_H
#define FENWIX_FBX_FBXLIGHT_H

#include "fbx/FbxNode.h"

// Holds a light's settings as typed properties and adds no calculation of its own; position and
// direction come from the node that carries the attribute.
class FbxLight : public FbxNodeAttribute
{
    FBXSDK_OBJECT_DECLARE(FbxLight, FbxNodeAttribute)
public:
    // Hides the base class's EType inside this class, so LightType below uses these values and the
    // base enum has to be written with its qualifier.
    enum EType { ePoint = 0, eDirectional = 1, eSpot = 2, eArea = 3, eVolume = 4 };
    enum EDecayType { eNone = 0, eLinear = 1, eQuadratic = 2, eCubic = 3 };
    enum EAreaLightShape { eRectangle = 0, eSphere = 1 };

    // Lets code that holds only a FbxNodeAttribute pointer recognise a light before casting it
    // down.
    FbxNodeAttribute::EType GetAttributeType() const override { return FbxNodeAttribute::eLight; }

    FbxPropertyT<EType> LightType;
    FbxPropertyT<FbxBool> CastLight;          // "CastLightOnObject"
    FbxPropertyT<FbxDouble3> Color;
    FbxPropertyT<FbxDouble> Intensity;        // percent: 100 is full
    FbxPropertyT<FbxDouble> InnerAngle;       // hot spot, degrees
    FbxPropertyT<FbxDouble> OuterAngle;       // cone, degrees
    FbxPropertyT<FbxDouble> Fog;
    FbxPropertyT<EDecayType> DecayType;
    FbxPropertyT<FbxDouble> DecayStart;
    FbxPropertyT<FbxBool> CastShadows;
    FbxPropertyT<FbxDouble3> ShadowColor;
    FbxPropertyT<EAreaLightShape> AreaLightShape;
    FbxPropertyT<FbxBool> EnableNearAttenuation;
    FbxPropertyT<FbxDouble> NearAttenuationStart;
    FbxPropertyT<FbxDouble> NearAttenuationEnd;
    FbxPropertyT<FbxBool> EnableFarAttenuation;
    FbxPropertyT<FbxDouble> FarAttenuationStart;
    FbxPropertyT<FbxDouble> FarAttenuationEnd;
};

#endif
