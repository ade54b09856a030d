// Cameras ("NodeAttribute" of sub-type "Camera" in 7.x, the camera Model's
// own properties in 6.x). A camera looks along its node's local +X axis with
// +Y up.
#ifndef FENWIX_FBX_FBXCAMERA_H
#define FENWIX_FBX_FBXCAMERA_H

#include "fbx/FbxNode.h"

class FbxCamera : public FbxNodeAttribute
{
    FBXSDK_OBJECT_DECLARE(FbxCamera, FbxNodeAttribute)
public:
    enum EProjectionType { ePerspective = 0, eOrthogonal = 1 };
    enum EApertureMode { eHorizAndVert = 0, eHorizontal = 1, eVertical = 2, eFocalLength = 3 };
    enum EAspectRatioMode { eWindowSize = 0, eFixedRatio = 1, eFixedResolution = 2,
                            eFixedWidth = 3, eFixedHeight = 4 };
    enum EGateFit { eFitNone = 0, eFitVertical = 1, eFitHorizontal = 2, eFitFill = 3,
                    eFitOverscan = 4, eFitStretch = 5 };

    EType GetAttributeType() const override { return mStereo ? eCameraStereo : eCamera; }
    // "CameraStereo" attributes are cameras of the stereo kind.
    void SetStereo(bool stereo) { mStereo = stereo; }

    EApertureMode GetApertureMode() const { return ApertureMode.Get(); }
    void SetApertureMode(EApertureMode mode) { ApertureMode.Set(mode); }
    // The film size in inches ("FilmWidth", "FilmHeight").
    double GetApertureWidth() const { return FilmWidth.Get(); }
    double GetApertureHeight() const { return FilmHeight.Get(); }
    void SetApertureWidth(double inches) { FilmWidth.Set(inches); }
    void SetApertureHeight(double inches) { FilmHeight.Set(inches); }
    double GetNearPlane() const { return NearPlane.Get(); }
    double GetFarPlane() const { return FarPlane.Get(); }
    EProjectionType GetProjectionType() const { return ProjectionType.Get(); }
    // Field of view (degrees) from a focal length (mm) and a film size (inches).
    double ComputeFieldOfView(double focalLength) const;

    FbxPropertyT<FbxDouble3> Position;
    FbxPropertyT<FbxDouble3> UpVector;
    FbxPropertyT<FbxDouble3> InterestPosition;
    FbxPropertyT<FbxDouble> Roll;
    FbxPropertyT<FbxDouble> OpticalCenterX;
    FbxPropertyT<FbxDouble> OpticalCenterY;
    FbxPropertyT<FbxDouble> TurnTable;
    FbxPropertyT<EAspectRatioMode> AspectRatioMode;
    FbxPropertyT<FbxDouble> AspectWidth;
    FbxPropertyT<FbxDouble> AspectHeight;
    FbxPropertyT<FbxDouble> PixelAspectRatio;
    FbxPropertyT<FbxDouble> FilmWidth;       // inches, 0.816
    FbxPropertyT<FbxDouble> FilmHeight;      // inches, 0.612
    FbxPropertyT<FbxDouble> FilmAspectRatio;
    FbxPropertyT<FbxDouble> FilmSqueezeRatio;
    FbxPropertyT<FbxDouble> FilmOffsetX;
    FbxPropertyT<FbxDouble> FilmOffsetY;
    FbxPropertyT<EApertureMode> ApertureMode;  // default eVertical
    FbxPropertyT<EGateFit> GateFit;
    FbxPropertyT<FbxDouble> FieldOfView;     // degrees
    FbxPropertyT<FbxDouble> FieldOfViewX;
    FbxPropertyT<FbxDouble> FieldOfViewY;
    FbxPropertyT<FbxDouble> FocalLength;     // mm
    FbxPropertyT<FbxDouble> NearPlane;
    FbxPropertyT<FbxDouble> FarPlane;
    FbxPropertyT<EProjectionType> ProjectionType;  // "CameraProjectionType"
    FbxPropertyT<FbxDouble> OrthoZoom;
    FbxPropertyT<FbxDouble> FocusDistance;
    FbxPropertyT<FbxDouble3> BackgroundColor;

private:
    bool mStereo = false;
};

#endif
