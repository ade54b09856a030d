// The whole FBX layer: include this one header to use it.
#ifndef FENWIX_FBX_FBXSDK_H
#define FENWIX_FBX_FBXSDK_H

#include "fbx/FbxMath.h"
#include "fbx/FbxTime.h"
#include "fbx/FbxString.h"
#include "fbx/FbxCurveEval.h"
#include "fbx/FbxTransformEval.h"
#include "fbx/FbxProperty.h"
#include "fbx/FbxObject.h"
#include "fbx/FbxManager.h"
#include "fbx/FbxImporter.h"
#include "fbx/FbxScene.h"
#include "fbx/FbxNode.h"
#include "fbx/FbxCamera.h"
#include "fbx/FbxLight.h"
#include "fbx/FbxMesh.h"
#include "fbx/FbxSkin.h"
#include "fbx/FbxMaterial.h"
#include "fbx/FbxAnimation.h"
#if __has_include("fbx/FbxGeometryConverter.h")
#include "fbx/FbxGeometryConverter.h"
#endif
#if __has_include("fbx/FbxExporter.h")
#include "fbx/FbxExporter.h"
#endif
#if __has_include("fbx/FbxWorldPoints.h")
#include "fbx/FbxWorldPoints.h"
#endif

#endif
