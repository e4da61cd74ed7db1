#pragma once
// E-commerce packing at the bench: the expected cartons of a work launch,
// a carton model by its barcode, and the check of a packed launch against
// the warehouse. Only reads the warehouse archive.
#include "labels/TarvelExecuter.h"

namespace quarzel::labels {

class TTarvelECommerce : public TTarvelExecuter {
public:
    explicit TTarvelECommerce(const platform::ServerEnvironment& env);

    // Each answers through the response (SetError); nothing raises.
    void ScanPkList(const TTarvelECommerceScanPkListRequest& richiesta, TTarvelECommerceScanPkListResponse& risposta);
    void ScanTipoCartone(const TTarvelECommerceScanTipoCartoneRequest& richiesta,
                         TTarvelECommerceScanTipoCartoneResponse& risposta);
    void Conferma(const TTarvelECommerceConfermaRequest& richiesta, TTarvelECommerceConfermaResponse& risposta);

protected:
    // The packing texts are not translated.
    std::string Messaggio(int numero, const std::string& predefinito,
                          const std::vector<std::string>& valori = {}) override;
};

}  // namespace quarzel::labels
