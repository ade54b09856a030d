// The model's global lighting settings (record 'G').
#ifndef FENWIX_MODEL_VALIGHTINGMODEL_H
#define FENWIX_MODEL_VALIGHTINGMODEL_H

#include "model/VaLight.h"

class VaLightingModel {
public:
    int id;
    bool on;
    VtList<Va_LightAttr*> attributes;

    VaLightingModel() : id(0), on(false) {}
    // Keeps only the ambient, local-viewer and attenuation attributes: the
    // only kinds a lighting model uses and its record stores.
    VaLightingModel(const VaLightingModel& other);
    VaLightingModel& operator=(const VaLightingModel&) = delete;
    virtual ~VaLightingModel() { clear(); }

    // Appends a copy for any kind 0 to 7.
    void addAttribute(const Va_LightAttr& attr);
    Va_LightAttr* ambient() const;
    void clear();
    void read(std::istream& is);
    void write(std::ostream& os) const;
};

#endif
