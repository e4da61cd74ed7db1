#include "warehouse/inbound/InColliClassM.h"

namespace quarzel::warehouse {

TInColliInputProdColResponse PassoProdottoClassM(const TArchiviIngresso&, const TInColliInputProdColRequest&) {
    return {};
}
TInColliInputColliResponse RiceviColloClassM(const TArchiviIngresso&, TGuardieMagazzino&, TBlocchiRichiesta&,
                                             const TInColliInputColliRequest&) {
    return {};
}
TOperazione OperazioneProdottoClassM(const TInColliInputProdColRequest&) { return {}; }

}  // namespace quarzel::warehouse
