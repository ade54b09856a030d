// Drawable lights; see VagLight.h.
#include "drawable/VagLight.h"

#include <GL/gl.h>

// Replays a light's attribute list into one fixed-function OpenGL light. enable walks the list in
// order and sends each attribute it knows at once, so when two share a kind the later one stands.
// sendColor scales the colours by intensity, while position, attenuation and spot values go out
// unscaled. The light is switched on last, once its values are in place.
void VagLight::sendColor(int light, int parameter, const Va_LightAttr& colour, float factor)
{
    const auto& c = static_cast<const Va_LightRGBAttr&>(colour);
    const float v[4] = {c.r * factor, c.g * factor, c.b * factor, 1};
    glLightfv(GLenum(light), GLenum(parameter), v);
}

void VagLight::enable(int index)
{
    // A light that is off leaves both the OpenGL state and glLight as they were.
    if (!on) return;
    const int l = GL_LIGHT0 + index;
    VtListReadIterator<Va_LightAttr*> it(attributes);
    while (!it.atEnd()) {
        const Va_LightAttr* a = *it.next();
        if (!a) continue;
        switch (a->kind) {
        case VaLightDiffuseKind: sendColor(l, GL_DIFFUSE, *a, intensity); break;
        case VaLightAmbientKind: sendColor(l, GL_AMBIENT, *a, intensity); break;
        case VaLightSpecularKind: sendColor(l, GL_SPECULAR, *a, intensity); break;
        case VaLightPositionKind: {
            const auto* p = static_cast<const VaLightPosAttr*>(a);
            const float v[4] = {p->x, p->y, p->z, p->w};
            // OpenGL transforms the position by the modelview matrix current at this call, so that
            // matrix must be set before enable runs.
            glLightfv(GLenum(l), GL_POSITION, v);
            break;
        }
        case VaLightAttenuationKind: {
            const auto* t = static_cast<const VaLightAttenuationAttr*>(a);
            glLightf(GLenum(l), GL_CONSTANT_ATTENUATION, t->factors[0]);
            glLightf(GLenum(l), GL_LINEAR_ATTENUATION, t->factors[1]);
            break;
        }
        case VaLightSpotDirectionKind: {
            const auto* d = static_cast<const VaLightSpotDirectionAttr*>(a);
            const float v[3] = {d->x, d->y, d->z};
            glLightfv(GLenum(l), GL_SPOT_DIRECTION, v);
            break;
        }
        case VaLightSpotLightKind: {
            const auto* s = static_cast<const VaLightSpotLightAttr*>(a);
            glLightf(GLenum(l), GL_SPOT_EXPONENT, s->exponent);
            glLightf(GLenum(l), GL_SPOT_CUTOFF, s->cutoff);
            break;
        }
        default: break;
        }
    }
    glEnable(GLenum(l));
    glLight = l;
}
