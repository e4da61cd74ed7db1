#pragma once
// A home for the inbound check-in through the real server: a user
// database, a warehouse archive and a document archive, and user 7
// ("terminale") whose companies are
//   MAGAZZINO       both archives
//   SOLO MAGAZZINO  the warehouse archive only
//   VUOTA           no archive
//
// Warehouse: depositor MODA (prefixes MD and MX, mask LLNNNN with model
// "M", label mark MD, placeholder consignee DESTX), depositor NUDO without
// barcode rules; pallets 1001 PL1001 (position A01; its mark is also a
// position, provisionally booked), 1002 PL1002, 1003 PL1003 (gone),
// 1004 PL1004 (another depositor's); order 501 of MODA with the depositor's
// number ORD-9 and a free virtual line for ABCDE/0001/M.
// Documents: DOC1 (DDT-1, MODA, 10/03/2025 no. 123, 1234 pieces, goods
// value "12,50") with pre-loaded parcels MD0000000000000001 (order ORD-9,
// article ABCDE0001 size M, destined for PL1001) and MD0000000000000002;
// DOC3 of NUDO without consignee.
#include <memory>
#include <string>

#include "support/ServerProcess.h"
#include "support/TestDatabases.h"

namespace quarzel::test {

class InboundHome {
public:
    explicit InboundHome(const TempDir& home);

    TestDatabase& Users() { return *users_; }
    TestDatabase& Warehouse() { return *warehouse_; }
    TestDatabase& Documents() { return *documents_; }
    // Sets (or with an empty value removes) a global parameter of the warehouse archive.
    void Parametro(const std::string& nome, const std::string& valore);

private:
    std::unique_ptr<TempDir> dbDir_;
    std::unique_ptr<TestDatabase> users_, warehouse_, documents_;
};

}  // namespace quarzel::test
