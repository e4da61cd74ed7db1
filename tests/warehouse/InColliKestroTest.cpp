// The new-code check-in through the real server: document, pallet, order,
// product and parcel scans, their refusals and limits, the rows a check-in
// leaves, the e-commerce parcels the server creates, terminals scanning at
// the same time, and (over TCP only) a connection lost at the parcel's
// commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <latch>
#include <set>
#include <thread>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "db/Query.h"
#include "db/Transaction.h"
#include "support/HttpTestClient.h"
#include "support/PausePoints.h"
#include "warehouse/InboundHome.h"

namespace quarzel::test {
namespace {

using boost::json::object;
using boost::json::parse;

std::string Testo(const object& o, const char* nome) { return std::string(o.at(nome).as_string()); }

const std::string kEan = "8001234567890";

// Beyond InboundHome: document DOCK1 (code 77, MODA, 20/05/2025 no. K77,
// 3 pieces, goods value "7,25") and a closed one, DOCKX; labelled MODA
// parcels KS0001..KS0004 not yet in, and one parcel for each validation
// refusal; the depositor's products, and the EAN of ABCDEFGHIJ.
struct KestroBase : ::testing::Test {
    KestroBase()
        : server([this](const TempDir& home) {
              data = std::make_unique<InboundHome>(home);
              data->Documents().Run(
                  "INSERT INTO DOCQNB (CODICE, SEGNADOC, CODICEDEPOSITANTE, DATADOC, NUMERODOC, NUMEROPEZZI, "
                  "VALORECOLLO, CAUSALE, NUMEROCARTONI, RIFERIMENTIALTRIDOC, DATAARRIVOMERCE, NCOLLIDOCND, "
                  "NUMEROINTEGRAZIONE, NUMEROPRATICAANOMALIE) VALUES ('77', 'DOCK1', 'MODA', '2025-05-20', 'K77', 3, "
                  "'7,25', 'CAU', 4, 'rif. d''altro', '2025-05-21', 1, 2, 'PA''1');\n"
                  "INSERT INTO DOCQNB (CODICE, SEGNADOC, CODICEDEPOSITANTE, DATADOC, NUMERODOC, NUMEROPEZZI, "
                  "ULTIMO_EXP_COLLI_ASS) VALUES ('78', 'DOCKX', 'MODA', '2025-05-01', 'K78', 5, CURRENT_TIMESTAMP);\n");
              std::string magazzino =
                  "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, CODICEABARRE, ENTRATO, USCITO, OP1) "
                  "VALUES (810, 'ALTRO', 'KSALTRO', 0, 0, 3);\n"
                  "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, CODICEABARRE, ENTRATO, USCITO, OP1) "
                  "VALUES (811, 'MODA', 'KSDENTRO', 1, 1, 3);\n"
                  "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, CODICEABARRE, PRODCOLLO, ENTRATO, USCITO, OP1) "
                  "VALUES (812, 'MODA', 'KSPROD', 'X', 0, 1, 3);\n"
                  "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, CODICEABARRE, ENTRATO, USCITO, OP1) "
                  "VALUES (813, 'MODA', 'KSUSCITO', 0, 1, 3);\n"
                  "INSERT INTO KESTROCOD VALUES ('" + kEan + "', 'ABCDEFGHIJ');\n";
              for (int i = 1; i <= 4; ++i)
                  magazzino += "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, CODICEABARRE, ENTRATO, USCITO, OP1) "
                               "VALUES (80" + std::to_string(i) + ", 'MODA', 'KS000" + std::to_string(i) + "', 0, 0, 3);\n";
              for (const char* p : {"ABCDEFGHIJ", "KLMNOPQRST", "UVWXYZ0123", "ABCDEFGHIJ123", "ABCDEFGHIJ1234",
                                    "123456ABCDEFGHIJ", "ABCDEFGHIJKLMNOPQRST"})
                  magazzino += "INSERT INTO PRODCOL (CODICEPRODCOLLO, CODICEDEPOSITANTE) VALUES ('" + std::string(p) +
                               "', 'MODA');\n";
              data->Warehouse().Run(magazzino);
          }) {}

    HttpReply Post(const std::string& azione, object body) {
        if (!body.contains("UtenteId")) body["UtenteId"] = 7;
        if (!body.contains("Ditta")) body["Ditta"] = "MAGAZZINO";
        auto r = HttpRequestOnce(server.port, "POST", "/InColli/Kestro/" + azione,
                                 {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                                 boost::json::serialize(body));
        if (!r) throw std::runtime_error("no answer from " + azione);
        return *r;
    }
    object Json(const std::string& azione, object body) {
        auto r = Post(azione, std::move(body));
        EXPECT_EQ(r.status, 200) << r.body;
        return parse(r.body).as_object();
    }
    // A parcel of DOCK1 for product ABCDEFGHIJ with order 12345, on PL1002;
    // `altro` changes or adds members.
    object CorpoCollo(const std::string& barcode, const object& altro = {}) {
        object body{{"SegnaDoc", "DOCK1"},
                    {"SegnaPallet", "PL1002"},
                    {"Pallet", "1002"},
                    {"Barcode", barcode},
                    {"ClienteDepositante", "MODA"},
                    {"Posizione", "A02"},
                    {"NDdt", "K77"},
                    {"DataDdt", "20/05/2025"},
                    {"RifDocQnb", ""},
                    {"DocEntrataCodice", "77"},
                    {"ProdottoColloCodice", "ABCDEFGHIJ"},
                    {"OrdineCodice", "12345"},
                    {"NumeroPezzi", 3},
                    {"BarcodeKestro", "12345ABCDEFGHIJ"},
                    {"Modalita", ""},
                    {"BarcodeEAN", ""}};
        for (const auto& kv : altro) body[kv.key()] = kv.value();
        return body;
    }
    object Collo(const std::string& barcode, const object& altro = {}) {
        return Json("InputCollo", CorpoCollo(barcode, altro));
    }
    // An e-commerce parcel: the product scanned by its EAN.
    object ColloCommercio(const object& altro = {}) {
        object body{{"Modalita", "Commerce"}, {"BarcodeKestro", "ABCDEFGHIJ"}, {"BarcodeEAN", kEan}, {"OrdineCodice", ""}};
        for (const auto& kv : altro) body[kv.key()] = kv.value();
        return Collo("", body);
    }
    object Prodotto(const std::string& codice, const object& altro = {}) {
        object body{{"ProdottoCollo", codice}, {"SegnaPallet", "PL1002"}, {"ClienteDepositante", "MODA"},
                    {"CodicePallet", "1002"},  {"Barcode16_InAggiunta", false}, {"Opzione20", false},
                    {"Modalita", ""}};
        for (const auto& kv : altro) body[kv.key()] = kv.value();
        return Json("InputProdCollo", body);
    }
    // A parcel already on a pallet.
    void SulPallet(int collo, int pallet, const std::string& prodotto, int uscito = 0, int indoc = 0) {
        data->Warehouse().Run("INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, PRODCOLLO, ENTRATO, USCITO, "
                              "CODICEDOCUMENTOINGRESSO) VALUES (" + std::to_string(collo) + ", 'MODA', " +
                              std::to_string(pallet) + ", '" + prodotto + "', 1, " + std::to_string(uscito) + ", " +
                              (indoc ? std::to_string(indoc) : "NULL") + ");\n");
    }
    std::string W(const std::string& sql) { return data->Warehouse().Scalar(sql); }
    std::string D(const std::string& sql) { return data->Documents().Scalar(sql); }

    TempDir pause;
    bool pauseOn = (setenv("QUARZEL_TEST_PAUSE_DIR", pause.Path().c_str(), 1), true);
    std::unique_ptr<InboundHome> data;
    RunningServer server;
};

struct Kestro : KestroBase {};

TEST_F(Kestro, DocumentStep) {
    EXPECT_EQ(Json("InputDoc", {{"SegnaDoc", "DOCK1"}}), parse(R"({"Status":"1","Messaggio":"",
        "Codice":"77","SegnaDoc":"DOCK1","CodiceDepositante":"MODA","DataDoc":"20/05/2025","NumeroDoc":"K77",
        "NumeroPezzi":3,"ContaColli":0,"ContaColliSessione":0,"CodiceDocIn":"","AbilitaOltreSoglia":false,
        "Barcode16_InAggiunta":false,"Opzione20":false})"));
    EXPECT_EQ(D("SELECT BARCODE || '|' || TIPOBARCODE || '|' || DESCRIZIONEOPERAZIONE || '|' || DEPOSITANTE || '|' || "
                "DATADDT || '|' || NDDT || '|' || NRCOLLIDDT || '|' || CODOPERATORE || '|' || "
                "COALESCE(PALLET, 'null') || COALESCE(POSIZIONE, 'null') || COALESCE(CAUSALEMOVCOL, 'null') FROM PALLQNB"),
              "DOCK1|DOCUMENTO|SELEZIONE DOCUMENTO|MODA|2025-05-20|K77|3|7|nullnullnull");

    struct Caso {
        const char* segnaDoc;
        const char* status;
        const char* messaggio;
    } casi[] = {
        {"NESSUNO", "-2", "Il documento scansionato non è codificato"},
        {"DOCKX", "-4", "Il documento scansionato è stato chiuso"},
    };
    for (const auto& c : casi) {
        auto r = Json("InputDoc", {{"SegnaDoc", c.segnaDoc}});
        EXPECT_EQ(Testo(r, "Status"), c.status) << c.segnaDoc;
        EXPECT_EQ(Testo(r, "Messaggio"), c.messaggio) << c.segnaDoc;
        EXPECT_EQ(Testo(r, "Codice"), "") << c.segnaDoc;
    }

    // The count covers the parcels of every inbound document of DOCK1, those
    // that left too; an inbound document without parcels counts none.
    data->Warehouse().Run(
        "INSERT INTO INDOC (ID, RIFDOCQNB) VALUES (51, '77');\n"
        "INSERT INTO INDOC (ID, RIFDOCQNB) VALUES (52, '77');\n"
        "INSERT INTO INDOC (ID, RIFDOCQNB) VALUES (53, '78');\n"
        "INSERT INTO DETTCOLL (CODICECOLLO, CODICEDOCUMENTOINGRESSO, ENTRATO) VALUES (901, 51, 1);\n"
        "INSERT INTO DETTCOLL (CODICECOLLO, CODICEDOCUMENTOINGRESSO, ENTRATO, USCITO) VALUES (902, 51, 1, 1);\n"
        "INSERT INTO DETTCOLL (CODICECOLLO, CODICEDOCUMENTOINGRESSO, ENTRATO) VALUES (903, 53, 1);\n"
        "UPDATE CLIENTIDEP SET BARCODE16_INAGGIUNTA=1, OPZIONE20=0 WHERE CODICE='MODA';\n");
    auto doc = Json("InputDoc", {{"SegnaDoc", "DOCK1"}});
    EXPECT_EQ(Testo(doc, "Status"), "1");
    EXPECT_EQ(doc.at("ContaColli").as_int64(), 2);
    EXPECT_TRUE(doc.at("Barcode16_InAggiunta").as_bool());
    EXPECT_FALSE(doc.at("Opzione20").as_bool());

    // Every announced parcel is in: refused, the document still shown...
    data->Warehouse().Run("INSERT INTO DETTCOLL (CODICECOLLO, CODICEDOCUMENTOINGRESSO, ENTRATO) VALUES (904, 52, 1);\n");
    doc = Json("InputDoc", {{"SegnaDoc", "DOCK1"}});
    EXPECT_EQ(Testo(doc, "Status"), "-3");
    EXPECT_EQ(Testo(doc, "Messaggio"), "Sono stati scansionati tutti i colli previsti dal documento");
    EXPECT_EQ(doc.at("ContaColli").as_int64(), 3);
    EXPECT_EQ(Testo(doc, "Codice"), "77");
    // ...unless the document allows more, or announces no count.
    data->Documents().Run("UPDATE DOCQNB SET ABILITAOLTRESOGLIA=1 WHERE CODICE='77';\n");
    doc = Json("InputDoc", {{"SegnaDoc", "DOCK1"}});
    EXPECT_EQ(Testo(doc, "Status"), "1");
    EXPECT_TRUE(doc.at("AbilitaOltreSoglia").as_bool());
    data->Documents().Run("UPDATE DOCQNB SET ABILITAOLTRESOGLIA=0, NUMEROPEZZI=0 WHERE CODICE='77';\n");
    EXPECT_EQ(Testo(Json("InputDoc", {{"SegnaDoc", "DOCK1"}}), "Status"), "1");
    EXPECT_EQ(D("SELECT COUNT(*) FROM PALLQNB"), "4");  // the successes only
}

TEST_F(Kestro, PalletStep) {
    auto pallet = [this](const char* segna, const char* numeroDoc = "K77") {
        return Json("InputPallet", {{"SegnaPallet", segna}, {"ClienteDepositante", "MODA"}, {"NumeroDoc", numeroDoc}});
    };
    EXPECT_EQ(pallet("PL1002"), parse(R"({"Status":"1","Messaggio":"","SegnaPallet":"PL1002","PalletPresente":false,
        "Posizione":"A02","Codice":"1002"})"));
    EXPECT_EQ(D("SELECT BARCODE || '|' || TIPOBARCODE || '|' || DESCRIZIONEOPERAZIONE || '|' || POSIZIONE || '|' || "
                "PALLET || '|' || DEPOSITANTE || '|' || COALESCE(DATADDT, 'null') FROM PALLQNB"),
              "PL1002|PALLET|SELEZIONE PALLET|A02|1002|MODA|null");

    // Pallet 1002 holds two parcels and one that left; 1005 parcels of two
    // inbound documents; 1006 parcels of document K88 only.
    data->Users().Run("INSERT INTO LINGUECOMPONENT VALUES (532, 10001, '#MSG024', 1, 'Pallet del depositante');\n"
                      "INSERT INTO LINGUECOMPONENT VALUES (532, 10001, '#MSG026', 1, 'Pallet pieno: %s colli');\n");
    data->Warehouse().Run(
        "INSERT INTO PALLET (CODICE, SEGNAPALLET, CODICEDEPOSITANTE) VALUES (1005, 'PL1005', 'MODA');\n"
        "INSERT INTO PALLET (CODICE, SEGNAPALLET, CODICEDEPOSITANTE) VALUES (1006, 'PL1006', 'MODA');\n"
        "INSERT INTO INDOC (ID, NUMERODOC) VALUES (61, 'K77');\nINSERT INTO INDOC (ID, NUMERODOC) VALUES (62, 'K88');\n");
    SulPallet(901, 1002, "ABCDEFGHIJ");
    SulPallet(902, 1002, "ABCDEFGHIJ");
    SulPallet(903, 1002, "ABCDEFGHIJ", 1);
    SulPallet(904, 1005, "ABCDEFGHIJ", 0, 61);
    SulPallet(905, 1005, "ABCDEFGHIJ", 0, 62);
    SulPallet(906, 1006, "ABCDEFGHIJ", 0, 62);
    SulPallet(907, 1006, "ABCDEFGHIJ", 1, 61);  // left: its document no longer counts
    struct Caso {
        const char* segna;
        const char* numeroDoc;
        std::vector<std::pair<const char*, const char*>> parametri;  // set before, removed after
        const char* status;
        const char* messaggio;
    } casi[] = {
        {"PL9999", "K77", {}, "-2", "Il pallet scansionato non è codificato"},
        {"PL1004", "K77", {}, "-3", "Pallet del depositante ALTRO"},
        {"PL1003", "K77", {}, "-4", "Il pallet scansionato è già uscito"},
        {"PL1002", "K77", {{"NColliPalletPieno", "2"}}, "-3", "Pallet pieno: 2 colli"},
        {"PL1002", "K77", {{"NColliPalletPieno", "3"}}, "1", ""},  // the parcel that left does not count
        {"PL1002", "K77", {{"NColliPalletPieno", "due"}}, "1", ""},  // no number: no limit
        {"PL1005", "K77", {{"PalletRiferimentoUnico", "1"}}, "-3", "Il pallet contiene più di un riferimento doc. entrata"},
        {"PL1006", "K77", {{"PalletRiferimentoUnico", "1"}}, "-4",
         "Questo pallet può contenere solo merce con riferimento doc. entrata K88"},
        {"PL1006", "K88", {{"PalletRiferimentoUnico", "1"}}, "1", ""},
        {"PL1002", "K77", {{"PalletRiferimentoUnico", "1"}}, "1", ""},  // parcels without a document
        {"PL1005", "K77", {}, "1", ""},
    };
    for (const auto& c : casi) {
        for (const auto& [nome, valore] : c.parametri) data->Parametro(nome, valore);
        auto r = pallet(c.segna, c.numeroDoc);
        EXPECT_EQ(Testo(r, "Status"), c.status) << c.segna << " " << c.numeroDoc;
        EXPECT_EQ(Testo(r, "Messaggio"), c.messaggio) << c.segna << " " << c.numeroDoc;
        for (const auto& p : c.parametri) data->Parametro(p.first, "");
    }
    EXPECT_EQ(D("SELECT COUNT(*) FROM PALLQNB"), "6");
}

TEST_F(Kestro, OrderStep) {
    struct Caso {
        const char* ordine;
        bool barcode16;
        const char* status;
        const char* codice;
        const char* messaggio;
    } casi[] = {
        {"12345", false, "1", "12345", ""},
        {"12345ABCDEFGHIJ", false, "1", "12345", ""},
        {"123456", false, "-3", "", "L'ordine inserito \"123456\" non è valido"},
        {"", false, "-3", "", "L'ordine inserito \"\" non è valido"},
        {"123456", true, "1", "123456", ""},
    };
    for (const auto& c : casi) {
        auto r = Json("InputOrdine", {{"Ordine", c.ordine},
                                      {"ClienteDepositante", "MODA"},
                                      {"Barcode16_InAggiunta", c.barcode16},
                                      {"Opzione20", false}});
        EXPECT_EQ(Testo(r, "Status"), c.status) << c.ordine;
        EXPECT_EQ(Testo(r, "Codice"), c.codice) << c.ordine;
        EXPECT_EQ(Testo(r, "Messaggio"), c.messaggio) << c.ordine;
    }
    EXPECT_EQ(D("SELECT LIST(R, ' ') FROM (SELECT BARCODE || '|' || TIPOBARCODE || '|' || DESCRIZIONEOPERAZIONE || '|' "
                "|| DEPOSITANTE AS R FROM PALLQNB ORDER BY ID)"),
              "12345|ORD.KESTR|SELEZ. ORD. KESTRO|MODA 12345ABCDEFGHIJ|ORD.KESTR|SELEZ. ORD. KESTRO|MODA "
              "123456|ORD.KESTR|SELEZ. ORD. KESTRO|MODA");
}

TEST_F(Kestro, ProductCodes) {
    struct Caso {
        const char* codice;
        bool opzione20, barcode16;
        const char* modalita;
        const char* status;
        const char* prodotto;  // Codice
        const char* ordine;    // OrdineCodice
        const char* kestro;    // BarcodeKestro (and ProdottoCollo)
        const char* messaggio;
    } casi[] = {
        {"ABCDEFGHIJ", false, false, "", "1", "ABCDEFGHIJ", "", "ABCDEFGHIJ", ""},
        {"ABCDEFGHIJ123", false, false, "", "1", "ABCDEFGHIJ123", "", "ABCDEFGHIJ123", ""},
        {"ABCDEFGHIJ1234", false, false, "", "1", "ABCDEFGHIJ1234", "", "ABCDEFGHIJ1234", ""},
        {"12345ABCDEFGHIJ", false, false, "", "1", "ABCDEFGHIJ", "12345", "12345ABCDEFGHIJ", ""},
        {"123456ABCDEFGHIJ", false, true, "", "1", "ABCDEFGHIJ", "123456", "123456ABCDEFGHIJ", ""},
        {"123456ABCDEFGHIJ", false, false, "", "-2", "", "", "123456ABCDEFGHIJ",
         "Il barcode scansionato \"123456ABCDEFGHIJ\" non è valido"},
        {"ABCDEFGHIJK", false, false, "", "-2", "", "", "ABCDEFGHIJK",
         "Il barcode scansionato \"ABCDEFGHIJK\" non è valido"},
        // The depositor's option 20: up to 20 characters, the code whole.
        {"123456ABCDEFGHIJ", true, true, "", "1", "123456ABCDEFGHIJ", "", "123456ABCDEFGHIJ", ""},
        {"ABCDEFGHIJKLMNOPQRST", true, false, "", "1", "ABCDEFGHIJKLMNOPQRST", "", "ABCDEFGHIJKLMNOPQRST", ""},
        {"ABCDEFGHIJKLMNOPQRSTU", true, false, "", "-2", "", "", "ABCDEFGHIJKLMNOPQRSTU",
         "Il barcode scansionato \"ABCDEFGHIJKLMNOPQRSTU\" non è valido"},
        {"ZZZZZZZZZZ", false, false, "", "-3", "ZZZZZZZZZZ", "", "ZZZZZZZZZZ",
         "Il prodotto collo scansionato non è codificato"},
        // An EAN is translated only in e-commerce mode; other codes there split as usual.
        {kEan.c_str(), false, false, "", "-3", kEan.c_str(), "", kEan.c_str(),
         "Il prodotto collo scansionato non è codificato"},
        {"12345ABCDEFGHIJ", false, false, "commerce", "1", "ABCDEFGHIJ", "12345", "12345ABCDEFGHIJ", ""},
    };
    for (const auto& c : casi) {
        auto r = Prodotto(c.codice, {{"Opzione20", c.opzione20}, {"Barcode16_InAggiunta", c.barcode16},
                                     {"Modalita", c.modalita}});
        SCOPED_TRACE(std::string(c.codice) + (c.opzione20 ? " opzione20" : "") + (c.barcode16 ? " barcode16" : ""));
        EXPECT_EQ(Testo(r, "Status"), c.status);
        EXPECT_EQ(Testo(r, "Messaggio"), c.messaggio);
        EXPECT_EQ(Testo(r, "Codice"), c.prodotto);
        EXPECT_EQ(Testo(r, "OrdineCodice"), c.ordine);
        EXPECT_EQ(Testo(r, "BarcodeKestro"), c.kestro);
        EXPECT_EQ(Testo(r, "ProdottoCollo"), c.codice);
        EXPECT_EQ(Testo(r, "BarcodeEAN"), "");
    }
    EXPECT_EQ(D("SELECT COUNT(*) FROM PALLQNB"), "8");

    // E-commerce: the EAN becomes the product's code; the log has the code.
    auto ean = Prodotto(kEan, {{"Modalita", "COMMERCE"}});
    EXPECT_EQ(ean, parse(R"({"Status":"1","Messaggio":"","Codice":"ABCDEFGHIJ","OrdineCodice":"",
        "BarcodeKestro":"ABCDEFGHIJ","ProdottoCollo":"ABCDEFGHIJ","BarcodeEAN":"8001234567890"})"));
    EXPECT_EQ(D("SELECT FIRST 1 BARCODE || '|' || TIPOBARCODE || '|' || DESCRIZIONEOPERAZIONE || '|' || DEPOSITANTE "
                "FROM PALLQNB ORDER BY ID DESC"),
              "ABCDEFGHIJ|COD.KESTR|SELEZ. COD. KESTRO|MODA");
}

// Pallet 1002 holds two parcels of ABCDEFGHIJ, one of KLMNOPQRST and one of
// UVWXYZ0123 that left.
TEST_F(Kestro, ProductLimitsOfThePallet) {
    SulPallet(901, 1002, "ABCDEFGHIJ");
    SulPallet(902, 1002, "ABCDEFGHIJ");
    SulPallet(903, 1002, "KLMNOPQRST");
    SulPallet(904, 1002, "UVWXYZ0123", 1);
    struct Caso {
        const char* colli;     // NColliPalletPieno
        const char* prodotti;  // MaxProdColPallet
        const char* codice;
        const char* pallet;
        const char* status;
        const char* messaggio;
    } casi[] = {
        {"", "2", "UVWXYZ0123", "1002", "-5", "Il pallet ha raggiunto la capienza max di prodotti (2)"},
        {"", "2", "ABCDEFGHIJ", "1002", "1", ""},  // already on the pallet
        {"", "3", "UVWXYZ0123", "1002", "1", ""},
        {"3", "2", "ABCDEFGHIJ", "1002", "-4", "Il pallet ha raggiunto il numero max di colli (3)"},
        {"4", "", "UVWXYZ0123", "1002", "1", ""},  // below the parcel limit, no product limit
        {"", "uno", "UVWXYZ0123", "1002", "1", ""},  // no number: no limit
        {"1", "1", "UVWXYZ0123", "1001", "1", ""},  // an empty pallet
    };
    for (const auto& c : casi) {
        data->Parametro("NColliPalletPieno", c.colli);
        data->Parametro("MaxProdColPallet", c.prodotti);
        auto r = Prodotto(c.codice, {{"CodicePallet", c.pallet}});
        SCOPED_TRACE(std::string(c.codice) + " colli " + c.colli + " prodotti " + c.prodotti);
        EXPECT_EQ(Testo(r, "Status"), c.status);
        EXPECT_EQ(Testo(r, "Messaggio"), c.messaggio);
    }
}

TEST_F(Kestro, ParcelValidation) {
    struct Caso {
        const char* barcode;
        const char* status;
        const char* messaggio;
    } casi[] = {
        {"KS9999", "-2", "Il collo scansionato non è codificato"},
        {"KSALTRO", "-3", "Il collo scansionato è del depositante ALTRO"},
        {"KSDENTRO", "-4", "Il collo scansionato è già entrato"},  // gone too: "in" comes first
        {"KSPROD", "-5", "Il collo scansionato ha già il prodotto collo definito"},  // gone too
        {"KSUSCITO", "-6", "Il collo scansionato è già uscito"},
    };
    for (const auto& c : casi) {
        auto r = Collo(c.barcode);
        EXPECT_EQ(r, (object{{"Status", c.status}, {"Messaggio", c.messaggio}, {"CodiceCollo", ""},
                             {"CodiceABarre", ""}, {"ContaColli", 0}}))
            << c.barcode;
    }
    EXPECT_EQ(W("SELECT COUNT(*) FROM INDOC"), "0");
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL"), "0");
    EXPECT_EQ(D("SELECT COUNT(*) FROM PALLQNB"), "0");
}

TEST_F(Kestro, AParcelCheckedInLeavesItsRows) {
    EXPECT_EQ(Collo("KS0001"),
              parse(R"({"Status":"1","Messaggio":"","CodiceCollo":"801","CodiceABarre":"KS0001","ContaColli":1})"));
    std::string indoc = W("SELECT ID FROM INDOC");
    EXPECT_EQ(W("SELECT CODICEABARREDEP || '|' || PALLET || '|' || PRODCOLLO || '|' || NUMEROORDINEDEP || '|' || "
                "DESTINATARIO || '|' || DEPOSITANTE || '|' || ENTRATO || '|' || USCITO || '|' || OP1 || '|' || OP2 || '|' "
                "|| TIPOCOLLO || '|' || CODICEDOCUMENTOINGRESSO || '|' || VALOREMERCE || '|' || INGRESSOCONDESTNOASS || "
                "'|' || COALESCE(SOSPESO, 'null') || '|' || IIF(DATAULTIMAMODIFICA = CURRENT_DATE, 'oggi', '?') "
                "FROM DETTCOLL WHERE CODICECOLLO=801"),
              "12345ABCDEFGHIJ|1002|ABCDEFGHIJ|12345|DESTX|MODA|1|0|3|7|A|" + indoc + "|7.25|1|null|oggi");
    EXPECT_EQ(W("SELECT DEPOSITANTE || '|' || DATADOC || '|' || NUMERODOC || '|' || DESTINATARIO || '|' || "
                "TIPODOCUMENTO || '|' || RIFDOCQNB || '|' || CAUSALE || '|' || NUMEROCARTONI || '|' || "
                "RIFERIMENTIALTRIDOC || '|' || DATAARRIVOMERCE || '|' || NCOLLIDOCND || '|' || NUMEROINTEGRAZIONE || '|' "
                "|| NUMEROPRATICAANOMALIE || '|' || COALESCE(NCARTONIDOCND, 'null') || '|' || COALESCE(SOSPESO, 'null') "
                "FROM INDOC"),
              "MODA|2025-05-20|K77|DESTX|T|77|CAU|4|rif. d'altro|2025-05-21|1|2|PA'1|null|null");
    EXPECT_EQ(W("SELECT IDDOCIN || '|' || DEPOSITANTE || '|' || CODICECOLLO || '|' || CODICEABARRECOLLO || '|' || "
                "PRODOTTOCOLLO || '|' || TIPO || '|' || VALOREMERCE || '|' || DESTINATARIO FROM STOASSIN"),
              indoc + "|MODA|801|KS0001|ABCDEFGHIJ|T|7.25|DESTX");
    EXPECT_EQ(W("SELECT CAUSALE || '|' || DEPOSITANTE || '|' || CODICECOLLO || '|' || CODICEPALLETDESTINAZ || '|' || "
                "DATADOC || '|' || NDOC || '|' || SOSTITUZIONE || '|' || OP1 FROM MOVCOL"),
              "IN|MODA|801|1002|2025-05-20|K77|0|7");
    EXPECT_EQ(W("SELECT PRIMOCOLLOENTRATO || '|' || ENTRATO FROM PALLET WHERE CODICE=1002"), "801|1");
    EXPECT_EQ(D("SELECT BARCODE || '|' || TIPOBARCODE || '|' || DESCRIZIONEOPERAZIONE || '|' || CAUSALEMOVCOL || '|' || "
                "POSIZIONE || '|' || PALLET || '|' || DEPOSITANTE || '|' || DATADDT || '|' || NDDT || '|' || NRCOLLIDDT "
                "|| '|' || COALESCE(LISTA, 'null') FROM PALLQNB"),
              "KS0001|COLLO|IN. COLLO KESTRO|INI|A02|PL1002|MODA|2025-05-20|K77|3|null");

    // The second parcel, without an order, reuses the inbound document.
    auto secondo = Collo("KS0002", {{"OrdineCodice", ""}, {"BarcodeKestro", "ABCDEFGHIJ"}});
    EXPECT_EQ(Testo(secondo, "Status"), "1");
    EXPECT_EQ(secondo.at("ContaColli").as_int64(), 2);
    EXPECT_EQ(W("SELECT COUNT(*) FROM INDOC"), "1");
    EXPECT_EQ(W("SELECT CODICEABARREDEP || '|' || COALESCE(NUMEROORDINEDEP, 'null') || '|' || CODICEDOCUMENTOINGRESSO "
                "FROM DETTCOLL WHERE CODICECOLLO=802"),
              "ABCDEFGHIJ|null|" + indoc);

    // A terminal that names the inbound document: that one, none created.
    data->Warehouse().Run("INSERT INTO INDOC (ID, RIFDOCQNB) VALUES (555, '77');\n");
    auto terzo = Collo("KS0003", {{"RifDocQnb", "555"}});
    EXPECT_EQ(Testo(terzo, "Status"), "1");
    EXPECT_EQ(terzo.at("ContaColli").as_int64(), 3);
    EXPECT_EQ(W("SELECT D.CODICEDOCUMENTOINGRESSO || '|' || S.IDDOCIN FROM DETTCOLL D JOIN STOASSIN S ON "
                "S.CODICECOLLO=D.CODICECOLLO WHERE D.CODICECOLLO=803"),
              "555|555");
    EXPECT_EQ(W("SELECT COUNT(*) FROM INDOC"), "2");

    // A second scan is refused and changes nothing.
    auto ancora = Collo("KS0001");
    EXPECT_EQ(Testo(ancora, "Status"), "-4");
    EXPECT_EQ(Testo(ancora, "Messaggio"), "Il collo scansionato è già entrato");
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL"), "3");
    EXPECT_EQ(D("SELECT COUNT(*) FROM PALLQNB"), "3");
}

// A depositor whose codes may carry a 6-character order holds the parcels
// scanned with such a code.
TEST_F(Kestro, SixteenCharacterCodesPutTheParcelOnHold) {
    struct Caso {
        const char* barcode;
        int flag;  // CLIENTIDEP.BARCODE16_INAGGIUNTA
        const char* kestro;
        const char* sospeso;
    } casi[] = {
        {"KS0001", 1, "123456ABCDEFGHIJ", "1"},
        {"KS0002", 1, "12345ABCDEFGHIJ", "null"},
        {"KS0003", 0, "123456ABCDEFGHIJ", "null"},
    };
    for (const auto& c : casi) {
        data->Warehouse().Run("UPDATE CLIENTIDEP SET BARCODE16_INAGGIUNTA=" + std::to_string(c.flag) +
                              " WHERE CODICE='MODA';\n");
        EXPECT_EQ(Testo(Collo(c.barcode, {{"BarcodeKestro", c.kestro}}), "Status"), "1") << c.barcode;
        EXPECT_EQ(W("SELECT COALESCE(SOSPESO, 'null') FROM DETTCOLL WHERE CODICEABARRE='" + std::string(c.barcode) + "'"),
                  c.sospeso)
            << c.barcode;
    }
}

// Refusals of the check-in keep nothing of the parcel; the inbound document,
// committed on its own, stays.
TEST_F(Kestro, CheckInRefusals) {
    // A document the warehouse does not know: no inbound document to create.
    auto r = Collo("KS0001", {{"DocEntrataCodice", "999"}});
    EXPECT_EQ(r, (object{{"Status", "-2"}, {"Messaggio", "Impossibile creare il documento di ingresso"},
                         {"CodiceCollo", "801"}, {"CodiceABarre", "KS0001"}, {"ContaColli", 0}}));
    EXPECT_EQ(W("SELECT COUNT(*) FROM INDOC"), "0");

    // A goods value that is no number.
    data->Documents().Run("UPDATE DOCQNB SET VALORECOLLO='1.234,50' WHERE CODICE='77';\n");
    r = Collo("KS0001");
    EXPECT_EQ(Testo(r, "Status"), "-3");
    EXPECT_EQ(Testo(r, "Messaggio"), "Impossibile settare il collo sparato");
    data->Documents().Run("UPDATE DOCQNB SET VALORECOLLO='7,25' WHERE CODICE='77';\n");

    // The history insert fails.
    data->Warehouse().Run("CREATE EXCEPTION STORICO_ROTTO 'storico non disponibile';\n");
    data->Warehouse().Statement("CREATE TRIGGER STOASSIN_ROTTO FOR STOASSIN BEFORE INSERT AS BEGIN EXCEPTION STORICO_ROTTO; END");
    r = Collo("KS0001");
    std::string indoc = W("SELECT ID FROM INDOC");
    EXPECT_EQ(r, (object{{"Status", "-4"},
                         {"Messaggio", "Impossibile inserire\rnello storico\rl'associazione\rdel collo\rKS0001\r"
                                       "al documento di\ringresso\r" + indoc},
                         {"CodiceCollo", "801"},
                         {"CodiceABarre", "KS0001"},
                         {"ContaColli", 0}}));
    EXPECT_EQ(W("SELECT ENTRATO || '|' || COALESCE(PRODCOLLO, 'null') || '|' || COALESCE(PALLET, 'null') FROM DETTCOLL "
                "WHERE CODICECOLLO=801"),
              "0|null|null");
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL"), "0");
    EXPECT_EQ(W("SELECT COALESCE(PRIMOCOLLOENTRATO, 0) FROM PALLET WHERE CODICE=1002"), "0");
    EXPECT_EQ(D("SELECT COUNT(*) FROM PALLQNB"), "0");
    EXPECT_EQ(W("SELECT COUNT(*) FROM INDOC"), "1");

    data->Warehouse().Statement("DROP TRIGGER STOASSIN_ROTTO");
    EXPECT_EQ(Testo(Collo("KS0001"), "Status"), "1");
    EXPECT_EQ(W("SELECT COUNT(*) FROM INDOC"), "1");
}

TEST_F(Kestro, ECommerceParcelsAreCreatedAtTheScan) {
    data->Warehouse().Run("SET GENERATOR CODICECOLLOCOUNTER TO 123456788;\n");
    EXPECT_EQ(Testo(Json("InputDoc", {{"SegnaDoc", "DOCK1"}}), "Status"), "1");
    EXPECT_EQ(Testo(Json("InputPallet", {{"SegnaPallet", "PL1002"}, {"ClienteDepositante", "MODA"}, {"NumeroDoc", "K77"}}),
                    "Status"),
              "1");
    auto prodotto = Prodotto(kEan, {{"Modalita", "commerce"}});
    EXPECT_EQ(Testo(prodotto, "BarcodeKestro"), "ABCDEFGHIJ");
    EXPECT_EQ(Testo(prodotto, "BarcodeEAN"), kEan);

    EXPECT_EQ(ColloCommercio(), parse(R"({"Status":"1","Messaggio":"","CodiceCollo":"123456789",
        "CodiceABarre":"IN23456789","ContaColli":1})"));
    EXPECT_EQ(W("SELECT DEPOSITANTE || '|' || CODICEABARREDEP || '|' || PRODCOLLO || '|' || PALLET || '|' || ENTRATO || "
                "'|' || USCITO || '|' || STAMPATAETICHETTA || '|' || SCOMPOSTO || '|' || OP1 || '|' || OP2 || '|' || "
                "TIPOCOLLO || '|' || COALESCE(NUMEROORDINEDEP, 'null') FROM DETTCOLL WHERE CODICEABARRE='IN23456789'"),
              "MODA|" + kEan + "|ABCDEFGHIJ|1002|1|0|0|0|7|7|A|null");
    EXPECT_EQ(W("SELECT CODICEABARRECOLLO FROM STOASSIN"), "IN23456789");
    EXPECT_EQ(W("SELECT CODICECOLLO FROM MOVCOL"), "123456789");
    EXPECT_EQ(D("SELECT BARCODE || '|' || DESCRIZIONEOPERAZIONE FROM PALLQNB WHERE TIPOBARCODE='COLLO'"),
              "IN23456789|IN. COLLO KESTRO");

    // Without an EAN the parcel keeps the product's code.
    auto secondo = ColloCommercio({{"BarcodeEAN", ""}});
    EXPECT_EQ(Testo(secondo, "CodiceABarre"), "IN23456790");
    EXPECT_EQ(W("SELECT CODICEABARREDEP FROM DETTCOLL WHERE CODICEABARRE='IN23456790'"), "ABCDEFGHIJ");

    // A refused scan leaves no parcel row behind; its barcode is not given again.
    data->Warehouse().Run("CREATE EXCEPTION STORICO_ROTTO 'storico non disponibile';\n");
    data->Warehouse().Statement("CREATE TRIGGER STOASSIN_ROTTO FOR STOASSIN BEFORE INSERT AS BEGIN EXCEPTION STORICO_ROTTO; END");
    auto rifiutato = ColloCommercio();
    EXPECT_EQ(Testo(rifiutato, "Status"), "-4");
    EXPECT_EQ(Testo(rifiutato, "CodiceABarre"), "");
    EXPECT_EQ(W("SELECT COUNT(*) FROM DETTCOLL WHERE CODICEABARRE STARTING WITH 'IN'"), "2");
    data->Warehouse().Statement("DROP TRIGGER STOASSIN_ROTTO");
    EXPECT_EQ(Testo(ColloCommercio(), "CodiceABarre"), "IN23456792");

    // Past 8 digits a code repeats an older parcel's barcode: that parcel is not touched.
    data->Warehouse().Run("SET GENERATOR CODICECOLLOCOUNTER TO 223456788;\n");
    auto doppio = ColloCommercio();
    EXPECT_EQ(doppio, (object{{"Status", "-11"}, {"Messaggio", "Impossibile generare barcode"}, {"CodiceCollo", ""},
                              {"CodiceABarre", ""}, {"ContaColli", 0}}));
    EXPECT_EQ(W("SELECT LIST(CODICECOLLO) FROM DETTCOLL WHERE CODICEABARRE='IN23456789'"), "123456789");
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL"), "3");
    EXPECT_EQ(D("SELECT COUNT(*) FROM PALLQNB WHERE TIPOBARCODE='COLLO'"), "3");
}

// Eight terminals create e-commerce parcels on one empty pallet at once.
TEST_F(Kestro, TerminalsCreatingECommerceParcelsAtOnceGetDifferentBarcodes) {
    constexpr int kTerminali = 8;
    std::latch via(kTerminali);
    std::vector<std::future<object>> risposte;
    for (int t = 0; t < kTerminali; ++t)
        risposte.push_back(std::async(std::launch::async, [&] {
            via.arrive_and_wait();
            return ColloCommercio();
        }));
    std::set<std::string> barcode;
    std::int64_t massimo = 0;
    for (auto& f : risposte) {
        object r = f.get();
        EXPECT_EQ(Testo(r, "Status"), "1") << Testo(r, "Messaggio");
        std::string b = Testo(r, "CodiceABarre");
        EXPECT_TRUE(b.size() == 10 && b.starts_with("IN") &&
                    std::all_of(b.begin() + 2, b.end(), [](char c) { return c >= '0' && c <= '9'; }))
            << b;
        barcode.insert(b);
        massimo = std::max(massimo, r.at("ContaColli").as_int64());
    }
    EXPECT_EQ(barcode.size(), static_cast<std::size_t>(kTerminali));
    EXPECT_EQ(massimo, kTerminali);
    EXPECT_EQ(W("SELECT COUNT(DISTINCT CODICEABARRE) || '/' || COUNT(*) FROM DETTCOLL WHERE ENTRATO=1 AND "
                "CODICEABARRE STARTING WITH 'IN'"),
              "8/8");
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL WHERE CAUSALE='IN'"), "8");
    EXPECT_EQ(W("SELECT COUNT(*) FROM STOASSIN"), "8");
    EXPECT_EQ(W("SELECT COUNT(*) FROM INDOC"), "1");
    EXPECT_EQ(W("SELECT COUNT(*) FROM DETTCOLL D JOIN PALLET P ON P.PRIMOCOLLOENTRATO=D.CODICECOLLO WHERE P.CODICE=1002"),
              "1");
}

TEST_F(Kestro, OneBarcodeScannedAtOnceByManyTerminalsEntersOnce) {
    constexpr int kTerminali = 6;
    std::latch via(kTerminali);
    std::vector<std::future<object>> risposte;
    for (int t = 0; t < kTerminali; ++t)
        risposte.push_back(std::async(std::launch::async, [&] {
            via.arrive_and_wait();
            return Collo("KS0001");
        }));
    std::multiset<std::string> status;
    for (auto& f : risposte) {
        object r = f.get();
        status.insert(Testo(r, "Status"));
        if (Testo(r, "Status") == "-4") {
            EXPECT_EQ(Testo(r, "Messaggio"), "Il collo scansionato è già entrato");
        }
    }
    EXPECT_EQ(status.count("1"), 1u);
    EXPECT_EQ(status.count("-4"), static_cast<std::size_t>(kTerminali - 1));
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL"), "1");
    EXPECT_EQ(W("SELECT COUNT(*) FROM STOASSIN"), "1");
    EXPECT_EQ(D("SELECT COUNT(*) FROM PALLQNB"), "1");
}

// ---- A lost connection (TCP only: the server's attachments are killed
// through MON$ATTACHMENTS while the request is held at a point) ----

struct KestroRecovery : KestroBase {
    HttpReply ColloConnessionePersaA(const std::string& punto, const object& corpo) {
        ArmPause(pause, punto);
        auto risposta = std::async(std::launch::async, [&] { return Post("InputCollo", corpo); });
        EXPECT_TRUE(WaitPauseReached(pause, punto)) << punto << " never reached";
        KillOtherAttachments(data->Warehouse());
        KillOtherAttachments(data->Documents());
        ReleasePause(pause, punto);
        return risposta.get();
    }
};

// Lost at the commit of the parcel's unit: asked again on a new connection,
// the parcel is not in, and the failure is the answer. Nothing of the
// parcel stays, not even an e-commerce parcel row; the next scan puts it in.
TEST_F(KestroRecovery, AtTheCommitOfTheParcel) {
    data->Warehouse().Run("SET GENERATOR CODICECOLLOCOUNTER TO 1000;\n");
    struct Caso {
        const char* nome;
        object corpo;
    } casi[] = {
        {"etichettato", CorpoCollo("KS0001")},
        {"e-commerce", CorpoCollo("", {{"Modalita", "commerce"}, {"BarcodeEAN", kEan}})},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        auto r = ColloConnessionePersaA("ingresso-commit-collo", c.corpo);
        EXPECT_EQ(r.status, 500) << r.body;
        EXPECT_EQ(W("SELECT COUNT(*) FROM DETTCOLL WHERE ENTRATO=1 AND CODICECOLLO < 810"), "0");
        EXPECT_EQ(W("SELECT COUNT(*) FROM DETTCOLL WHERE CODICEABARRE STARTING WITH 'IN'"), "0");
        EXPECT_EQ(W("SELECT COALESCE(PRODCOLLO, 'null') || '|' || COALESCE(PALLET, 'null') FROM DETTCOLL "
                    "WHERE CODICECOLLO=801"),
                  "null|null");
        EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL"), "0");
        EXPECT_EQ(W("SELECT COUNT(*) FROM STOASSIN"), "0");
        EXPECT_EQ(W("SELECT COALESCE(PRIMOCOLLOENTRATO, 0) FROM PALLET WHERE CODICE=1002"), "0");
        EXPECT_EQ(D("SELECT COUNT(*) FROM PALLQNB"), "0");
    }
    // The operator scans again.
    auto etichettato = parse(Post("InputCollo", casi[0].corpo).body).as_object();
    EXPECT_EQ(Testo(etichettato, "Status"), "1");
    auto commercio = parse(Post("InputCollo", casi[1].corpo).body).as_object();
    EXPECT_EQ(Testo(commercio, "Status"), "1");
    EXPECT_EQ(Testo(commercio, "CodiceABarre"), "IN00001002");  // 1001 went with the lost scan
    EXPECT_EQ(W("SELECT COUNT(*) FROM DETTCOLL WHERE ENTRATO=1 AND CODICEABARRE IN ('KS0001', 'IN00001002')"), "2");
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL"), "2");
    EXPECT_EQ(W("SELECT COUNT(*) FROM INDOC"), "1");
}

// Lost once the parcel is in: the answer says so, without the count.
TEST_F(KestroRecovery, AfterTheParcelEntered) {
    auto r = ColloConnessionePersaA("ingresso-collo", CorpoCollo("KS0001"));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(parse(r.body), parse(R"({"Status":"1","Messaggio":"Collo entrato.\rConteggi non\rdisponibili",
        "CodiceCollo":"801","CodiceABarre":"KS0001","ContaColli":0})"));
    EXPECT_EQ(W("SELECT ENTRATO FROM DETTCOLL WHERE CODICECOLLO=801"), "1");
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL"), "1");
    auto ancora = parse(Post("InputCollo", CorpoCollo("KS0001")).body).as_object();
    EXPECT_EQ(Testo(ancora, "Status"), "-4");
}

}  // namespace
}  // namespace quarzel::test
