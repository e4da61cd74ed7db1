#pragma once
// The product and parcel scans of a class-M check-in: parcels already
// labelled in DETTCOLL without a product; the depositor's pre-loaded rows
// (COLLIQNB) are per article. The operator scans the product, then its
// parcels: each takes the product, enters the pallet with its lot and
// consumes one free pre-loaded row of the article.
#include "warehouse/inbound/InColli.h"

namespace quarzel::warehouse {

// The product step: the product must exist and have pre-loaded pieces left.
TInColliInputProdColResponse PassoProdottoClassM(const TArchiviIngresso& archivi,
                                                 const TInColliInputProdColRequest& richiesta);

// A parcel scan: what a lost connection left open first, then validation,
// then check-in, one scan of a barcode (and one parcel of an article) at a time.
TInColliInputColliResponse RiceviColloClassM(const TArchiviIngresso& archivi, TGuardieMagazzino& guardie,
                                             TBlocchiRichiesta& blocchi, const TInColliInputColliRequest& richiesta);

TOperazione OperazioneProdottoClassM(const TInColliInputProdColRequest& richiesta);

}  // namespace quarzel::warehouse
