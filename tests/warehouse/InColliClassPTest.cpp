// The class-P inbound check-in through the real server: document, pallet
// and parcel scans, their refusals, the rows a check-in leaves and the
// units of work that decide which of them survive a refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <latch>
#include <set>
#include <thread>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "db/Query.h"
#include "db/Transaction.h"
#include "support/HttpTestClient.h"
#include "support/PrivateCups.h"
#include "warehouse/InboundHome.h"

namespace quarzel::test {
namespace {

using boost::json::object;
using boost::json::parse;

std::string Testo(const object& o, const char* nome) { return std::string(o.at(nome).as_string()); }

struct CheckIn : ::testing::Test {
    CheckIn() : server([this](const TempDir& home) { data = std::make_unique<InboundHome>(home); }) {}

    HttpReply Post(const std::string& azione, const object& body) {
        auto r = HttpRequestOnce(server.port, "POST", "/InColli/ClassP/" + azione,
                                 {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                                 boost::json::serialize(body));
        if (!r) throw std::runtime_error("no answer from " + azione);
        return *r;
    }
    object Json(const std::string& azione, object body) {
        if (!body.contains("UtenteId")) body["UtenteId"] = 7;
        if (!body.contains("Ditta")) body["Ditta"] = "MAGAZZINO";
        auto r = Post(azione, body);
        EXPECT_EQ(r.status, 200) << r.body;
        return parse(r.body).as_object();
    }
    object Collo(const std::string& barcode, const std::string& segnaPallet = "PL1001",
                 const std::string& pallet = "1001", const std::string& segnaDoc = "DOC1") {
        return Json("InputCollo", {{"SegnaDoc", segnaDoc},
                                   {"SegnaPallet", segnaPallet},
                                   {"Pallet", pallet},
                                   {"Barcode", barcode},
                                   {"ClienteDepositante", "MODA"},
                                   {"Posizione", "A01"},
                                   {"NDdt", "123"},
                                   {"DataDdt", "10/03/2025"}});
    }
    // A pre-loaded parcel of DOC1.
    void Precarica(const std::string& barcode, const std::string& pallet = "") {
        static int progressivo = 100;
        data->Documents().Run("INSERT INTO COLLIQNB (PROGRESSIVO, CODICEDOC, CODICEABARREFERRANT, PALLET) VALUES (" +
                              std::to_string(++progressivo) + ", 'DDT-1', '" + barcode + "', " +
                              (pallet.empty() ? "NULL" : "'" + pallet + "'") + ");\n");
    }
    std::string W(const std::string& sql) { return data->Warehouse().Scalar(sql); }
    std::string D(const std::string& sql) { return data->Documents().Scalar(sql); }

    std::unique_ptr<InboundHome> data;
    RunningServer server;
};

TEST_F(CheckIn, TheCompanyAndItsArchivesComeFirst) {
    for (const char* azione : {"InputDoc", "InputPallet", "InputCollo"}) {
        auto r = Post(azione, {{"UtenteId", 7}, {"Ditta", ""}, {"SegnaDoc", "DOC1"}});
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "Ditta mancante");
        auto senza = Json(azione, {{"Ditta", "VUOTA"}, {"SegnaDoc", "DOC1"}});
        EXPECT_EQ(Testo(senza, "Status"), "0");
        EXPECT_EQ(Testo(senza, "Messaggio"), "Archivio di magazzino\rnon configurato\rper la ditta\rVUOTA");
        auto soloMagazzino = Json(azione, {{"Ditta", "SOLO MAGAZZINO"}, {"SegnaDoc", "DOC1"}});
        EXPECT_EQ(Testo(soloMagazzino, "Status"), "0");
        EXPECT_EQ(Testo(soloMagazzino, "Messaggio"),
                  "Archivio documenti\rnon configurato\rper la ditta\rSOLO MAGAZZINO");
    }
    EXPECT_EQ(D("SELECT COUNT(*) FROM PALLQNB"), "0");
}

TEST_F(CheckIn, DocumentStep) {
    auto doc = Json("InputDoc", {{"SegnaDoc", "DOC1"}});
    EXPECT_EQ(doc, parse(R"({"Status":"1",
        "Messaggio":"Data DDT: 10/03/2025   \rNumero DDT: 123\rColli: 1.234",
        "CodiceDepositante":"MODA","DataDoc":"10/03/2025","NumeroDoc":"123","NumeroPezzi":1234,"Sospeso":0,
        "RifDocQnb":"DDT-1","CausaleDocQnb":"","DestinatarioCorrente":"","CodiceFornitoreProvenienzaDocQnb":"",
        "CodiceClienteProvenienzaDocQnb":""})"));
    EXPECT_EQ(D("SELECT BARCODE || '|' || TIPOBARCODE || '|' || DESCRIZIONEOPERAZIONE || '|' || CODOPERATORE || '|' || "
                "COALESCE(DEPOSITANTE, 'null') FROM PALLQNB"),
              "DOC1|DOCUMENTO|SELEZIONE DOCUMENTO|7|null");

    // Goods on hold; the labels in the operator's language.
    data->Documents().Run("UPDATE DOCQNB SET SOSPESO=1, DESTINATARIO='D9' WHERE CODICE='DDT-1';\n");
    data->Users().Run("INSERT INTO LINGUECOMPONENT VALUES (532, 9, '#MSG014', 1, 'Pezzi');\n");
    doc = Json("InputDoc", {{"SegnaDoc", "DOC1"}});
    EXPECT_EQ(Testo(doc, "Messaggio"), "Data DDT: 10/03/2025   \rNumero DDT: 123\rPezzi: 1.234\r(Merce sospesa)");
    EXPECT_EQ(doc.at("Sospeso").as_int64(), 1);
    EXPECT_EQ(Testo(doc, "DestinatarioCorrente"), "D9");

    struct Caso {
        const char* segnaDoc;
        const char* parametro;  // PalletUgualiUbicazioni
        const char* status;
        const char* messaggio;
    } casi[] = {
        {"NESSUNO", "", "-2", "Il documento sparato non è presente in archivio"},
        {"DOC3", "", "-4", "Attenzione il depositante corrente non ha un destinatario fittizio definito"},
        {"DOC1", "1", "1", "Data DDT: 10/03/2025   \rNumero DDT: 123\rPezzi: 1.234\r(Merce sospesa)"},
    };
    for (const auto& c : casi) {
        data->Parametro("PalletUgualiUbicazioni", c.parametro);
        auto r = Json("InputDoc", {{"SegnaDoc", c.segnaDoc}});
        EXPECT_EQ(Testo(r, "Status"), c.status) << c.segnaDoc;
        EXPECT_EQ(Testo(r, "Messaggio"), c.messaggio) << c.segnaDoc;
    }
    // Pallet marks as positions need the depositor's label mark; the document stays filled.
    data->Warehouse().Run("UPDATE CLIENTIDEP SET SIGLASEGNACARTONE=NULL WHERE CODICE='MODA';\n");
    doc = Json("InputDoc", {{"SegnaDoc", "DOC1"}});
    EXPECT_EQ(Testo(doc, "Status"), "-5");
    EXPECT_EQ(Testo(doc, "Messaggio"),
              "Attenzione: il depositante corrente non ha una sigla segnacartone configurata");
    EXPECT_EQ(Testo(doc, "NumeroDoc"), "123");
    EXPECT_EQ(D("SELECT COUNT(*) FROM PALLQNB"), "3");  // the three successes only
}

TEST_F(CheckIn, PalletStep) {
    auto pallet = [this](const char* segna, const char* depositante = "MODA") {
        return Json("InputPallet", {{"SegnaPallet", segna}, {"ClienteDepositante", depositante}, {"NumeroDoc", "123"}});
    };
    EXPECT_EQ(pallet("PL1001"), parse(R"({"Status":"1","Messaggio":"Pallet presente in Angrafica Pallet",
        "SegnaPallet":"PL1001","PalletPresente":false,"Posizione":"A01","Pallet":"1001"})"));
    EXPECT_EQ(D("SELECT BARCODE || '|' || TIPOBARCODE || '|' || DESCRIZIONEOPERAZIONE || '|' || POSIZIONE || '|' || "
                "PALLET || '|' || DEPOSITANTE FROM PALLQNB"),
              "PL1001|PALLET|SELEZIONE PALLET|A01|PL1001|MODA");
    struct Caso {
        const char* segna;
        const char* status;
        const char* messaggio;
    } casi[] = {
        {"PL9999", "-2", "Pallet inesistente o codice a barre errato"},
        {"PL1003", "-3", "Pallet già uscito"},
        {"PL1004", "-4", "Il pallet selezionato non appartiene al depositante corrente"},
    };
    for (const auto& c : casi) {
        auto r = pallet(c.segna);
        EXPECT_EQ(Testo(r, "Status"), c.status) << c.segna;
        EXPECT_EQ(Testo(r, "Messaggio"), c.messaggio) << c.segna;
        EXPECT_EQ(Testo(r, "Pallet"), "") << c.segna;
    }
    // Marks that are positions: the depositor's mark makes them unique.
    data->Parametro("PalletUgualiUbicazioni", "1");
    data->Warehouse().Run("INSERT INTO PALLET (CODICE, SEGNAPALLET, CODICEDEPOSITANTE, POSIZIONE) "
                          "VALUES (1010, 'B07XMDX', 'MODA', 'B07');\n");
    auto r = pallet("B07");
    EXPECT_EQ(Testo(r, "Status"), "1");
    EXPECT_EQ(Testo(r, "SegnaPallet"), "B07XMDX");
    EXPECT_EQ(Testo(r, "Pallet"), "1010");
    EXPECT_EQ(D("SELECT COUNT(*) FROM PALLQNB"), "2");
}

TEST_F(CheckIn, ParcelValidation) {
    // Barcodes that only validation looks at are pre-loaded without article.
    for (const char* b : {"MD12345678901XL012", "MD12345678901XY012", "MD12345678901123A5", "MD12345678901123a5",
                          "MX1234567890112345", "AB1234567890112345", "MDA234567890112345", "MD1234567890112346",
                          "MD12345678901123", "MD1234567890112347", "MD1234567890112348"})
        Precarica(b);
    Precarica("MD0000000000000009", "PL1002");
    data->Warehouse().Run(
        "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, CODICEABARRE, ENTRATO, USCITO) "
        "VALUES (9001, 'MODA', 1001, 'MDUSCITO', 1, 1);\n"
        "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, CODICEABARRE, ENTRATO, USCITO) "
        "VALUES (9002, 'MODA', 1001, 'MD1234567890112347', 1, 0);\n"
        "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, CODICEABARRE, ENTRATO, USCITO) "
        "VALUES (9003, 'MODA', 1001, 'MD1234567890112348', 1, 1);\n");
    struct Caso {
        const char* barcode;
        std::vector<std::pair<const char*, const char*>> parametri;  // set before, removed after
        const char* status;
        const char* messaggio;
    } casi[] = {
        {"MD9999999999999999", {}, "-2", "Collo inesistente\ro codice a barre\rerrato"},
        {"MDUSCITO", {}, "-3", "Collo già\ruscito"},
        {"MD12345678901123", {{"CaratteriBarcodeVornelli", "18"}}, "-23",
         "Lettura barcode\rnon valido\r(16 caratteri\ranzichè 18)"},
        {"MD1234567890112346", {{"CarattereInizialeBarcode", "X"}}, "-25",
         "Lettura barcode\rnon valido\r(Il primo carattere\rdovrebbe essere \"X\")"},
        {"MD12345678901XY012", {}, "-26", "Lettura barcode\rnon valido\r(il 14° carattere\rnon è una cifra)"},
        {"MD12345678901123a5", {}, "-27", "Lettura barcode\rnon valido"},
        {"MD1234567890112347", {}, "-28", "Collo già\rpresente"},
        {"MD1234567890112348", {}, "-28", "Collo già\rentrato ed\ruscito\rnon ammessi\rsecondi giri"},
        {"AB1234567890112345", {}, "-29",
         "Il barcode non\rrispetta il\rcriterio di\rcoerenza del\rdepositante:\r\"MD\""},
        {"MDA234567890112345", {}, "-30",
         "Il barcode non\rè valido\rsecondo la\rmaschera\rimpostata\rnel depositante"},
        {"MD0000000000000009", {{"ValidazionePalletPredestinato", "1"}}, "-31",
         "Il collo\rè predestinato\ral pallet\rPL1002"},
        // Passing ones are checked in.
        {"MD12345678901XL012", {}, "1", ""},                                      // size code at 14-16
        {"MD12345678901123A5", {}, "1", ""},                                      // a letter at 17 only
        {"MX1234567890112345", {}, "1", ""},                                      // the second prefix
        {"MD1234567890112346", {{"CaratteriBarcodeVornelli", "diciotto"}}, "1", ""},  // no number: no check
        {"MD0000000000000009", {{"ValidazionePalletPredestinato", "0"}}, "1", ""},
    };
    for (const auto& c : casi) {
        for (const auto& [nome, valore] : c.parametri) data->Parametro(nome, valore);
        auto r = Collo(c.barcode);
        EXPECT_EQ(Testo(r, "Status"), c.status) << c.barcode;
        EXPECT_EQ(Testo(r, "Messaggio"), c.messaggio) << c.barcode;
        for (const auto& p : c.parametri) data->Parametro(p.first, "");
    }
    // A refusal after the presence check tells the terminal its numbering.
    EXPECT_EQ(Testo(Collo("AB1234567890112345"), "TipoNumIngClassSuP"), "P1");
    // Without prefixes nor a first character nothing can be checked.
    data->Warehouse().Run("UPDATE CLIENTIDEP SET COERENZABARCODE=NULL, COERENZABARCODE2=NULL WHERE CODICE='MODA';\n");
    Precarica("MD1234567890119999");
    auto r = Collo("MD1234567890119999");
    EXPECT_EQ(Testo(r, "Status"), "-24");
    EXPECT_EQ(Testo(r, "Messaggio"),
              "Manca sia la\rconfigurazione della\rcoerenza barcode\rnel depositante che\rla configurazione\r"
              "del primo carattere\rbarcode nelle\rimpostazioni");
    // Only successful scans are logged.
    EXPECT_EQ(D("SELECT COUNT(*) FROM PALLQNB WHERE TIPOBARCODE='COLLO'"), "5");
    // The article and size of a parcel announced without them come from its barcode.
    EXPECT_EQ(W("SELECT PRODCOLLO || '/' || TAGLIA FROM DETTCOLL WHERE CODICEABARRE='MD12345678901XL012'"),
              "234567890/XL0");
    EXPECT_EQ(W("SELECT DESCRIZIONE FROM PRODCOL WHERE CODICEPRODCOLLO='234567890'"), "23456 - 7890");
}

TEST_F(CheckIn, AParcelCheckedInLeavesItsRows) {
    auto primo = Collo("MD0000000000000001");
    EXPECT_EQ(primo, parse(R"({"Status":"1","Messaggio":"","ProdCollo":"","Taglia":"","ColliAttesi":1234,
        "ColliScansionati":1,"TipoNumIngClassSuP":"","ColloQnbCompatibile":""})"));
    std::string collo = W("SELECT CODICECOLLO FROM DETTCOLL WHERE CODICEABARRE='MD0000000000000001'");
    std::string indoc = W("SELECT ID FROM INDOC");
    // The parcel, booked to the depositor's order through its virtual line.
    EXPECT_EQ(W("SELECT DEPOSITANTE || '|' || PALLET || '|' || PRODCOLLO || '|' || CODICEABARREDEP || '|' || "
                "DESTINATARIO || '|' || DESTINATARIOPRECEDENTE || '|' || ENTRATO || '|' || USCITO || '|' || OP1 || '|' || "
                "TIPOCOLLO || '|' || CODICEDOCUMENTOINGRESSO || '|' || VALOREMERCE || '|' || TAGLIA || '|' || "
                "INGRESSOCONDESTNOASS || '|' || SOSPESO || '|' || CODICEORDINEIMPEGNO || '|' || "
                "IIF(DATAULTIMAMODIFICA = CURRENT_DATE, 'oggi', '?') FROM DETTCOLL WHERE CODICECOLLO=" + collo),
              "MODA|1001|ABCDE0001|DEP0001|CLI1|DESTX|1|0|7|A|" + indoc + "|12.50|M|1|0|501|oggi");
    EXPECT_EQ(W("SELECT DEPOSITANTE || '|' || DATADOC || '|' || NUMERODOC || '|' || DESTINATARIO || '|' || "
                "TIPODOCUMENTO || '|' || RIFDOCQNB || '|' || SOSPESO || '|' || ETICHETTATURA || '|' || "
                "RIFERIMENTIALTRIDOC || '|' || NCOLLIDOCND || '|' || COALESCE(CAUSALE, 'null') FROM INDOC"),
              "MODA|2025-03-10|123|DESTX|T|DDT-1|0|N|rif. d´altro|0|null");
    EXPECT_EQ(W("SELECT IDDOCIN || '|' || CODICECOLLO || '|' || CODICEABARRECOLLO || '|' || PRODOTTOCOLLO || '|' || "
                "TIPO || '|' || VALOREMERCE || '|' || DESTINATARIO FROM STOASSIN"),
              indoc + "|" + collo + "|MD0000000000000001|ABCDE0001|T|12.50|DESTX");
    EXPECT_EQ(W("SELECT LIST(CAUSALE, ',') FROM (SELECT CAUSALE FROM MOVCOL ORDER BY CODICE)"), "IN,IMP");
    EXPECT_EQ(W("SELECT CODICECOLLO || '|' || CODICEPALLETDESTINAZ || '|' || DATADOC || '|' || NDOC || '|' || "
                "SOSTITUZIONE || '|' || OP1 FROM MOVCOL WHERE CAUSALE='IN'"),
              collo + "|1001|2025-03-10|123|0|7");
    EXPECT_EQ(W("SELECT PRIMOCOLLOENTRATO || '|' || ENTRATO || '|' || IIF(DATAENTRATA = CURRENT_DATE, 'oggi', '?') FROM PALLET "
                "WHERE CODICE=1001"),
              collo + "|1|oggi");
    EXPECT_EQ(W("SELECT IMPEGNOPROVVISORIO FROM POSIZ WHERE CODICE='PL1001'"), "0");
    EXPECT_EQ(W("SELECT CODICECOLLO FROM RIGORDV WHERE ORDINE=501 AND NRIGA=1"), collo);
    EXPECT_EQ(W("SELECT NRIGA || '|' || CODICECOLLO FROM RIGORD WHERE ORDINE=501"), "1|" + collo);
    EXPECT_EQ(W("SELECT DESCRIZIONE || '|' || OP1 FROM PRODCOL WHERE CODICEPRODCOLLO='ABCDE0001'"), "ABCDE - 0001|7");
    EXPECT_EQ(D("SELECT STATUS FROM COLLIQNB WHERE PROGRESSIVO=1"), "11");
    EXPECT_EQ(D("SELECT BARCODE || '|' || TIPOBARCODE || '|' || DESCRIZIONEOPERAZIONE || '|' || CAUSALEMOVCOL || '|' || "
                "POSIZIONE || '|' || PALLET || '|' || DEPOSITANTE || '|' || DATADDT || '|' || NDDT || '|' || "
                "COALESCE(LISTA, 'null') FROM PALLQNB"),
              "MD0000000000000001|COLLO|IN. COLLO DA CLASS.|INC|A01|PL1001|MODA|2025-03-10|123|null");

    // The second parcel reuses the inbound document; it has no order.
    auto secondo = Collo("MD0000000000000002", "PL1002", "1002");
    EXPECT_EQ(Testo(secondo, "Status"), "1");
    EXPECT_EQ(secondo.at("ColliScansionati").as_int64(), 2);
    EXPECT_EQ(W("SELECT COUNT(*) FROM INDOC"), "1");
    EXPECT_EQ(W("SELECT CODICEDOCUMENTOINGRESSO || '|' || COALESCE(CODICEORDINEIMPEGNO, 0) || '|' || PRODCOLLO "
                "FROM DETTCOLL WHERE CODICEABARRE='MD0000000000000002'"),
              indoc + "|0|000000000");
    EXPECT_EQ(D("SELECT STATUS FROM COLLIQNB WHERE PROGRESSIVO=2"), "11");

    // A second scan is refused and changes nothing.
    auto ancora = Collo("MD0000000000000001");
    EXPECT_EQ(Testo(ancora, "Status"), "-28");
    EXPECT_EQ(Testo(ancora, "Messaggio"), "Collo già\rpresente");
    EXPECT_EQ(W("SELECT COUNT(*) FROM DETTCOLL"), "2");
}

TEST_F(CheckIn, AnOrderNumberWithoutOrderChecksTheParcelInUnbooked) {
    data->Documents().Run("UPDATE COLLIQNB SET ORDINECLI='ORD-0' WHERE PROGRESSIVO=1;\n");
    EXPECT_EQ(Testo(Collo("MD0000000000000001"), "Status"), "1");
    EXPECT_EQ(W("SELECT COALESCE(CODICEORDINEIMPEGNO, 0) FROM DETTCOLL"), "0");
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL"), "1");
    EXPECT_EQ(W("SELECT COALESCE(CODICECOLLO, 0) FROM RIGORDV"), "0");
    // The pre-load is done all the same.
    EXPECT_EQ(D("SELECT STATUS FROM COLLIQNB WHERE PROGRESSIVO=1"), "11");
}

TEST_F(CheckIn, OnlyPreloadedParcelsWhenTheSettingSaysSo) {
    data->Warehouse().Run("INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, USCITO) VALUES (9, 'MD7777777777777777', 1);\n");
    data->Parametro("CheckSuInColliDaClass", "1");
    data->Documents().Run("UPDATE COLLIQNB SET CODICEABARREFERRANT='ALTRO', CODICEABARREDEP='MD0000000000000002' "
                          "WHERE PROGRESSIVO=2;\n");
    // Found by the depositor's barcode in validation, but not pre-loaded under the warehouse's one.
    auto r = Collo("MD0000000000000002");
    EXPECT_EQ(Testo(r, "Status"), "-101");
    EXPECT_EQ(Testo(r, "Messaggio"), "Impossibile far\rentrare il collo:\rdati non\rprecaricati");
    EXPECT_EQ(W("SELECT COUNT(*) FROM INDOC"), "0");
    data->Parametro("CheckSuInColliDaClass", "");
    EXPECT_EQ(Testo(Collo("MD0000000000000002"), "Status"), "1");
}

TEST_F(CheckIn, TheParcelHistoryAndJournalCommitTogetherOrNotAtAll) {
    // The history insert fails for one barcode.
    data->Warehouse().Run("CREATE EXCEPTION STORICO_ROTTO 'storico non disponibile';\n");
    data->Warehouse().Statement("CREATE TRIGGER STOASSIN_ROTTO FOR STOASSIN BEFORE INSERT AS BEGIN\n"
           "  IF (NEW.CODICEABARRECOLLO = 'MD0000000000000001') THEN EXCEPTION STORICO_ROTTO;\n"
           "END");
    auto r = Collo("MD0000000000000001");
    EXPECT_EQ(Testo(r, "Status"), "-106");
    EXPECT_EQ(Testo(r, "Messaggio"), "Impossibile inserire\rnello storico\rl'associazione\rdel collo\r"
                                     "MD0000000000000001\ral documento di\ringresso\r" + W("SELECT ID FROM INDOC"));
    // Nothing of the parcel survives: no row, no pallet entry, no journal row...
    EXPECT_EQ(W("SELECT COUNT(*) FROM DETTCOLL"), "0");
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL"), "0");
    EXPECT_EQ(W("SELECT COALESCE(PRIMOCOLLOENTRATO, 0) || '|' || COALESCE(ENTRATO, 0) FROM PALLET WHERE CODICE=1001"),
              "0|0");
    EXPECT_EQ(W("SELECT IMPEGNOPROVVISORIO FROM POSIZ WHERE CODICE='PL1001'"), "5");
    EXPECT_EQ(D("SELECT COALESCE(STATUS, '') FROM COLLIQNB WHERE PROGRESSIVO=1"), "");
    EXPECT_EQ(D("SELECT COUNT(*) FROM PALLQNB"), "0");
    // ...while the inbound document and the product, committed in their own steps, stay.
    EXPECT_EQ(W("SELECT COUNT(*) FROM INDOC"), "1");
    EXPECT_EQ(W("SELECT COUNT(*) FROM PRODCOL"), "1");
    // The pre-load is still open, so the parcel can be scanned again once the history works.
    data->Warehouse().Run("DROP TRIGGER STOASSIN_ROTTO;\n");
    EXPECT_EQ(Testo(Collo("MD0000000000000001"), "Status"), "1");
    EXPECT_EQ(W("SELECT COUNT(*) FROM INDOC"), "1");
}

// A refusal after the parcel entered keeps what the check-in's units keep:
// the failed virtual line leaves the booking, its journal row and order
// line; the pre-load is not marked; no work is left open for the next scan.
TEST_F(CheckIn, AFailedVirtualLineKeepsTheBooking) {
    data->Warehouse().Run("CREATE EXCEPTION RIGA_ROTTA 'riga virtuale non disponibile';\n");
    data->Warehouse().Statement("CREATE TRIGGER RIGORDV_ROTTA FOR RIGORDV BEFORE UPDATE AS BEGIN EXCEPTION RIGA_ROTTA; END");
    auto r = Collo("MD0000000000000001");
    EXPECT_EQ(Testo(r, "Status"), "-109");
    EXPECT_EQ(Testo(r, "Messaggio"), "Impossibile settare\rla riga virtuale\r1\rcon il collo\rMD0000000000000001");
    EXPECT_EQ(W("SELECT CODICEORDINEIMPEGNO FROM DETTCOLL"), "501");
    EXPECT_EQ(W("SELECT LIST(CAUSALE, ',') FROM (SELECT CAUSALE FROM MOVCOL ORDER BY CODICE)"), "IN,IMP");
    EXPECT_EQ(W("SELECT COUNT(*) FROM RIGORD"), "1");
    EXPECT_EQ(W("SELECT COALESCE(CODICECOLLO, 0) FROM RIGORDV"), "0");
    EXPECT_EQ(D("SELECT COALESCE(STATUS, '') FROM COLLIQNB WHERE PROGRESSIVO=1"), "");
    EXPECT_EQ(W("SELECT COUNT(*) FROM QZ_LAVORIAPERTI"), "0");
    // The next scan is answered as already present and changes nothing.
    auto ancora = Collo("MD0000000000000001");
    EXPECT_EQ(Testo(ancora, "Status"), "-28");
    EXPECT_EQ(Testo(ancora, "Messaggio"), "Collo già\rpresente");
    EXPECT_EQ(D("SELECT COALESCE(STATUS, '') FROM COLLIQNB WHERE PROGRESSIVO=1"), "");
    EXPECT_EQ(W("SELECT COUNT(*) FROM RIGORD"), "1");
}

TEST_F(CheckIn, ArrivalFileLines) {
    data->Documents().Run(
        "UPDATE DOCQNB SET ENTRATACONVALIDAZIONEFILEARRIVO=1, FILEARRIVO='ARRIVO1.CSV' WHERE CODICE='DDT-1';\n"
        "INSERT INTO COLLIQNB (PROGRESSIVO, CODICEDOC, CODICEABARREFERRANT, ARTICOLO, TAGLIA) "
        "VALUES (3, 'DDT-1', 'MD0000000000000003', 'ART3', 'S');\n"
        "INSERT INTO COLLIQNB (PROGRESSIVO, CODICEDOC, CODICEABARREFERRANT, ARTICOLO, TAGLIA) "
        "VALUES (4, 'DDT-1', 'MD0000000000000004', 'ART4', 'S');\n");
    data->Warehouse().Run(
        "INSERT INTO FILEDIARRIVOT VALUES (1, 'ARRIVO1.CSV');\n"
        "INSERT INTO FILEDIARRIVOT VALUES (2, 'ALTRO.CSV');\n"
        "INSERT INTO FILEDIARRIVOR (ID, IDTESTATA, BARCODEFERRANT) VALUES (10, 1, 'MD0000000000000001');\n"
        "INSERT INTO FILEDIARRIVOR (ID, IDTESTATA, ITEM) VALUES (11, 2, 'IT3');\n"  // another file's line
        "INSERT INTO FILEDIARRIVOR (ID, IDTESTATA, ITEM) VALUES (12, 1, 'IT3');\n"
        "INSERT INTO FILEDIARRIVOR (ID, IDTESTATA, BARCODEDEP) VALUES (13, 1, 'UPC4');\n"
        "INSERT INTO TODOCOD VALUES ('MODA', 'ART3', 'S', NULL, 'IT3');\n"
        "INSERT INTO TODOCOD VALUES ('MODA', 'ART4', 'S', 'UPC4', 'IT-NONE');\n");
    EXPECT_EQ(Testo(Collo("MD0000000000000001"), "Status"), "1");  // by the warehouse barcode
    EXPECT_EQ(Testo(Collo("MD0000000000000003"), "Status"), "1");  // by item
    EXPECT_EQ(Testo(Collo("MD0000000000000004"), "Status"), "1");  // by the depositor's barcode
    EXPECT_EQ(W("SELECT LIST(ID || ':' || COALESCE(ESITOVALIDAZIONE, '-') || ':' || COALESCE(BARCODEFERRANT, '-') || ':' || "
                "IIF(DATAORAVALIDAZINCOLLO IS NULL, 'open', 'done'), ' ') FROM (SELECT * FROM FILEDIARRIVOR ORDER BY ID)"),
              "10:11:MD0000000000000001:done 11:-:-:open 12:12:MD0000000000000003:done 13:12:MD0000000000000004:done");
    // A parcel the file does not announce is refused before anything is written.
    auto r = Collo("MD0000000000000002");
    EXPECT_EQ(Testo(r, "Status"), "-102");
    EXPECT_EQ(Testo(r, "Messaggio"),
              "Impossibile far\rentrare il collo:\rdati non\rpresenti nel\rfile di arrivo\roppure dati\rduplicati");
    EXPECT_EQ(W("SELECT COUNT(*) FROM DETTCOLL"), "3");
}

// Twenty terminals check in twenty parcels of one new document at once,
// half of them onto one empty pallet, the others two by two onto empty ones, several of one new product, while two
// more scan the same barcode; three rounds.
TEST_F(CheckIn, TerminalsAtTheSameTimeNeitherDuplicateNorRefuseEachOther) {
    constexpr int kTerminali = 20;
    for (int giro = 1; giro <= 3; ++giro) {
        std::string g = std::to_string(giro);
        std::string docqnb = "DDT-C" + g, segnaDoc = "DOCC" + g;
        int palletComune = 2000 + giro * 100;
        auto barcode = [&](int i) {
            char b[32];
            std::snprintf(b, sizeof b, "MD%d%015d", giro, i);
            return std::string(b);
        };
        std::string documenti = "INSERT INTO DOCQNB (CODICE, SEGNADOC, CODICEDEPOSITANTE, DATADOC, NUMERODOC, NUMEROPEZZI) "
                                "VALUES ('" + docqnb + "', '" + segnaDoc + "', 'MODA', '2025-04-0" + g + "', 'C" + g +
                                "', 21);\n";
        std::string magazzino = "INSERT INTO PALLET (CODICE, SEGNAPALLET, CODICEDEPOSITANTE, POSIZIONE) VALUES (" +
                                std::to_string(palletComune) + ", 'PLS" + g + "', 'MODA', 'S" + g + "');\n";
        for (int i = 0; i <= kTerminali; ++i) {
            documenti += "INSERT INTO COLLIQNB (PROGRESSIVO, CODICEDOC, CODICEABARREFERRANT, ARTICOLO, TAGLIA) VALUES (" +
                         std::to_string(giro * 1000 + i) + ", '" + docqnb + "', '" + barcode(i) + "', 'ART" +
                         std::to_string(i % 3) + g + "', 'M');\n";
            magazzino += "INSERT INTO PALLET (CODICE, SEGNAPALLET, CODICEDEPOSITANTE) VALUES (" +
                         std::to_string(palletComune + 1 + i) + ", 'PLP" + g + "', 'MODA');\n";
        }
        data->Documents().Run(documenti);
        data->Warehouse().Run(magazzino);

        std::vector<object> risposte(kTerminali + 2);
        std::latch via(kTerminali + 2);
        std::vector<std::thread> terminali;
        for (int t = 0; t < kTerminali + 2; ++t) {
            terminali.emplace_back([&, t] {
                int i = t < kTerminali ? t : kTerminali;  // the last two scan the same barcode
                // Even terminals share one pallet, odd ones share empty pallets in pairs.
                int pallet = t % 2 == 0 || t >= kTerminali ? palletComune : palletComune + 1 + t / 4;
                via.arrive_and_wait();
                risposte[t] = Collo(barcode(i), "PLS" + g, std::to_string(pallet), segnaDoc);
            });
        }
        for (auto& t : terminali) t.join();

        std::int64_t massimo = 0;
        for (int t = 0; t < kTerminali; ++t) {
            EXPECT_EQ(Testo(risposte[t], "Status"), "1") << "giro " << giro << " terminale " << t << ": "
                                                         << Testo(risposte[t], "Messaggio");
            EXPECT_EQ(risposte[t].at("ColliAttesi").as_int64(), 21);
            massimo = std::max(massimo, risposte[t].at("ColliScansionati").as_int64());
        }
        std::multiset<std::string> doppio{Testo(risposte[kTerminali], "Messaggio"),
                                          Testo(risposte[kTerminali + 1], "Messaggio")};
        EXPECT_EQ(doppio, (std::multiset<std::string>{"", "Collo già\rpresente"})) << "giro " << giro;
        massimo = std::max({massimo, risposte[kTerminali].at("ColliScansionati").as_int64(),
                            risposte[kTerminali + 1].at("ColliScansionati").as_int64()});
        EXPECT_EQ(massimo, 21) << "giro " << giro;

        std::string indoc = "(SELECT ID FROM INDOC WHERE NUMERODOC='C" + g + "')";
        EXPECT_EQ(W("SELECT COUNT(*) FROM INDOC WHERE NUMERODOC='C" + g + "'"), "1") << "giro " << giro;
        EXPECT_EQ(W("SELECT COUNT(DISTINCT CODICEABARRE) || '/' || COUNT(*) FROM DETTCOLL WHERE "
                    "CODICEDOCUMENTOINGRESSO=" + indoc),
                  "21/21")
            << "giro " << giro;
        EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL WHERE CAUSALE='IN' AND NDOC='C" + g + "'"), "21");
        EXPECT_EQ(W("SELECT COUNT(*) FROM STOASSIN WHERE IDDOCIN=" + indoc), "21");
        EXPECT_EQ(W("SELECT COUNT(*) FROM PRODCOL WHERE CODICEPRODCOLLO LIKE 'ART_" + g + "'"), "3");
        EXPECT_EQ(W("SELECT COUNT(*) FROM DETTCOLL D JOIN PALLET P ON P.PRIMOCOLLOENTRATO=D.CODICECOLLO "
                    "AND D.PALLET=P.CODICE WHERE P.CODICE=" + std::to_string(palletComune)),
                  "1");
        EXPECT_EQ(D("SELECT COUNT(*) FROM COLLIQNB WHERE CODICEDOC='" + docqnb + "' AND STATUS='11'"), "21");
    }
    EXPECT_EQ(W("SELECT COUNT(*) FROM (SELECT CODICEABARRE FROM DETTCOLL GROUP BY CODICEABARRE HAVING COUNT(*) > 1)"),
              "0");
}

// A label printer behind a private CUPS scheduler, ready before the server starts.
struct LabelPrinterFirst {
    LabelPrinterFirst() { cups.AddRawQueue("BRT1", label.Port()); }
    FakeLabelPrinter label;
    PrivateCups cups;
};

struct SpecialParcelCheckIn : LabelPrinterFirst, CheckIn {
    SpecialParcelCheckIn() {
        TestDatabase crm(archives, "crm.fdb", {"crm.sql"});
        TestDatabase dispenser(archives, "dispenser.fdb", {"dispenser.sql"});
        crm.Run("INSERT INTO BRENNIX (ID, BRENNIX_NAME, SHIPM_TYPE) VALUES (1, 'PRATICA1', 'SA');\n"
                "INSERT INTO BRENNIX_COLLI (ID_PRATICA, CODICE10_KESTRO) VALUES (1, 'MD0000000000000001');\n"
                "INSERT INTO BRENNIX_COLLI (ID_PRATICA, CODICE10_KESTRO) VALUES (1, 'MD0000000000000002');\n");
        dispenser.Run("INSERT INTO COLLISPECIALI (ID, CODICECARTONE, QUALIFICACARTONE, PLT_CLI, LOCALITA) "
                      "VALUES (1, 'MD0000000000000001', 'Q1', 'PLT-7', 'Forlì');\n"
                      "INSERT INTO COLLISPECIALI (ID, CODICECARTONE, QUALIFICACARTONE, LOCALITA) "
                      "VALUES (2, 'MD0000000000000002', 'Q2', 'Cantù');\n");
        archives.Write("report/ColliSpeciali.txt", "^XA\n^FD<CODICECARTONE> <QUALIFICACARTONE>^FS\n^FD<LOCALITA>^FS\n^XZ\n");
        dispenserDb = dispenser.Name();
        data->Parametro("ArchivioCRM", crm.Name());
        data->Parametro("ArchivioDispenser", dispenser.Name());
        data->Parametro("BinDir", archives.Path().string() + "/");
        data->Parametro("StampanteBRT", "BRT1");
        data->Warehouse().Run("UPDATE CLIENTIDEP SET ST_ETICH_SA=1 WHERE CODICE='MODA';\n");
        data->Documents().Run("UPDATE DOCQNB SET BRENNIX_NAME='PRATICA1' WHERE CODICE='DDT-1';\n");
    }
    TempDir archives;
    std::string dispenserDb;
};

TEST_F(SpecialParcelCheckIn, TheLabelIsPrintedAtCheckInAndRecorded) {
    auto r = Collo("MD0000000000000001");
    EXPECT_EQ(Testo(r, "Status"), "1");
    EXPECT_EQ(Testo(r, "Messaggio"), "");
    auto jobs = label.WaitJobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], "^XA\r\n^FDMD0000000000000001 PLT-7^FS\r\n^FDForl\x8D^FS\r\n^XZ\r\n");
    db::Connection c;
    c.Open({dispenserDb, "SYSDBA", TestDbPassword(), "UTF8"});
    db::Transaction t(c);
    db::Query q(t, "SELECT STAMPATO, OPERATORESTAMPA FROM COLLISPECIALI WHERE ID=1");
    q.Open();
    EXPECT_EQ(q.Field(0).AsString() + "|" + q.Field(1).AsString(), "1|7");
    q.Close();
    t.Commit();
    c.Close();

    // Without the operator's printer the parcel still enters, with a word on the label.
    data->Parametro("StampanteBRT", "");
    r = Collo("MD0000000000000002", "PL1002", "1002");
    EXPECT_EQ(Testo(r, "Status"), "1");
    EXPECT_EQ(Testo(r, "Messaggio"),
              "La stampa SA non è possibile perché manca la configurazione della stampante BRT");
    EXPECT_EQ(W("SELECT COUNT(*) FROM DETTCOLL"), "2");
    EXPECT_EQ(label.WaitJobs(2, std::chrono::milliseconds(300)).size(), 1u);
}

}  // namespace
}  // namespace quarzel::test
