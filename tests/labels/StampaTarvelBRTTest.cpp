// BRT labels against the fake BRT service: the create request built from a
// shipment, BRT's label and the custom label stored in each row, the copies
// of requests and replies (password masked, readable by the server's user
// only), the refusals, DPD parcels through BRT, and the sender reference.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "labels/LabelHome.h"
#include "labels/StampaTarvelBRT.h"
#include "support/FakeBrt.h"

namespace quarzel::labels {
namespace {

using boost::json::object;

// The fields are parted by "|" so that a test can look for one value between its bars, or for
// several neighbours in a row to prove their order. The service type sits after ^FS, outside the
// barred fields.
const char* const kModelloBRT =
    "^XA^CI28^FD@DEST_RAGSOC@|@DEST_CITTA@|@PESO@|@VOLUME@|@NUMERO_SERIE@|@ZONA_SEGNACOLLO@|@PO_SEGNACOLLO@|"
    "@NUMERO_SEGNA_COLLO_1@|@NUMERO_SEGNA_COLLO_2@|@TERMINAL_ARRIVO@|@PO_ARRIVO@|@CODICE_CARTONE@|"
    "@NUMERO_SEGNA_COLLO_DI@/@TOTALE_SEGNACOLLI@|@PO_BARCODE@^FS@TIPO_SERVIZIO_BOLLE@^XZ";

// Arrival terminal "BR" prints BRT labels (tariff TB, account 1), "DP" DPD
// labels through BRT (tariff TD, account 2). BRT copies go to "brt/".
struct BRT : LabelHome {
    // The members exist before this body runs, so the fake service, though declared at the end of
    // the struct, can already give its credentials and address here.
    BRT() {
        // The two tariffs differ on purpose. TB has account 0 and an empty customer code, so its
        // requests fall back to the first account's parameters and default sender code. TD names
        // account 2 and its own code, 1020999, which wins over that account's default. T3 asks for
        // account 3, for which no parameters are set, and is there to be refused.
        shipments.Run(
            "INSERT INTO TERMINAL (CODICE, DESCRIZIONE, TIPOETICTARVEL, ARCHIVIO_DISPENSER) VALUES ('BR', 'BRT Bologna', "
            "'BRT', '" + archivi.Path() + "');\n"
            "INSERT INTO TERMINAL (CODICE, DESCRIZIONE, TIPOETICTARVEL, ARCHIVIO_DISPENSER) VALUES ('DP', 'DPD', "
            "'DPD', '" + archivi.Path() + "');\n"
            "INSERT INTO NAZIONI_TERM VALUES ('BR', 'I', 'IT');\n"
            "INSERT INTO NAZIONI_TERM VALUES ('DP', 'I', 'IT');\n"
            "INSERT INTO TARIFFE (CODICE, TERMINALDIARRIVO, CODICECLIENTEBRT, VALOREEXPORTBRT, ACCOUNTBRT, NETWORK) "
            "VALUES ('TB', 'BR', '', '200', 0, 'D');\n"
            "INSERT INTO TARIFFE (CODICE, TERMINALDIARRIVO, CODICECLIENTEBRT, VALOREEXPORTBRT, ACCOUNTBRT, NETWORK) "
            "VALUES ('TD', 'DP', '1020999', '300', 2, 'E');\n"
            "INSERT INTO TARIFFE (CODICE, TERMINALDIARRIVO, ACCOUNTBRT) VALUES ('T3', 'BR', 3);\n");
        std::filesystem::create_directories(dir.Path() / "brt");
        // Parameters without a suffix serve the first account, those ending in 2 the second. Their
        // depots (166 and 177) and default sender codes differ, so a request shows which account
        // it was built from; the credentials are the same and cannot show it.
        Parametro("RestBRT_DirSto", (dir.Path() / "brt").string());
        Parametro("RestBRT_UserId", brt.userID);
        Parametro("RestBRT_Password", brt.password);
        Parametro("RestBRT_LineaPartenza", "166");
        Parametro("RestBRT_CodCliMittDefault", "1020304");
        Parametro("RestBRT_UserId2", brt.userID);
        Parametro("RestBRT_Password2", brt.password);
        Parametro("RestBRT_LineaPartenza2", "177");
        Parametro("RestBRT_CodCliMittDefault2", "1020555");
        Modello("BRT.prn", kModelloBRT);
        env.corrieri.brtUrl = brt.Indirizzo();
    }

    // A shipment to BR through tariff TB; `set` changes it.
    void NuovaBRT(int id, const std::string& set = "", int righe = 2) {
        // The text in `set` is appended after a comma, so it must be bare assignments with no
        // comma in front. The two references given here are those that make the numeric sender
        // reference 12345.
        Nuova(id, "TERMINALDIARRIVO='BR', CODTARIFFA='TB', CODICECOMMITTENTE='C-0012', NUMERORIFMITTENTE='00345', "
                  "DEST_TELCELL='333 1234567', MAIL_DESTINATARIO='negozio@example.com'" +
                      (set.empty() ? "" : ", " + set),
              righe);
    }
    // Returns an empty string when the labels were made, otherwise the message of the refusal. DPD
    // shipments must pass their own type, since the default is BRT.
    std::string Stampa(int id, shipments::TTipoEticTarvel tipo = shipments::TTipoEticTarvel::tepEticBRT) {
        return Etichette(id, tipo);
    }
    // A directory is listed in no fixed order, hence the sort. Names begin with the shipment
    // number and then the time, so the copies come out by shipment and, within one, by time.
    std::vector<std::filesystem::path> Copie() const {
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path() / "brt")) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Read in binary so that the text is checked byte for byte as stored. A file that cannot be
    // opened gives an empty string, not an error.
    static std::string Leggi(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    test::FakeBrt brt;
    // Runs after each test of this fixture, even one cut short by a failed ASSERT, so the log is
    // checked for the password on the refusal paths too.
    void TearDown() override { NessunSegretoNelLog({brt.password}); }
};

// Throws when the field is missing or is not a JSON string, which fails the test. A number sent as
// text, or text sent as a number, is therefore noticed as well as a wrong value.
std::string Testo(const object& o, const char* nome) { return std::string(o.at(nome).as_string()); }

TEST_F(BRT, AShipmentGetsBRTsLabelAndTheCustomOneInEachRow) {
    // Set before printing, because the depositor's preference decides which of the consignee's
    // contacts go into the request.
    magazzino.Run("UPDATE CLIENTIDEP SET PRIORITAMAILSMSAVVISOSPED=1 WHERE CODICE='MODA';\n");
    NuovaBRT(41);
    ASSERT_EQ(Stampa(41), "");

    const auto creazioni = brt.Creazioni();
    // Two cartons but one request: a BRT shipment goes as a whole, with its parcels counted in
    // numberOfParcels. DPD parcels are sent one by one instead.
    ASSERT_EQ(creazioni.size(), 1u);
    const auto& account = creazioni[0].at("account").as_object();
    EXPECT_EQ(Testo(account, "userID"), brt.userID);
    EXPECT_EQ(Testo(creazioni[0], "isLabelRequired"), "1");
    const auto& d = creazioni[0].at("createData").as_object();
    EXPECT_EQ(Testo(d, "network"), "D");
    EXPECT_EQ(d.at("departureDepot").as_int64(), 166);
    EXPECT_EQ(d.at("senderCustomerCode").as_int64(), 1020304);  // the account's default
    EXPECT_EQ(Testo(d, "pricingConditionCode"), "200");
    EXPECT_EQ(Testo(d, "consigneeCompanyName"), "Negozio Bianchi");
    // The accented letter checks that text outside ASCII reaches the JSON unharmed.
    EXPECT_EQ(Testo(d, "consigneeCity"), "Forlì");
    EXPECT_EQ(Testo(d, "consigneeCountryAbbreviationISOAlpha2"), "IT");
    EXPECT_EQ(Testo(d, "consigneeEMail"), "negozio@example.com");  // the depositor wants both
    EXPECT_EQ(Testo(d, "consigneeMobilePhoneNumber"), "333 1234567");
    EXPECT_EQ(Testo(d, "isAlertRequired"), "1");
    EXPECT_EQ(d.at("numberOfParcels").as_int64(), 2);
    // From 'C-0012' and '00345': each part keeps its digits and loses its leading zeros, giving 12
    // and 345, and the two are then joined. Joining first and trimming after would give 1200345.
    EXPECT_EQ(d.at("numericSenderReference").as_int64(), 12345);
    EXPECT_EQ(Testo(d, "alphanumericSenderReference"), "TRV24.41");
    EXPECT_EQ(Testo(d, "codCurrency"), "EUR");
    EXPECT_EQ(Testo(d, "originalSenderZIPCode"), "30030");
    EXPECT_EQ(Testo(d, "originalSenderCompanyName"), "Moda Spa");

    // Each row: BRT's label as BRT made it, and the custom label.
    const auto riga1 = archivi.Riga("SELECT REPORT_ETICHETTA, REPORT_CUSTOM, ESITO FROM ZEMBRAR WHERE CODICECARTONE='QYV411'");
    // The columns come back joined by "|", the same sign the custom template uses, so just the
    // first bar is a sure column border. What precedes it is BRT's label.
    const auto parti = riga1.substr(0, riga1.find('|'));
    EXPECT_TRUE(parti.starts_with("^XA^FO20,20^FDBRT 0590")) << riga1;
    // The bar in front ties the match to the start of the second column, so the custom label must
    // begin there.
    EXPECT_NE(riga1.find("|^XA^CI28^FDNegozio Bianchi|Forlì|"), std::string::npos) << riga1;
    // The second character is the letter O, not a zero.
    EXPECT_NE(riga1.find("|1O|"), std::string::npos) << riga1;                      // series 10
    EXPECT_NE(riga1.find("|166|"), std::string::npos) << riga1;                     // departure depot
    // One match over five neighbouring fields, which also proves their order: arrival terminal,
    // arrival depot, carton, parcel 1 of 2, and the start of the barcode.
    EXPECT_NE(riga1.find("|066|166|QYV411|1/2|0590"), std::string::npos) << riga1;  // terminal, depot, carton
    EXPECT_NE(riga1.find("|000 - Completato"), std::string::npos) << riga1;
    EXPECT_EQ(archivi.Scalar("SELECT TRASPORTATORE FROM ZEMBRAT WHERE ID_SPEDIZIONE=41"), "BRT");
    EXPECT_EQ(shipments.Scalar("SELECT STAMPATO_TARVEL FROM SPEDIZ WHERE IDSPEDIZIONE=41"), "1");

    // The copies: named by shipment and time, the password masked, for the server's user only.
    const auto copie = Copie();
    // One exchange leaves two files, the request and its reply.
    ASSERT_EQ(copie.size(), 2u);
    // The shipment number is padded to eight digits, 41 becoming 00000041, so that names sort by
    // number.
    EXPECT_TRUE(copie[0].filename().string().starts_with("00000041_")) << copie[0];
    // The request may be either of the two, as the test does not rely on how the times in the
    // names order them.
    EXPECT_TRUE(copie[0].filename().string().ends_with("_CreateRequest.json") ||
                copie[1].filename().string().ends_with("_CreateRequest.json"));
    for (const auto& c : copie) {
        const std::string testo = Leggi(c);
        EXPECT_EQ(testo.find(brt.password), std::string::npos) << c;
        struct stat st {};
        ASSERT_EQ(::stat(c.c_str(), &st), 0);
        // The mask drops the file type bits and keeps the permissions, which must be exactly read
        // and write for the owner.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << c;
        // Masking must leave the copy valid JSON.
        EXPECT_TRUE(boost::json::parse(testo).is_object()) << c;
    }
}

// Refusals found while loading the shipment come back bare; those met once printing has begun
// start with "Stampa fallita: ". The prefix tells which stage stopped.
TEST_F(BRT, RefusalsOfTheLoadAndOfTheService) {
    Nuova(51, "TERMINALDIARRIVO='BR', CODTARIFFA='T3'");
    EXPECT_EQ(Stampa(51), "Account BRT 3 della tariffa T3 non valido");
    // 'ABC' holds no digits, so nothing is left to convert and the message quotes an empty string.
    Nuova(52, "TERMINALDIARRIVO='BR', CODTARIFFA='TB', NUMERORIFMITTENTE='ABC'");
    EXPECT_EQ(Stampa(52),
              "BRT Shipment Rest API - Impossibile comporre il dato NumericSenderReference:\rImpossibile convertire "
              "\"\" in numero (int64)");

    // The sign of the code decides: -7 is a refusal with BRT's texts appended, while 4 is a
    // warning and the labels are made. A code of 0 is still refused when a row gets no label, and
    // the message names that row.
    struct Caso {
        const char* nome;
        test::EsitoBrt esito;
        std::string messaggi;
    } casi[] = {
        {"login", {-7, "ERROR", "Login failed", "bad user"},
         "Stampa fallita: BRT Shipment Rest API - Risposta negativa da BRT\r\nLogin fallito\r\nLogin failed\r\nbad user"},
        {"one label short", {0, "INFO", "", "", 1},
         "Stampa fallita: BRT Shipment Rest API - Errore nella risposta da BRT\r\n> Riga spediz. n° 2: etichetta non "
         "pervenuta"},
        {"normalised", {4, "WARNING", "", ""}, ""},
    };
    int id = 60;
    for (auto& caso : casi) {
        brt.Esito(caso.esito);
        // A new shipment for each case, 61 to 63, so that a printed mark left by one cannot answer
        // for another.
        NuovaBRT(++id);
        EXPECT_EQ(Stampa(id), caso.messaggi) << caso.nome;
        // The mark may be NULL on a shipment never printed, which COALESCE reads as 0. It must be
        // set on success alone.
        EXPECT_EQ(shipments.Scalar("SELECT COALESCE(STAMPATO_TARVEL, 0) FROM SPEDIZ WHERE IDSPEDIZIONE=" +
                                   std::to_string(id)),
                  caso.messaggi.empty() ? "1" : "0")
            << caso.nome;
    }
    brt.Esito({});
    // A reply with status 200 whose body is not JSON counts as a failed communication, not as an
    // answer from BRT.
    brt.Copione([](const test::RichiestaRicevuta&) { return test::RispostaFinta{200, "OK", "<html>"}; });
    NuovaBRT(70);
    EXPECT_TRUE(Stampa(70).starts_with("Stampa fallita: BRT Shipment Rest API - Comunicazione fallita con servizio "
                                       "web\r\n"));

    // Without a storage folder nothing is asked.
    Parametro("RestBRT_DirSto", (dir.Path() / "manca").string());
    // Parametro adds a row beside the earlier one, so the old folder's row is removed by its text
    // and the missing folder remains.
    shipments.Run("DELETE FROM TABX WHERE NOME='RestBRT_DirSto' AND TESTO='" + (dir.Path() / "brt").string() + "';\n");
    // Counted beforehand, since the cases above have already sent requests; the count must not
    // move.
    const auto richieste = brt.Ricevute().size();
    NuovaBRT(71);
    EXPECT_EQ(Stampa(71), "BRT Shipment Rest API - Directory sto. files \"" + (dir.Path() / "manca").string() +
                              "\" non trovata");
    EXPECT_EQ(brt.Ricevute().size(), richieste);
}

TEST_F(BRT, DPDParcelsGoOneRequestEachWithTheirOwnNumber) {
    // The generator gives the parcel numbers, and starting it at 900 makes the first one 901.
    shipments.Run("SET GENERATOR CONTASPEDIZ2 TO 900;\n");
    Nuova(81, "TERMINALDIARRIVO='DP', CODTARIFFA='TD', CODICECOMMITTENTE='7', VALORECONTRASSEGNO=10, NRCOLLI=3", 3);
    // Each DPD row needs a weight, or the load is refused as it is for shipment 82 below.
    shipments.Run("UPDATE RSPEDIZ SET PESO=2 WHERE CODICESPEDIZ=81;\n");
    ASSERT_EQ(Stampa(81, shipments::TTipoEticTarvel::tepEticDPD), "");
    const auto creazioni = brt.Creazioni();
    ASSERT_EQ(creazioni.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& d = creazioni[i].at("createData").as_object();
        EXPECT_EQ(d.at("numberOfParcels").as_int64(), 1);
        // For DPD this reference is the parcel's own number, 901 to 903 in row order, not the
        // shipment's reference.
        EXPECT_EQ(Testo(d, "alphanumericSenderReference"), std::to_string(901 + i));
        // The 10 to collect is shared among three parcels and rounded to cents.
        EXPECT_DOUBLE_EQ(d.at("cashOnDelivery").as_double(), 3.33);
        EXPECT_EQ(Testo(d, "isCODMandatory"), "1");
        EXPECT_EQ(d.at("departureDepot").as_int64(), 177);  // account 2
        EXPECT_EQ(d.at("senderCustomerCode").as_int64(), 1020999);  // the tariff's own
    }
    // The inner query puts the rows in order before LIST joins them, so the numbers stored can be
    // compared with those sent.
    EXPECT_EQ(shipments.Scalar("SELECT LIST(NUMEROCOLLODP, ',') FROM (SELECT NUMEROCOLLODP FROM RSPEDIZ WHERE "
                               "CODICESPEDIZ=81 ORDER BY NRIGA)"),
              "901,902,903");

    // A parcel without weight stops the load; its number is spent.
    Nuova(82, "TERMINALDIARRIVO='DP', CODTARIFFA='TD', CODICECOMMITTENTE='7'", 2);
    EXPECT_EQ(Stampa(82, shipments::TTipoEticTarvel::tepEticDPD), "Rilevate righe senza peso");
}

TEST_F(BRT, AFailureMidwayKeepsWhatBRTCreated) {
    // DPD: the second parcel's call gets no answer.
    shipments.Run("SET GENERATOR CONTASPEDIZ2 TO 500;\n");
    Nuova(85, "TERMINALDIARRIVO='DP', CODTARIFFA='TD', CODICECOMMITTENTE='7', NRCOLLI=3", 3);
    shipments.Run("UPDATE RSPEDIZ SET PESO=2 WHERE CODICESPEDIZ=85;\n");
    int chiamate = 0;
    // The second call has its connection closed without a reply; the others go to the fake's
    // normal service. The counter is held by reference, so it must outlive this script.
    brt.Copione([&](const test::RichiestaRicevuta& r) {
        return ++chiamate == 2 ? test::RispostaFinta{.chiudi = true} : brt.Servizio(r);
    });
    EXPECT_TRUE(Stampa(85, shipments::TTipoEticTarvel::tepEticDPD)
                    .starts_with("Stampa fallita: BRT Shipment Rest API - Comunicazione fallita con servizio web"));
    // The first parcel stays created at BRT, its request and reply on disk;
    // the second's request reached BRT unanswered and is on disk too; the
    // third is never sent; nothing is labelled or marked here, and the
    // three numbers are spent.
    EXPECT_EQ(brt.Creazioni().size(), 2u);
    // Request and reply of the first parcel, and the request of the second.
    EXPECT_EQ(Copie().size(), 3u);
    EXPECT_EQ(archivi.Scalar("SELECT COUNT(*) FROM ZEMBRAT WHERE ID_SPEDIZIONE=85"), "0");
    EXPECT_EQ(shipments.Scalar("SELECT COALESCE(STAMPATO_TARVEL, 0) FROM SPEDIZ WHERE IDSPEDIZIONE=85"), "0");
    // A step of 0 reads the generator without advancing it. From 500 to 503 means that the three
    // numbers were drawn before the first parcel was sent.
    EXPECT_EQ(shipments.Scalar("SELECT GEN_ID(CONTASPEDIZ2, 0) FROM RDB$DATABASE"), "503");

    // A storage folder that cannot be written: nothing is sent.
    brt.Copione({});
    // /proc exists, so it passes the check that the folder is there, but no file can be created in
    // it. The failure therefore comes later, when the request is to be stored.
    Parametro("RestBRT_DirSto", "/proc");
    shipments.Run("DELETE FROM TABX WHERE NOME='RestBRT_DirSto' AND TESTO<>'/proc';\n");
    NuovaBRT(86);
    const std::string esito = Stampa(86);
    EXPECT_TRUE(esito.starts_with("Stampa fallita: BRT Shipment Rest API - Impossibile storicizzare il file \"/proc/"
                                  "00000086_"))
        << esito;
    EXPECT_TRUE(esito.ends_with("_CreateRequest.json\" (richiesta non ancora inviata)")) << esito;
    // Still the two requests of shipment 85: the copy is written before the call, so a failed
    // write stops the sending.
    EXPECT_EQ(brt.Creazioni().size(), 2u);
}

TEST_F(BRT, DeliveryOptionsAndPaymentType) {
    // Options 1 and 2 share a service code but for its case, 3 to 5 are one more than the two
    // particular delivery fields can take, 6 is coded for terminal MI alone, and 7 has a second,
    // different service code.
    shipments.Run(
        "INSERT INTO DATIDICONSEGNA (ID, TIPODATO, VALOREDATOESPOSTO) VALUES (1, 'S', 'Espresso');\n"
        "INSERT INTO DATIDICONSEGNA (ID, TIPODATO, VALOREDATOESPOSTO) VALUES (2, 'S', 'Espresso bis');\n"
        "INSERT INTO DATIDICONSEGNA (ID, TIPODATO, VALOREDATOESPOSTO) VALUES (3, 'P', 'Al piano');\n"
        "INSERT INTO DATIDICONSEGNA (ID, TIPODATO, VALOREDATOESPOSTO) VALUES (4, 'P', 'Su appuntamento');\n"
        "INSERT INTO DATIDICONSEGNA (ID, TIPODATO, VALOREDATOESPOSTO) VALUES (5, 'P', 'Sponda');\n"
        "INSERT INTO DATIDICONSEGNA (ID, TIPODATO, VALOREDATOESPOSTO) VALUES (6, 'N', 'Fragile');\n"
        "INSERT INTO DATIDICONSEGNA (ID, TIPODATO, VALOREDATOESPOSTO) VALUES (7, 'S', 'Mattina');\n"
        "INSERT INTO DATIDICONSEGNA_TERMINAL (ID_DATODICONSEGNA, CODICE_TERMINAL, DATO_EXPORTTERMINAL) "
        "VALUES (1, 'BR', 'E');\n"
        "INSERT INTO DATIDICONSEGNA_TERMINAL (ID_DATODICONSEGNA, CODICE_TERMINAL, DATO_EXPORTTERMINAL) "
        "VALUES (2, 'BR', 'e');\n"
        "INSERT INTO DATIDICONSEGNA_TERMINAL (ID_DATODICONSEGNA, CODICE_TERMINAL, DATO_EXPORTTERMINAL) "
        "VALUES (3, 'BR', 'P1');\n"
        "INSERT INTO DATIDICONSEGNA_TERMINAL (ID_DATODICONSEGNA, CODICE_TERMINAL, DATO_EXPORTTERMINAL) "
        "VALUES (4, 'BR', 'P2');\n"
        "INSERT INTO DATIDICONSEGNA_TERMINAL (ID_DATODICONSEGNA, CODICE_TERMINAL, DATO_EXPORTTERMINAL) "
        "VALUES (5, 'BR', 'P3');\n"
        "INSERT INTO DATIDICONSEGNA_TERMINAL (ID_DATODICONSEGNA, CODICE_TERMINAL, DATO_EXPORTTERMINAL) "
        "VALUES (6, 'MI', 'F');\n"
        "INSERT INTO DATIDICONSEGNA_TERMINAL (ID_DATODICONSEGNA, CODICE_TERMINAL, DATO_EXPORTTERMINAL) "
        "VALUES (7, 'BR', 'H');\n"
        "INSERT INTO TIPIINCASSO (CODICE) VALUES ('CONT');\n"
        "INSERT INTO TIPIINCASSO_TERMINAL VALUES ('CONT', 'BR', 'BM');\n");
    NuovaBRT(91, "TIPOINCASSO='CONT', NOTE1='Citofonare'");
    // Option 7 is left out here, as its code H beside E would have the shipment refused.
    for (int opzione : {1, 2, 3, 4, 5, 6})
        shipments.Run("INSERT INTO DATIDICONSEGNA_SPEDIZ (IDSPEDIZIONE, IDDATODICONSEGNA) VALUES (91, " +
                      std::to_string(opzione) + ");\n");
    ASSERT_EQ(Stampa(91), "");
    const auto creazioni = brt.Creazioni();
    ASSERT_EQ(creazioni.size(), 1u);
    const auto& d = creazioni[0].at("createData").as_object();
    EXPECT_EQ(Testo(d, "serviceType"), "E");  // the same code in either case, the first kept
    EXPECT_EQ(Testo(d, "particularDelivery1"), "P1");
    EXPECT_EQ(Testo(d, "particularDelivery2"), "P2");  // a third is dropped
    // The shipment's own note comes first, then the option's description, joined by a hyphen.
    EXPECT_EQ(Testo(d, "notes"), "Citofonare-Fragile");  // an option only another terminal codes
    // The shipment's payment type CONT is translated through the row for its arrival terminal.
    EXPECT_EQ(Testo(d, "codPaymentType"), "BM");
    EXPECT_EQ(archivi.Scalar("SELECT TIPO_SERVIZIO_BOLLE FROM ZEMBRAT WHERE ID_SPEDIZIONE=91"), "E");

    NuovaBRT(92);
    // Codes E and H differ by more than case, and a request has room for one service type, so the
    // shipment is refused rather than one of them being picked.
    for (int opzione : {1, 7})
        shipments.Run("INSERT INTO DATIDICONSEGNA_SPEDIZ (IDSPEDIZIONE, IDDATODICONSEGNA) VALUES (92, " +
                      std::to_string(opzione) + ");\n");
    EXPECT_EQ(Stampa(92), "Per la spedizione corrente sono stati individuati più di 1 serviceType (E/H)");
}

TEST_F(BRT, TheNumericSenderReference) {
    // `atteso` is either the number as text or the message without its common prefix. The last
    // case joins two parts of 8 digits into 16, one more than the limit of 15.
    struct Caso {
        const char* committente;
        const char* riferimento;
        std::string atteso;
    } casi[] = {
        {"C-0012", "00345", "12345"},
        {"", "007", "7"},
        {"", "", "Impossibile convertire \"\" in numero (int64)"},
        {"12345678", "12345678", "Il valore \"1234567812345678\" supera le 15 cifre"},
    };
    for (auto& c : casi) {
        std::string esito;
        // Number and message end up in the same string, so a case that should fail but returns a
        // number is caught by the comparison below.
        try {
            esito = std::to_string(TStampaTarvelBRT::RiferimentoNumerico(c.committente, c.riferimento));
        } catch (const std::exception& e) {
            esito = e.what();
            const std::string prefisso =
                "BRT Shipment Rest API - Impossibile comporre il dato NumericSenderReference:\r";
            EXPECT_TRUE(esito.starts_with(prefisso)) << esito;
            // The check above does not stop the test, so the message may be shorter than the
            // prefix; without the minimum, substr would throw.
            esito = esito.substr(std::min(esito.size(), prefisso.size()));
        }
        EXPECT_EQ(esito, c.atteso) << c.committente << " " << c.riferimento;
    }
}

}  // namespace
}  // namespace quarzel::labels
