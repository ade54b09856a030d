// Drawable lights: a model light that can program one OpenGL light.
#ifndef FENWIX_DRAWABLE_VAGLIGHT_H
#define FENWIX_DRAWABLE_VAGLIGHT_H

#include "model/VaLight.h"

class VagLight : public VaLight {
public:
    int glLight = -1;      // the enumerant last programmed
    float intensity = 1;   // scales the colours sent

    VagLight() {}
    explicit VagLight(const VaLight& light) : VaLight(light) {}
    VagLight(const VagLight& other) : VaLight(other), glLight(other.glLight), intensity(other.intensity) {}

    // Programs GL_LIGHT0 + index from the attributes, in list order, when the
    // light is on; needs a current OpenGL context. The quadratic attenuation
    // is not sent: the model's lights have always been lit without it.
    void enable(int index);
    static void sendColor(int light, int parameter, const Va_LightAttr& colour, float factor);
};

#endif
