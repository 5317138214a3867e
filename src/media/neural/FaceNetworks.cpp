#include "media/neural/FaceNetworks.h"

#include "catalog/CatalogErrors.h"

namespace ulv::neural {

namespace {

// Until the shipped models can be run, every call reports them missing, as a damaged install would.
class AbsentFaceNetworks final : public FaceNetworks
{
public:
    std::vector<FaceCandidate> detect(const QImage&) override { throw missing(); }
    std::array<float, kFaceDescriptionLength> describe(const QImage&) override { throw missing(); }

private:
    static OrganizationError missing()
    {
        return OrganizationError("No se encontró el modelo de reconocimiento facial incluido en ULV Fotos. "
                                 "Reinstala la aplicación completa.");
    }
};

} // namespace

std::unique_ptr<FaceNetworks> makeFaceNetworks(const QString&)
{
    return std::make_unique<AbsentFaceNetworks>();
}

} // namespace ulv::neural
