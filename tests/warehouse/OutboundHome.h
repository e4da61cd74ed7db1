#pragma once
// The outbound loading's data, added to the check-in's home (InboundHome.h):
//
// Picking lists SL10 (code 10), SL20 (20), SL30 (30, confirmed), SL40 (40,
// three pallets closed, every parcel out) of depositor MODA. Orders of list
// 10: 510 (consignee CLI1), 520 ("TECNICO", CLI2, with its depositor's and
// consignee's order data and shipping reference), 530 (CLI3); of list 20:
// 610 (CLI6); of list 40: 710 and 720 (no parcels).
// Pallets 2001 P1 at "01A05", 2002 P2 at "01B03", 2003 P3 at "02A01".
// Parcels (barcode BC<code>, size M):
//   101 PA 510 on 2001   102 PA 510 alone on 2002   103 PB 520 (work markers)
//   104 PB free          105 PX free                106 PX 530 on 2003
//   107 PB 610 on 2003 (work markers)               108 PA 510 set aside
//   109, 110 PA 510      111 PZ free                113 PA 510
//   114 PA 710, out
// Order lines: 520 -> 103, 510 -> 101 and 102, 610 -> 107; virtual line 610 -> 107.
// Cartons (closed unless said): C1 {101}, C2 {102}, C3 {104} of 520,
// C4 {105} of 530, C5 {107} of 520, C6 {108}, C7 {109, 110, 111}, C8 open,
// C9 of order 610 (list 20), C10 of a missing order, BC113 {113} (the
// carton is the parcel); the others of 510.
#include "warehouse/InboundHome.h"

namespace quarzel::test {

void AggiungiUscita(InboundHome& home);
// The shared picking portal's tables in the document archive.
void AggiungiPortale(InboundHome& home);

}  // namespace quarzel::test
