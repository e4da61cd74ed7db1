/*
 * Writes label headers and their parcel rows and looks up the header a shipment already has. The
 * header's id links the two tables: it must be known before the rows are saved, as they carry it
 * in TESTATA. Salva and RimuoviOltre report failure through their result and the error text, and
 * the caller's transaction decides whether anything stays.
 */
#include "labels/ArchivioEtichette.h"

#include "shipments/data/RecordSql.h"

namespace quarzel::labels {

namespace {
// Every number 0 and every empty text is NULL; dates also at -1.
const shipments::TRegoleLegame kLegame{{"NUMERO_SEGNA_COLLO_DI"}, true, true, true};
}  // namespace

// The deque adds at its end without moving existing records, which keeps earlier references valid.
TZembraRRecord& TZembraRList::New() { return items_.emplace_back(); }

bool TZembraTDB::Salva(TZembraTRecord& r, std::string& errore) {
    return shipments::Esegui(
        [&] {
            // The new id is stored in the caller's record, where it can serve as TESTATA for the
            // rows. Generators ignore rollback, so an undone write leaves a gap in the ids.
            if (r.Id == 0) {
                auto& gen = Istruzione("id", "SELECT\n  GEN_ID(ID_ZEMBRAT_COUNTER,1) AS ID\nFROM\n  RDB$DATABASE", true);
                gen.Close();
                gen.Open();
                r.Id = static_cast<std::int32_t>(gen.FieldByName("ID").AsInteger());
                gen.Close();
            }
            auto& q = Istruzione("salva", shipments::SqlAggiornaOInserisci<TZembraTRecord>("ZEMBRAT"), true);
            shipments::LegaRecord(q, r, kLegame);
            q.ExecSQL();
        },
        errore);
}

std::int32_t TZembraTDB::IdDaSpedizione(std::int32_t idSpedizione) {
    // A NULL in CANCELLATO counts as not withdrawn. The result 0 is also the value that makes
    // Salva take a new id.
    auto& q = Istruzione("spedizione",
                         "SELECT FIRST 1\n  ID\nFROM\n  ZEMBRAT\nWHERE\n  ID_SPEDIZIONE=:ID_SPEDIZIONE\n"
                         "  AND COALESCE(CANCELLATO,0)=0\nORDER BY\n  ID DESC",
                         true);
    q.Close();
    q.SetInteger("ID_SPEDIZIONE", idSpedizione).Open();
    std::int32_t id = q.Eof() ? 0 : static_cast<std::int32_t>(q.FieldByName("ID").AsInteger());
    q.Close();
    return id;
}

bool TZembraRDB::Salva(const TZembraRList& lista, std::int32_t testata, std::string& errore) {
    return shipments::Esegui(
        [&] {
            auto& q = Istruzione("salva", shipments::SqlAggiornaOInserisci<TZembraRRecord>("ZEMBRAR", {"TESTATA"}), true);
            for (const auto& r : lista) {
                // TESTATA is no field of the row record, so it is bound apart from LegaRecord.
                q.SetInteger("TESTATA", testata);
                shipments::LegaRecord(q, r, kLegame);
                q.ExecSQL();
            }
        },
        errore);
}

bool TZembraRDB::RimuoviOltre(std::int32_t testata, std::int32_t ultimaRiga, std::string& errore) {
    return shipments::Esegui(
        [&] {
            // If a header had 5 rows and now has 3, passing 3 deletes rows 4 and 5.
            auto& q = Istruzione("rimuovi", "DELETE FROM ZEMBRAR\nWHERE\n  TESTATA=:TESTATA\n  AND RIGA>:RIGA", true);
            q.SetInteger("TESTATA", testata).SetInteger("RIGA", ultimaRiga).ExecSQL();
        },
        errore);
}

}  // namespace quarzel::labels
