// E-commerce packing at the bench through the real server: the expected
// cartons of a work launch, a carton model by its barcode, the check of a
// packed launch, every refusal, and that the warehouse is only read.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "labels/TarvelHome.h"

namespace quarzel::test {
namespace {

using boost::json::array;
using boost::json::object;
using boost::json::parse;
using boost::json::serialize;

// The warehouse of the e-commerce depositor SHOP.
// Carton models: 1 "SCATOLA S" (barcode TCS01), 2 "SCATOLA M" (TCM02),
// 3 "SCATOLA L" with an empty barcode.
// Products of SHOP: MAGLIA01 and FELPA02 with an EAN (KESTROCOD), CALZE03
// without; CAPPELLO is a product of depositor ALTRO only.
// Launch 17 (open): carton 102 "PK102" (SCATOLA S; parcels 1006 FELPA02,
// 1005 CALZE03) and carton 101 "PK101" (SCATOLA M; parcels 1003 MAGLIA01,
// 1002 FELPA02, 1001 MAGLIA01, 1004 MAGLIA01), all rows inserted out of
// code order. Launch 18 (open) has a carton of its own with FELPA02.
// Launches 21 to 27 each break one rule (see Refusals).
const char* kMagazzino =
    "INSERT INTO TIPICARTONI (CODICE, MODELLO, VOLUME, BARCODE, LUNGHEZZA, PROFONDITA, ALTEZZA, PESO) "
    "VALUES (1, 'SCATOLA S', 0.006, 'TCS01', 30, 20, 10, 0.1);\n"
    "INSERT INTO TIPICARTONI (CODICE, MODELLO, VOLUME, BARCODE) VALUES (2, 'SCATOLA M', 0.024, 'TCM02');\n"
    "INSERT INTO TIPICARTONI (CODICE, MODELLO, VOLUME, BARCODE) VALUES (3, 'SCATOLA L', 0.06, '');\n"
    "INSERT INTO PRODCOL (CODICEPRODCOLLO, CODICEDEPOSITANTE, DESCRIZIONE, PESO, LARGHEZZA, LUNGHEZZA, ALTEZZA, "
    "VOLUMEMCB) VALUES ('MAGLIA01', 'SHOP', 'Maglia', 0.25, 20, 30, 2, 0.0012);\n"
    "INSERT INTO PRODCOL (CODICEPRODCOLLO, CODICEDEPOSITANTE) VALUES ('FELPA02', 'SHOP');\n"
    "INSERT INTO PRODCOL (CODICEPRODCOLLO, CODICEDEPOSITANTE) VALUES ('CALZE03', 'SHOP');\n"
    "INSERT INTO PRODCOL (CODICEPRODCOLLO, CODICEDEPOSITANTE) VALUES ('CAPPELLO', 'ALTRO');\n"
    "INSERT INTO KESTROCOD (BDD_BARCODE_EAN, BAR10) VALUES ('8001234567890', 'MAGLIA01');\n"
    "INSERT INTO KESTROCOD (BDD_BARCODE_EAN, BAR10) VALUES ('8009876543210', 'FELPA02');\n"
    "INSERT INTO KESTROCOD (BDD_BARCODE_EAN, BAR10) VALUES ('8005555555555', 'CAPPELLO');\n"
    "INSERT INTO LANCILAVORAZIONE (ID, DEPOSITANTE, ORDINEFERRANT, DATAORALANCIOLAVORAZIONE, CODICEDESTINATARIO, "
    "STATUS) VALUES (17, 'SHOP', 4711, '2025-03-10 09:30:00', 'CLI1', 'LAVORAZIONE APERTA');\n"
    "INSERT INTO LANCILAVORAZIONE (ID, DEPOSITANTE, STATUS) VALUES (18, 'SHOP', 'LAVORAZIONE APERTA');\n"
    "INSERT INTO LANCILAVORAZIONE (ID, DEPOSITANTE, STATUS) VALUES (21, 'SHOP', 'PRESENTE FATTURA DEP');\n"
    "INSERT INTO LANCILAVORAZIONE (ID, DEPOSITANTE, STATUS) VALUES (22, 'SHOP', 'LAVORAZIONE FINITA');\n"
    "INSERT INTO LANCILAVORAZIONE (ID, DEPOSITANTE) VALUES (23, 'SHOP');\n"
    "INSERT INTO LANCILAVORAZIONE (ID, DEPOSITANTE) VALUES (24, 'SHOP');\n"
    "INSERT INTO LANCILAVORAZIONE (ID, DEPOSITANTE) VALUES (25, 'SHOP');\n"
    "INSERT INTO LANCILAVORAZIONE (ID, DEPOSITANTE) VALUES (26, 'SHOP');\n"
    "INSERT INTO LANCILAVORAZIONE (ID, DEPOSITANTE) VALUES (27, 'SHOP');\n"
    // Cartons: code, mark, model, launch.
    "INSERT INTO CARTONIPKLIST (CODICE, SEGNAPK, CODICEDEPOSITANTE, CHIUSURACARTONE, MODELLOCARTONE, "
    "CODICELAVORAZIONE) VALUES (102, 'PK102', 'SHOP', 0, 'SCATOLA S', 17);\n"
    "INSERT INTO CARTONIPKLIST (CODICE, SEGNAPK, CODICEDEPOSITANTE, CHIUSURACARTONE, MODELLOCARTONE, "
    "CODICELAVORAZIONE) VALUES (101, 'PK101', 'SHOP', 0, 'SCATOLA M', 17);\n"
    "INSERT INTO CARTONIPKLIST (CODICE, SEGNAPK, MODELLOCARTONE, CODICELAVORAZIONE) "
    "VALUES (180, 'PK180', 'SCATOLA S', 18);\n"
    "INSERT INTO CARTONIPKLIST (CODICE, SEGNAPK, MODELLOCARTONE, CODICELAVORAZIONE) "
    "VALUES (210, 'PK210', 'SCATOLA S', 21);\n"
    "INSERT INTO CARTONIPKLIST (CODICE, SEGNAPK, MODELLOCARTONE, CODICELAVORAZIONE) "
    "VALUES (220, 'PK220', 'SCATOLA S', 22);\n"
    "INSERT INTO CARTONIPKLIST (CODICE, SEGNAPK, MODELLOCARTONE, CODICELAVORAZIONE) "
    "VALUES (241, 'PK241', 'SCATOLA S', 24);\n"
    "INSERT INTO CARTONIPKLIST (CODICE, SEGNAPK, MODELLOCARTONE, CODICELAVORAZIONE) "
    "VALUES (242, 'PK242', 'SCATOLA S', 24);\n"
    "INSERT INTO CARTONIPKLIST (CODICE, SEGNAPK, MODELLOCARTONE, CODICELAVORAZIONE) "
    "VALUES (251, 'PK251', NULL, 25);\n"
    "INSERT INTO CARTONIPKLIST (CODICE, SEGNAPK, MODELLOCARTONE, CODICELAVORAZIONE) "
    "VALUES (261, 'PK261', 'SCATOLA XL', 26);\n"
    "INSERT INTO CARTONIPKLIST (CODICE, SEGNAPK, MODELLOCARTONE, CODICELAVORAZIONE) "
    "VALUES (271, 'PK271', 'SCATOLA S', 27);\n"
    // Parcels: code, depositor, product.
    "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PRODCOLLO) VALUES (1001, 'SHOP', 'MAGLIA01');\n"
    "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PRODCOLLO) VALUES (1002, 'SHOP', 'FELPA02');\n"
    "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PRODCOLLO) VALUES (1003, 'SHOP', 'MAGLIA01');\n"
    "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PRODCOLLO) VALUES (1004, 'SHOP', 'MAGLIA01');\n"
    "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PRODCOLLO) VALUES (1005, 'SHOP', 'CALZE03');\n"
    "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PRODCOLLO) VALUES (1006, 'SHOP', 'FELPA02');\n"
    "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PRODCOLLO) VALUES (1801, 'SHOP', 'FELPA02');\n"
    "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PRODCOLLO) VALUES (2101, 'SHOP', 'FELPA02');\n"
    "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PRODCOLLO) VALUES (2201, 'SHOP', 'FELPA02');\n"
    "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PRODCOLLO) VALUES (2411, 'SHOP', 'FELPA02');\n"
    "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PRODCOLLO) VALUES (2511, 'SHOP', 'FELPA02');\n"
    "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PRODCOLLO) VALUES (2611, 'SHOP', 'FELPA02');\n"
    "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PRODCOLLO) VALUES (2711, 'SHOP', 'FELPA02');\n"
    "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PRODCOLLO) VALUES (2712, 'SHOP', 'CAPPELLO');\n"
    "INSERT INTO DETTPKLIST (CODICECARTONE, CODICECOLLO) VALUES (102, 1006);\n"
    "INSERT INTO DETTPKLIST (CODICECARTONE, CODICECOLLO) VALUES (102, 1005);\n"
    "INSERT INTO DETTPKLIST (CODICECARTONE, CODICECOLLO) VALUES (101, 1003);\n"
    "INSERT INTO DETTPKLIST (CODICECARTONE, CODICECOLLO) VALUES (101, 1002);\n"
    "INSERT INTO DETTPKLIST (CODICECARTONE, CODICECOLLO) VALUES (101, 1001);\n"
    "INSERT INTO DETTPKLIST (CODICECARTONE, CODICECOLLO) VALUES (101, 1004);\n"
    "INSERT INTO DETTPKLIST (CODICECARTONE, CODICECOLLO) VALUES (180, 1801);\n"
    "INSERT INTO DETTPKLIST (CODICECARTONE, CODICECOLLO) VALUES (210, 2101);\n"
    "INSERT INTO DETTPKLIST (CODICECARTONE, CODICECOLLO) VALUES (220, 2201);\n"
    "INSERT INTO DETTPKLIST (CODICECARTONE, CODICECOLLO) VALUES (241, 2411);\n"
    "INSERT INTO DETTPKLIST (CODICECARTONE, CODICECOLLO) VALUES (251, 2511);\n"
    "INSERT INTO DETTPKLIST (CODICECARTONE, CODICECOLLO) VALUES (261, 2611);\n"
    "INSERT INTO DETTPKLIST (CODICECARTONE, CODICECOLLO) VALUES (271, 2711);\n"
    "INSERT INTO DETTPKLIST (CODICECARTONE, CODICECOLLO) VALUES (271, 2712);\n";

// What the terminal receives for launch 17: the cartons by carton code, each
// carton's products in the order of its parcels' codes, units of one
// product summed into one line, CALZE03 without an EAN.
const char* kPicking17 = R"({"Barcode":"SPLV17","Cartoni":[
  {"Tipo":{"Barcode":"TCM02","Modello":"SCATOLA M"},"Dettagli":[
    {"Prodotto":{"Codice":"MAGLIA01","EAN":"8001234567890"},"Quantita":3},
    {"Prodotto":{"Codice":"FELPA02","EAN":"8009876543210"},"Quantita":1}]},
  {"Tipo":{"Barcode":"TCS01","Modello":"SCATOLA S"},"Dettagli":[
    {"Prodotto":{"Codice":"CALZE03","EAN":""},"Quantita":1},
    {"Prodotto":{"Codice":"FELPA02","EAN":"8009876543210"},"Quantita":1}]}]})";

// The routes only read: every case of the suite shares one server and one
// warehouse.
class ECommerce : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        srv_ = std::make_unique<TarvelServer>();
        srv_->data->Warehouse().Run(kMagazzino);
    }
    static void TearDownTestSuite() { srv_.reset(); }

    static object ScanPkList(const std::string& barcode) {
        return srv_->Json("/E-Commerce/ScanPkList", {{"Barcode", barcode}});
    }
    static object ScanTipoCartone(const std::string& barcode) {
        return srv_->Json("/E-Commerce/ScanTipoCartone", {{"Barcode", barcode}});
    }
    static object Conferma(const std::string& barcode, const array& cartoni) {
        return srv_->Json("/E-Commerce/Conferma", {{"Picking", {{"Barcode", barcode}, {"Cartoni", cartoni}}}});
    }

    static std::unique_ptr<TarvelServer> srv_;
};
std::unique_ptr<TarvelServer> ECommerce::srv_;

// A refusal: "Status" "0" with exactly this message.
void ExpectRefused(const object& risposta, const std::string& messaggio) {
    EXPECT_EQ(Testo(risposta, "Status"), "0") << serialize(risposta);
    EXPECT_EQ(Testo(risposta, "Messaggio"), messaggio);
}

TEST_F(ECommerce, ScanPkListGivesTheLaunchsCartons) {
    const object risposta = ScanPkList("SPLV17");
    EXPECT_EQ(Testo(risposta, "Status"), "1") << serialize(risposta);
    EXPECT_EQ(Testo(risposta, "Messaggio"), "");
    EXPECT_EQ(risposta.at("Picking"), parse(kPicking17)) << serialize(risposta.at("Picking"));
}

// The prefix in any case, then the id in decimal digits and nothing else;
// the picking carries the barcode as scanned.
TEST_F(ECommerce, LaunchBarcodes) {
    for (const char* barcode : {"SPLV17", "splv17", "Splv17", "SPLV017"}) {
        SCOPED_TRACE(barcode);
        const object risposta = ScanPkList(barcode);
        ASSERT_EQ(Testo(risposta, "Status"), "1") << serialize(risposta);
        object atteso = parse(kPicking17).as_object();
        atteso["Barcode"] = barcode;
        EXPECT_EQ(risposta.at("Picking"), atteso);
    }
    for (const char* barcode : {"SPLVX17", "SPLV", "17", "", "XSPLV17", "SPLV17A", "SPLV 17", " SPLV17", "SPLV17 ",
                                "SPLV-17", "SPLV+17", "SPLV$11", "SPLV0x11", "SPLV1.7",
                                "SPLV4294967313"}) {  // 2^32 + 17
        SCOPED_TRACE(barcode);
        ExpectRefused(ScanPkList(barcode), "Barcode \"" + std::string(barcode) + "\" non riconosciuto");
    }
}

// Every launch that cannot be packed as stored, refused alike by the scan
// and by the confirmation (which is sent what the terminal would hold).
TEST_F(ECommerce, Refusals) {
    struct Caso {
        const char* barcode;
        std::string messaggio;
    };
    const std::vector<Caso> casi = {
        {"SPLV404", "Lancio lavorazione \"SPLV404\" non trovato in archivio"},
        {"SPLV21", "Lancio lavorazione \"SPLV21\" già chiuso"},  // PRESENTE FATTURA DEP
        {"SPLV22", "Lancio lavorazione \"SPLV22\" già chiuso"},  // LAVORAZIONE FINITA
        {"SPLV23", "Lancio lavorazione SPLV23 senza cartoni collegati"},
        // PK241 is fine: one carton without parcels fails the whole launch.
        {"SPLV24", "Il lancio lavorazione ha il cartone PK242 senza colli collegati"},
        {"SPLV25", "Il lancio lavorazione ha il cartone PK251 senza modello assegnato"},
        {"SPLV26",
         "Il lancio lavorazione ha il cartone PK261 con il modello \"SCATOLA XL\" che non è stato trovato in archivio"},
        // CAPPELLO exists, but for another depositor.
        {"SPLV27", "Prodotto \"CAPPELLO\" non trovato in archivio"},
        {"SPLVX17", "Barcode \"SPLVX17\" non riconosciuto"},
    };
    const array cartoni = parse(kPicking17).at("Cartoni").as_array();
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.barcode);
        const object scan = ScanPkList(c.barcode);
        ExpectRefused(scan, c.messaggio);
        EXPECT_EQ(scan.at("Picking"), parse(R"({"Barcode":"","Cartoni":[]})"));
        ExpectRefused(Conferma(c.barcode, cartoni), c.messaggio);
    }
    // The other open launch: its own carton only.
    EXPECT_EQ(ScanPkList("SPLV18").at("Picking"),
              parse(R"({"Barcode":"SPLV18","Cartoni":[{"Tipo":{"Barcode":"TCS01","Modello":"SCATOLA S"},
                "Dettagli":[{"Prodotto":{"Codice":"FELPA02","EAN":"8009876543210"},"Quantita":1}]}]})"));
}

TEST_F(ECommerce, ScanTipoCartone) {
    const object trovato = ScanTipoCartone("TCM02");
    EXPECT_EQ(Testo(trovato, "Status"), "1") << serialize(trovato);
    EXPECT_EQ(trovato.at("TipoCartone"), parse(R"({"Barcode":"TCM02","Modello":"SCATOLA M"})"));

    ExpectRefused(ScanTipoCartone("TCX99"), "Tipo cartone \"TCX99\" non trovato");
    // A model whose barcode was left empty is not what an empty scan names.
    ExpectRefused(ScanTipoCartone(""), "Tipo cartone \"\" non trovato");
}

// A line of a packed carton: product code, EAN, quantity.
struct Riga {
    const char* codice;
    const char* ean;
    int quantita;
};
object Cartone(const char* barcode, const char* modello, const std::vector<Riga>& righe) {
    array dettagli;
    for (const Riga& r : righe)
        dettagli.push_back(object{{"Prodotto", {{"Codice", r.codice}, {"EAN", r.ean}}}, {"Quantita", r.quantita}});
    return {{"Tipo", {{"Barcode", barcode}, {"Modello", modello}}}, {"Dettagli", dettagli}};
}

// Products and quantities over the whole launch decide; cartons and their
// models do not.
TEST_F(ECommerce, ConfermaComparesProductsAndQuantities) {
    const Riga m3{"MAGLIA01", "8001234567890", 3}, m2{"MAGLIA01", "8001234567890", 2},
        m1{"MAGLIA01", "8001234567890", 1}, f1{"FELPA02", "8009876543210", 1}, c1{"CALZE03", "", 1};
    struct Caso {
        const char* nome;
        array cartoni;
        bool conforme;
    };
    const std::vector<Caso> casi = {
        {"as scanned", parse(kPicking17).at("Cartoni").as_array(), true},
        {"one unit moved to the other carton",
         {Cartone("TCM02", "SCATOLA M", {m2, f1}), Cartone("TCS01", "SCATOLA S", {c1, f1, m1})},
         true},
        {"all in one carton of another model, a product on two lines",
         {Cartone("TCL03", "SCATOLA L", {f1, m1, c1, m2, f1})},
         true},
        {"cartons the other way round",
         {Cartone("TCS01", "SCATOLA S", {c1, f1}), Cartone("TCM02", "SCATOLA M", {m3, f1})},
         true},
        {"one unit missing", {Cartone("TCM02", "SCATOLA M", {m2, f1}), Cartone("TCS01", "SCATOLA S", {c1, f1})}, false},
        {"one unit too many",
         {Cartone("TCM02", "SCATOLA M", {m3, f1, m1}), Cartone("TCS01", "SCATOLA S", {c1, f1})},
         false},
        {"a product the launch does not have",
         {Cartone("TCM02", "SCATOLA M", {m3, f1}), Cartone("TCS01", "SCATOLA S", {c1, f1, {"NUOVO99", "", 1}})},
         false},
        {"a product left out", {Cartone("TCM02", "SCATOLA M", {m3, f1}), Cartone("TCS01", "SCATOLA S", {f1})}, false},
        {"a product swapped for another",
         {Cartone("TCM02", "SCATOLA M", {m3, f1}), Cartone("TCS01", "SCATOLA S", {{"CAPPELLO", "", 1}, f1})},
         false},
        {"the right code with another EAN",
         {Cartone("TCM02", "SCATOLA M", {m3, f1}), Cartone("TCS01", "SCATOLA S", {{"CALZE03", "8000000000000", 1}, f1})},
         false},
        {"nothing packed", {}, false},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        const object risposta = Conferma("SPLV17", c.cartoni);
        if (c.conforme) {
            EXPECT_EQ(Testo(risposta, "Status"), "1") << serialize(risposta);
            EXPECT_EQ(Testo(risposta, "Messaggio"), "");
        } else {
            ExpectRefused(risposta, "Picking composto non conforme all'originale");
        }
    }
    // The confirmation reads the launch named by the picking, in any case.
    EXPECT_EQ(Testo(Conferma("splv17", parse(kPicking17).at("Cartoni").as_array()), "Status"), "1");
    ExpectRefused(Conferma("SPLV18", parse(kPicking17).at("Cartoni").as_array()),
                  "Picking composto non conforme all'originale");
}

// Every table's row count and newest record version, and every generator:
// any row written, changed or deleted, or any number drawn, shows.
std::string Impronta(const TestDatabase& database) {
    std::stringstream tabelle(database.Scalar(
        "SELECT LIST(TRIM(RDB$RELATION_NAME), ',') FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0)=0 AND "
        "RDB$VIEW_BLR IS NULL"));
    std::string sql = "SELECT ''";
    for (std::string t; std::getline(tabelle, t, ',');)
        sql += " || '" + t + "=' || (SELECT COUNT(*) || '@' || COALESCE(MAX(RDB$RECORD_VERSION), '') FROM " + t +
               ") || ';'";
    std::stringstream generatori(database.Scalar(
        "SELECT LIST(TRIM(RDB$GENERATOR_NAME), ',') FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG, 0)=0"));
    for (std::string g; std::getline(generatori, g, ',');) sql += " || '" + g + "=' || GEN_ID(" + g + ", 0) || ';'";
    return database.Scalar(sql + " FROM RDB$DATABASE");
}

TEST_F(ECommerce, NothingIsWritten) {
    const TestDatabase& magazzino = srv_->data->Warehouse();
    const std::string prima = Impronta(magazzino);
    EXPECT_NE(prima.find("LANCILAVORAZIONE=9@"), std::string::npos) << prima;  // the fingerprint sees the data
    EXPECT_NE(prima.find("CODICECOLLOCOUNTER=0;"), std::string::npos) << prima;

    EXPECT_EQ(Testo(ScanPkList("SPLV17"), "Status"), "1");
    EXPECT_EQ(Testo(ScanPkList("SPLV24"), "Status"), "0");
    EXPECT_EQ(Testo(ScanTipoCartone("TCS01"), "Status"), "1");
    const array cartoni = parse(kPicking17).at("Cartoni").as_array();
    EXPECT_EQ(Testo(Conferma("SPLV17", cartoni), "Status"), "1");
    EXPECT_EQ(Testo(Conferma("SPLV17", {}), "Status"), "0");
    EXPECT_EQ(Impronta(magazzino), prima);
}

// The start every route shares: its refusals come as they are, line
// breaks included.
TEST_F(ECommerce, CommonStart) {
    {
        const object risposta = srv_->Json("/E-Commerce/ScanTipoCartone", {{"UtenteId", 99}, {"Barcode", "TCS01"}});
        EXPECT_EQ(Testo(risposta, "Status"), "0");
        EXPECT_TRUE(Testo(risposta, "Messaggio").starts_with("Utente 99 non trovato nello USER.FDB (\""))
            << Testo(risposta, "Messaggio");
    }
    {
        srv_->data->Impostazione("Archivio", "");
        const object risposta = ScanPkList("SPLV17");
        srv_->data->Impostazione("Archivio", srv_->data->Warehouse().Name());
        ExpectRefused(risposta, "Parametro \"Archivio\" non trovato o non valorizzato nel DevaZidIni dell'utente");
    }
    {
        const std::filesystem::path ini = srv_->server.home.Path() / "ParametriQuarzelDovrel.ini";
        std::stringstream iniPrima;
        iniPrima << std::ifstream(ini).rdbuf();
        srv_->server.home.Write("ParametriQuarzelDovrel.ini",
                                "[CONFIG]\r\nPercorsoDatabase=" + (srv_->server.home.Path() / "nessuno.fdb").string() +
                                    "\r\n");
        const object risposta = Conferma("SPLV17", {});
        srv_->server.home.Write("ParametriQuarzelDovrel.ini", iniPrima.str());
        EXPECT_EQ(Testo(risposta, "Status"), "0");
        const std::string messaggio = Testo(risposta, "Messaggio");
        EXPECT_TRUE(messaggio.starts_with("Fallita connessione USER.FDB\r\n")) << messaggio;
        EXPECT_GT(messaggio.size(), std::string("Fallita connessione USER.FDB\r\n").size());
    }
    EXPECT_EQ(Testo(ScanPkList("SPLV17"), "Status"), "1");  // the home is whole again
}

}  // namespace
}  // namespace quarzel::test
